// Starts a private Xvfb server and a private session bus for the test run and hands the display
// name and the bus address to the tests (the bus is where one program per data directory is found).
import { spawn, type ChildProcess } from 'node:child_process';
import type { TestProject } from 'vitest/node';

let server: ChildProcess | undefined;
let bus: ChildProcess | undefined;

function startSessionBus(): Promise<string> {
  bus = spawn('dbus-daemon', ['--session', '--nofork', '--nopidfile', '--print-address=1'], {
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  return new Promise<string>((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('dbus-daemon did not start within 15 s')), 15_000);
    let text = '';
    bus!.stdout!.on('data', (chunk: Buffer) => {
      text += chunk.toString();
      if (text.includes('\n')) {
        clearTimeout(timer);
        resolve(text.trim());
      }
    });
    bus!.on('error', reject);
    bus!.on('exit', (code) => reject(new Error(`dbus-daemon exited with ${code}`)));
  });
}

export async function setup(project: TestProject): Promise<void> {
  // Each program started holds several connections (the host and its web processes), and a test that
  // kills programs leaves theirs to close late: room beyond the default 256 clients.
  server = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1920x1080x24', '-nolisten', 'tcp', '-maxclients', '2048'], {
    stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
  });
  const display = await new Promise<string>((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('Xvfb did not start within 15 s')), 15_000);
    let text = '';
    server!.stdio[3]!.on('data', (chunk: Buffer) => {
      text += chunk.toString();
      if (text.includes('\n')) {
        clearTimeout(timer);
        resolve(`:${text.trim()}`);
      }
    });
    server!.on('exit', (code) => reject(new Error(`Xvfb exited with ${code}`)));
  });
  project.provide('display', display);
  project.provide('sessionBus', await startSessionBus());
}

export async function teardown(): Promise<void> {
  server?.kill('SIGTERM');
  bus?.kill('SIGTERM');
}

declare module 'vitest' {
  export interface ProvidedContext {
    display: string;
    sessionBus: string;
  }
}
