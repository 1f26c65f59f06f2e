// The update check of every start: the running version against the newest published one, compared as
// texts. Any difference, an older published version included, marks an update as available.
import { getHostVersion, getVersionFromWPendpoint } from './host';
import { setStateUpdateAvailable } from './state';

/**
 * Asks the host for the running version, then for the published one, and sets `stateUpdateAvailable`
 * to whether the two texts differ (exactly, character by character). When either cannot be had the
 * holder is left as it is. Never rejects; every outcome is logged.
 */
export async function compareVersions(): Promise<void> {
  const running = await getHostVersion();
  const published = await getVersionFromWPendpoint();
  console.log('---- running version:', running);
  console.log('---- published version:', published);
  if (running === null || published === null) {
    console.error('Failed to retrieve versions.');
    return;
  }
  if (running !== published) {
    console.log('---- a new version is available');
    setStateUpdateAvailable(true);
  } else {
    console.log('---- the app is up to date');
    setStateUpdateAvailable(false);
  }
}
