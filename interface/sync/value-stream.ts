// A stream that holds a current value and hands it to each new subscriber first, then every later
// value in order: the shape of the client's sync state and sign-in steps.
import type { Stream, StreamObserver, StreamSubscription } from './client';

export class ValueStream<T> implements Stream<T> {
  private current: T;
  private readonly observers = new Set<StreamObserver<T>>();

  constructor(initial: T) {
    this.current = initial;
  }

  /** The value a new subscriber receives first. */
  get value(): T {
    return this.current;
  }

  /** Replaces the value and delivers it; an observer that throws is logged and keeps its place. */
  next(value: T): void {
    this.current = value;
    for (const observer of [...this.observers]) deliver(observer, value);
  }

  subscribe(observer: StreamObserver<T>): StreamSubscription {
    this.observers.add(observer);
    deliver(observer, this.current);
    return { unsubscribe: () => this.observers.delete(observer) };
  }
}

function deliver<T>(observer: StreamObserver<T>, value: T): void {
  try {
    observer.next(value);
  } catch (error) {
    console.error('---- sync: a stream observer failed:', error);
  }
}
