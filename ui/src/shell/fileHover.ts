import { createContext, useContext } from "react";

// Whether files are being dragged over the window, as the shell's drop handling reports it; the
// pages' drop zones take their hover look from it.
export const FileHoverContext = createContext(false);

export function useFileHover(): boolean {
  return useContext(FileHoverContext);
}
