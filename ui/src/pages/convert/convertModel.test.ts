import { describe, expect, it } from "vitest";
import type { Capabilities, MediaInfo, ProbeEntry } from "../../api/types";
import {
  convertRequests,
  deriveConvert,
  footNote,
  initialOptions,
  mediaMeta,
  mergeRequest,
  misfitWarning,
  startLabel,
  type ConvertOptions,
} from "./convertModel";

const caps: Capabilities = {
  targets: [
    { id: "mp4", kind: "video", label: "MP4" },
    { id: "mkv", kind: "video", label: "MKV" },
    { id: "gif", kind: "video", label: "GIF" },
    { id: "mp3", kind: "audio", label: "MP3" },
    { id: "m4a", kind: "audio", label: "M4A (AAC)" },
    { id: "wav", kind: "audio", label: "WAV" },
  ],
  heights: [240, 360, 480, 720, 1080],
  hevc: false,
};

function media(path: string, fields: Partial<MediaInfo> = {}): ProbeEntry<MediaInfo> {
  const info: MediaInfo = {
    path,
    name: path.split("/").pop()!,
    sizeBytes: 1536,
    duration: 60,
    hasVideo: true,
    hasAudio: true,
    width: 640,
    height: 360,
    fps: 25,
    videoCodec: "h264",
    audioCodec: "aac",
    formatName: "mov,mp4",
    ...fields,
  };
  return { path, info, error: null };
}
const audioOnly = (path: string, duration = 30) =>
  media(path, { hasVideo: false, width: null, height: null, duration });
const broken = (path: string): ProbeEntry<MediaInfo> => ({ path, info: null, error: "This file isn't a supported media file." });

const opts = (fields: Partial<ConvertOptions> = {}): ConvertOptions => ({ ...initialOptions("balanced"), ...fields });

describe("the effective target and what fits it", () => {
  it.each([
    { name: "empty list defaults to MP4", files: [], chosen: null, mode: "each", target: "mp4" },
    { name: "audio-only files default to MP3", files: [audioOnly("/a.mp3")], chosen: null, mode: "each", target: "mp3" },
    { name: "any video defaults to MP4", files: [audioOnly("/a.mp3"), media("/v.mp4")], chosen: null, mode: "each", target: "mp4" },
    { name: "GIF while merging becomes MP4", files: [media("/a.mp4"), media("/b.mp4")], chosen: "gif", mode: "merge", target: "mp4" },
    { name: "GIF in each mode stays GIF", files: [media("/a.mp4"), media("/b.mp4")], chosen: "gif", mode: "each", target: "gif" },
    { name: "merge mode with one probed file is not merging", files: [media("/a.mp4"), broken("/b.mp4")], chosen: "gif", mode: "merge", target: "gif" },
  ] as const)("$name", ({ files, chosen, mode, target }) => {
    const v = deriveConvert([...files], caps, opts({ chosen, mode }));
    expect(v.target?.id).toBe(target);
  });

  it("counts misfits among probed files only and leaves failed probes out of everything", () => {
    const v = deriveConvert([media("/v.mp4"), audioOnly("/a.mp3"), broken("/x.mkv")], caps, opts());
    expect(v.probed.map((f) => f.path)).toEqual(["/v.mp4", "/a.mp3"]);
    expect(v.convertible.map((f) => f.path)).toEqual(["/v.mp4"]);
    expect(v.misfits).toBe(1);
    expect(v.nothingToStart).toBe(false);
  });

  it("has nothing to start when only failed probes are listed", () => {
    const v = deriveConvert([broken("/x.mkv")], caps, opts());
    expect(v.nothingToStart).toBe(true);
  });
});

describe("the texts of the page", () => {
  it("footer of one video and one audio file converting to MP4 starts with the misfit sentence", () => {
    const v = deriveConvert([media("/v.mp4"), audioOnly("/a.mp3")], caps, opts({ chosen: "mp4" }));
    expect(footNote(v, null)).toBe(
      "1 file can't become MP4 and will be skipped. Saved to the same folder as each original",
    );
    expect(v.trimActive).toBe(true);
    expect(startLabel(v)).toBe("Convert 1 to MP4");
  });

  it.each([
    { name: "two misfits", files: [media("/v.mp4"), audioOnly("/a.mp3"), audioOnly("/b.mp3")], dir: null,
      note: "2 files can't become MP4 and will be skipped. Saved to the same folder as each original" },
    { name: "merging with a total length", files: [media("/a.mp4", { duration: 61 }), media("/b.mp4", { duration: 59.4 })],
      mode: "merge", dir: null, note: "Total length 2:00. Saved to the folder of the first file" },
    { name: "merging without any length", files: [media("/a.mp4", { duration: null }), media("/b.mp4", { duration: null })],
      mode: "merge", dir: null, note: "Saved to the folder of the first file" },
    { name: "an output folder", files: [media("/a.mp4")], dir: "/out", note: "Saved to /out" },
  ] as const)("footer: $name", ({ files, mode, dir, note }) => {
    const v = deriveConvert([...files], caps, opts({ chosen: "mp4", mode: mode ?? "each" }));
    expect(footNote(v, dir)).toBe(note);
  });

  it.each([
    { target: "mp4", files: [media("/a.mp4"), audioOnly("/b.mp3")],
      text: "1 file has no video. Remove it or pick an audio format to merge." },
    { target: "mp4", files: [media("/a.mp4"), audioOnly("/b.mp3"), audioOnly("/c.mp3")],
      text: "2 files have no video. Remove them or pick an audio format to merge." },
    { target: "mp3", files: [media("/a.mp4", { hasAudio: false }), audioOnly("/b.mp3")],
      text: "1 file has no audio. Remove it or pick another format to merge." },
  ])("merge warning for $text", ({ target, files, text }) => {
    const v = deriveConvert(files, caps, opts({ chosen: target, mode: "merge" }));
    expect(v.mergeBlocked).toBe(true);
    expect(v.nothingToStart).toBe(true);
    expect(misfitWarning(v)).toBe(text);
  });

  it.each([
    { name: "merging", files: [media("/a.mp4"), media("/b.mp4")], mode: "merge", label: "Merge 2 files into MP4" },
    { name: "nothing convertible", files: [broken("/a.mp4")], mode: "each", label: "Convert to MP4" },
    { name: "three files", files: [media("/a.mp4"), media("/b.mp4"), media("/c.mp4")], mode: "each", label: "Convert 3 to MP4" },
  ] as const)("start button: $name", ({ files, mode, label }) => {
    expect(startLabel(deriveConvert([...files], caps, opts({ chosen: "mp4", mode })))).toBe(label);
  });

  it.each([
    { entry: media("/a.mp4", { duration: 75, width: 1920, height: 1080, sizeBytes: 1536 }), meta: "1:15 · 1920×1080 · 1.5 KB" },
    { entry: media("/a.mp4", { duration: null, width: null, height: null, sizeBytes: null }), meta: "" },
    { entry: media("/a.mp4", { width: 0, height: 360, duration: 1, sizeBytes: 10 }), meta: "0:01 · 10 B" },
    { entry: audioOnly("/a.mp3", 3661), meta: "1:01:01 · Audio · 1.5 KB" },
    { entry: broken("/a.mp4"), meta: "This file isn't a supported media file." },
  ])("file meta $meta", ({ entry, meta }) => {
    expect(mediaMeta(entry)).toBe(meta);
  });
});

