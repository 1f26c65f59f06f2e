// The sign-in flow as a series of login interactions: ask for the address, ask for the one-time code
// the service sent to it, and trade the code for a token. Each step is handed to the program through
// the interaction stream; after it is answered the stream gets `undefined`. Errors of the service come
// back as alerts of the next step; a cancel ends the flow with nobody signed in.
import type { LoginInteraction } from './client';
import { ServiceError, type ServiceAlert, type ServiceApi, type SignInStep, type TokenAnswer } from './service-api';
import type { ValueStream } from './value-stream';

type FieldMap = Record<string, { type: string; placeholder: string }>;

/** A step of the flow as the login dialog reads it. */
export interface LoginStep extends LoginInteraction {
  readonly type: string;
  readonly alerts: ServiceAlert[];
  readonly fields: FieldMap;
  submit(values: Record<string, unknown>): void;
  cancel(): void;
}

type Answer = { values: Record<string, unknown> } | 'cancel';

const emailFields: FieldMap = { email: { type: 'email', placeholder: 'Email' } };
const codeFields: FieldMap = { otp: { type: 'otp', placeholder: 'Enter the code' } };

function alertsFor(error: unknown): ServiceAlert[] {
  if (error instanceof ServiceError && error.alerts.length > 0) return error.alerts;
  const code = error instanceof ServiceError ? error.code : 'SIGN_IN_FAILED';
  const message = error instanceof Error ? error.message : String(error);
  return [{ type: 'error', messageCode: code, message, messageParams: {} }];
}

function codeFieldsOf(step: SignInStep): FieldMap {
  const fields: FieldMap = {};
  for (const [name, field] of Object.entries(step.fields ?? {})) {
    fields[name] = { type: field?.type ?? 'text', placeholder: field?.placeholder ?? '' };
  }
  return Object.keys(fields).length > 0 ? fields : codeFields;
}

/** Hands one step to the program and waits for its answer. */
function ask(stream: ValueStream<LoginInteraction | undefined>, type: string, alerts: ServiceAlert[], fields: FieldMap): Promise<Answer> {
  return new Promise<Answer>((resolve) => {
    let answered = false;
    const answer = (value: Answer) => {
      if (answered) return;
      answered = true;
      stream.next(undefined);
      resolve(value);
    };
    const step: LoginStep = {
      type,
      alerts,
      fields,
      submit: (values) => answer({ values: { ...values } }),
      cancel: () => answer('cancel'),
    };
    stream.next(step);
  });
}

/**
 * Runs the flow until it ends: the token of the signed-in account, or undefined when the user
 * cancelled. Never rejects: every failure becomes an alert of the next step.
 */
export async function runSignInFlow(api: ServiceApi, stream: ValueStream<LoginInteraction | undefined>): Promise<TokenAnswer | undefined> {
  let step: { type: 'email' | 'otp'; alerts: ServiceAlert[]; fields: FieldMap } = { type: 'email', alerts: [], fields: emailFields };
  let email = '';
  let language = 'en';
  for (;;) {
    const answer = await ask(stream, step.type, step.alerts, step.fields);
    if (answer === 'cancel') return undefined;
    const { values } = answer;
    if (typeof values.language === 'string' && values.language !== '') language = values.language;
    if (step.type === 'email') {
      email = String(values.email ?? '').trim();
      try {
        const next = await api.requestCode(email, language);
        email = typeof next.email === 'string' && next.email !== '' ? next.email : email;
        step = { type: 'otp', alerts: next.alerts ?? [], fields: codeFieldsOf(next) };
      } catch (error) {
        step = { type: 'email', alerts: alertsFor(error), fields: emailFields };
      }
      continue;
    }
    const otp = String(values.otp ?? Object.values(values).find((value) => value !== language) ?? '').trim();
    try {
      return await api.requestToken({ grant_type: 'otp', email, otp });
    } catch (error) {
      const retryCode = error instanceof ServiceError && (error.code === 'OTP_INVALID' || error.code === 'NETWORK' || error.code === 'RATE_LIMITED');
      // A wrong code may be tried again; an expired or used-up code needs a new one.
      step = retryCode
        ? { type: 'otp', alerts: alertsFor(error), fields: step.fields }
        : { type: 'email', alerts: alertsFor(error), fields: emailFields };
    }
  }
}
