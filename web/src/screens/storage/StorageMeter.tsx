// The account plan's storage budget: used of allowed, a bar that turns red near the top, and
// what is left.
import { Card, Chip, cx } from "../../kit";
import { meterFigures, type AccountPlan } from "./rules";

export function StorageMeter({ plan }: { plan: AccountPlan }) {
  const m = meterFigures(plan);
  return (
    <Card className="storage-meter">
      <div className="sm-top">
        <div className="sm-figure">
          <span className="sm-used tnum">{m.used}</span>
          <span className="sm-of">
            {" of "}
            {m.budget}
            {" used"}
          </span>
        </div>
        {m.planName && <Chip tone="amber">{m.planName}</Chip>}
      </div>
      <div
        className="bar sm-bar"
        role="progressbar"
        aria-label="Storage used"
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={Math.round(m.percent)}
      >
        <span className={cx("bar-fill", m.danger && "sm-fill-danger")} style={{ width: `${m.percent}%` }} />
      </div>
      <div className="sm-foot">
        <span className={cx("sm-remain", m.danger && "t-danger")}>{m.remaining} left</span>
        {m.eventLimit && <span className="muted">{m.eventLimit}</span>}
      </div>
    </Card>
  );
}
