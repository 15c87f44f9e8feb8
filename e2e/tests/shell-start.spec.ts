// The shell in a real browser against the real back end: start-up, assets and theme.
import { readFileSync, mkdirSync } from "node:fs";
import { join } from "node:path";
import { test, expect, invoke, watchConsole } from "./dev-server";

const dist = join(__dirname, "..", "..", "ui", "dist");
const screenshots = join(__dirname, "..", "screenshots");

test.use({ viewport: { width: 1040, height: 720 } });

test("the shell starts with its sidebar and shows the page once settings and capabilities are in", async ({ page, server }) => {
  const problems = watchConsole(page);
  await page.goto(server.url);
  await expect(page).toHaveTitle("Tarvolin");
  await expect(page.locator("body > *")).toHaveCount(1);
  await expect(page.locator("body > #root")).toHaveCount(1);
  const nav = page.getByRole("navigation");
  await expect(nav.getByRole("button")).toHaveText(["Convert", "PDF tools", "Settings"]);
  await expect(page.locator(".logo")).toHaveText("Tarvolin");
  await expect(page.locator(".content .spinner")).toHaveCount(0);
  await expect(page.getByRole("heading", { level: 1, name: "Convert" })).toBeVisible();
  await expect(nav.getByRole("button", { name: "Convert" })).toHaveClass(/active/);
  await nav.getByRole("button", { name: "PDF tools" }).click();
  await expect(page.getByRole("heading", { level: 1, name: "PDF tools" })).toBeVisible();
  await expect(page.getByRole("status")).toBeAttached();
  expect(problems).toEqual([]);
});

test("the built script and style sheet are served unpacked, byte for byte", async ({ server }) => {
  const index = readFileSync(join(dist, "index.html"), "utf8");
  const assets = [...index.matchAll(/\/assets\/[^"]+\.(?:js|css)/g)].map((m) => m[0]);
  expect(assets.map((a) => a.split(".").pop()).sort()).toEqual(["css", "js"]);
  for (const path of ["/index.html", ...assets]) {
    const res = await server.api.get(path);
    expect(res.status(), path).toBe(200);
    expect(Buffer.compare(await res.body(), readFileSync(join(dist, path))), path).toBe(0);
  }
});

test("the theme follows the setting, and both palettes are drawn", async ({ page, server }) => {
  mkdirSync(screenshots, { recursive: true });
  const root = page.locator("html");
  const background = () => page.evaluate(() => getComputedStyle(document.body).backgroundColor);

  await invoke(server, "save_settings", { settings: { outputDir: null, defaultQuality: "balanced", maxParallel: 2, theme: "light", revealWhenDone: false } });
  await page.goto(server.url);
  await expect(page.locator(".content h1")).toBeVisible();
  await expect(root).toHaveAttribute("data-theme", "light");
  expect(await background()).toBe("rgb(245, 245, 247)");
  await page.screenshot({ path: join(screenshots, "shell-light.png") });

  await invoke(server, "save_settings", { settings: { outputDir: null, defaultQuality: "balanced", maxParallel: 2, theme: "dark", revealWhenDone: false } });
  await page.reload();
  await expect(page.locator(".content h1")).toBeVisible();
  await expect(root).toHaveAttribute("data-theme", "dark");
  expect(await background()).toBe("rgb(20, 20, 23)");
  await page.screenshot({ path: join(screenshots, "shell-dark.png") });

  // "system" leaves the choice to the browser's colour-scheme preference.
  await invoke(server, "save_settings", { settings: { outputDir: null, defaultQuality: "balanced", maxParallel: 2, theme: "system", revealWhenDone: false } });
  await page.emulateMedia({ colorScheme: "dark" });
  await page.reload();
  await expect(page.locator(".content h1")).toBeVisible();
  await expect(root).not.toHaveAttribute("data-theme");
  expect(await background()).toBe("rgb(20, 20, 23)");
  await page.emulateMedia({ colorScheme: "light" });
  expect(await background()).toBe("rgb(245, 245, 247)");
});
