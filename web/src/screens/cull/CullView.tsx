// The "Review & cull" tab: the whole gallery (up to the ceiling) in review order, one shot on
// the stage, its burst beside it and a windowed strip below; keep or reject by key or button,
// and one batch delete with the cull flag to apply. Decisions live in the session's drafts.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { batchDelete, galleryList } from "../../api/commands";
import { errorText } from "../../api/errors";
import { pluralS } from "../../api/format";
import { Button, EmptyState, ErrorState, IconWand, Modal, useAnyModalOpen } from "../../kit";
import { pageItems, type MediaItem } from "../../media";
import { getPref } from "../../prefs/prefs";
import { useNav } from "../../nav/NavProvider";
import { useDrafts } from "../../stores/drafts";
import { useToast } from "../../toast/ToastProvider";
import { CullReview } from "./CullReview";
import { CullSkeleton } from "./CullSkeleton";
import { useCullKeys } from "./useCullKeys";
import {
  classifyCullItem,
  draftFrom,
  effectiveVerdict,
  loadCullGallery,
  lockedReason,
  orderCullItems,
  tallyCull,
  type CullItem,
  type Verdict,
} from "./rules";
import "./cull.css";

interface Loaded {
  items: MediaItem[];
  truncated: boolean;
}

export function CullView({ eventId }: { eventId: string }) {
  const { getCullDraft, setCullDraft } = useDrafts();
  const { navigate } = useNav();
  const { notify } = useToast();
  const [loaded, setLoaded] = useState<Loaded | null>(null);
  const [loading, setLoading] = useState(true);
  const [count, setCount] = useState(0);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [position, setPosition] = useState(0);
  const [draft, setDraft] = useState<Map<number, Verdict>>(() => new Map());
  const [confirming, setConfirming] = useState(false);
  const [applying, setApplying] = useState(false);
  const run = useRef(0);
  // The decisions as last made, so an apply that ends keeps those made while it ran.
  const latestDraft = useRef(draft);

  const load = useCallback(async () => {
    const mine = ++run.current;
    const stale = () => mine !== run.current;
    setLoading(true);
    setCount(0);
    setLoadError(null);
    try {
      const fetchPage = (limit: number, offset: number) => galleryList(eventId, limit, offset).then(pageItems);
      const result = await loadCullGallery(fetchPage, (n) => !stale() && setCount(n), stale);
      if (stale()) return;
      setLoaded(result);
      const restored = draftFrom(getCullDraft(eventId));
      latestDraft.current = restored;
      setDraft(restored);
      setPosition(0);
    } catch (failure) {
      if (!stale()) setLoadError(errorText(failure));
    } finally {
      if (!stale()) setLoading(false);
    }
  }, [eventId, getCullDraft]);

  // The gallery is the host's: a new event id loads it again.
  useEffect(() => {
    // eslint-disable-next-line react-hooks/set-state-in-effect
    void load();
    return () => {
      run.current += 1;
    };
  }, [load]);

  const { ordered, scoredCount } = useMemo(
    () => orderCullItems((loaded?.items ?? []).map(classifyCullItem)),
    [loaded],
  );
  const last = ordered.length - 1;
  const current: CullItem | undefined = ordered[Math.min(position, Math.max(last, 0))];
  const tally = tallyCull(ordered, draft);

  const changeDraft = useCallback(
    (next: Map<number, Verdict>) => {
      latestDraft.current = next;
      setDraft(next);
      setCullDraft(eventId, next);
    },
    [eventId, setCullDraft],
  );

  const decide = useCallback(
    (verdict: Verdict, advance: boolean) => {
      if (!current) return;
      const reason = verdict === "reject" ? lockedReason(current) : null;
      if (reason) return notify("info", reason);
      const next = new Map(draft);
      next.set(current.media.media_id, verdict);
      changeDraft(next);
      if (advance) setPosition((p) => Math.min(p + 1, last));
    },
    [current, draft, changeDraft, last, notify],
  );
  const toggle = useCallback(() => {
    if (current) decide(effectiveVerdict(current, draft) === "keep" ? "reject" : "keep", false);
  }, [current, draft, decide]);
  const move = useCallback((step: number) => setPosition((p) => Math.max(0, Math.min(p + step, last))), [last]);

  const apply = useCallback(async () => {
    setConfirming(false);
    const rejected = ordered.filter((item) => effectiveVerdict(item, draft) === "reject");
    if (rejected.length === 0) return notify("info", "Nothing marked for removal.");
    setApplying(true);
    const ids = rejected.map((item) => item.media.media_id);
    try {
      await batchDelete(eventId, ids, true);
      notify("success", `Removed ${ids.length} — reversible from the Deleted tab.`);
      const gone = new Set(ids);
      setLoaded((old) => old && { ...old, items: old.items.filter((m) => !gone.has(m.media_id)) });
      const next = new Map(latestDraft.current);
      for (const id of ids) next.delete(id);
      changeDraft(next);
      setPosition(0);
    } catch (failure) {
      notify("error", `Apply failed: ${errorText(failure)}`);
      // Part of the batch may have gone through: read the gallery again so removed shots leave
      // the review and a second apply cannot send them again.
      void load();
    } finally {
      setApplying(false);
    }
  }, [ordered, draft, eventId, notify, changeDraft, load]);

  const askApply = useCallback(() => {
    if (tally.remove === 0) return notify("info", "Nothing marked for removal.");
    if (getPref("confirmDelete")) setConfirming(true);
    else void apply();
  }, [tally.remove, notify, apply]);

  const anyModal = useAnyModalOpen();
  // Keys act only on the review itself: not while it loads, failed, or waits for scores.
  const reviewing = !loading && !loadError && scoredCount > 0;
  useCullKeys(reviewing && !confirming && !anyModal, { move, decide, toggle });

  if (loading) return <CullSkeleton count={count} />;
  if (loadError) return <ErrorState message={loadError} onRetry={() => void load()} />;
  if (ordered.length === 0)
    return (
      <EmptyState
        icon={<IconWand size={22} />}
        title="Nothing to review"
        message="Upload photos to this event, then cull the keepers here."
        action={{ label: "Upload photos", onClick: () => navigate({ name: "upload", eventId }) }}
      />
    );
  if (scoredCount === 0)
    return (
      <EmptyState
        icon={<IconWand size={22} />}
        title="AI hasn't scored these yet"
        message="Quality scoring runs shortly after upload finishes indexing. Check back once the event has processed, then AI-Cull can sort by quality and flag near-duplicates."
        action={{ label: "Refresh", onClick: () => void load() }}
      />
    );

  return (
    <>
      <CullReview
        ordered={ordered}
        draft={draft}
        position={Math.min(position, last)}
        truncatedAt={loaded?.truncated ? loaded.items.length : null}
        tally={tally}
        applying={applying}
        onApply={askApply}
        onDecide={decide}
        onPick={setPosition}
      />
      <Modal
        open={confirming}
        onClose={() => setConfirming(false)}
        title="Apply cull?"
        footer={
          <>
            <Button variant="secondary" onClick={() => setConfirming(false)}>
              Cancel
            </Button>
            <Button variant="danger" loading={applying} onClick={() => void apply()}>
              Remove {tally.remove}
            </Button>
          </>
        }
      >
        <p>
          Move <strong>{tally.remove}</strong> photo{pluralS(tally.remove)} to the Deleted tab? This is reversible — you can restore them any
          time. {tally.keep} will be kept.
        </p>
      </Modal>
    </>
  );
}
