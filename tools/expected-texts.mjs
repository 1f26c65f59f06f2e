#!/usr/bin/env node
// The table of expected interface texts (interface/i18n/expected-texts.json): every key of the message
// catalogues with its text in English, German, Spanish and French, which the unit test
// interface/i18n/expected-texts.test.ts compares with the catalogues. After a deliberate change of a
// text, or new keys, rewrite the table and review its diff:
//   node tools/expected-texts.mjs --write     rewrites the table from the catalogues as they are
//   node tools/expected-texts.mjs             lists the keys where table and catalogues differ (exit 1)
// Never run by the tests themselves.
import { readFile, writeFile } from 'node:fs/promises';
import ts from 'typescript';

const languages = ['en', 'de', 'es', 'fr'];
const tableFile = new URL('../interface/i18n/expected-texts.json', import.meta.url);

/** The default export of one catalogue module, transpiled from its TypeScript source. */
async function catalogue(code) {
  const source = await readFile(new URL(`../interface/i18n/messages/${code}.ts`, import.meta.url), 'utf8');
  const { outputText } = ts.transpileModule(source, {
    compilerOptions: { module: ts.ModuleKind.ESNext, target: ts.ScriptTarget.ES2022 },
  });
  return (await import(`data:text/javascript,${encodeURIComponent(outputText)}`)).default;
}

/** Every key of any catalogue, sorted, with its text per language (null where a catalogue lacks it). */
async function tableFromCatalogues() {
  const byLanguage = Object.fromEntries(await Promise.all(languages.map(async (code) => [code, await catalogue(code)])));
  const keys = [...new Set(languages.flatMap((code) => Object.keys(byLanguage[code])))].sort();
  return Object.fromEntries(keys.map((key) => [key, Object.fromEntries(languages.map((code) => [code, byLanguage[code][key] ?? null]))]));
}

const current = await tableFromCatalogues();
if (process.argv.includes('--write')) {
  await writeFile(tableFile, `${JSON.stringify(current, null, 2)}\n`);
  console.log(`wrote ${Object.keys(current).length} keys to ${tableFile.pathname}`);
} else {
  const expected = JSON.parse(await readFile(tableFile, 'utf8'));
  const keys = [...new Set([...Object.keys(expected), ...Object.keys(current)])].sort();
  const differing = keys.filter((key) => JSON.stringify(expected[key]) !== JSON.stringify(current[key]));
  for (const key of differing) console.log(`${key}: table ${JSON.stringify(expected[key])}, catalogues ${JSON.stringify(current[key])}`);
  process.exitCode = differing.length === 0 ? 0 : 1;
}
