// A small world for the fake host: an account that signs in by e-mail, its profile, library,
// events and studios, and the session the shell polls. Tests and the development page use it;
// the production entry never does.
import type {
  EventSummary,
  ManagedPage,
  QueueEventSummary,
  QueueJob,
  QueueTotals,
  SessionClaims,
  StorageUsage,
  UploadProgress,
  UserSummary,
} from "../api/types";
import type { MediaItem } from "../media/item";
import type { FakeBridge } from "./bridge";
import { scriptEventTabs } from "./event-tabs";

export interface WorldOptions {
  email?: string;
  password?: string;
  claims?: SessionClaims;
  /** Signed in from the start, as with a session stored by an earlier run. */
  signedIn?: boolean;
  profile?: UserSummary;
  storage?: StorageUsage;
  events?: EventSummary[];
  managedPages?: ManagedPage[];
  jobs?: QueueJob[];
  googleAvailable?: boolean;
  /** Gallery of each event, by event id; events without one have an empty gallery. */
  media?: Record<string, MediaItem[]>;
}

export interface FakeWorld {
  /** The session ends without the interface asking (expiry, or a sign-out elsewhere). */
  expire(): void;
  /** A session appears without the interface asking (the site's page in the content view). */
  signIn(claims?: SessionClaims): void;
}

export const WORLD_EMAIL = "ana@studio.test";
export const WORLD_PASSWORD = "darkroom42";

export const WORLD_PROFILE: UserSummary = {
  name: "Ana Lopez Studio",
  plan: "Studio",
  total_events: 2,
  total_photos: 1280,
  is_photographer: true,
};

export const WORLD_EVENTS: EventSummary[] = [
  { id: "ev-1", name: "Harbour wedding", date: "2025-06-14", is_uploadable: true },
  { id: "ev-2", name: "Spring portraits", date: "2025-04-02", is_uploadable: true },
];

/** Beside a job list, what the program's progress carries: its pause switch and send rate. */
export interface QueueFigures {
  paused?: boolean;
  rate_mbps?: number;
  speed_mbps?: number;
}

/**
 * The "upload://progress" the program sends for a queue: per-event counts, the running jobs only,
 * the totals of the whole queue (paused and pending count as queued), the pause and the rate.
 */
export function queueProgress(jobs: readonly QueueJob[], figures: QueueFigures = {}): UploadProgress {
  const events = new Map<string, QueueEventSummary>();
  const totals: QueueTotals = { total: 0, queued: 0, uploading: 0, done: 0, failed: 0, all_bytes: 0, queued_bytes: 0, done_bytes: 0, paused: 0 };
  for (const job of jobs) {
    const summary = events.get(job.event_id) ?? { event_id: job.event_id, event_name: job.event_name, completed: 0, failed: 0, total: 0 };
    events.set(job.event_id, summary);
    summary.total++;
    totals.total++;
    totals.all_bytes += job.size_bytes;
    if (job.state === "done") {
      summary.completed++;
      totals.done++;
      totals.done_bytes += job.size_bytes;
    } else if (job.state === "failed") {
      summary.failed++;
      totals.failed++;
    } else if (job.state === "uploading") {
      totals.uploading++;
    } else {
      totals.queued++;
      totals.queued_bytes += job.size_bytes;
      if (job.state === "paused") totals.paused++;
    }
  }
  const running = jobs.filter((j) => j.state === "uploading");
  return {
    events: [...events.values()],
    jobs: running,
    in_flight: running.length,
    speed_mbps: figures.speed_mbps ?? 0,
    totals,
    paused: figures.paused ?? false,
    rate_mbps: figures.rate_mbps ?? 0,
  };
}

export function scriptWorld(fake: FakeBridge, options: WorldOptions = {}): FakeWorld {
  const claims = options.claims ?? { role: "photographer", user_id: "u-1" };
  const email = options.email ?? WORLD_EMAIL;
  const password = options.password ?? WORLD_PASSWORD;
  let session: SessionClaims | null = options.signedIn ? claims : null;
  const queue = scriptQueue(fake, options.jobs ?? []);

  fake.handle("session_info", () => session);
  fake.handle("login_email", (args) => {
    if (args.email !== email || args.password !== password) {
      throw 'backend 401: {"detail":"Invalid email or password"}';
    }
    session = claims;
    return claims;
  });
  fake.handle("sign_out", () => {
    session = null;
    queue.endPause();
    return null;
  });
  fake.reply("google_desktop_available", options.googleAvailable ?? true);
  fake.reply("content_hide", null);
  fake.reply("content_navigate", null);
  fake.reply("current_user", options.profile ?? WORLD_PROFILE);
  fake.reply(
    "storage_usage",
    options.storage ?? { photos: 1200, media: 1280, videos: 80, events: 2, used_bytes: null, total_bytes: null },
  );
  fake.reply("system_settings", {
    default_event_cover_url: null,
    default_event_cover_focal_x: 0.5,
    default_event_cover_focal_y: 0.5,
    gallery_zip_export_enabled: true,
    browse_by_person_enabled: false,
    plugin_tokens_enabled: true,
    ai_cull_enabled: false,
    cloud_sync_enabled: false,
    team_chat_enabled: false,
  });
  fake.reply("managed_pages", { items: options.managedPages ?? [] });
  scriptEvents(fake, [...(options.events ?? WORLD_EVENTS)], options.media ?? {});
  scriptEventTabs(fake, options.media ?? {});
  fake.reply("upload_queue", options.jobs ?? []);
  fake.reply("stop_all_watches", null);
  fake.reply("list_watches", []);
  scriptAccount(fake);
  fake.reply("staged_list", { files: [], dropped: 0, album_id: null, album_name: null });
  fake.handle("upload_queue_event", (args) => (options.jobs ?? []).filter((j) => j.event_id === args.eventId));

  return {
    expire() {
      session = null;
    },
    signIn(next = claims) {
      session = next;
    },
  };
}

