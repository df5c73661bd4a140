// Following a whole-gallery ZIP job on the service until it is ready, failed, or given up on.
// The loop belongs to the dialog that started it: it ends silently once `stopped` says so.
import { parseApiError } from "../../../api/errors";
import { zipErrorText } from "./rules";
import type { ExportZipJob } from "../../../api/answers";
export type { ExportZipJob };

export const zipPolling = {
  /** The pause after an unfinished answer or a failed request. */
  intervalMs: 2500,
  /** Requests made at most before the export is given up on. */
  maxRequests: 240,
  /** Failures in a row that end the export; fewer are tolerated. */
  maxFailures: 6,
};

export const ZIP_TOO_LONG =
  "The download is taking longer than expected. It may still be preparing — try again in a few minutes.";
export const ZIP_NO_LINK = "The export finished but no download link was returned. Please try again.";
export const ZIP_NO_JOB = "The export could not be started. Please try again.";
export const ZIP_JOB_FAILED = "The export job failed. Please try again.";

export type ZipPollEnd = { kind: "ready"; url: string } | { kind: "error"; text: string } | { kind: "stopped" };

export interface ZipPollDeps {
  status: () => Promise<ExportZipJob>;
  /** True once the dialog closed or another job replaced this one. */
  stopped: () => boolean;
  /** Every answer, finished or not, so the dialog can show its counts. */
  onAnswer: (job: ExportZipJob) => void;
  wait?: (ms: number) => Promise<void>;
}

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

export async function pollZipJob({ status, stopped, onAnswer, wait = sleep }: ZipPollDeps): Promise<ZipPollEnd> {
  let failures = 0;
  for (let made = 0; ; made++) {
    if (stopped()) return { kind: "stopped" };
    if (made >= zipPolling.maxRequests) return { kind: "error", text: ZIP_TOO_LONG };
    let job: ExportZipJob;
    try {
      job = (await status()) ?? {};
    } catch (failure) {
      if (stopped()) return { kind: "stopped" };
      const info = parseApiError(failure);
      // No such job or no access: asking again cannot help.
      if (info.status === 403 || info.status === 404) return { kind: "error", text: zipErrorText(info) };
      if (++failures >= zipPolling.maxFailures) return { kind: "error", text: zipErrorText(info) };
      await wait(zipPolling.intervalMs);
      continue;
    }
    if (stopped()) return { kind: "stopped" };
    failures = 0;
    onAnswer(job);
    if (job.status === "ready") return job.download_url ? { kind: "ready", url: job.download_url } : { kind: "error", text: ZIP_NO_LINK };
    if (job.status === "failed") return { kind: "error", text: job.error_message || ZIP_JOB_FAILED };
    await wait(zipPolling.intervalMs);
  }
}
