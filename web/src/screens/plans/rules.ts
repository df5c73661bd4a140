// The Pro Plans screen's rules: the catalogue's order, prices, badges and the current plan.
import type { PackagesCatalog, PhotographerPackage, ProStatus } from "../../api/answers";
export type { PhotographerPackage, ProStatus };

export const PRO_CHECKOUT_PATH = "/photographer/go-pro";

const BADGES: Record<string, string> = { most_popular: "Most popular", premium: "Premium", instant: "Instant" };

/** The chip of a badge the screen knows; any other badge still highlights its card. */
export const badgeLabel = (badge: string | null | undefined): string | null =>
  badge && Object.hasOwn(BADGES, badge) ? BADGES[badge] : null;

/** The packages of a `packages_catalog` answer. */
export const packagesOf = (answer: PackagesCatalog): PhotographerPackage[] =>
  Array.isArray(answer?.photographer_packages) ? answer.photographer_packages : [];

/** A sorted copy, lowest `sort_order` first; the answer itself is left as it came. */
export const sortPackages = (packages: readonly PhotographerPackage[]): PhotographerPackage[] =>
  [...packages].sort((a, b) => (a.sort_order ?? 0) - (b.sort_order ?? 0));

/** Rupees with the Indian digit grouping: 150000 reads "1,50,000". */
export const rupees = (amount: number | null | undefined): string => (amount ?? 0).toLocaleString("en-IN");

/** "/ 30d" for a plan that runs out, nothing for one without a duration. */
export const periodText = (days: number | null | undefined): string =>
  typeof days === "number" && days > 0 ? `/ ${days}d` : "";

export const isCurrentPlan = (pkg: PhotographerPackage, status: ProStatus | null): boolean =>
  status?.active === true && status.package_key === pkg.key;

/** The name of the active plan in "You're on …". */
export const activePlanName = (status: ProStatus): string => status.display_name || status.package_key || "Pro";
