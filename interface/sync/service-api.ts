// The HTTP calls to the sync service: sign-in (code, token, me) and sync (push, pull). Every call has
// a time limit; a failure becomes a `ServiceError` with the service's code, message and alerts, or
// the code "NETWORK" when no answer came. The bearer token is sent only in the Authorization header
// and never appears in an error or the log.

/** An alert of the service, as the login dialog shows it. */
export interface ServiceAlert {
  type: 'info' | 'warning' | 'error' | string;
  messageCode: string;
  message: string;
  messageParams: Record<string, string>;
}

export class ServiceError extends Error {
  constructor(
    /** HTTP status; 0 when no answer came. */
    readonly status: number,
    /** The service's error code ("OTP_INVALID", "RESYNC", …), or "NETWORK" / "BAD_ANSWER". */
    readonly code: string,
    message: string,
    readonly params: Record<string, unknown> = {},
    readonly alerts: ServiceAlert[] = [],
  ) {
    super(message);
    this.name = 'ServiceError';
  }
}

export interface TokenAnswer {
  access_token: string;
  user_id: string;
  email: string;
  expires_in?: number;
}

export interface SignInStep {
  type: string;
  email?: string;
  alerts?: ServiceAlert[];
  fields?: Record<string, { type?: string; placeholder?: string; label?: string }>;
}

export interface PushResult {
  change_id: string;
  status: 'applied' | 'merged' | 'ignored' | 'rejected' | string;
  revision: number;
  duplicate?: boolean;
  /** With `duplicate`: the revision the record's current state took for this answer. */
  record_revision?: number;
  error?: { code: string; message: string };
}

export interface PullPage {
  revision: number;
  floor: number;
  cursor: number;
  more: boolean;
  records: { table: string; id: string; revision: number; record: unknown }[];
  deleted: { table: string; id: string; revision: number }[];
}

const requestTimeoutMs = 60_000;

function alertsOf(value: unknown): ServiceAlert[] {
  if (!Array.isArray(value)) return [];
  return value
    .filter((alert): alert is Record<string, unknown> => alert !== null && typeof alert === 'object')
    .map((alert) => ({
      type: typeof alert.type === 'string' ? alert.type : 'error',
      messageCode: typeof alert.messageCode === 'string' ? alert.messageCode : '',
      message: typeof alert.message === 'string' ? alert.message : '',
      messageParams:
        alert.messageParams !== null && typeof alert.messageParams === 'object'
          ? Object.fromEntries(Object.entries(alert.messageParams).map(([name, value]) => [name, String(value)]))
          : {},
    }));
}

/** Talks to one service at `baseUrl` (already checked by `checkServiceUrl`). */
export class ServiceApi {
  constructor(private readonly baseUrl: string) {}

  private async call<T>(method: 'GET' | 'POST', path: string, body?: unknown, token?: string): Promise<T> {
    const headers: Record<string, string> = { Accept: 'application/json' };
    if (body !== undefined) headers['Content-Type'] = 'application/json';
    if (token) headers.Authorization = `Bearer ${token}`;
    let response: Response;
    try {
      response = await fetch(this.baseUrl + path, {
        method,
        headers,
        body: body === undefined ? undefined : typeof body === 'string' ? body : JSON.stringify(body),
        signal: AbortSignal.timeout(requestTimeoutMs),
        cache: 'no-store',
        credentials: 'omit',
        redirect: 'error',
      });
    } catch (error) {
      const reason = error instanceof Error ? error.message : String(error);
      throw new ServiceError(0, 'NETWORK', `the sync service could not be reached: ${reason}`);
    }
    let answer: unknown;
    try {
      answer = await response.json();
    } catch {
      throw new ServiceError(response.status, 'BAD_ANSWER', `the sync service gave an answer that is not JSON (HTTP ${response.status})`);
    }
    if (!response.ok) {
      const error = (answer as { error?: Record<string, unknown> } | null)?.error ?? {};
      throw new ServiceError(
        response.status,
        typeof error.code === 'string' ? error.code : `HTTP_${response.status}`,
        typeof error.message === 'string' ? error.message : `the sync service answered HTTP ${response.status}`,
        error.params !== null && typeof error.params === 'object' ? (error.params as Record<string, unknown>) : {},
        alertsOf((answer as { alerts?: unknown } | null)?.alerts),
      );
    }
    if (answer === null || typeof answer !== 'object') {
      throw new ServiceError(response.status, 'BAD_ANSWER', 'the sync service gave an answer that is not an object');
    }
    return answer as T;
  }

  /** Asks for a one-time code; gives the next sign-in step (the code step). */
  async requestCode(email: string, language: string): Promise<SignInStep> {
    const step = await this.call<SignInStep>('POST', '/auth/code', { email, language });
    return { ...step, alerts: alertsOf(step.alerts) };
  }

  /** Trades a code (or, for the demo account, nothing) for a bearer token. */
  async requestToken(body: { grant_type: 'otp'; email: string; otp: string } | { grant_type: 'demo'; email: string }): Promise<TokenAnswer> {
    const answer = await this.call<TokenAnswer>('POST', '/auth/token', body);
    if (typeof answer.access_token !== 'string' || answer.access_token === '' || typeof answer.email !== 'string') {
      throw new ServiceError(200, 'BAD_ANSWER', 'the sync service gave no usable token');
    }
    return answer;
  }

  /** Sends `body` (the JSON text of a push request). */
  push(token: string, body: string): Promise<{ revision: number; results: PushResult[] }> {
    return this.call('POST', '/sync/push', body, token);
  }

  pull(token: string, since: number, limit: number): Promise<PullPage> {
    return this.call('GET', `/sync/pull?since=${since}&limit=${limit}`, undefined, token);
  }
}
