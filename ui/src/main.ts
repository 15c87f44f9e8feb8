// A placeholder page that proves the host channel: the settings round trip, the events the
// back end and the window send, and the shell's dialog and opener.
import "./style.css";
import { DRAG_ENTER, DRAG_LEAVE, DRAG_OVER, DROP, invoke, listen, openDialog, openPath, reveal } from "./host";

const status = document.getElementById("status")!;
const list = document.getElementById("events")!;
let lastDropped: string | null = null;
let lastLine = "";

// Each line also goes to the console, which the window's smoke test reads.
function show(line: string): void {
  console.info(`tarvolin-page: ${line}`);
  if (line === lastLine) return;
  lastLine = line;
  const item = document.createElement("li");
  item.textContent = line;
  list.prepend(item);
}

function text(value: unknown): string {
  return typeof value === "string" ? value : JSON.stringify(value);
}

invoke("get_settings").then(
  (settings) => {
    status.textContent = `get_settings: ${text(settings)}`;
    show(`get_settings: ${text(settings)}`);
  },
  (error) => {
    status.textContent = `get_settings failed: ${text(error)}`;
    show(`get_settings failed: ${text(error)}`);
  },
);

const named: Record<string, string> = {
  [DRAG_ENTER]: "drag-enter",
  [DRAG_OVER]: "drag-over",
  [DRAG_LEAVE]: "drag-leave",
};
for (const [event, label] of Object.entries(named)) void listen(event, () => show(label));
void listen(DROP, (payload) => {
  const paths = (payload as { paths?: string[] }).paths ?? [];
  lastDropped = paths[0] ?? lastDropped;
  show(`drop: ${paths.join(" ")}`);
});
for (const event of ["job://added", "job://status", "job://progress", "job://done"]) {
  void listen(event, (payload) => show(`${event} ${text(payload)}`));
}

function action(id: string, run: () => Promise<string>): void {
  document.getElementById(id)!.addEventListener("click", () => {
    run().then(
      (line) => show(line),
      (error) => show(`${id} failed: ${text(error)}`),
    );
  });
}

// The window's smoke test presses the buttons where the page says they are, in window pixels.
function reportButtons(): void {
  const scale = window.devicePixelRatio || 1;
  for (const button of document.querySelectorAll<HTMLButtonElement>("#actions button")) {
    const r = button.getBoundingClientRect();
    const x = Math.round((r.left + r.width / 2) * scale);
    const y = Math.round((r.top + r.height / 2) * scale);
    console.info(`tarvolin-page: button ${button.id} at ${x} ${y}`);
  }
}
window.addEventListener("load", reportButtons);
window.addEventListener("resize", reportButtons);

action("open-files", async () => `dialog: ${text(await openDialog({ multiple: true }))}`);
action("open-folder", async () => `dialog: ${text(await openDialog({ directory: true }))}`);
action("open-last", async () => {
  if (!lastDropped) return "open: nothing dropped yet";
  await openPath(lastDropped);
  return `opened: ${lastDropped}`;
});
action("reveal-last", async () => {
  if (!lastDropped) return "reveal: nothing dropped yet";
  await reveal([lastDropped]);
  return `revealed: ${lastDropped}`;
});
