// The one module that talks to the host: commands, events and the shell's own facilities. In
// the window it uses the bridge the shell injects; in a plain browser the developer tool's HTTP
// host (calls by POST, events by Server-Sent Events), authorised by the token in the page URL.

export type EventHandler = (payload: unknown) => void;
export type Unlisten = () => void;

// What the window's shell defines at document start as `window.__TARVOLIN__`. `trace` is true
// only when the window was started with its trace switch on.
export interface Bridge {
  invoke(cmd: string, args: unknown): Promise<unknown>;
  listen(event: string, handler: EventHandler): Unlisten;
  trace?: boolean;
}

export interface Transport {
  invoke(cmd: string, args: unknown): Promise<unknown>;
  listen(event: string, handler: EventHandler): Unlisten;
  // Whether the page's trace lines go to the console.
  trace?: boolean;
}

declare global {
  interface Window {
    __TARVOLIN__?: Bridge;
  }
}

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  multiple?: boolean;
  directory?: boolean;
  filters?: DialogFilter[];
}

export const DRAG_ENTER = "shell://drag-enter";
export const DRAG_OVER = "shell://drag-over";
export const DROP = "shell://drop";
export const DRAG_LEAVE = "shell://drag-leave";

interface HttpDeps {
  fetch: typeof fetch;
  openEvents: (url: string) => EventSource;
  token: string;
}

interface CallAnswer {
  ok: boolean;
  value?: unknown;
  error?: unknown;
}

// The developer tool's HTTP host. One event stream serves every listener. The developer tool
// exists for tests and benchmarks, so its page traces.
export function httpTransport(deps: HttpDeps): Transport {
  let source: EventSource | null = null;
  const events = () => (source ??= deps.openEvents(`/ipc/events?token=${encodeURIComponent(deps.token)}`));
  return {
    trace: true,
    async invoke(cmd, args) {
      const response = await deps.fetch("/ipc/invoke", {
        method: "POST",
        headers: { "Content-Type": "application/json", "X-Tarvolin-Token": deps.token },
        body: JSON.stringify({ cmd, args }),
      });
      if (!response.ok) throw `${cmd}: the host answered ${response.status} ${response.statusText}`;
      const answer = (await response.json()) as CallAnswer;
      if (!answer.ok) throw answer.error;
      return answer.value;
    },
    listen(event, handler) {
      // A payload that is not JSON is dropped here rather than thrown at the page.
      const onMessage = (e: MessageEvent<string>) => {
        let payload: unknown;
        try {
          payload = JSON.parse(e.data);
        } catch {
          return;
        }
        handler(payload);
      };
      events().addEventListener(event, onMessage);
      return () => source?.removeEventListener(event, onMessage);
    },
  };
}

export function bridgeTransport(bridge: Bridge): Transport {
  return {
    invoke: (cmd, args) => bridge.invoke(cmd, args),
    listen: (e, h) => bridge.listen(e, h),
    trace: bridge.trace === true,
  };
}

function defaultTransport(): Transport {
  if (window.__TARVOLIN__) return bridgeTransport(window.__TARVOLIN__);
  return httpTransport({
    fetch: (input, init) => window.fetch(input, init),
    openEvents: (url) => new EventSource(url),
    token: new URLSearchParams(window.location.search).get("token") ?? "",
  });
}

let current: Transport | null = null;

function transport(): Transport {
  return (current ??= defaultTransport());
}

// Replaces the transport (tests).
export function useTransport(t: Transport | null): void {
  current = t;
}

// Calls a back-end command; rejects with the error value the command returned.
export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  return transport().invoke(cmd, args) as Promise<T>;
}

// Whether trace lines are written: off in the shipped window unless its switch is on.
export function tracing(): boolean {
  return transport().trace === true;
}

// Listens to an event; completes with the function that stops listening.
export async function listen(event: string, handler: EventHandler): Promise<Unlisten> {
  return transport().listen(event, handler);
}

// The native open dialog: null when cancelled, else one path or a list of paths.
export function openDialog(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return invoke("shell:dialog.open", { options });
}

// Opens a file with its default application.
export async function openPath(path: string): Promise<void> {
  await invoke("shell:opener.open", { path });
}

// Shows files selected in their folder.
export async function reveal(paths: string[]): Promise<void> {
  await invoke("shell:opener.reveal", { paths });
}
