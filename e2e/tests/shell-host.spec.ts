// The developer tool's channel: only the page's own origin with its token gets through.
import { test, expect } from "./dev-server";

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
