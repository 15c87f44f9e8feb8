import { memo, useEffect, useRef, useState, type MouseEvent } from "react";
import { ArrowRight, FileHeadphone, FileImage, FilePlay, FileText, FolderOpen, RotateCcw, Trash2, X } from "lucide-react";
import { BackendApi, errorText, isActiveStatus, openFile, showInFolder } from "../api/backend";
import type { JobItem } from "../api/types";
import { useAppStore } from "../stores/appStore";
import { useJobStore } from "../stores/jobStore";
import { IconButton } from "../pages/IconButton";
import { trace } from "../shell/trace";
import { jobKind, jobMeta, retryRequest, targetLabel, type JobKind } from "./jobModel";

const kindIcons: Record<JobKind, typeof FileText> = {
  pdf: FileText,
  image: FileImage,
  audio: FileHeadphone,
  video: FilePlay,
};

const ignore = () => {};

// Memoised: a progress event replaces one item, so only that row draws again.
export const JobRow = memo(function JobRow({ job }: { job: JobItem }) {
  const caps = useAppStore((s) => s.caps);
  const kind = jobKind(job.target, caps);
  const Icon = kindIcons[kind];
  const running = job.status === "running";
  const active = isActiveStatus(job.status);
  const output = job.output ?? "";
  useEffect(() => {
    if (job.status === "done") trace(`job row done: ${job.name}`);
  }, [job.status, job.name]);

  // One job per click burst: the later clicks of a double click, and every click while the
  // start command runs, are ignored. The button is not disabled meanwhile, so it keeps the focus.
  const retrying = useRef(false);
  const [retryBusy, setRetryBusy] = useState(false);
  const tryAgain = (event: MouseEvent<HTMLButtonElement>) => {
    if (retrying.current || event.detail > 1) return;
    retrying.current = true;
    setRetryBusy(true);
    retryRequest(job.request)
      .catch((e: unknown) =>
        useAppStore.getState().toast({ kind: "error", title: "Couldn't start the conversion", detail: errorText(e) }),
      )
      .finally(() => {
        retrying.current = false;
        setRetryBusy(false);
      });
  };

  return (
    <div className="dl-row">
      <div className={kind === "video" ? "file-icon" : `file-icon ${kind}`}>
        <Icon size={18} />
      </div>
      <div className="dl-body">
        <div className="dl-title" title={job.input}>
          {job.name} <ArrowRight size={13} className="job-arrow" /> {targetLabel(job.target, caps)}
        </div>
        {running ? (
          <>
            <div className={job.percent === null ? "progress indeterminate" : "progress"}>
              <span style={job.percent === null ? undefined : { width: `${job.percent}%` }} />
            </div>
            <div className="dl-meta muted">{jobMeta(job)}</div>
          </>
        ) : (
          <div
            className={job.status === "failed" ? "dl-meta danger" : "dl-meta muted"}
            title={job.error ?? job.output ?? undefined}
          >
            {jobMeta(job)}
          </div>
        )}
      </div>
      <div className="dl-actions">
        {job.status === "done" && output !== "" && (
          <>
            <button type="button" className="btn ghost small" onClick={() => openFile(output).catch(ignore)}>
              Open
            </button>
            <IconButton label="Show in folder" onClick={() => showInFolder(output).catch(ignore)}>
              <FolderOpen size={16} />
            </IconButton>
          </>
        )}
        {(job.status === "failed" || job.status === "cancelled") && job.request != null && (
          <IconButton label="Try again" ariaDisabled={retryBusy} onClick={tryAgain}>
            <RotateCcw size={16} />
          </IconButton>
        )}
        {active ? (
          <IconButton label="Cancel" onClick={() => BackendApi.cancelJob(job.id).catch(ignore)}>
            <X size={16} />
          </IconButton>
        ) : (
          <IconButton label="Remove from list" onClick={() => useJobStore.getState().remove(job.id).catch(ignore)}>
            <Trash2 size={16} />
          </IconButton>
        )}
      </div>
    </div>
  );
});
