// The interface's main script, loaded as a module by index.html: the global style sheet, then the root
// view. The page's root element is marked once this has run, which the end-to-end suites wait for.

import './core/global.css';
import { startApp } from './core/start-app';

startApp();
document.documentElement.dataset.started = 'true';
