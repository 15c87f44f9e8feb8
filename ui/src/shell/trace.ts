// Lines on the developer console that the window's smoke test and start-up benchmark wait for.
export function trace(line: string): void {
  console.info(`tarvolin-page: ${line}`);
}
