// The upload figures at a glance: events still uploading, speed, and each event's progress.
import { clampPercent, formatCount, formatSpeed } from "../api/format";
import { Card, Chip, Spinner } from "../kit";
import type { UploadInsights } from "./useUploadInsights";

export function UploadOverview({ insights }: { insights: UploadInsights }) {
  const { progress, byEvent, uploadingEvents, inFlight, speedMbps, totalCompleted, total, totalFailed } = insights;
  return (
    <Card className="upload-overview" aria-label="Uploads">
      <div className="section-head">
        <h3 className="section-title">
          Uploads{" "}
          {uploadingEvents > 0 && (
            <span className="sb-tab-badge tnum" aria-label={`${uploadingEvents} uploading`}>
              {uploadingEvents}
            </span>
          )}
        </h3>
        <span className="row">
          {inFlight > 0 && <Spinner size={15} />}
          <span className="tnum" aria-label="Upload speed">
            {formatSpeed(speedMbps)}
          </span>
        </span>
      </div>
      <p className="muted tnum">
        {formatCount(totalCompleted)} of {formatCount(total)} done
        {totalFailed > 0 && (
          <>
            {" · "}
            <span className="t-danger">{formatCount(totalFailed)} failed</span>
          </>
        )}
      </p>
      <ul className="upload-events">
        {progress.events.map((e) => {
          const state = byEvent.get(e.event_id);
          const pct = clampPercent(state?.pct ?? 0);
          return (
            <li key={e.event_id} className="upload-event" data-event={e.event_id}>
              <span className="upload-event-name">{e.event_name}</span>
              <span className="upload-event-count tnum">
                {formatCount(e.completed)}/{formatCount(e.total)}
              </span>
              <Chip tone={state?.active ? "amber" : "ok"}>{state?.active ? `${pct}%` : "Done"}</Chip>
              <span className="bar bar-sm" role="progressbar" aria-valuenow={pct} aria-valuemin={0} aria-valuemax={100}>
                <span className={`bar-fill ${state?.active ? "fill-uploading" : "fill-done"}`} style={{ width: `${pct}%` }} />
              </span>
            </li>
          );
        })}
      </ul>
    </Card>
  );
}
