import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Settings } from "../api/types";
import { deferred, installFakeHost } from "../test/fakeHost";
import { defaultSettings } from "../test/fixtures";
import { resetStores } from "../test/reset";
import { useAppStore } from "./appStore";
import { applyTheme } from "./theme";

const app = () => useAppStore.getState();
const titles = () => app().toasts.map((t) => t.title);

beforeEach(() => resetStores());
afterEach(() => vi.useRealTimers());

describe("toasts", () => {
  it("numbers a fresh page's toasts from 1 and never reuses an id", async () => {
    vi.resetModules();
    const { useAppStore: fresh } = await import("./appStore");
    const toast = (title: string) => fresh.getState().toast({ kind: "info", title, sticky: true });
    expect(toast("one")).toBe(1);
    expect(toast("two")).toBe(2);
    fresh.getState().dismiss(2);
    expect(toast("three")).toBe(3);
  });

  it("keeps the last four of five", () => {
    for (const n of [1, 2, 3, 4, 5]) app().toast({ kind: "info", title: `t${n}` });
    expect(titles()).toEqual(["t2", "t3", "t4", "t5"]);
  });

  it.each([
    ["error", undefined, 8000],
    ["success", undefined, 5000],
    ["info", undefined, 5000],
    ["error", true, null],
    ["info", true, null],
  ] as const)("a %s toast (sticky %s) goes after %s ms", (kind, sticky, ms) => {
    vi.useFakeTimers();
    app().toast({ kind, title: "t", ...(sticky ? { sticky } : {}) });
    vi.advanceTimersByTime((ms ?? 60_000) - 1);
    expect(titles()).toEqual(["t"]);
    vi.advanceTimersByTime(1);
    expect(titles()).toEqual(ms === null ? ["t"] : []);
  });

  it("dismissing one toast early leaves the others and their timers alone", () => {
    vi.useFakeTimers();
    const first = app().toast({ kind: "info", title: "first" });
    vi.advanceTimersByTime(1000);
    app().toast({ kind: "info", title: "second" });
    app().dismiss(first);
    expect(titles()).toEqual(["second"]);
    vi.advanceTimersByTime(4000);
    expect(titles()).toEqual(["second"]);
    vi.advanceTimersByTime(1000);
    expect(titles()).toEqual([]);
  });

  it("a timer of a toast pushed out earlier touches no later toast", () => {
    vi.useFakeTimers();
    for (const n of [1, 2, 3, 4, 5]) app().toast({ kind: "info", title: `t${n}` });
    app().toast({ kind: "error", title: "late" });
    vi.advanceTimersByTime(5000);
    expect(titles()).toEqual(["late"]);
  });

  it("dismissing an id not on screen changes nothing", () => {
    app().toast({ kind: "info", title: "t", sticky: true });
    const before = app().toasts;
    app().dismiss(9999);
    expect(app().toasts).toBe(before);
  });
});

describe("settings", () => {
  it("loads the settings and applies their theme", async () => {
    installFakeHost({ get_settings: () => ({ ...defaultSettings, theme: "dark" }) });
    await app().loadSettings();
    expect(app().settings?.theme).toBe("dark");
    expect(document.documentElement.dataset.theme).toBe("dark");
  });

  it("passes a failed load on and changes nothing", async () => {
    installFakeHost({
      get_settings: () => {
        throw "database is locked";
      },
      capabilities: () => {
        throw "no ffmpeg";
      },
    });
    await expect(app().loadSettings()).rejects.toBe("database is locked");
    await expect(app().loadCaps()).rejects.toBe("no ffmpeg");
    expect(app().settings).toBeNull();
    expect(app().caps).toBeNull();
  });

  it("sends nothing and shows nothing before the settings are loaded", async () => {
    const host = installFakeHost({ save_settings: (a) => a.settings });
    await app().updateSettings({ theme: "dark" });
    expect(host.calls).toEqual([]);
    expect(app().toasts).toEqual([]);
  });

  it("sends the whole record and keeps the reply as the back end normalised it", async () => {
    const host = installFakeHost({ save_settings: (a) => ({ ...(a.settings as Settings), maxParallel: 4 }) });
    useAppStore.setState({ settings: defaultSettings });
    await app().updateSettings({ maxParallel: 9, theme: "light" });
    expect(host.calls).toEqual([{ cmd: "save_settings", args: { settings: { ...defaultSettings, maxParallel: 9, theme: "light" } } }]);
    expect(app().settings).toEqual({ ...defaultSettings, maxParallel: 4, theme: "light" });
    expect(document.documentElement.dataset.theme).toBe("light");
  });

  it("keeps the old settings and theme when a save fails, and says why", async () => {
    installFakeHost({
      save_settings: () => {
        throw "disk full";
      },
    });
    applyTheme("dark");
    useAppStore.setState({ settings: { ...defaultSettings, theme: "dark" } });
    await expect(app().updateSettings({ theme: "light" })).resolves.toBeUndefined();
    expect(app().settings?.theme).toBe("dark");
    expect(document.documentElement.dataset.theme).toBe("dark");
    expect(app().toasts).toMatchObject([{ kind: "error", title: "Couldn't save settings", detail: "disk full" }]);
  });

  it("never lets a slow early save undo a later change", async () => {
    const replies = [deferred<Settings>(), deferred<Settings>()];
    const host = installFakeHost({ save_settings: (a) => replies[host.calls.length - 1]!.promise.then(() => a.settings) });
    useAppStore.setState({ settings: defaultSettings });
    const first = app().updateSettings({ theme: "dark" });
    const second = app().updateSettings({ maxParallel: 3 });
    await vi.waitFor(() => expect(host.calls).toHaveLength(1));
    replies[0]!.resolve(defaultSettings);
    await first;
    await vi.waitFor(() => expect(host.calls).toHaveLength(2));
    expect(host.calls[1]!.args.settings).toEqual({ ...defaultSettings, theme: "dark", maxParallel: 3 });
    replies[1]!.resolve(defaultSettings);
    await second;
    expect(app().settings).toEqual({ ...defaultSettings, theme: "dark", maxParallel: 3 });
  });

  it("a failed save does not stop the ones after it", async () => {
    let n = 0;
    installFakeHost({
      save_settings: (a) => {
        n += 1;
        if (n === 1) throw "busy";
        return a.settings;
      },
    });
    useAppStore.setState({ settings: defaultSettings });
    void app().updateSettings({ theme: "dark" });
    await app().updateSettings({ revealWhenDone: true });
    expect(app().settings).toEqual({ ...defaultSettings, revealWhenDone: true });
    expect(titles()).toEqual(["Couldn't save settings"]);
  });
});

describe("applyTheme", () => {
  it.each([
    ["dark", "dark"],
    ["light", "light"],
    ["system", null],
  ])("%s sets data-theme to %s", (theme, attr) => {
    applyTheme(theme === "system" ? "dark" : "system");
    applyTheme(theme);
    expect(document.documentElement.getAttribute("data-theme")).toBe(attr);
  });
});

describe("navigation and capabilities", () => {
  it("goes to a page and stores the capabilities", async () => {
    const caps = { targets: [{ id: "mp4", kind: "video", label: "MP4" }], heights: [480, 720], hevc: false };
    installFakeHost({ capabilities: () => caps });
    app().go("pdf");
    await app().loadCaps();
    expect(app().page).toBe("pdf");
    expect(app().caps).toEqual(caps);
  });
});
