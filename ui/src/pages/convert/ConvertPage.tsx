import { useEffect, useState } from "react";
import { ChevronRight, CircleAlert, FilePlus, Repeat } from "lucide-react";
import { BackendApi, errorText, openFileDialog } from "../../api/backend";
import type { Quality } from "../../api/types";
import { mediaExtensions } from "../../lib/extensions";
import { useAppStore } from "../../stores/appStore";
import { useConvertStore } from "../../stores/convertStore";
import { JobList } from "../../jobs/JobList";
import { trace } from "../../shell/trace";
import { DropZone } from "../DropZone";
import { SegmentedControl } from "../SegmentedControl";
import { StartButton } from "../StartButton";
import { MediaFileRow } from "./MediaFileRow";
import {
  audioBitrates,
  convertRequests,
  deriveConvert,
  endPlaceholder,
  footNote,
  initialOptions,
  mergeRequest,
  misfitWarning,
  qualityOptions,
  startLabel,
  type ConvertMode,
  type ConvertOptions,
} from "./convertModel";

export async function pickMediaFiles(): Promise<void> {
  const picked = await openFileDialog({
    multiple: true,
    directory: false,
    filters: [{ name: "Video & audio", extensions: mediaExtensions }],
  });
  if (picked === null) return;
  await useConvertStore.getState().add(Array.isArray(picked) ? picked : [picked]);
}

const modeOptions = [
  { value: "each", label: "Convert each file" },
  { value: "merge", label: "Merge into one file" },
] as const;

const ignore = () => {};

