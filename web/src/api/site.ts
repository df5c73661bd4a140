// The service's web site: its sign-in page in the site view, and pages in the browser.
import { openUrl } from "../native";
import { contentHide, contentNavigate } from "./commands";

declare global {
  interface Window {
    /** The site base the program runs against, set by the host before the page's scripts. */
    __FENNICK_SITE_BASE__?: string;
  }
}

/** The service's web site, without a trailing "/": the host's setting, else the built-in one. */
export const SITE_BASE =
  (typeof window !== "undefined" ? window.__FENNICK_SITE_BASE__ : undefined) ?? "https://fennick.app";
/** Height of the interface's bar above the site's sign-in page. */
export const SITE_VIEW_TOP_INSET = 48;

export const showSiteLogin = () => contentNavigate("/login", { left: 0, top: SITE_VIEW_TOP_INSET });
export const hideSiteView = () => contentHide();
export const openSitePage = (path: string) => openUrl(`${SITE_BASE}${path}`);
export const openWebDashboard = () => openSitePage("/photographer/dashboard");
