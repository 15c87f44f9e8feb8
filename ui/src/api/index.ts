export {
  BackendApi,
  JobEvents,
  errorText,
  isActiveStatus,
  listenFileDrop,
  normalizeJob,
  openFile,
  openFileDialog,
  showInFolder,
} from "./backend";
export { patchJob, subscribeJobEvents } from "./jobEvents";
export type { OpenDialogOptions, DialogFilter, Unlisten } from "./host";
export * from "./types";
