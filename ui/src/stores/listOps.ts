// List steps shared by the page stores; each returns a new list and never changes the given one.

// A new list with the element at `position` and its neighbour `step` away swapped; the list itself
// when either lies outside it.
export function swapAdjacent<T>(list: T[], position: number, step: number): T[] {
  const other = position + step;
  if (position < 0 || position >= list.length || other < 0 || other >= list.length) return list;
  const next = list.slice();
  [next[position], next[other]] = [next[other]!, next[position]!];
  return next;
}

// The paths in order without repeats, leaving out those already listed.
export function newPaths(paths: string[], listed: Iterable<string>): string[] {
  const seen = new Set(listed);
  const batch: string[] = [];
  for (const p of paths) {
    if (seen.has(p)) continue;
    seen.add(p);
    batch.push(p);
  }
  return batch;
}
