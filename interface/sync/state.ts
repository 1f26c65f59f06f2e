// State holders of the sync binding and the sign-in: the published snapshot of the current user, the
// flag of a one-time code submitted in this run and the flag of a demo sign-in asked for in this run.
// Svelte stores: components subscribe, the setters replace the value.
import { get, writable, type Readable } from 'svelte/store';
import type { CurrentUser } from './client';

const user = writable<CurrentUser | undefined>(undefined);
const loginAttemptCloud = writable(false);
const demoUser = writable(false);

/** The client's current user as last published; undefined until the start-up publishes it. */
export const stateUser: Readable<CurrentUser | undefined> = { subscribe: user.subscribe };
/** True once a one-time code was submitted in this run. */
export const stateLoginAttemptCloud: Readable<boolean> = { subscribe: loginAttemptCloud.subscribe };
/** True once the demo account was asked for in this run. */
export const isDemoUser: Readable<boolean> = { subscribe: demoUser.subscribe };

/** Publishes a copy of `value`; every call notifies the subscribers, even with the same user. */
export function setStateUser(value: CurrentUser): void {
  user.set({ ...value });
}

export function setStateLoginAttemptCloud(value: boolean): void {
  loginAttemptCloud.set(value);
}

export function setStateIsDemoUser(value: boolean): void {
  demoUser.set(value);
}

/** The current values, for code that reads them once. */
export function getStateUser(): CurrentUser | undefined {
  return get(user);
}
export function getStateLoginAttemptCloud(): boolean {
  return get(loginAttemptCloud);
}
export function getIsDemoUser(): boolean {
  return get(demoUser);
}
