import { useMemo } from "react";
import { isActiveStatus } from "../api/backend";
import { useJobStore } from "../stores/jobStore";
import { JobRow } from "./JobRow";

const ignore = () => {};

export function JobList() {
  const order = useJobStore((s) => s.order);
  const items = useJobStore((s) => s.items);
  const jobs = useMemo(() => order.flatMap((id) => (items[id] ? [items[id]] : [])), [order, items]);
  if (jobs.length === 0) return null;
  const anyFinished = jobs.some((j) => !isActiveStatus(j.status));
  return (
    <section className="recent">
      <div className="section-head">
        <h3>Conversions</h3>
        {anyFinished && (
          <button type="button" className="link small" onClick={() => useJobStore.getState().clearFinished().catch(ignore)}>
            Clear finished
          </button>
        )}
      </div>
      <div className="list">
        {jobs.map((job) => (
          <JobRow key={job.id} job={job} />
        ))}
      </div>
    </section>
  );
}
