import { describe, expect, it } from "vitest";
import { fileExtension, fileName } from "./path";
import { formatBytes, formatDuration, parseTime } from "./format";

describe("formatBytes", () => {
  it.each([
    [null, ""],
    [undefined, ""],
    [Number.NaN, ""],
    [Number.POSITIVE_INFINITY, ""],
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1.0 KB"],
    [1536, "1.5 KB"],
    [10239, "10.0 KB"],
    [10240, "10 KB"],
    [1048575, "1024 KB"],
    [1048576, "1.0 MB"],
    [5 * 1024 ** 3, "5.0 GB"],
    [1024 ** 4, "1.0 TB"],
    [1024 ** 5, "1024 TB"],
    [3 * 1024 ** 5, "3072 TB"],
  ])("%s → %j", (n, text) => expect(formatBytes(n)).toBe(text));
});

describe("formatDuration", () => {
  it.each([
    [null, ""],
    [undefined, ""],
    [0, "0:00"],
    [0.4, "0:00"],
    [0.5, "0:01"],
    [59.5, "1:00"],
    [61, "1:01"],
    [3599.5, "1:00:00"],
    [3661, "1:01:01"],
    [7325.2, "2:02:05"],
    [36000, "10:00:00"],
  ])("%s → %j", (s, text) => expect(formatDuration(s)).toBe(text));
});

describe("parseTime", () => {
  it.each([
    ["", null],
    ["   ", null],
    ["90", 90],
    [" 1:30 ", 90],
    ["1:02:03", 3723],
    ["1:", 60],
    [":30", 30],
    ["1:30.5", 90.5],
    ["1: 30", 90],
    ["1:2:3:4", Number.NaN],
    ["-5", Number.NaN],
    ["1:-5", Number.NaN],
    ["abc", Number.NaN],
    ["1:x", Number.NaN],
    ["1e3", Number.NaN],
    ["0x10", Number.NaN],
    ["Infinity", Number.NaN],
  ])("%j → %s", (text, seconds) => expect(parseTime(text)).toBe(seconds));
});

describe("paths", () => {
  it.each([
    ["C:\\Videos\\Clip.MP4", "mp4", "Clip.MP4"],
    ["/home/a/README", "readme", "README"],
    ["/home/a/archive.tar.gz", "gz", "archive.tar.gz"],
    ["C:\\mixed/dir\\song.Mp3", "mp3", "song.Mp3"],
    ["/music/MP3", "mp3", "MP3"],
    ["/home/a/name.", "", "name."],
    ["/folder.d/", "", ""],
    ["plain.pdf", "pdf", "plain.pdf"],
  ])("%j has extension %j and name %j", (path, ext, name) => {
    expect(fileExtension(path)).toBe(ext);
    expect(fileName(path)).toBe(name);
  });
});
