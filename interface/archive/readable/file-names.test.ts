// Names of exported files and the Markdown of rich text, as tables: what a note's name becomes on disk,
// and what each kind of the editor's HTML becomes in Markdown.
import { describe, expect, it } from 'vitest';
import { FolderNames, linkPath, orderPrefix, safeStem } from './file-names';
import { codeSpan, escapeMarkdown, richTextToMarkdown } from './rich-text-markdown';

describe('file names', () => {
  it.each([
    ['Roses', 'Roses'],
    ['a/b\\c:d*e?f"g<h>i|j', 'a_b_c_d_e_f_g_h_i_j'],
    ['tab\there\nnew\u0000line', 'tab_here_new_line'],
    ['  spaced   out  ', 'spaced out'],
    ['ends with dots...', 'ends with dots'],
    ['. . .', 'Untitled'],
    ['', 'Untitled'],
    [42, 'Untitled'],
    ['CON', 'CON_'],
    ['lpt1.txt', 'lpt1.txt_'],
    ['Console', 'Console'],
    ['Caf\u0065\u0301', 'Café'],
    ['ノート'.repeat(20), 'ノート'.repeat(13) + 'ノ'],
  ])('%j becomes %j', (name, stem) => {
    const made = safeStem(name, 'Untitled');
    expect(made).toBe(stem);
    expect(new TextEncoder().encode(made).length).toBeLessThanOrEqual(120);
  });

  it('numbers duplicates without regard to case and prefixes siblings in order', () => {
    const names = new FolderNames();
    expect([names.claim('Notes', '.md'), names.claim('notes', '.md'), names.claim('NOTES', '.md'), names.claim('Notes', '')]).toEqual([
      'Notes.md',
      'notes (2).md',
      'NOTES (3).md',
      'Notes',
    ]);
    expect([orderPrefix(0, 9), orderPrefix(8, 9), orderPrefix(99, 120)]).toEqual(['01 ', '09 ', '100 ']);
    expect(linkPath('media/01 Red (1)#?.jpg')).toBe('media/01%20Red%20%281%29%23%3F.jpg');
  });
});

describe('rich text to Markdown', () => {
  it.each([
    ['<p>a <strong><em>b</em></strong> c</p>', 'a ***b*** c'],
    ['<p><strong> spaced </strong>x</p>', '**spaced** x'],
    ['<p>use <code>a`b</code> here</p>', 'use ``a`b`` here'],
    ['<h1>Top</h1><h6>Deep</h6>', '## Top\n\n###### Deep'],
    ['<p>one<br>two</p><p></p><p>three</p>', 'one\\\ntwo\n\nthree'],
    ['<ul data-type="taskList"><li data-checked="true"><p>done</p></li><li data-checked="false"><p>open</p></li></ul>', '- [x] done\n- [ ] open'],
    ['<ol><li><p>a</p><ul><li><p>b</p></li></ul></li><li><p>c</p></li></ol>', '1. a\n   - b\n2. c'],
    ['<p>- dash</p><p>+ plus</p><p>2) two</p>', '\\- dash\n\n\\+ plus\n\n2\\) two'],
    ['<p><a href="mailto:a@b.c">mail</a> <a href="file:///etc/passwd">file</a></p>', '[mail](<mailto:a@b.c>) file'],
    ['plain &amp;copy; text', 'plain \\&copy; text'],
  ])('%j', (html, markdown) => {
    expect(richTextToMarkdown(html, 1)).toBe(markdown);
  });

  it('escapes what would start Markdown syntax and fences code past its own backticks', () => {
    expect(escapeMarkdown('*a* _b_ [c](d) <e> `f` |g| ~h~ \\')).toBe('\\*a\\* \\_b\\_ \\[c\\](d) \\<e\\> \\`f\\` \\|g\\| \\~h\\~ \\\\');
    expect(escapeMarkdown('C# and 2024. stay')).toBe('C# and 2024. stay');
    expect(codeSpan('``')).toBe('``` `` ```');
  });
});
