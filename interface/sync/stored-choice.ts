// The stored choice not to be shown the login dialog again, in the web view's key-value storage.
// Read once at start; the login dialog writes or removes it, the connect button removes it.

/** The key-value storage key of the choice; "true" when set. */
export const doNotShowCloudLoginAgainKey = 'doNotShowCloudLoginAgain';

/** Stores the choice; a storage that refuses is logged. */
export function storeDoNotShowCloudLoginAgain(): void {
  try {
    localStorage.setItem(doNotShowCloudLoginAgainKey, 'true');
  } catch (error) {
    console.error('---- could not store the login choice:', error);
  }
}

/** Removes the choice; a storage that refuses is logged. */
export function removeDoNotShowCloudLoginAgain(): void {
  try {
    localStorage.removeItem(doNotShowCloudLoginAgainKey);
  } catch (error) {
    console.error('---- could not remove the login choice:', error);
  }
}
