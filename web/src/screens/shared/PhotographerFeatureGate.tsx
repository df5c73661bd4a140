// The notice a studio tool shows to an account that is not a photographer's, with the way to
// become one on the site.
import type { ReactNode } from "react";
import { openSitePage } from "../../api/site";
import { EmptyState } from "../../kit";

export interface PhotographerFeatureGateProps {
  feature: string;
  message?: string;
  icon?: ReactNode;
}

export function PhotographerFeatureGate({ feature, message, icon }: PhotographerFeatureGateProps) {
  return (
    <EmptyState
      icon={icon}
      title={`${feature} is a photographer feature`}
      message={
        message ??
        "Your account is set up for organising events. Become a photographer to unlock studio tools like this one."
      }
      action={{
        label: "Become a photographer",
        onClick: () => void openSitePage("/account/join-photographer").catch(() => undefined),
      }}
    />
  );
}
