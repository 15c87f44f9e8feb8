import { CircleAlert, CircleCheck, Info, X } from "lucide-react";
import { useAppStore, type Toast } from "../stores/appStore";

const ICONS = { success: CircleCheck, error: CircleAlert, info: Info };

function ToastView({ toast }: { toast: Toast }) {
  const dismiss = useAppStore((s) => s.dismiss);
  const Icon = ICONS[toast.kind];
  return (
    <div className={`toast ${toast.kind}`}>
      <Icon size={18} className="toast-icon" />
      <div className="toast-body grow min0">
        <div className="toast-title">{toast.title}</div>
        {toast.detail !== undefined && <div className="toast-detail">{toast.detail}</div>}
      </div>
      {toast.action && (
        <button
          type="button"
          className="btn small"
          onClick={() => {
            toast.action?.run();
            dismiss(toast.id);
          }}
        >
          {toast.action.label}
        </button>
      )}
      <button type="button" className="icon-btn" aria-label="Dismiss" onClick={() => dismiss(toast.id)}>
        <X size={14} />
      </button>
    </div>
  );
}

export function ToastStack() {
  const toasts = useAppStore((s) => s.toasts);
  return (
    <div className="toasts" role="status" aria-live="polite">
      {toasts.map((t) => (
        <ToastView key={t.id} toast={t} />
      ))}
    </div>
  );
}
