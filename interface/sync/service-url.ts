// Which address the client talks to, and whether it may. Plain HTTP is accepted only to the machine
// itself (loopback); everything else needs HTTPS, so codes, tokens and notes never cross a network in
// the clear.

/** Key of the key-value storage that points a development build at another service. */
export const developmentServiceUrlKey = 'tarnwickSyncServiceUrl';

/**
 * The address the program uses: the development override stored under `developmentServiceUrlKey`, when
 * there is one, else `buildSetting`. Null when neither names a service.
 */
export function chooseServiceUrl(buildSetting: string | null | undefined): string | null {
  let override: string | null = null;
  try {
    override = globalThis.localStorage?.getItem(developmentServiceUrlKey) ?? null;
  } catch {
    // A storage that cannot be read holds no override.
  }
  const chosen = override?.trim() || buildSetting?.trim() || '';
  return chosen === '' ? null : chosen;
}

function isLoopbackHost(hostname: string): boolean {
  const host = hostname.toLowerCase();
  if (host === 'localhost' || host === '[::1]') return true;
  return /^127\.\d{1,3}\.\d{1,3}\.\d{1,3}$/.test(host);
}

/**
 * The service's base address without a trailing slash. Throws with a readable reason when `url` is not
 * an absolute http(s) address, carries credentials, a query or a fragment, or is plain HTTP to a host
 * other than loopback.
 */
export function checkServiceUrl(url: string): string {
  let parsed: URL;
  try {
    parsed = new URL(url);
  } catch {
    throw new Error(`the sync service address "${url}" is not a valid address`);
  }
  if (parsed.protocol !== 'https:' && parsed.protocol !== 'http:') {
    throw new Error(`the sync service address "${url}" must start with https://`);
  }
  if (parsed.username || parsed.password || parsed.search || parsed.hash) {
    throw new Error(`the sync service address "${url}" must not hold credentials, a query or a fragment`);
  }
  if (parsed.protocol === 'http:' && !isLoopbackHost(parsed.hostname)) {
    throw new Error(`the sync service address "${url}" needs https:// (plain http:// only on loopback)`);
  }
  return parsed.origin + parsed.pathname.replace(/\/+$/, '');
}
