import { tracing } from "../api/backend";

// Lines on the developer console that the window's smoke test and start-up benchmark wait for.
// They name the user's files, so the shipped window writes them only with its trace switch on.
export function trace(line: string): void {
  if (tracing()) console.info(`tarvolin-page: ${line}`);
}
