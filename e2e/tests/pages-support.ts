// What the page walks share: a fresh back end per test, the page opened on it, the serve hooks
// for dialogs, drops and the opener, and input files made for the test with ffmpeg and a tiny
// PDF writer.
import { test as base, expect, type Page } from "@playwright/test";
import { execFileSync } from "node:child_process";
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startDevServer, type DevServer } from "./dev-server";

export { expect };

export const screenshotDir = join(__dirname, "..", "screenshots");

function ffmpeg(args: string[]): void {
  execFileSync("ffmpeg", ["-hide_banner", "-loglevel", "error", "-y", ...args], { stdio: ["ignore", "ignore", "inherit"] });
}

export function probeDuration(path: string): number {
  const out = execFileSync("ffprobe", ["-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path]);
  return Number(out.toString().trim());
}

// One page of text per entry, in Helvetica; enough structure for every reader we check with.
export function writePdf(path: string, pages: string[][]): void {
  const objects: string[] = [];
  // Object numbers start at 1: the new length is the number of the object just added.
  const add = (body: string) => objects.push(body);
  add("<< /Type /Catalog /Pages 2 0 R >>");
  add(""); // the page tree, filled in once the pages have their numbers
  const font = add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  const kids: number[] = [];
  for (const lines of pages) {
    const text = lines
      .map((line, i) => `BT /F1 14 Tf 72 ${720 - i * 24} Td (${line.replace(/[\\()]/g, "\\$&")}) Tj ET`)
      .join("\n");
    const content = add(`<< /Length ${Buffer.byteLength(text)} >>\nstream\n${text}\nendstream`);
    kids.push(
      add(
        `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 ${font} 0 R >> >> /Contents ${content} 0 R >>`,
      ),
    );
  }
  objects[1] = `<< /Type /Pages /Kids [${kids.map((k) => `${k} 0 R`).join(" ")}] /Count ${kids.length} >>`;
  let out = "%PDF-1.4\n";
  const offsets: number[] = [];
  objects.forEach((body, i) => {
    offsets.push(Buffer.byteLength(out));
    out += `${i + 1} 0 obj\n${body}\nendobj\n`;
  });
  const xref = Buffer.byteLength(out);
  out += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const o of offsets) out += `${String(o).padStart(10, "0")} 00000 n \n`;
  out += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  writeFileSync(path, out, "latin1");
}

// Input files, made once per worker and copied into each test's own folder.
let made: string | null = null;
function madeFiles(): string {
  if (made) return made;
  const dir = mkdtempSync(join(tmpdir(), "tarvolin-pages-in-"));
  const video = (name: string, seconds: number, freq: number) =>
    ffmpeg([
      "-f", "lavfi", "-i", `testsrc=size=320x240:rate=25:duration=${seconds}`,
      "-f", "lavfi", "-i", `sine=frequency=${freq}:sample_rate=44100:duration=${seconds}`,
      "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest",
      join(dir, name),
    ]);
  video("clip-a.mp4", 3, 440);
  video("clip-b.mp4", 2, 660);
  // Long enough that its conversion shows percentages before it ends.
  ffmpeg(["-f", "lavfi", "-i", "sine=frequency=330:sample_rate=22050:duration=240", "-ac", "1", join(dir, "tone.wav")]);
  // Long and slow to encode as WebM: stays running until a test cancels it.
  ffmpeg([
    "-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25:duration=600",
    "-c:v", "mpeg4", "-q:v", "10", join(dir, "long.mkv"),
  ]);
  // A short sound, copied many times where a test needs many files to probe.
  ffmpeg(["-f", "lavfi", "-i", "sine=frequency=880:sample_rate=8000:duration=0.3", join(dir, "blip.wav")]);
  ffmpeg(["-f", "lavfi", "-i", "testsrc=size=200x120:duration=1", "-frames:v", "1", join(dir, "one.png")]);
  ffmpeg(["-f", "lavfi", "-i", "smptebars=size=160x240:duration=1", "-frames:v", "1", join(dir, "two.jpg")]);
  writePdf(join(dir, "report.pdf"), [
    ["Quarterly report", "Sales rose in every region."],
    ["Second page", "Costs stayed flat."],
    ["Third page", "Outlook is good."],
  ]);
  writePdf(join(dir, "notes.pdf"), [["Meeting notes", "Ship the converter."], ["Action items"]]);
  writePdf(join(dir, "single.pdf"), [["Just one page"]]);
  made = dir;
  return dir;
}

export interface App {
  page: Page;
  server: DevServer;
  // The test's own folder holding copies of the input files.
  dir: string;
  file(name: string): string;
  drop(paths: string[], seen: () => Promise<void>): Promise<void>;
  dialog(result: string | string[] | null): Promise<void>;
  opened(): Promise<{ action: string; paths: string[] }[]>;
  invoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T>;
  // Every text a job row's meta line has shown, in order of appearance, per job name.
  metaHistory(): Promise<Record<string, string[]>>;
}

// Collects the meta texts of the job rows as they change, so a test can see a state that lasted
// only a moment (Waiting…, a percentage) after the fact.
async function recordJobRows(page: Page): Promise<void> {
  await page.evaluate(() => {
    const seen: Record<string, string[]> = {};
    (window as unknown as { __jobMeta: typeof seen }).__jobMeta = seen;
    const sweep = () => {
      for (const row of document.querySelectorAll(".dl-row")) {
        const name = row.querySelector(".dl-title")?.getAttribute("title") ?? "";
        const meta = row.querySelector(".dl-meta")?.textContent ?? "";
        const list = (seen[name] ??= []);
        if (list[list.length - 1] !== meta) list.push(meta);
      }
    };
    new MutationObserver(sweep).observe(document.body, { subtree: true, childList: true, characterData: true });
    sweep();
  });
}

export const test = base.extend<{ app: App }>({
  app: async ({ page }, use) => {
    const server = await startDevServer();
    const dir = mkdtempSync(join(tmpdir(), "tarvolin-pages-"));
    const source = madeFiles();
    const app: App = {
      page,
      server,
      dir,
      file(name) {
        const path = join(dir, name);
        if (!existsSync(path)) copyFileSync(join(source, name), path);
        return path;
      },
      async drop(paths, seen) {
        // The event stream opens on its own schedule: send the drop until the page shows it.
        await expect(async () => {
          const res = await server.api.post("/test/drop", { data: { paths } });
          expect(res.status()).toBe(200);
          await seen();
        }).toPass({ timeout: 20_000 });
      },
      async dialog(result) {
        const res = await server.api.post("/test/dialog", { data: { result } });
        expect(res.status()).toBe(200);
      },
      async opened() {
        return (await server.api.get("/test/opened")).json();
      },
      async invoke(cmd, args = {}) {
        const answer = await (await server.api.post("/ipc/invoke", { data: { cmd, args } })).json();
        if (!answer.ok) throw new Error(`${cmd}: ${answer.error}`);
        return answer.value;
      },
      metaHistory: () => page.evaluate(() => (window as unknown as { __jobMeta: Record<string, string[]> }).__jobMeta),
    };
    await page.goto(server.url);
    await expect(page.locator(".content h1")).toBeVisible();
    await recordJobRows(page);
    await use(app);
    await server.stop();
    rmSync(dir, { recursive: true, force: true });
  },
});

export function ensureScreenshotDir(): string {
  mkdirSync(screenshotDir, { recursive: true });
  return screenshotDir;
}
