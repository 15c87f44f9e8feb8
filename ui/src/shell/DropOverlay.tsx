import { FilePlus } from "lucide-react";

export function DropOverlay() {
  return (
    <div className="drop-overlay">
      <div className="drop-box">
        <FilePlus size={28} />
        <span>Drop files to convert</span>
      </div>
    </div>
  );
}
