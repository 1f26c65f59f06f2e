// Resolving a message key against the loaded catalogues: the language itself, its shorter forms, then
// the same for the fallback language. Pure apart from nothing: the caller owns the catalogues.

/** One language's messages: key to text. */
export type Catalogue = Readonly<Record<string, string>>;

/**
 * The languages a key is looked up in, in order and without repeats: `language`, each form obtained by
 * dropping its last hyphen-separated part, then the same for `fallback` ("de-CH", "de", "en").
 */
export function lookupChain(language: string, fallback: string): string[] {
  const chain: string[] = [];
  for (const start of [language, fallback]) {
    let tag = start;
    while (tag !== '') {
      if (!chain.includes(tag)) chain.push(tag);
      const cut = tag.lastIndexOf('-');
      tag = cut > 0 ? tag.slice(0, cut) : '';
    }
  }
  return chain;
}

/**
 * The text of `key` in the first catalogue of the lookup chain that has it, or undefined when none
 * does. Only a catalogue's own text entries count, so keys such as "constructor" never resolve to
 * something inherited.
 */
export function resolveMessage(
  catalogues: ReadonlyMap<string, Catalogue>,
  language: string,
  fallback: string,
  key: string,
): string | undefined {
  for (const tag of lookupChain(language, fallback)) {
    const catalogue = catalogues.get(tag);
    if (catalogue && Object.hasOwn(catalogue, key)) {
      const text = catalogue[key];
      if (typeof text === 'string') return text;
    }
  }
  return undefined;
}
