// A stand-in for the window's host: answers commands from a table and delivers events to the
// page's listeners, recording every call.
import { useTransport, type EventHandler, type Transport } from "../api/host";

export type Answer = (args: Record<string, unknown>) => unknown;

export interface FakeHost {
  calls: { cmd: string; args: Record<string, unknown> }[];
  answers: Record<string, Answer>;
  emit(event: string, payload: unknown): void;
  listeners(event: string): number;
}

// Each answer may return a value, a promise, or throw to fail the call with what it threw.
export function installFakeHost(answers: Record<string, Answer> = {}): FakeHost {
  const handlers = new Map<string, Set<EventHandler>>();
  const host: FakeHost = {
    calls: [],
    answers,
    emit(event, payload) {
      for (const h of handlers.get(event) ?? []) h(payload);
    },
    listeners: (event) => handlers.get(event)?.size ?? 0,
  };
  const transport: Transport = {
    async invoke(cmd, args) {
      host.calls.push({ cmd, args: args as Record<string, unknown> });
      const answer = host.answers[cmd];
      if (!answer) throw `Command ${cmd} not found`;
      return answer(args as Record<string, unknown>);
    },
    listen(event, handler) {
      if (!handlers.has(event)) handlers.set(event, new Set());
      handlers.get(event)!.add(handler);
      return () => handlers.get(event)?.delete(handler);
    },
  };
  useTransport(transport);
  return host;
}

// A promise with its settle functions outside, for replies that arrive when a test says so.
export function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}
