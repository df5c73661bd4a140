// Sample answers for the fake host on the development server's dev.html, so the interface
// shows something in a plain browser: the small world (sign in with the e-mail and password
// below) and an upload queue that finishes over a few seconds.
import type { QueueJob, UploadProgress } from "../api/types";
import { WORLD_EMAIL, WORLD_PASSWORD } from "./world";

const fake = window.__FENNICK_FAKE__;
if (fake && window.__FENNICK_WORLD__) {
  const jobs: QueueJob[] = ["DSC_0001", "DSC_0002", "DSC_0003", "DSC_0004"].map((name, i) => ({
    id: `job-${i}`,
    event_id: "ev-1",
    event_name: "Harbour wedding",
    filename: `${name}.jpg`,
    state: i === 0 ? "done" : "pending",
    pct: i === 0 ? 100 : 0,
    error: null,
    abs_path: `/media/card/DCIM/${name}.jpg`,
    ext: "jpg",
    size_bytes: 12_000_000,
    duplicate: false,
  }));
  window.__FENNICK_WORLD__({ jobs });
  console.info(`fake host: sign in with ${WORLD_EMAIL} / ${WORLD_PASSWORD}`);
  let done = 1;
  const timer = setInterval(() => {
    done = Math.min(done + 1, jobs.length);
    jobs.forEach((j, i) => {
      j.state = i < done ? "done" : "uploading";
      j.pct = i < done ? 100 : 40;
    });
    const progress: UploadProgress = {
      events: [{ event_id: "ev-1", event_name: "Harbour wedding", completed: done, failed: 0, total: jobs.length }],
      jobs,
      in_flight: jobs.length - done,
      speed_mbps: done < jobs.length ? 8.5 + done : 0,
      paused: false,
      rate_mbps: done < jobs.length ? 8.5 + done : 0,
    };
    fake.emit("upload://progress", progress);
    if (done === jobs.length) clearInterval(timer);
  }, 1500);
}
