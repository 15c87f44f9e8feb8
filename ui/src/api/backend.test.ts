import { describe, expect, it } from "vitest";
import { installFakeHost } from "../test/fakeHost";
import { BackendApi, errorText, isActiveStatus, listenFileDrop, openFile, openFileDialog, showInFolder } from "./backend";
import type { PdfRequest, Settings } from "./types";

const settings: Settings = { outputDir: "/out", defaultQuality: "high", maxParallel: 3, theme: "dark", revealWhenDone: true };
const pdf: PdfRequest = { op: "split", input: "/a.pdf", ranges: "1-2" };
const convert = [{ input: "/a.mp4", target: "webm" }];
const merge = { inputs: ["/a.mp4", "/b.mp4"], target: "mp4" };

describe("BackendApi", () => {
  it.each([
    ["capabilities", () => BackendApi.capabilities(), "capabilities", {}],
    ["probeFiles", () => BackendApi.probeFiles(["/a.mp4"]), "probe_files", { paths: ["/a.mp4"] }],
    ["startConvert", () => BackendApi.startConvert(convert), "start_convert", { requests: convert }],
    ["startMerge", () => BackendApi.startMerge(merge), "start_merge", { request: merge }],
    ["probePdfs", () => BackendApi.probePdfs(["/a.pdf"]), "probe_pdfs", { paths: ["/a.pdf"] }],
    ["startPdf", () => BackendApi.startPdf(pdf), "start_pdf", { request: pdf }],
    ["cancelJob", () => BackendApi.cancelJob("j1"), "cancel_job", { id: "j1" }],
    ["listJobs", () => BackendApi.listJobs(), "list_jobs", {}],
    ["deleteJob", () => BackendApi.deleteJob("j1"), "delete_job", { id: "j1" }],
    ["clearFinished", () => BackendApi.clearFinished(), "clear_finished", {}],
    ["getSettings", () => BackendApi.getSettings(), "get_settings", {}],
    ["saveSettings", () => BackendApi.saveSettings(settings), "save_settings", { settings }],
  ] as const)("%s calls %s with its argument key and passes the reply on", async (_, call, cmd, args) => {
    const reply = { reply: cmd };
    const host = installFakeHost({ [cmd]: () => reply });
    await expect(call()).resolves.toBe(reply);
    expect(host.calls).toEqual([{ cmd, args }]);
  });

  it("fails with the command's error value unchanged", async () => {
    installFakeHost({
      delete_job: () => {
        throw "Job not found";
      },
    });
    await expect(BackendApi.deleteJob("x")).rejects.toBe("Job not found");
  });
});

describe("shell wrappers", () => {
  it("send the dialog options and the opener paths, a single path as a list of one", async () => {
    const host = installFakeHost({
      "shell:dialog.open": () => ["/a.mp4"],
      "shell:opener.open": () => null,
      "shell:opener.reveal": () => null,
    });
    await expect(openFileDialog()).resolves.toEqual(["/a.mp4"]);
    await openFileDialog({ directory: true });
    await openFile("/a b.mp4");
    await showInFolder("/out/a.webm");
    await showInFolder(["/x", "/y"]);
    expect(host.calls).toEqual([
      { cmd: "shell:dialog.open", args: { options: {} } },
      { cmd: "shell:dialog.open", args: { options: { directory: true } } },
      { cmd: "shell:opener.open", args: { path: "/a b.mp4" } },
      { cmd: "shell:opener.reveal", args: { paths: ["/out/a.webm"] } },
      { cmd: "shell:opener.reveal", args: { paths: ["/x", "/y"] } },
    ]);
  });

  it("reads drops, taking a payload without a list of paths as an empty drop", async () => {
    const host = installFakeHost();
    const seen: string[] = [];
    const stop = await listenFileDrop({
      hover: () => seen.push("hover"),
      leave: () => seen.push("leave"),
      drop: (paths) => seen.push(`drop ${JSON.stringify(paths)}`),
    });
    host.emit("shell://drag-enter", { paths: ["/a"] });
    host.emit("shell://drag-over", { x: 1, y: 2 });
    host.emit("shell://drag-leave", null);
    host.emit("shell://drop", { paths: ["/a.mp4", 7, "/b.pdf"] });
    host.emit("shell://drop", null);
    host.emit("shell://drop", { paths: "/a.mp4" });
    stop();
    host.emit("shell://drop", { paths: ["/late.mp4"] });
    expect(seen).toEqual(["hover", "hover", "leave", 'drop ["/a.mp4","/b.pdf"]', "drop []", "drop []"]);
  });
});

describe("errorText", () => {
  it.each([
    ["Job not found", "Job not found"],
    ["", ""],
    [new Error("network down"), "network down"],
    [new TypeError("bad"), "bad"],
    [404, "404"],
    [null, "null"],
    [undefined, "undefined"],
  ])("%s → %j", (error, text) => expect(errorText(error)).toBe(text));
});

describe("isActiveStatus", () => {
  it.each([
    ["queued", true],
    ["running", true],
    ["done", false],
    ["failed", false],
    ["cancelled", false],
    ["Running", false],
    ["", false],
    [null, false],
  ])("%j → %s", (status, active) => expect(isActiveStatus(status)).toBe(active));
});
