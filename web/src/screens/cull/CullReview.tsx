// The reviewing layout of the cull view: tally bar, stage, burst panel, controls and strip.
import { formatCount } from "../../api/format";
import { Button, Chip, IconCheck, IconClose, IconImage, IconLayers, IconStarFilled } from "../../kit";
import { isVideoItem, mediaName, previewSrc, thumbnailSrc } from "../../media";
import { CullStrip } from "./CullStrip";
import {
  CULL_KIND_LABELS,
  CULL_KIND_TONES,
  cullTitle,
  effectiveVerdict,
  formatQualityScore,
  type CullDraft,
  type CullItem,
  type Verdict,
} from "./rules";

export interface CullReviewProps {
  ordered: CullItem[];
  draft: CullDraft;
  position: number;
  /** Items loaded when the gallery was larger than one session can load, else null. */
  truncatedAt: number | null;
  tally: { remove: number; keep: number; total: number };
  applying: boolean;
  onApply: () => void;
  onDecide: (verdict: Verdict, advance: boolean) => void;
  onPick: (position: number) => void;
}

export function KindChip({ item }: { item: CullItem }) {
  const icon = item.kind === "keeper" ? <IconStarFilled size={12} /> : item.kind === "near-dup" ? <IconLayers size={12} /> : null;
  return (
    <Chip tone={CULL_KIND_TONES[item.kind]}>
      {icon}
      {CULL_KIND_LABELS[item.kind]}
    </Chip>
  );
}

function Stage({ item, verdict }: { item: CullItem; verdict: Verdict }) {
  const media = item.media;
  const src = previewSrc(media);
  let body;
  if (isVideoItem(media))
    body = <video className="cull-media" src={media.photo ?? undefined} poster={thumbnailSrc(media)} preload="metadata" controls />;
  else if (src) body = <img className="cull-media" src={src} alt={mediaName(media)} />;
  else
    body = (
      <div className="cull-nomedia">
        <IconImage size={28} />
        <span>Preview unavailable</span>
      </div>
    );
  return (
    <div className={`cull-stage v-${verdict}`}>
      {body}
      <div className="cull-badges">
        <KindChip item={item} />
        <Chip title="AI quality score">Q {formatQualityScore(item.score)}</Chip>
        {item.locked && (
          <Chip tone="info" title="Un-rejectable">
            Locked
          </Chip>
        )}
      </div>
      <span className={`cull-verdict cull-verdict-${verdict}`} aria-label={verdict}>
        {verdict === "keep" ? <IconCheck size={22} /> : <IconClose size={22} />}
      </span>
    </div>
  );
}

function ClusterPanel({ frames, current, draft, onPick }: { frames: { item: CullItem; at: number }[]; current: CullItem; draft: CullDraft; onPick: (at: number) => void }) {
  return (
    <div className="cull-cluster">
      <div className="cull-cluster-title">
        <IconLayers size={14} />
        Near-duplicate burst · {frames.length} frames — pick the keeper
      </div>
      <div className="cull-cluster-row">
        {frames.map(({ item, at }) => {
          const thumb = thumbnailSrc(item.media);
          const cur = item === current ? " cur" : "";
          return (
            <button
              key={item.media.media_id}
              type="button"
              className={`cull-cfr v-${effectiveVerdict(item, draft)}${cur}`}
              title={cullTitle(item)}
              onClick={() => onPick(at)}
            >
              {thumb ? <img src={thumb} alt="" loading="lazy" /> : <IconImage size={18} />}
              {item.isBest && (
                <span className="cull-cfr-star" aria-label="Suggested keeper">
                  <IconStarFilled size={12} />
                </span>
              )}
              <span className="cull-cfr-q">{formatQualityScore(item.score)}</span>
            </button>
          );
        })}
      </div>
    </div>
  );
}

export function CullReview(props: CullReviewProps) {
  const { ordered, draft, position, truncatedAt, tally, applying, onApply, onDecide, onPick } = props;
  const current = ordered[position];
  const verdict = current ? effectiveVerdict(current, draft) : "keep";
  const burst =
    current && current.clusterId !== null
      ? ordered.map((item, at) => ({ item, at })).filter(({ item }) => item.clusterId === current.clusterId)
      : [];
  return (
    <div className="cull">
      <div className="cull-bar">
        <div className="cull-tally">
          <Chip tone="danger">{tally.remove} to remove</Chip>
          <Chip tone="ok">{tally.keep} keep</Chip>
          <Chip>{tally.total} total</Chip>
          {truncatedAt !== null && (
            <Chip
              tone="warn"
              title="This event is larger than one cull session can load — review these, apply, then reopen for the rest."
            >
              First {formatCount(truncatedAt)} only
            </Chip>
          )}
        </div>
        <span className="cull-hint">← → move · K keep · X reject · Space toggle</span>
        <Button variant="danger" size="sm" disabled={tally.remove === 0} loading={applying} onClick={onApply}>
          Apply cull ({tally.remove})
        </Button>
      </div>
      <div className="cull-main">
        {current && <Stage item={current} verdict={verdict} />}
        {current && burst.length > 1 && <ClusterPanel frames={burst} current={current} draft={draft} onPick={onPick} />}
      </div>
      <div className="cull-controls">
        <Button
          variant="secondary"
          size="lg"
          icon={<IconClose size={16} />}
          disabled={!current || current.locked}
          onClick={() => onDecide("reject", true)}
        >
          Reject (X)
        </Button>
        <span className="cull-pos tnum">
          {current ? position + 1 : 0} / {ordered.length}
        </span>
        <Button variant="primary" size="lg" icon={<IconCheck size={16} />} disabled={!current} onClick={() => onDecide("keep", true)}>
          Keep (K)
        </Button>
      </div>
      <CullStrip ordered={ordered} draft={draft} position={position} onPick={onPick} />
    </div>
  );
}