export function ConvertPage() {
  const files = useConvertStore((s) => s.files);
  const probing = useConvertStore((s) => s.probing);
  const caps = useAppStore((s) => s.caps);
  const outputDir = useAppStore((s) => s.settings?.outputDir ?? null);
  const [o, setO] = useState<ConvertOptions>(() => initialOptions(useAppStore.getState().settings?.defaultQuality));
  const [moreOpen, setMoreOpen] = useState(false);
  // In the store, so that it survives the page being shown again; a second click that lands
  // before the disabled button is drawn sees it at once.
  const busy = useConvertStore((s) => s.starting);
  const change = (fields: Partial<ConvertOptions>) => setO((prev) => ({ ...prev, ...fields }));
  // For the window's smoke test: the files are on screen once the frame after this one begins.
  useEffect(() => {
    if (files.length === 0) return;
    const frame = requestAnimationFrame(() => requestAnimationFrame(() => trace(`files shown: ${files.length}`)));
    return () => cancelAnimationFrame(frame);
  }, [files.length]);

  if (!caps) return null;
  const v = deriveConvert(files, caps, o);
  const target = v.target;

  const header = (
    <div className="page-head">
      <h1>Convert</h1>
      {files.length > 0 && (
        <div className="row">
          <button type="button" className="btn ghost small" onClick={() => useConvertStore.getState().clear()}>
            Clear
          </button>
          <button type="button" className="btn small" onClick={() => pickMediaFiles().catch(ignore)}>
            <FilePlus size={15} /> Add files
          </button>
        </div>
      )}
    </div>
  );

  if (files.length === 0 && probing === 0) {
    return (
      <div className="page">
        {header}
        <DropZone>
          <div className="empty-icon">
            <Repeat size={28} />
          </div>
          <h2>Drop video or audio files here</h2>
          <p className="muted">Everything is converted on this computer. Nothing is uploaded.</p>
          <button type="button" className="btn primary" onClick={() => pickMediaFiles().catch(ignore)}>
            <FilePlus size={16} /> Choose files
          </button>
          <p className="formats-hint">MP4, MOV, MKV, AVI, WebM, MP3, WAV, FLAC, M4A, OGG and more</p>
        </DropZone>
        <JobList />
      </div>
    );
  }

  const start = async () => {
    const store = useConvertStore.getState();
    if (!target || store.starting) return;
    const toast = useAppStore.getState().toast;
    // The start is about the files listed at the click; files added while it runs stay listed.
    const listed = files.map((f) => f.path);
    useConvertStore.setState({ starting: true });
    try {
      if (v.merging) {
        const request = mergeRequest(v, o);
        if (!request) return;
        try {
          await BackendApi.startMerge(request);
          useConvertStore.getState().removePaths(listed);
          change({ mode: "each" });
          toast({ kind: "success", title: `Merging ${request.inputs.length} files into one ${target.label}` });
        } catch (e) {
          toast({ kind: "error", title: "Couldn't start merging", detail: errorText(e) });
        }
      } else {
        try {
          const ids = await BackendApi.startConvert(convertRequests(v, o));
          useConvertStore.getState().removePaths(listed);
          change({ trimStart: "", trimEnd: "" });
          toast({ kind: "success", title: `${ids.length} file${ids.length > 1 ? "s" : ""} added to the queue` });
        } catch (e) {
          toast({ kind: "error", title: "Couldn't start the conversion", detail: errorText(e) });
        }
      }
    } finally {
      useConvertStore.setState({ starting: false });
    }
  };

  const video = caps.targets.filter((t) => t.kind === "video");
  const audio = caps.targets.filter((t) => t.kind === "audio");
  const chip = (t: (typeof caps.targets)[number]) => {
    const gifLocked = v.merging && t.id === "gif";
    return (
      <button
        key={t.id}
        type="button"
        className={t.id === target?.id ? "chip on" : "chip"}
        aria-pressed={t.id === target?.id}
        disabled={gifLocked}
        title={gifLocked ? "GIF isn't available for merging" : undefined}
        onClick={() => change({ chosen: t.id })}
      >
        {t.label}
      </button>
    );
  };

  return (
    <div className="page">
      {header}
      <div className="card">
        {v.probed.length >= 2 && (
          <>
            <SegmentedControl
              value={o.mode}
              options={modeOptions}
              onChange={(mode: ConvertMode) => change({ mode })}
              ariaLabel="What to do with the files"
            />
            {v.merging && <p className="muted small">Files are joined in this order. Use the arrows to reorder.</p>}
          </>
        )}
        <div className="file-list">
          {files.map((f, index) => (
            <MediaFileRow key={f.path} item={f} order={v.merging ? { index, count: files.length } : undefined} />
          ))}
          {probing > 0 && (
            <div className="file-row">
              <span className="spinner" />
              <span className="muted">
                Reading {probing} file{probing > 1 ? "s" : ""}…
              </span>
            </div>
          )}
        </div>
        <div className="fmt-groups">
          <div className="fmt-group">
            <span className="fmt-group-label">Video</span>
            <div className="chips">{video.map(chip)}</div>
          </div>
          <div className="fmt-group">
            <span className="fmt-group-label">Audio</span>
            <div className="chips">{audio.map(chip)}</div>
          </div>
        </div>
        <div className="opt-row">
          <span className="opt-label">Quality</span>
          <div className="opt-control">
            <SegmentedControl
              value={o.quality}
              options={qualityOptions}
              onChange={(quality: Quality) => change({ quality })}
              ariaLabel="Quality"
            />
          </div>
        </div>
        {v.videoTarget && (
          <div className="opt-row">
            <span className="opt-label">{v.gif ? "Size" : "Resolution"}</span>
            <div className="opt-control">
              <select
                aria-label="Resolution"
                value={o.maxHeight ?? ""}
                onChange={(e) => change({ maxHeight: e.target.value === "" ? null : Number(e.target.value) })}
              >
                <option value="">{v.gif ? "Default (480p)" : "Original"}</option>
                {[...caps.heights].reverse().map((h) => (
                  <option key={h} value={h}>
                    {h}p
                  </option>
                ))}
              </select>
              {!v.gif && (
                <label className="check">
                  <input type="checkbox" checked={o.mute} onChange={(e) => change({ mute: e.target.checked })} /> Remove
                  audio
                </label>
              )}
            </div>
          </div>
        )}
        <div className="more">
          <button
            type="button"
            className="more-toggle"
            aria-expanded={moreOpen}
            onClick={() => setMoreOpen((open) => !open)}
          >
            <ChevronRight size={14} className={moreOpen ? "rot" : undefined} /> More options
          </button>
          {moreOpen && (
            <div className="more-body">
              {v.hevcRow && (
                <div className="opt-row">
                  <span className="opt-label">H.265</span>
                  <div className="opt-control">
                    <label className="check">
                      <input type="checkbox" checked={o.hevc} onChange={(e) => change({ hevc: e.target.checked })} />
                      Smaller files with HEVC (hardware encoder)
                    </label>
                  </div>
                </div>
              )}
              {v.bitrateRow && (
                <div className="opt-row">
                  <span className="opt-label">Audio bitrate</span>
                  <div className="opt-control">
                    <select
                      aria-label="Audio bitrate"
                      value={o.audioKbps ?? ""}
                      disabled={target?.id === "wav" || target?.id === "flac"}
                      onChange={(e) => change({ audioKbps: e.target.value === "" ? null : Number(e.target.value) })}
                    >
                      <option value="">Automatic</option>
                      {audioBitrates.map((k) => (
                        <option key={k} value={k}>
                          {k} kbps
                        </option>
                      ))}
                    </select>
                  </div>
                </div>
              )}
              <div className={v.trimActive ? "opt-row" : "opt-row locked"}>
                <span className="opt-label">Trim</span>
                <div className="opt-control">
                  <input
                    className="time-input"
                    aria-label="Start time"
                    placeholder="0:00"
                    value={o.trimStart}
                    disabled={!v.trimActive}
                    onChange={(e) => change({ trimStart: e.target.value })}
                  />
                  <span className="muted">to</span>
                  <input
                    className={v.trimInvalid ? "time-input invalid" : "time-input"}
                    aria-label="End time"
                    placeholder={endPlaceholder(v)}
                    value={o.trimEnd}
                    disabled={!v.trimActive}
                    onChange={(e) => change({ trimEnd: e.target.value })}
                  />
                  {!v.trimActive && <p className="muted small">Trim works on one file at a time.</p>}
                </div>
              </div>
            </div>
          )}
        </div>
        {v.mergeBlocked && (
          <div className="alert warn">
            <CircleAlert size={16} />
            <span>{misfitWarning(v)}</span>
          </div>
        )}
        <div className="convert-foot">
          <p className="muted small">{footNote(v, outputDir)}</p>
          <StartButton
            label={startLabel(v)}
            busy={busy}
            disabled={v.nothingToStart || busy || v.trimInvalid}
            onClick={() => void start()}
          />
        </div>
      </div>
      <JobList />
    </div>
  );
}
