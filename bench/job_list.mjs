// The job list under load, in Chromium: 300 jobs with four running ones sending ten progress
// events a second each (time from one event to the document laid out with it, long tasks), and
// the page's heap after 1,000 jobs came and went. The anchor is the same list written with bare
// DOM calls; each figure is reported for both with their ratio.
//   node bench/job_list.mjs BUILT_PAGE_DIR   (bench/job_list.sh builds the page and runs this)
import { createServer } from "node:http";
import { readFile } from "node:fs/promises";
import { extname, join } from "node:path";
import { createRequire } from "node:module";

const require = createRequire(new URL("../e2e/package.json", import.meta.url));
const { chromium } = require("playwright-core");

const dir = process.argv[2];
const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css" };
const server = createServer(async (req, res) => {
  try {
    const path = join(dir, new URL(req.url, "http://x").pathname.replace(/^\/$/, "/index.html"));
    const body = await readFile(path);
    res.writeHead(200, { "Content-Type": types[extname(path)] ?? "application/octet-stream" });
    res.end(body);
  } catch {
    res.writeHead(404).end();
  }
});
await new Promise((r) => server.listen(0, "127.0.0.1", r));
const url = `http://127.0.0.1:${server.address().port}/`;

const browser = await chromium.launch({
  executablePath: "/usr/bin/chromium",
  args: ["--headless", "--no-sandbox", "--disable-gpu", "--js-flags=--expose-gc"],
});

async function fresh(mode, finished, running) {
  const page = await browser.newPage({ viewport: { width: 1200, height: 900 } });
  await page.goto(url);
  await page.waitForFunction(() => "bench" in window);
  await page.evaluate(([m, f, r]) => window.bench.setup(m, f, r), [mode, finished, running]);
  return page;
}

async function heap(page) {
  const cdp = await page.context().newCDPSession(page);
  for (let i = 0; i < 3; i++) await cdp.send("HeapProfiler.collectGarbage");
  const { usedSize } = await cdp.send("Runtime.getHeapUsage");
  const dom = await page.evaluate(() => document.getElementsByTagName("*").length);
  return { usedSize, dom };
}

const results = {};
for (const mode of ["ours", "bare"]) {
  const page = await fresh(mode, 296, 4);
  const rows = await page.evaluate(() => document.querySelectorAll(".dl-row").length);
  const run = await page.evaluate(() => window.bench.progressRun(296, 10));
  await page.close();

  const churnPage = await fresh(mode, 0, 0);
  const before = await heap(churnPage);
  await churnPage.evaluate(() => window.bench.churn(1000, 0));
  const after = await heap(churnPage);
  // A second thousand tells a leak (growing again) from one-time costs (compiled code, caches).
  await churnPage.evaluate(() => window.bench.churn(1000, 1000));
  const again = await heap(churnPage);
  await churnPage.close();
  results[mode] = { rows, ...run, before, after, again };
}

const ms = (x) => `${x.toFixed(2)} ms`;
const mb = (x) => `${(x / 1048576).toFixed(2)} MB`;
const o = results.ours;
const b = results.bare;
console.log(`rows drawn: ours ${o.rows}, bare ${b.rows}`);
console.log(`progress event to layout, median: ours ${ms(o.median)}, bare ${ms(b.median)}, ratio ${(o.median / b.median).toFixed(2)} (target: ours under 4 ms)`);
console.log(`progress event to layout, 95th percentile: ours ${ms(o.p95)}, bare ${ms(b.p95)}`);
const longest = (l) => (l.length ? Math.max(...l) : 0);
console.log(`long tasks during the run: ours ${o.longTasks.length} (longest ${ms(longest(o.longTasks))}), bare ${b.longTasks.length} (longest ${ms(longest(b.longTasks))}) (target: none over 50 ms)`);
console.log(`heap after 1,000 jobs came and went: ours ${mb(o.after.usedSize)} (before ${mb(o.before.usedSize)}), bare ${mb(b.after.usedSize)} (before ${mb(b.before.usedSize)}), ratio ${(o.after.usedSize / b.after.usedSize).toFixed(2)}`);
console.log(`heap growth over a second 1,000 jobs: ours ${mb(o.again.usedSize - o.after.usedSize)}, bare ${mb(b.again.usedSize - b.after.usedSize)}`);
console.log(`elements left in the document: ours ${o.after.dom} (before ${o.before.dom}), bare ${b.after.dom} (before ${b.before.dom})`);

await browser.close();
server.close();
const ok = o.median < 4 && longest(o.longTasks) <= 50;
process.exit(ok ? 0 : 1);
