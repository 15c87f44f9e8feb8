import { describe, expect, it, vi } from "vitest";
import { bridgeTransport, httpTransport, invoke, listen, openDialog, openPath, reveal, useTransport, type Bridge } from "./host";
import { trace } from "../shell/trace";

function answer(body: unknown, status = 200): Response {
  return new Response(JSON.stringify(body), { status, statusText: status === 200 ? "OK" : "Forbidden" });
}

// Stands in for the browser's EventSource: records listeners and lets the test deliver events.
class FakeEvents {
  url: string;
  listeners = new Map<string, Set<(e: MessageEvent<string>) => void>>();
  constructor(url: string) {
    this.url = url;
  }
  addEventListener(name: string, fn: (e: MessageEvent<string>) => void) {
    if (!this.listeners.has(name)) this.listeners.set(name, new Set());
    this.listeners.get(name)!.add(fn);
  }
  removeEventListener(name: string, fn: (e: MessageEvent<string>) => void) {
    this.listeners.get(name)?.delete(fn);
  }
  deliver(name: string, data: string) {
    for (const fn of this.listeners.get(name) ?? []) fn({ data } as MessageEvent<string>);
  }
}

function setup(respond: (body: { cmd: string; args: unknown }) => Response) {
  const calls: { url: string; init: RequestInit }[] = [];
  const streams: FakeEvents[] = [];
  const fetch = vi.fn(async (url: RequestInfo | URL, init?: RequestInit) => {
    calls.push({ url: String(url), init: init! });
    return respond(JSON.parse(String(init!.body)));
  });
  useTransport(
    httpTransport({
      fetch: fetch as unknown as typeof globalThis.fetch,
      openEvents: (url) => {
        const s = new FakeEvents(url);
        streams.push(s);
        return s as unknown as EventSource;
      },
      token: "t o/k",
    }),
  );
  return { calls, streams };
}

describe("host over HTTP", () => {
  it("posts the command with the token and resolves with the value", async () => {
    const { calls } = setup(() => answer({ ok: true, value: { maxParallel: 2 } }));
    await expect(invoke("get_settings")).resolves.toEqual({ maxParallel: 2 });
    expect(calls).toHaveLength(1);
    expect(calls[0]!.url).toBe("/ipc/invoke");
    expect(calls[0]!.init.method).toBe("POST");
    expect((calls[0]!.init.headers as Record<string, string>)["X-Tarvolin-Token"]).toBe("t o/k");
    expect(JSON.parse(String(calls[0]!.init.body))).toEqual({ cmd: "get_settings", args: {} });
  });

  it("rejects with the command's error value, and with the status when the host refuses", async () => {
    setup(() => answer({ ok: false, error: "Command nope not found" }));
    await expect(invoke("nope")).rejects.toBe("Command nope not found");
    setup(() => answer({}, 403));
    await expect(invoke("get_settings")).rejects.toBe("get_settings: the host answered 403 Forbidden");
  });

  it("sends the shell facilities under their names", async () => {
    const { calls } = setup((body) => answer({ ok: true, value: body.cmd === "shell:dialog.open" ? ["/a"] : null }));
    await expect(openDialog({ multiple: true, filters: [{ name: "Video", extensions: ["mp4"] }] })).resolves.toEqual(["/a"]);
    await expect(openPath("/a b.mp4")).resolves.toBeUndefined();
    await expect(reveal(["/a", "/b"])).resolves.toBeUndefined();
    expect(calls.map((c) => JSON.parse(String(c.init.body)))).toEqual([
      { cmd: "shell:dialog.open", args: { options: { multiple: true, filters: [{ name: "Video", extensions: ["mp4"] }] } } },
      { cmd: "shell:opener.open", args: { path: "/a b.mp4" } },
      { cmd: "shell:opener.reveal", args: { paths: ["/a", "/b"] } },
    ]);
  });

  it("delivers events from one stream until unlistened, dropping payloads that are not JSON", async () => {
    const { streams } = setup(() => answer({ ok: true, value: null }));
    const drops: unknown[] = [];
    const done: unknown[] = [];
    const stopDrops = await listen("shell://drop", (p) => drops.push(p));
    await listen("job://done", (p) => done.push(p));
    expect(streams).toHaveLength(1);
    expect(streams[0]!.url).toBe("/ipc/events?token=t%20o%2Fk");

    streams[0]!.deliver("shell://drop", "{not json");
    streams[0]!.deliver("shell://drop", '{"paths":["/x.mp4"]}');
    streams[0]!.deliver("job://done", '{"id":"1","status":"done"}');
    stopDrops();
    streams[0]!.deliver("shell://drop", '{"paths":["/y.mp4"]}');

    expect(drops).toEqual([{ paths: ["/x.mp4"] }]);
    expect(done).toEqual([{ id: "1", status: "done" }]);
  });
});

describe("trace lines", () => {
  const bridge = (fields: Partial<Bridge>): Bridge => ({ invoke: async () => null, listen: () => () => {}, ...fields });
  it.each([
    { host: "the window with its trace switch on", transport: () => bridgeTransport(bridge({ trace: true })), lines: 1 },
    { host: "the window with its trace switch off", transport: () => bridgeTransport(bridge({ trace: false })), lines: 0 },
    { host: "the window without a trace flag", transport: () => bridgeTransport(bridge({})), lines: 0 },
    {
      host: "the developer tool",
      transport: () => httpTransport({ fetch: vi.fn(), openEvents: vi.fn(), token: "t" }),
      lines: 1,
    },
  ])("in $host: $lines", ({ transport, lines }) => {
    const info = vi.spyOn(console, "info").mockImplementation(() => {});
    useTransport(transport());
    trace("job row done: secret.mp4");
    expect(info).toHaveBeenCalledTimes(lines);
    info.mockRestore();
  });
});
