// Extensions in lower case without the dot, as `fileExtension` gives them.
export const mediaExtensions = [
  "mp4", "mov", "mkv", "avi", "webm", "flv", "wmv", "m4v", "3gp", "mpg", "mpeg", "ts", "mts",
  "mp3", "wav", "flac", "m4a", "aac", "ogg", "opus", "wma", "aiff", "aif", "amr",
];
export const pdfExtensions = ["pdf"];
export const imageExtensions = ["png", "jpg", "jpeg"];

// Job targets produced by the PDF tools page; every other job belongs to the Convert page.
export const pdfToolTargets = new Set(["pdf", "png", "jpg", "docx", "txt", "html"]);
