// Sample answers for the fake host on the development server's dev.html, so the interface
// shows something in a plain browser: a small upload queue that finishes over a few seconds.
import type { QueueJob, UploadProgress } from "../api/types";

const fake = window.__FENNICK_FAKE__;
if (fake) {
  const jobs: QueueJob[] = ["DSC_0001", "DSC_0002", "DSC_0003", "DSC_0004"].map((name, i) => ({
    id: `job-${i}`,
    event_id: "ev-demo",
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
  fake.handle("upload_queue", () => jobs);
  let done = 1;
  const timer = setInterval(() => {
    done = Math.min(done + 1, jobs.length);
    jobs.forEach((j, i) => {
      j.state = i < done ? "done" : "uploading";
      j.pct = i < done ? 100 : 40;
    });
    const progress: UploadProgress = {
      events: [{ event_id: "ev-demo", event_name: "Harbour wedding", completed: done, failed: 0, total: jobs.length }],
      jobs,
      in_flight: jobs.length - done,
      speed_mbps: done < jobs.length ? 8.5 + done : 0,
    };
    fake.emit("upload://progress", progress);
    if (done === jobs.length) clearInterval(timer);
  }, 1500);
}
