// Which address the client talks to, and whether it may. The address is a setting of the device: the
// user's choice in the key-value storage, else the address the host was started with, else the build's.
// Plain HTTP is accepted only to the machine itself (loopback); everything else needs HTTPS, so codes,
// tokens and notes never cross a network in the clear.

/** Key of the key-value storage that holds the address the user chose for this device. */
export const serviceUrlSettingKey = 'tarnwickSyncServiceUrl';

/** The places an address may come from, strongest first; absent or blank values count as none. */
export interface ServiceUrlSources {
  /** The user's choice stored on the device. */
  stored?: string | null;
  /** The address the host was started with. */
  host?: string | null;
  /** The build setting. */
  build?: string | null;
}

/** The address the program uses: the first of stored, host and build that is not blank; null: none. */
export function chooseServiceUrl(sources: ServiceUrlSources): string | null {
  const chosen = sources.stored?.trim() || sources.host?.trim() || sources.build?.trim() || '';
  return chosen === '' ? null : chosen;
}

/** The address stored by the user, or null (none stored, or a storage that cannot be read). */
export function readStoredServiceUrl(): string | null {
  try {
    return globalThis.localStorage?.getItem(serviceUrlSettingKey) ?? null;
  } catch {
    return null;
  }
}

/**
 * Stores `url` as the device's address, or removes the stored address when `url` is null, so the
 * default applies again. Throws when the storage refuses.
 */
export function storeServiceUrl(url: string | null): void {
  if (url === null) localStorage.removeItem(serviceUrlSettingKey);
  else localStorage.setItem(serviceUrlSettingKey, url);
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
