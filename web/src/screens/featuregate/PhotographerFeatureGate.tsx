// The notice shown in place of a photographer-only screen: what the feature is, and the way to
// become a photographer on the service's web site.
import type { ReactNode } from "react";
import { openSitePage } from "../../api/site";
import { EmptyState } from "../../kit";

export const JOIN_PHOTOGRAPHER_PATH = "/account/join-photographer";
export const GATE_MESSAGE =
  "Your account is set up for organising events. Become a photographer to unlock studio tools like this one.";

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
      message={message ?? GATE_MESSAGE}
      // The browser may refuse to open; the notice stays as it is.
      action={{ label: "Become a photographer", onClick: () => void openSitePage(JOIN_PHOTOGRAPHER_PATH).catch(() => {}) }}
    />
  );
}
