// The real sync server (tarnwick-sync, SQLite and its development outbox in a temporary folder) on a
// free loopback port, for the suites that synchronise: started, stopped, restarted on the same data,
// and the sign-in codes it "mailed" read from its outbox. The binary comes from TARNWICK_SYNC_SERVER.
import { spawn, type ChildProcess } from 'node:child_process';
import { existsSync } from 'node:fs';
import { mkdtemp, readdir, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { expect, vi } from 'vitest';

/** The address the servers of the suites grant the demo sign-in. */
export const demoEmail = 'demo@tarnwick.app';

/** The server executable: TARNWICK_SYNC_SERVER, else the build's. Throws with instructions when missing. */
export function serverBinary(): string {
  const candidates = [process.env.TARNWICK_SYNC_SERVER, 'build/sync-server/tarnwick-sync'].filter(Boolean) as string[];
  const found = candidates.find((path) => existsSync(path));
  if (!found) {
    throw new Error('tarnwick-sync not found: build it (cmake --build BUILD --target tarnwick-sync) and set TARNWICK_SYNC_SERVER');
  }
  return found;
}

/** A server on its own temporary folder; `start` may be called again after `stop`, on the same data. */
export class SyncServer {
  url = '';
  private process: ChildProcess | undefined;
  private log = '';

  private constructor(readonly folder: string) {}

  static async create(): Promise<SyncServer> {
    return new SyncServer(await mkdtemp(join(tmpdir(), 'tarnwick-sync-e2e-')));
  }

  /** Starts the server allowing `origins`, with further `--key=value` settings; resolves once it listens. */
  async start(origins: string[], settings: string[] = []): Promise<void> {
    this.log = '';
    const child = spawn(
      serverBinary(),
      [
        '--listen_address=127.0.0.1',
        '--port=0',
        `--data_dir=${this.folder}`,
        `--outbox_dir=${join(this.folder, 'outbox')}`,
        `--demo_email=${demoEmail}`,
        `--allowed_origins=${origins.join(',')}`,
        ...settings,
      ],
      { stdio: ['ignore', 'pipe', 'pipe'] },
    );
    this.process = child;
    const append = (chunk: Buffer) => (this.log += chunk.toString());
    child.stdout!.on('data', append);
    child.stderr!.on('data', append);
    await vi.waitFor(
      () => {
        if (child.exitCode !== null) throw new Error(`tarnwick-sync exited at start:\n${this.log}`);
        const port = /listening on http:\/\/127\.0\.0\.1:(\d+)/.exec(this.log)?.[1];
        if (!port) throw new Error(`tarnwick-sync is not listening yet:\n${this.log}`);
        this.url = `http://127.0.0.1:${port}`;
      },
      { timeout: 20_000, interval: 50 },
    );
  }

  async stop(): Promise<void> {
    const child = this.process;
    if (!child || child.exitCode !== null) return;
    const exited = new Promise((resolve) => child.once('exit', resolve));
    child.kill('SIGTERM');
    await exited;
  }

  /** The code of the newest mail to `email` in the outbox, or undefined when none was sent. */
  async latestCode(email: string): Promise<string | undefined> {
    return latestOutboxCode(join(this.folder, 'outbox'), email);
  }

  async mailCount(email: string): Promise<number> {
    const outbox = join(this.folder, 'outbox');
    return existsSync(outbox) ? (await readdir(outbox)).filter((name) => name.endsWith(`-${email}.eml`)).length : 0;
  }

  /** Signs `email` in over plain HTTP (code from the outbox) and gives the bearer token. */
  async tokenFor(email: string): Promise<string> {
    const before = await this.mailCount(email);
    const asked = await fetch(`${this.url}/auth/code`, { method: 'POST', body: JSON.stringify({ email }) });
    if (!asked.ok) throw new Error(`asking for a code failed: HTTP ${asked.status}`);
    await vi.waitFor(async () => {
      if ((await this.mailCount(email)) <= before) throw new Error('no code mail yet');
    });
    const otp = await this.latestCode(email);
    const answer = await fetch(`${this.url}/auth/token`, { method: 'POST', body: JSON.stringify({ grant_type: 'otp', email, otp }) });
    const token = ((await answer.json()) as { access_token?: string }).access_token;
    if (!token) throw new Error(`signing in ${email} failed: HTTP ${answer.status}`);
    return token;
  }

  async remove(): Promise<void> {
    await this.stop();
    await rm(this.folder, { recursive: true, force: true });
  }
}

/** The code of the newest mail to `email` in the outbox folder `outbox`, or undefined when none. */
export async function latestOutboxCode(outbox: string, email: string): Promise<string | undefined> {
  const mails = existsSync(outbox) ? (await readdir(outbox)).filter((name) => name.endsWith(`-${email}.eml`)).sort() : [];
  if (mails.length === 0) return undefined;
  const text = await readFile(join(outbox, mails.at(-1)!), 'utf8');
  return /Subject: Your Tarnwick sign-in code: (\d+)/.exec(text)?.[1];
}

/** One row of a full pull: a live record, or (record undefined) a tombstone. */
export interface ServerRow {
  table: string;
  id: string;
  record?: Record<string, unknown>;
}

/** Everything the account behind `token` holds, read with full pulls from 0: "table/id" to its row. */
export async function pullEverything(url: string, token: string): Promise<Map<string, ServerRow>> {
  const rows = new Map<string, ServerRow>();
  let since = 0;
  for (;;) {
    const answer = await fetch(`${url}/sync/pull?since=${since}&limit=1000`, { headers: { Authorization: `Bearer ${token}` } });
    if (!answer.ok) throw new Error(`pull failed: HTTP ${answer.status}`);
    const page = (await answer.json()) as {
      cursor: number;
      more: boolean;
      records: { table: string; id: string; record: Record<string, unknown> }[];
      deleted: { table: string; id: string }[];
    };
    for (const row of page.records) rows.set(`${row.table}/${row.id}`, { table: row.table, id: row.id, record: row.record });
    for (const row of page.deleted) rows.set(`${row.table}/${row.id}`, { table: row.table, id: row.id });
    since = page.cursor;
    if (!page.more) return rows;
  }
}

/** The login dialog at the sign-in step `type` ("email" or "otp"). */
export const loginStep = (page: Page, type: string) => page.locator(`.cloud_login_dialog[data-step="${type}"]`);

/**
 * Answers the open sign-in dialog with `typed` (sent in lower case) and the code `server` wrote to its
 * outbox, closes the success dialog and waits for the dashboard.
 */
export async function signInThroughDialog(page: Page, server: SyncServer, typed: string): Promise<void> {
  const email = typed.toLowerCase();
  const mailsBefore = await server.mailCount(email);
  await loginStep(page, 'email').waitFor();
  await page.locator('.cloud_login_input').fill(typed);
  await page.keyboard.press('Enter');
  await loginStep(page, 'otp').waitFor();
  await vi.waitFor(async () => expect(await server.mailCount(email)).toBe(mailsBefore + 1));
  await page.locator('.cloud_login_input').fill((await server.latestCode(email))!);
  await page.locator('#cloudLoginSubmit').click();
  await page.locator('.cloud_login_success').waitFor();
  await page.locator('.cloud_login_success_overlay').click({ position: { x: 5, y: 5 } });
  await page.locator('#notebooks_list').waitFor();
}
