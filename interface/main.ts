// The interface's main script, loaded as a module by index.html: the global style sheet, the language
// set-up, the page-wide listeners (the pending-save flush among them, first, so the host can call it
// whatever happens later) and the root view. The page's root element is marked once the root
// is mounted (or could not be), which the end-to-end suites wait for. The performance mark
// "main-script-ran" tells the start-up benchmark when this code began, after its imports had loaded.

import { startDailyBackups } from './archive/daily-backup';
import { preloadContentBodiesWhenIdle } from './contents/preload-bodies';
import { installFlushOnLeave } from './core/flush-on-leave';
import { getHostInfo } from './core/host';
import './core/global.css';
import { installGlobalListeners } from './core/global-listeners';
import { installRecoveredNotice } from './core/recovered-notice';
import { startApp } from './core/start-app';
import { installTestHooks } from './core/test-hooks';
import { setupI18n } from './i18n';

performance.mark('main-script-ran');
// The start-up sequence's first step waits for the host's answer: ask while the root view mounts.
void getHostInfo();
installFlushOnLeave();
setupI18n();
installGlobalListeners();
installTestHooks();
installRecoveredNotice();
startDailyBackups();
preloadContentBodiesWhenIdle();
startApp()
  .catch((error: unknown) => console.error('---- the interface could not start:', error))
  .finally(() => {
    document.documentElement.dataset.started = 'true';
  });
