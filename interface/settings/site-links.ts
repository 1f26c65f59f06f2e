// Settings of the build: the addresses of the maker's pages that the settings pane links to. The host
// opens them in the system's browser. The published-version endpoint the host asks is its own setting
// (TARNWICK_VERSION_URL in the CMake configuration).

/** The download page of the maker's website, shown with the update notice. */
export const downloadPageUrl = 'https://tarnwick.app/get-app';

/** The tutorials page of the maker's website ("Tutorials" in the info section). */
export const tutorialsPageUrl = 'https://tarnwick.app/tutorials';

/** The start page of the maker's support website ("Contact" in the info section). */
export const supportPageUrl = 'https://support.tarnwick.app/';