describe("trim", () => {
  it.each([
    { start: "1:30", end: "1:00", invalid: true },
    { start: "abc", end: "", invalid: true },
    { start: "", end: "0:45", invalid: false, clip: [null, 45] },
    { start: "", end: "", invalid: false, clip: [null, null] },
    { start: "0:10", end: "0:10", invalid: true },
    { start: "0:10", end: "0:10.5", invalid: false, clip: [10, 10.5] },
    { start: "1:2:3:4", end: "", invalid: true },
    { start: "-5", end: "", invalid: true },
    { start: "<b>", end: "\u202e9", invalid: true },
  ])("start $start, end $end", ({ start, end, invalid, clip }) => {
    const v = deriveConvert([media("/a.mp4")], caps, opts({ trimStart: start, trimEnd: end }));
    expect(v.trimActive).toBe(true);
    expect(v.trimInvalid).toBe(invalid);
    if (clip) {
      const [r] = convertRequests(v, opts({ trimStart: start, trimEnd: end }));
      expect([r?.clipStart, r?.clipEnd]).toEqual(clip);
    }
  });

  it("is inactive and unsent while merging or with several convertible files, whatever was typed", () => {
    for (const mode of ["each", "merge"] as const) {
      const o = opts({ mode, trimStart: "zz", trimEnd: "1" });
      const v = deriveConvert([media("/a.mp4"), media("/b.mp4")], caps, o);
      expect(v.trimActive).toBe(false);
      expect(v.trimInvalid).toBe(false);
      for (const r of convertRequests(v, o)) expect([r.clipStart, r.clipEnd]).toEqual([null, null]);
    }
  });
});

describe("requests", () => {
  const one = [media("/in/a.mp4")];
  it.each([
    { name: "mute sent for a video target", o: { chosen: "mp4", mute: true, audioKbps: 192, maxHeight: 720 },
      want: { target: "mp4", mute: true, audioKbps: null, maxHeight: 720 } },
    { name: "mute not sent for GIF, bitrate neither", o: { chosen: "gif", mute: true, audioKbps: 192 },
      want: { target: "gif", mute: false, audioKbps: null } },
    { name: "wav keeps the bitrate chosen earlier", o: { chosen: "wav", audioKbps: 192, mute: true, maxHeight: 480 },
      want: { target: "wav", mute: false, audioKbps: 192, maxHeight: 480 } },
    { name: "hevc off without the capability", o: { chosen: "mkv", hevc: true }, want: { hevc: false } },
  ])("conversion: $name", ({ o, want }) => {
    const options = opts(o);
    const [r] = convertRequests(deriveConvert(one, caps, options), options);
    expect(r).toMatchObject({ input: "/in/a.mp4", quality: "balanced", ...want });
  });

  it("sends hevc only while its row applies", () => {
    const withHevc = { ...caps, hevc: true };
    for (const [chosen, hevc] of [["mp4", true], ["gif", false], ["mp3", false]] as const) {
      const o = opts({ chosen, hevc: true });
      expect(convertRequests(deriveConvert(one, withHevc, o), o)[0]?.hevc).toBe(hevc);
    }
  });

  it("builds one merge request in list order, muting only for video targets", () => {
    const files = [media("/b.mp4"), broken("/x.mp4"), media("/a.mp4")];
    for (const [chosen, mute] of [["mp4", true], ["mp3", false]] as const) {
      const o = opts({ mode: "merge", chosen, mute: true, quality: "small" });
      expect(mergeRequest(deriveConvert(files, caps, o), o)).toEqual({
        inputs: ["/b.mp4", "/a.mp4"],
        target: chosen,
        quality: "small",
        maxHeight: null,
        mute,
        hevc: false,
        audioKbps: null,
      });
    }
  });
});
