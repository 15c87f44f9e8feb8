import type { ReactNode } from "react";
import { CircleAlert } from "lucide-react";
import { FileRowButtons } from "../FileRowButtons";

export function PdfFileRow(props: {
  icon: ReactNode;
  title: string;
  meta: string;
  bad: boolean;
  order?: { index: number; count: number };
  onRemove: () => void;
  onMove: (step: -1 | 1) => void;
}) {
  const { title, order } = props;
  return (
    <div className={props.bad ? "file-row bad" : "file-row"}>
      {order && <span className="order-num">{order.index + 1}</span>}
      <div className="file-icon pdf">{props.bad ? <CircleAlert size={18} /> : props.icon}</div>
      <div className="dl-body">
        <div className="dl-title">{title}</div>
        <div className={props.bad ? "dl-meta danger" : "dl-meta muted"}>{props.meta}</div>
      </div>
      <FileRowButtons title={title} order={order} onMove={props.onMove} onRemove={props.onRemove} />
    </div>
  );
}