/**
 * The queue's own pause, as the program keeps it: Pause holds the pending jobs and Resume lets
 * them go, each answered after the progress that tells every screen; a sign-out ends the pause.
 */
function scriptQueue(fake: FakeBridge, jobs: QueueJob[]): { endPause: () => void } {
  let paused = false;
  const publish = () => fake.emit("upload://progress", queueProgress(jobs, { paused }));
  const hold = (from: QueueJob["state"], to: QueueJob["state"]) =>
    jobs.forEach((job) => {
      if (job.state === from) job.state = to;
    });
  fake.handle("upload_snapshot", () => queueProgress(jobs, { paused }));
  fake.handle("pause_uploads", () => {
    paused = true;
    hold("pending", "paused");
    publish();
    return null;
  });
  fake.handle("resume_uploads", () => {
    paused = false;
    hold("paused", "pending");
    publish();
    return null;
  });
  return {
    endPause: () => {
      paused = false;
    },
  };
}

/** Events the account can list, create, count and browse, gallery pages included. */
function scriptEvents(fake: FakeBridge, events: EventSummary[], media: Record<string, MediaItem[]>): void {
  fake.handle("list_events", () => events);
  fake.handle("create_event", (args) => {
    const payload = args.payload as { name?: unknown };
    const name = typeof payload?.name === "string" ? payload.name.trim() : "";
    if (!name) throw 'backend 422: {"detail":"name is required"}';
    const id = `ev-${events.length + 1}`;
    events.unshift({ id, name, is_uploadable: true });
    return { event_id: id, name };
  });
  fake.handle("event_stats", (args) => {
    const items = media[String(args.eventId)] ?? [];
    const videos = items.filter((m) => (m.media_type ?? "").includes("video")).length;
    return { total_photos: items.length - videos, total_videos: videos, total_media: items.length };
  });
  // The account owns every event it lists: it manages, deletes and uploads.
  fake.handle("event_detail", (args) => {
    const event = events.find((e) => e.id === args.eventId);
    if (!event) throw 'backend 404: {"detail":"Event not found"}';
    return { event_id: event.id, name: event.name, event_date: event.date, can_manage: true, can_delete: true, can_upload: true };
  });
  fake.reply("resolve_local_originals", []);
  fake.reply("drag_preview_icon", "/home/ana/.local/share/com.fennickapp.desktop/drag-preview.png");
  fake.handle("gallery_list", (args) => {
    const items = media[String(args.eventId)] ?? [];
    const offset = Number(args.offset);
    return { items: items.slice(offset, offset + Number(args.limit)), total: items.length };
  });
}

/** Plugin tokens that can be minted and revoked, a quiet activity feed, a plan and packages. */
function scriptAccount(fake: FakeBridge): void {
  const tokens: { id: number; label: string; created_at: string; last_used_at: null; revoked: boolean }[] = [];
  fake.handle("plugin_tokens_list", () => tokens);
  fake.handle("plugin_token_create", (args) => {
    const token = { id: tokens.length + 1, label: String(args.label), created_at: "2025-06-01T10:00:00Z", last_used_at: null, revoked: false };
    tokens.push(token);
    return { ...token, token: `fpt_${token.id}_secret` };
  });
  fake.handle("plugin_token_revoke", (args) => {
    const token = tokens.find((t) => t.id === args.id);
    if (token) token.revoked = true;
    return null;
  });
  fake.reply("activity_list", { items: [] });
  fake.reply("plans_mine", {
    account_plan: { label: "Starter", tier: "starter", active_event_limit: 5, storage_used_bytes: 0, storage_budget_bytes: 53687091200 },
  });
  fake.reply("profile_full", { total_photos: 1280, total_events: 2, total_bookings_completed: 4, total_reviews: 3 });
  fake.reply("packages_catalog", {
    photographer_packages: [
      { key: "pro_monthly", display_name: "Pro", badge: "most_popular", price_rupees: 999, duration_days: 30, perks: ["Unlimited events"], sort_order: 1 },
    ],
  });
  fake.reply("pro_status", { active: false });
}
