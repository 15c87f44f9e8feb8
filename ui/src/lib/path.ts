// Paths come from Windows and Unix alike: either separator ends a component.
export function fileName(path: string): string {
  return path.slice(Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\")) + 1);
}

// A name without a dot counts as its own extension, so a file called MP3 reads as mp3.
export function fileExtension(path: string): string {
  const name = fileName(path);
  return name.slice(name.lastIndexOf(".") + 1).toLowerCase();
}
