// Shown while uploads wait for a session that the native side could not refresh.
export function StaleSessionBanner() {
  return (
    <div className="rel-banner" role="status" aria-live="polite">
      <span className="rel-banner-dot" aria-hidden="true" />
      <div>
        <strong>Uploads paused — re-open the app window to refresh your session.</strong>
        <div>Your queue is saved and resumes automatically the moment you’re signed back in.</div>
      </div>
    </div>
  );
}
