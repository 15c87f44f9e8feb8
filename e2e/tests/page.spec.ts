// The page served by the developer tool talks to the real back end through its channel.
import { test, expect } from "./dev-server";

const DEFAULTS =
  '{"outputDir":null,"defaultQuality":"balanced","maxParallel":2,"theme":"system","revealWhenDone":false}';

test("the page loads and a command makes the round trip", async ({ page, server }) => {
  await page.goto(server.url);
  await expect(page).toHaveTitle("Tarvolin");
  await expect(page.locator("#status")).toHaveText(`get_settings: ${DEFAULTS}`);
});

test("a dialog result set by the hook reaches the page", async ({ page, server }) => {
  await page.goto(server.url);
  await expect(page.locator("#status")).toContainText("get_settings:");
  const set = await server.api.post("/test/dialog", { data: { result: ["/media/a.mp4", "/media/b.mp4"] } });
  expect(set.status()).toBe(200);
  await page.click("#open-files");
  await expect(page.locator("#events li").first()).toHaveText('dialog: ["/media/a.mp4","/media/b.mp4"]');
  await page.click("#open-folder");
  await expect(page.locator("#events li").first()).toHaveText("dialog: null");
});

test("a drop sent by the hook reaches the page and the opener records it", async ({ page, server }) => {
  await page.goto(server.url);
  await expect(page.locator("#status")).toContainText("get_settings:");
  const dropped = page.locator("#events li", { hasText: "drop: /media/clip.mp4" });
  // The event stream opens on its own schedule; send the drop until the page has seen one.
  await expect(async () => {
    const res = await server.api.post("/test/drop", { data: { paths: ["/media/clip.mp4"] } });
    expect(res.status()).toBe(200);
    await expect(dropped).toBeVisible({ timeout: 1000 });
  }).toPass({ timeout: 20_000 });
  await expect(page.locator("#events li", { hasText: "drag-enter" }).first()).toBeVisible();

  await page.click("#open-last");
  await expect(page.locator("#events li").first()).toHaveText("opened: /media/clip.mp4");
  await page.click("#reveal-last");
  await expect(page.locator("#events li").first()).toHaveText("revealed: /media/clip.mp4");
  const opened = await (await server.api.get("/test/opened")).json();
  expect(opened).toEqual([
    { action: "open", paths: ["/media/clip.mp4"] },
    { action: "reveal", paths: ["/media/clip.mp4"] },
  ]);
});

test("the channel refuses calls without the token or from another origin", async ({ playwright, server }) => {
  const bare = await playwright.request.newContext({ baseURL: server.origin });
  const call = { data: { cmd: "list_jobs", args: {} } };
  expect((await bare.post("/ipc/invoke", call)).status()).toBe(403);
  expect((await bare.get("/index.html")).status()).toBe(403);
  const foreign = await bare.post("/ipc/invoke", {
    ...call,
    headers: { "X-Tarvolin-Token": server.token, Origin: "http://localhost:1421" },
  });
  expect(foreign.status()).toBe(403);
  await bare.dispose();
  const ok = await server.api.post("/ipc/invoke", call);
  expect(await ok.json()).toEqual({ ok: true, value: [] });
});
