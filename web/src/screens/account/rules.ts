// What the Account screen shows of the full profile and the session: the display name, the
// chips, the meta line and the links.
import { formatDate } from "../../api/format";
import type { ChipTone } from "../../kit";
import type { FullProfile } from "../../api/answers";
export type { FullProfile };

const present = (value: string | null | undefined): value is string => typeof value === "string" && value !== "";

/** The studio name, else the account's name, else "Fennick": the first that is not empty. */
export function displayName(full: FullProfile | null, profileName: string | null | undefined): string {
  if (present(full?.studio_name)) return full.studio_name;
  if (present(profileName)) return profileName;
  return "Fennick";
}

export interface ChipItem {
  label: string;
  tone: ChipTone;
}

export function accountChips(role: string, plan: string | null | undefined, full: FullProfile | null): ChipItem[] {
  const chips: ChipItem[] = [];
  if (role) chips.push({ label: role.charAt(0).toUpperCase() + role.slice(1), tone: "moss" });
  if (present(plan)) chips.push({ label: plan, tone: "neutral" });
  if (present(full?.approval_status)) {
    chips.push({ label: full.approval_status, tone: full.approval_status === "approved" ? "ok" : "neutral" });
  }
  if (present(full?.kyc_status)) {
    chips.push({ label: `KYC: ${full.kyc_status}`, tone: full.kyc_status === "verified" ? "ok" : "warn" });
  }
  if (present(full?.promotion_tier)) chips.push({ label: full.promotion_tier, tone: "amber" });
  if (full?.is_promoted === true) chips.push({ label: "Promoted", tone: "moss" });
  return chips;
}

/** The muted meta line's items; "Account #" only when there is no full profile. */
export function metaItems(full: FullProfile | null, userId: string | number | null | undefined): string[] {
  const items: string[] = [];
  if (present(full?.city)) items.push(full.city);
  if (typeof full?.experience_years === "number") items.push(`${full.experience_years} yrs exp`);
  if (present(full?.created_at)) {
    const since = formatDate(full.created_at);
    if (since) items.push(`Member since ${since}`);
  }
  if (!full && userId !== null && userId !== undefined && userId !== "") items.push(`Account #${userId}`);
  return items;
}

const LINKS = [
  ["Website", "website"],
  ["Instagram", "instagram"],
  ["Facebook", "facebook"],
  ["YouTube", "youtube"],
] as const;

export function profileLinks(full: FullProfile | null): { label: string; url: string }[] {
  return LINKS.flatMap(([label, key]) => {
    const url = full?.[key];
    return present(url) ? [{ label, url }] : [];
  });
}
