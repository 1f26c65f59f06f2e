// The built site as a directory: the static files of web/ unchanged beside the page, and a page that
// refers only to files that exist.
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { builtSiteDir, readSite } from './support/index.ts';

const webDir = fileURLToPath(new URL('../../web', import.meta.url));

describe('the built site', () => {
  const built = readSite(builtSiteDir());

  it('holds every static file of web/ byte for byte, and not the licence notes', () => {
    const sources = readSite(webDir);
    sources.delete('/index.html');
    for (const key of [...sources.keys()].filter((key) => key.endsWith('.md'))) {
      sources.delete(key);
      expect(built.has(key)).toBe(false);
    }
    expect(sources.size).toBeGreaterThan(0);
    const differing = [...sources].filter(([key, bytes]) => !built.get(key)?.equals(bytes)).map(([key]) => key);
    expect(differing).toEqual([]);
  });

  it('has a page whose scripts, style sheet and icon are all in the site', () => {
    const page = built.get('/index.html')!.toString('utf8');
    const references = [...page.matchAll(/\b(?:src|href)="([^"]+)"/g)].map((match) => match[1]!);
    expect(references).toEqual(
      expect.arrayContaining(['/iconColor5.png', expect.stringMatching(/^\/assets\/.+\.js$/), expect.stringMatching(/^\/assets\/.+\.css$/)]),
    );
    expect(references.filter((reference) => !built.has(reference))).toEqual([]);
    expect(page).toContain('<div id="app"></div>');
  });

});
