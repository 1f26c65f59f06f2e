// The accessibility check of the end-to-end suites: axe-core's rules run inside the page as it is
// shown, and a test fails on any serious or critical violation, listing each with the elements it found.
import axe from 'axe-core';
import type { Page } from 'playwright-core';

interface AxeViolation {
  id: string;
  impact: string | null;
  help: string;
  nodes: { target: unknown[] }[];
}

/**
 * Runs axe-core on `page` (the whole document, or the part `selector` names) and rejects, naming
 * `context`, when a serious or critical violation is found. Colour contrast is left out: the colours
 * are the program's given visual design (light icons and texts on the pastel list colours), which
 * this check is not meant to change.
 */
export async function expectNoSeriousA11yViolations(page: Page, context: string, selector?: string): Promise<void> {
  const loaded = await page.evaluate(() => 'axe' in window);
  if (!loaded) await page.evaluate(axe.source);
  const violations = await page.evaluate(async (include) => {
    const axe = (window as unknown as { axe: { run(context: unknown, options: unknown): Promise<{ violations: AxeViolation[] }> } }).axe;
    const result = await axe.run(include ? { include: [include] } : document, {
      rules: { 'color-contrast': { enabled: false } },
      resultTypes: ['violations'],
    });
    return result.violations.map((violation) => ({
      id: violation.id,
      impact: violation.impact,
      help: violation.help,
      nodes: violation.nodes.map((node) => node.target),
    }));
  }, selector ?? null);
  const serious = violations.filter((violation) => violation.impact === 'serious' || violation.impact === 'critical');
  if (serious.length === 0) return;
  const lines = serious.map((violation) => `${violation.impact} ${violation.id} (${violation.help}): ${JSON.stringify(violation.nodes.slice(0, 6))}`);
  throw new Error(`accessibility violations in ${context}:\n${lines.join('\n')}`);
}
