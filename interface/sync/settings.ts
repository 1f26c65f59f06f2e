// Settings of the sync binding. The service's address is a setting of the device (./service-url.ts):
// the user's stored choice, else the address the host was started with (TARNWICK_SYNC_URL), else the
// build's (VITE_TARNWICK_SYNC_URL). Without an address the device works without an account
// (./no-account-client.ts).
import { getHostInfo } from '../core/host';
import { chooseServiceUrl, readStoredServiceUrl } from './service-url';

/** The addresses this start works with. */
export interface ServiceUrls {
  /** The address in use; null: none. */
  url: string | null;
  /** The address used when the user stores none: the host's, else the build's; null: none. */
  defaultUrl: string | null;
}

let resolved: ServiceUrls | undefined;

/**
 * Works out the addresses once per page (asking the host once) and keeps them for the page: later
 * changes of the stored choice take effect at the next start. Never rejects.
 */
export async function resolveServiceUrls(): Promise<ServiceUrls> {
  if (resolved) return resolved;
  const host = (await getHostInfo())?.syncServiceUrl ?? null;
  const build = import.meta.env.VITE_TARNWICK_SYNC_URL ?? null;
  resolved ??= {
    url: chooseServiceUrl({ stored: readStoredServiceUrl(), host, build }),
    defaultUrl: chooseServiceUrl({ host, build }),
  };
  return resolved;
}

/** The addresses as `resolveServiceUrls` settled them; none before it has. */
export function currentServiceUrls(): ServiceUrls {
  return resolved ?? { url: null, defaultUrl: null };
}

/** The e-mail address of the demo account, signed in with the demo grant. */
export const demoAccountEmail = 'demo@tarnwick.app';
