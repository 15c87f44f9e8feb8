import { CircleAlert, FileAudio, FileVideo } from "lucide-react";
import type { MediaInfo, ProbeEntry } from "../../api/types";
import { fileName } from "../../lib/path";
import { useConvertStore } from "../../stores/convertStore";
import { FileRowButtons } from "../FileRowButtons";
import { mediaMeta } from "./convertModel";

export function MediaFileRow({ item, order }: { item: ProbeEntry<MediaInfo>; order?: { index: number; count: number } }) {
  const { move, remove } = useConvertStore.getState();
  const info = item.info;
  const bad = item.error !== null;
  const title = info?.name ?? fileName(item.path);
  const Icon = bad ? CircleAlert : info?.hasVideo ? FileVideo : FileAudio;
  return (
    <div className={bad ? "file-row bad" : "file-row"}>
      {order && <span className="order-num">{order.index + 1}</span>}
      <div className={info && !info.hasVideo ? "file-icon audio" : "file-icon"}>
        <Icon size={18} />
      </div>
      <div className="dl-body">
        <div className="dl-title" title={item.path}>
          {title}
        </div>
        <div className={bad ? "dl-meta danger" : "dl-meta muted"}>{mediaMeta(item)}</div>
      </div>
      <FileRowButtons title={title} order={order} onMove={(step) => move(item.path, step)} onRemove={() => remove(item.path)} />
    </div>
  );
}
