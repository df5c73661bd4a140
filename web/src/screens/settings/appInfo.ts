// The figures of the Settings screen's information card, each from the one place that
// defines it: the version from the program's built-in configuration, the upload streams from
// the native side (the host hands over FENNICK_UPLOAD_CONCURRENCY as the upload engine reads it).
import { version } from "../../../../config/app.json";
import { pluralS } from "../../api/format";

declare global {
  interface Window {
    /** The upload engine's parallel uploads, set by the host before the page's scripts. */
    __FENNICK_UPLOAD_CONCURRENCY__?: number;
    /** The API base the native side talks to, when the host hands it over. */
    __FENNICK_API_BASE__?: string;
  }
}

/** The engine's own default, for a page run without the host (the fake bridge). */
const ENGINE_DEFAULT_STREAMS = 16;

export const APP_VERSION: string = version;
/** The production API base without its scheme. */
export const BACKEND_HOST = "api.fennick.app/v1";

/** The API base in use, without its scheme: the host's when it names one, else the built-in. */
export function backendHost(): string {
  const base = typeof window !== "undefined" ? window.__FENNICK_API_BASE__ : undefined;
  const shown = typeof base === "string" ? base.trim().replace(/^[a-z][a-z0-9+.-]*:\/\//i, "").replace(/\/+$/, "") : "";
  return shown || BACKEND_HOST;
}

export function parallelUploads(): number {
  const value = typeof window !== "undefined" ? window.__FENNICK_UPLOAD_CONCURRENCY__ : undefined;
  return typeof value === "number" && Number.isInteger(value) && value > 0 ? value : ENGINE_DEFAULT_STREAMS;
}

export const streamsText = (count: number) => `${count} stream${pluralS(count)}`;
