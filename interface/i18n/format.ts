// Filling the named placeholders of a catalogue text. The catalogue uses only plain placeholders
// such as "{amount}" or "{email}"; there is no plural, select or number syntax to interpret.

/** Values for the placeholders of one text, by placeholder name. */
export type MessageValues = Record<string, string | number>;

const placeholder = /\{([A-Za-z_][A-Za-z0-9_]*)\}/g;

/**
 * `text` with every "{name}" replaced by `values[name]` as plain text (numbers as digits, without
 * grouping, so 1000 stays "1000" in every language). A placeholder without a value stays as it is, so
 * that a missing value is visible instead of silently dropped. Values are inserted in one pass: braces
 * inside a value are never expanded again.
 */
export function formatMessage(text: string, values?: MessageValues): string {
  if (!values) return text;
  return text.replace(placeholder, (whole, name: string) =>
    Object.hasOwn(values, name) ? String(values[name]) : whole,
  );
}
