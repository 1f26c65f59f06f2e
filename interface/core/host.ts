// The command channel to the native host. A command is a name and an argument object, posted to the
// script message handler "tarnwick"; WebKitGTK answers every such message with a promise that the host
// resolves with a JSON value or rejects with an error text. Every host command goes through `invoke`;
// the functions below wrap the commands the interface uses.

/** Argument object of a host command; its values must survive structured cloning. */
export type CommandArgs = Record<string, unknown>;

/** The message posted to the host for one command. */
export interface CommandMessage {
  command: string;
  args: CommandArgs;
}

/** Options of one `invoke`. */
export interface InvokeOptions {
  /** Stops waiting: the promise rejects with the signal's reason. The host still runs the command. */
  signal?: AbortSignal;
}

interface HostBridge {
  postMessage(message: CommandMessage): Promise<unknown> | unknown;
}

interface BridgeScope {
  webkit?: { messageHandlers?: { tarnwick?: HostBridge } };
}

function hostBridge(): HostBridge | undefined {
  return (globalThis as BridgeScope).webkit?.messageHandlers?.tarnwick;
}

/**
 * Turns whatever the host or the engine rejected with into an Error whose message is the host's text:
 * a string becomes the message, an Error keeps its message, an object with a text `message` gives that,
 * anything else its JSON form. The original reason is kept as `cause`.
 */
export function toHostError(reason: unknown, command: string): Error {
  let message: string;
  if (typeof reason === 'string') {
    message = reason;
  } else if (reason instanceof Error) {
    message = reason.message;
  } else if (reason !== null && typeof reason === 'object' && typeof (reason as { message?: unknown }).message === 'string') {
    message = (reason as { message: string }).message;
  } else if (reason === undefined || reason === null) {
    message = `host command "${command}" failed without a reason`;
  } else {
    message = JSON.stringify(reason) ?? String(reason);
  }
  return new Error(message, { cause: reason });
}

function abortReason(signal: AbortSignal): Error {
  return signal.reason instanceof Error ? signal.reason : new Error(String(signal.reason ?? 'aborted'));
}

/**
 * Sends the command `name` with `args` to the host. Resolves with the host's answer (a JSON value, as
 * given to the reply). Rejects with an Error carrying the host's text when the host refuses or fails the
 * command, with an Error naming the missing bridge when the page runs without the host, and with the
 * signal's reason when `options.signal` aborts first.
 */
export async function invoke<T = unknown>(name: string, args: CommandArgs = {}, options: InvokeOptions = {}): Promise<T> {
  const { signal } = options;
  if (signal?.aborted) throw abortReason(signal);
  const bridge = hostBridge();
  if (!bridge) {
    throw new Error(`no host bridge: window.webkit.messageHandlers.tarnwick is missing (command "${name}")`);
  }
  let reply: Promise<unknown>;
  try {
    reply = Promise.resolve(bridge.postMessage({ command: name, args }));
  } catch (error) {
    // postMessage throws synchronously when the arguments cannot be cloned.
    throw toHostError(error, name);
  }
  const answer = reply.then(
    (value) => value as T,
    (reason: unknown) => {
      throw toHostError(reason, name);
    },
  );
  if (!signal) return answer;
  return new Promise<T>((resolve, reject) => {
    const onAbort = () => reject(abortReason(signal));
    signal.addEventListener('abort', onAbort, { once: true });
    answer.then(resolve, reject).finally(() => signal.removeEventListener('abort', onAbort));
  });
}

/**
 * The running program's version text ("1.0.2"), from the host command `app_version`.
 * Rejects like `invoke`, and when the host answers with something other than text.
 */
export async function getVersion(): Promise<string> {
  const version = await invoke('app_version');
  if (typeof version !== 'string') {
    throw new Error(`app_version answered ${JSON.stringify(version)} instead of a version text`);
  }
  return version;
}

/** Like `getVersion`, but resolves with null where that would fail; never rejects. */
export async function getHostVersion(): Promise<string | null> {
  try {
    return await getVersion();
  } catch (error) {
    console.warn('---- could not get the host version:', error);
    return null;
  }
}

/**
 * Asks the host to open `path` (a web, mail or telephone link) with the system's default program, or
 * with the program named by `withApp`. Resolves once the host has handed the link over. A refused
 * link or a failed host call rejects as in `invoke`; the caller decides what to do then.
 */
export async function open(path: string, withApp?: string): Promise<void> {
  const args: CommandArgs = { path };
  if (withApp !== undefined) args.with = withApp;
  await invoke('open_link', args);
}

/**
 * The newest published version text, which the host fetches from the maker's endpoint with the command
 * `get_wp_version`. Resolves with null, after logging why, when the host rejects the command or answers
 * with something other than text; never rejects.
 */
export async function getVersionFromWPendpoint(): Promise<string | null> {
  try {
    const version = await invoke('get_wp_version');
    if (typeof version !== 'string') {
      throw new Error(`get_wp_version answered ${JSON.stringify(version)} instead of a version text`);
    }
    return version;
  } catch (error) {
    console.warn('Could not fetch version from WP endpoint', error);
    return null;
  }
}

/** What the host tells about this run: where the data lives and the sync server it was started with. */
export interface HostInfo {
  /** The folder that holds the web view's storage (IndexedDB, key-value storage). */
  dataDirectory: string;
  /** The sync server address the host was started with (TARNWICK_SYNC_URL), or null. */
  syncServiceUrl: string | null;
}

let hostInfoRequest: Promise<HostInfo | null> | undefined;

/**
 * The host's `host_info` answer, asked once per page and shared. Resolves with null, after logging why,
 * when the host is missing, refuses the command (an older host) or answers with something malformed;
 * never rejects.
 */
export function getHostInfo(): Promise<HostInfo | null> {
  hostInfoRequest ??= (async () => {
    try {
      const answer = await invoke<unknown>('host_info');
      const record = answer as { data_directory?: unknown; sync_service_url?: unknown } | null;
      if (record === null || typeof record !== 'object' || typeof record.data_directory !== 'string') {
        throw new Error(`host_info answered ${JSON.stringify(answer)}`);
      }
      const syncServiceUrl = typeof record.sync_service_url === 'string' ? record.sync_service_url : null;
      return { dataDirectory: record.data_directory, syncServiceUrl };
    } catch (error) {
      console.warn('---- could not get the host information:', error);
      return null;
    }
  })();
  return hostInfoRequest;
}

/** Forgets the shared `getHostInfo` answer (tests). */
export function resetHostInfoForTests(): void {
  hostInfoRequest = undefined;
}
