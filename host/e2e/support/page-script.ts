// Builds scripts for the harness to add to the page. The body runs once the interface's main
// module has run; it may use report(obj), invoke(name, args) and quit().
export function pageScript(body: string): string {
  return `(function () {
  const host = () => window.webkit.messageHandlers.tarnwick;
  const report = (args) => host().postMessage({ command: 'test_report', args });
  const invoke = (command, args) => host().postMessage({ command, args });
  const quit = () => host().postMessage({ command: 'test_quit' });
  const started = () => new Promise((resolve) => {
    const check = () => (document.documentElement.dataset.started === 'true' ? resolve() : setTimeout(check, 20));
    check();
  });
  window.addEventListener('DOMContentLoaded', async () => {
    try {
      await started();
      ${body}
    } catch (error) {
      report({ error: String((error && error.message) || error) });
    }
  });
})();`;
}
