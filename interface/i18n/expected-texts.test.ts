// Every text of the four catalogues against the reviewed table in expected-texts.json: a text changed,
// added or missing in any language fails here, so that no text changes by accident. A deliberate change
// is made in the catalogue and then in the table with `node tools/expected-texts.mjs --write`.
import { describe, expect, it } from 'vitest';
import expected from './expected-texts.json';
import type { Catalogue } from './lookup';
import de from './messages/de';
import en from './messages/en';
import es from './messages/es';
import fr from './messages/fr';

const catalogues: Record<string, Catalogue> = { en, de, es, fr };

/** The catalogues in the table's shape: every key of any language, sorted, with its text per language. */
function tableOfCatalogues(): Record<string, Record<string, string | null>> {
  const keys = [...new Set(Object.values(catalogues).flatMap((catalogue) => Object.keys(catalogue)))].sort();
  return Object.fromEntries(
    keys.map((key) => [key, Object.fromEntries(Object.entries(catalogues).map(([code, catalogue]) => [code, catalogue[key] ?? null]))]),
  );
}

describe('the texts of the interface', () => {
  it('are, key by key and in all four languages, the reviewed texts of expected-texts.json', () => {
    expect(tableOfCatalogues()).toEqual(expected);
  });
});
