// The inline icons stay the pictures of web/icons/: each entry equals the path of its file.
import { describe, expect, it } from 'vitest';
import { iconPaths } from './icon-paths';

const files: Record<string, string> = import.meta.glob('../../web/icons/*.svg', { query: '?raw', import: 'default', eager: true });

describe('inline icon paths', () => {
  it.each(Object.entries(iconPaths))('%s is the one path of its file in its view box', (name, path) => {
    const file = files[`../../web/icons/${name}.svg`];
    expect(file).toContain('viewBox="0 0 24 24"');
    expect(file?.match(/<path /g)).toHaveLength(1);
    expect(/ d="([^"]*)"/.exec(file ?? '')?.[1]).toBe(path);
  });
});
