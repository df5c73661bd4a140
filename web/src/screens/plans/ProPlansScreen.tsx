// The Pro Plans screen: the photographer packages with their prices and perks, the active one,
// and the upgrade, which happens on the service's web site in the browser.
import { packagesCatalog, proStatus } from "../../api/commands";
import { isForbiddenError } from "../../api/errors";
import { formatDate } from "../../api/format";
import { openSitePage } from "../../api/site";
import { useLoader } from "../../api/useLoader";
import { Button, Card, Chip, ErrorState, IconCheck, IconExternal, IconStar, LoadingState, cx } from "../../kit";
import { useSession } from "../../stores/session";
import { PhotographerFeatureGate } from "../featuregate/PhotographerFeatureGate";
import {
  activePlanName,
  badgeLabel,
  isCurrentPlan,
  packagesOf,
  periodText,
  PRO_CHECKOUT_PATH,
  rupees,
  sortPackages,
  type PhotographerPackage,
  type ProStatus,
} from "./rules";
import "./plans.css";

export const PAYMENT_HINT =
  "Payments are handled securely in your browser (Razorpay). The desktop app opens the checkout page — your studio desk stays signed in.";

// The checkout opens in the browser; a browser that refuses leaves the screen as it is.
const openCheckout = () => void openSitePage(PRO_CHECKOUT_PATH).catch(() => {});

function PageHead({ sub }: { sub: string }) {
  return (
    <div className="page-head">
      <div className="page-head-l">
        <h1 className="page-title">Pro Plans</h1>
        <p className="page-sub">{sub}</p>
      </div>
    </div>
  );
}

export function ProPlansScreen() {
  const isPhotographer = useSession((s) => s.isPhotographer);
  // Nothing is asked of the service for a user who is not a photographer.
  const catalog = useLoader(
    () => (isPhotographer ? packagesCatalog("photographer").then(packagesOf) : Promise.resolve([])),
    [isPhotographer],
  );
  const status = useLoader<ProStatus | null>(
    () => (isPhotographer ? proStatus().catch(() => null) : Promise.resolve(null)),
    [isPhotographer],
  );

  if (!isPhotographer || (catalog.error !== null && isForbiddenError(catalog.error))) {
    return (
      <main className="page page-wide">
        <PageHead sub="Studio plans for photographers." />
        <PhotographerFeatureGate feature="Pro Plans" icon={<IconStar size={26} />} />
      </main>
    );
  }
  if (catalog.loading) return <LoadingState label="Loading plans…" />;
  if (catalog.error !== null)
    return (
      <main className="page page-wide">
        <ErrorState message={catalog.error} onRetry={catalog.reload} />
      </main>
    );

  const pro = status.data;
  return (
    <main className="page page-wide">
      <PageHead sub="Unlock higher upload limits, white-label delivery, and priority face-search." />
      {pro?.active && (
        <Card className="pro-active">
          <span className="pro-active-icon" aria-hidden="true">
            <IconStar size={20} />
          </span>
          <div>
            <div className="pro-active-title">You're on {activePlanName(pro)}</div>
            {pro.expires_at && <div className="muted">Renews / expires {formatDate(pro.expires_at)}</div>}
          </div>
        </Card>
      )}
      <div className="plan-grid">
        {sortPackages(catalog.data ?? []).map((pkg, i) => (
          <PlanCard key={`${pkg.key}-${i}`} pkg={pkg} current={isCurrentPlan(pkg, pro)} />
        ))}
      </div>
      <p className="muted plan-hint">{PAYMENT_HINT}</p>
    </main>
  );
}

function PlanCard({ pkg, current }: { pkg: PhotographerPackage; current: boolean }) {
  const badge = badgeLabel(pkg.badge);
  const period = periodText(pkg.duration_days);
  return (
    <Card pad={false} className={cx("plan", pkg.badge && "plan-hi")}>
      <div className="plan-head">
        <h2 className="plan-name">{pkg.display_name}</h2>
        {badge && <Chip tone="amber">{badge}</Chip>}
      </div>
      {pkg.tagline && <p className="plan-tagline muted">{pkg.tagline}</p>}
      <div className="plan-price">
        <span className="plan-price-num tnum">₹{rupees(pkg.price_rupees)}</span>
        {period && <span className="plan-price-per">{period}</span>}
      </div>
      <ul className="plan-perks">
        {(pkg.perks ?? []).map((perk, i) => (
          <li key={i}>
            <IconCheck size={15} />
            <span>{perk}</span>
          </li>
        ))}
      </ul>
      {current ? (
        <Button block variant={pkg.badge ? "accent" : "primary"} disabled>
          Current plan
        </Button>
      ) : (
        <Button block variant={pkg.badge ? "accent" : "primary"} icon={<IconExternal size={16} />} onClick={openCheckout}>
          Upgrade in browser
        </Button>
      )}
    </Card>
  );
}
