// A test stand-in for the native host's command channel. The real host (WebKitGTK's script message
// handler "tarnwick") cannot run inside Chromium, so this fake installs window.webkit.messageHandlers
// .tarnwick in every page of a context and answers each command from a table of handlers in Node.
import type { BrowserContext } from 'playwright-core';

/** One command as the page sent it. */
export interface SentCommand {
  command: string;
  args: Record<string, unknown>;
}

/** Answers one command: its return value resolves the page's promise, a throw rejects it with the text. */
export type CommandHandler = (args: Record<string, unknown>) => unknown;

type Reply = { ok: true; value: unknown } | { ok: false, error: string };

/** What the real host answers without a network: its version and where its data lives. */
export const defaultHostCommands: Record<string, CommandHandler> = {
  app_version: () => '1.0.2',
  host_info: () => ({ data_directory: '/home/tester/.local/share/tarnwick', sync_service_url: null }),
};

/**
 * Installs the fake bridge in every page that `context` opens from now on. Commands without a handler
 * are rejected with "unknown command: NAME", as the host rejects them. Returns the list that every
 * command sent from then on is appended to.
 */
export async function installTestHostBridge(
  context: BrowserContext,
  handlers: Record<string, CommandHandler> = defaultHostCommands,
): Promise<SentCommand[]> {
  const sent: SentCommand[] = [];
  await context.exposeBinding('__tarnwickTestHost', async (_source, message: SentCommand): Promise<Reply> => {
    sent.push(message);
    const handler = Object.hasOwn(handlers, message.command) ? handlers[message.command] : undefined;
    if (!handler) return { ok: false, error: `unknown command: ${message.command}` };
    try {
      return { ok: true, value: await handler(message.args ?? {}) };
    } catch (error) {
      return { ok: false, error: error instanceof Error ? error.message : String(error) };
    }
  });
  await context.addInitScript(() => {
    type Call = (message: unknown) => Promise<Reply>;
    const scope = window as unknown as { webkit: unknown; __tarnwickTestHost: Call };
    scope.webkit = {
      messageHandlers: {
        tarnwick: {
          // WebKit rejects a reply's error message as an Error with that text.
          async postMessage(message: unknown) {
            const reply = await scope.__tarnwickTestHost(message);
            if (!reply.ok) throw new Error(reply.error);
            return reply.value;
          },
        },
      },
    };
  });
  return sent;
}
