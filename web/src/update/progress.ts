// The banner's percentage from the download's messages: it moves only with a known length,
// stops at 99 until the download is complete, and reaches 100 only at Finished.
import type { DownloadEvent } from "../native";

export interface DownloadCount {
  total: number;
  received: number;
  percent: number;
}

/** A fresh attempt keeps the percentage shown so far (a retry does not reset the bar). */
export const startCount = (percent: number): DownloadCount => ({ total: 0, received: 0, percent });

export function countDownload(count: DownloadCount, message: DownloadEvent): DownloadCount {
  switch (message.event) {
    case "Started":
      return { ...count, total: message.data?.contentLength ?? 0, received: 0 };
    case "Progress": {
      const received = count.received + (message.data?.chunkLength ?? 0);
      // Math.round rounds halves up for the non-negative values met here.
      const percent = count.total > 0 ? Math.min(99, Math.round((received / count.total) * 100)) : count.percent;
      return { ...count, received, percent };
    }
    case "Finished":
      return { ...count, percent: 100 };
    default:
      return count;
  }
}
