// The Storage screen: the plan's storage budget (or the free-plan note) and the library counts.
import { plansMine, profileFull } from "../../api/commands";
import { isTransientError } from "../../api/errors";
import { formatCount } from "../../api/format";
import { useLoader } from "../../api/useLoader";
import { Card, ErrorState, IconImage, LoadingState, StatCard, UnavailableState } from "../../kit";
import { useStores } from "../../stores/context";
import { useSession } from "../../stores/session";
import { useFields } from "../../stores/store";
import { StorageMeter } from "./StorageMeter";
import { libraryCounts, mediaHint, studioNoteShown, type FullProfile } from "./rules";
import "./storage.css";

export const FREE_PLAN_NOTE =
  "Free plan — no account storage budget yet. Fennick keeps originals + web variants for every photo on S3; upgrade to a plan to see your used vs. allowed budget here.";
export const STUDIO_NOTE = "Storage shown is for your own account. Studio plan storage isn't available here yet.";

/** The account plan, or null when there is none; only a brief outage counts as a failure. */
const loadPlan = () =>
  plansMine().then(
    (answer) => answer?.account_plan ?? null,
    (failure: unknown) => {
      if (isTransientError(failure)) throw failure;
      return null;
    },
  );

function PageHead() {
  return (
    <div className="page-head">
      <div className="page-head-l">
        <h1 className="page-title">Storage</h1>
        <p className="page-sub">Your library at a glance. Counts are reconciled from the backend.</p>
      </div>
    </div>
  );
}

export function StorageScreen() {
  const { library } = useStores();
  const { storage, storageLoading, storageError } = useFields(library, "storage", "storageLoading", "storageError");
  const { reloadStorage } = library;
  const isPhotographer = useSession((s) => s.isPhotographer);
  const profile = useLoader<FullProfile | null>(
    () => (isPhotographer ? profileFull() : Promise.resolve(null)),
    [isPhotographer],
  );
  const plan = useLoader(loadPlan, []);

  if (!storage && !profile.data) {
    // Without the totals the screen waits while a read is under way, and offers a new read
    // once it failed (a photographer's profile, when it comes, stands in for the totals).
    const profilePending = isPhotographer && profile.loading;
    if (storageError !== null && !storageLoading && !profilePending) {
      return (
        <main className="page page-narrow">
          <PageHead />
          <ErrorState
            message={storageError}
            onRetry={() => {
              reloadStorage();
              if (isPhotographer) profile.reload();
            }}
          />
        </main>
      );
    }
    return <LoadingState label="Loading library…" />;
  }

  const counts = libraryCounts(storage, profile.data);
  const showProfile = profile.data !== null && profile.error === null;
  const retrying = profile.retrying || plan.retrying;
  const unavailable =
    retrying ||
    (profile.error !== null && isTransientError(profile.error)) ||
    (plan.error !== null && isTransientError(plan.error));

  let planArea;
  if (plan.loading && !plan.data)
    planArea = (
      <Card className="storage-meter sm-loading">
        <p className="muted">Loading your plan…</p>
      </Card>
    );
  else if (plan.data) planArea = <StorageMeter plan={plan.data} />;
  else
    planArea = (
      <Card className="storage-note">
        <p className="muted">{FREE_PLAN_NOTE}</p>
        {studioNoteShown(isPhotographer, plan.data, counts) && <p className="muted storage-studio">{STUDIO_NOTE}</p>}
      </Card>
    );

  return (
    <main className="page page-narrow">
      <PageHead />
      {planArea}
      <div className="grid-stats storage-stats">
        <StatCard accent icon={<IconImage size={18} />} label="Media" value={formatCount(counts.media)} hint={mediaHint(counts)} />
        <StatCard label="Events" value={formatCount(counts.events)} hint="Galleries created" />
        {showProfile && (
          <>
            <StatCard
              label="Bookings"
              value={formatCount(profile.data?.total_bookings_completed ?? 0)}
              hint="Completed"
            />
            <StatCard label="Reviews" value={formatCount(profile.data?.total_reviews ?? 0)} hint="From clients" />
          </>
        )}
      </div>
      {unavailable && (
        <UnavailableState
          retrying={retrying}
          onRetry={() => {
            profile.reload();
            plan.reload();
          }}
        />
      )}
    </main>
  );
}
