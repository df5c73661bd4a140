// Who is signed in: the studio's identity and verification from the full profile, its links,
// and sign-out. Everything else about the profile is edited on the web site.
import { profileFull, sessionInfo } from "../../api/commands";
import { isTransientError } from "../../api/errors";
import { openSitePage } from "../../api/site";
import { useLoader } from "../../api/useLoader";
import { Button, Card, Chip, IconExternal, IconImage, UnavailableState } from "../../kit";
import { openUrl } from "../../native";
import { initialsOf } from "../../nav/routes";
import { useStores } from "../../stores/context";
import { useFields } from "../../stores/store";
import { accountChips, displayName, metaItems, profileLinks, type FullProfile } from "./rules";
import "./account.css";

const ignore = () => {};

export function AccountScreen() {
  const { session: account } = useStores();
  const { profile, role, isPhotographer, signingOut } = useFields(account, "profile", "role", "isPhotographer", "signingOut");
  const full = useLoader<FullProfile | null>(
    () => (isPhotographer ? profileFull() : Promise.resolve(null)),
    [isPhotographer],
  );
  const session = useLoader(() => sessionInfo(), []);

  const fullProfile = full.data ?? null;
  const name = displayName(fullProfile, profile?.name);
  const picture = fullProfile?.logo_url || fullProfile?.cover_photo_url || null;
  const meta = metaItems(fullProfile, session.data?.user_id);
  const chips = accountChips(role, profile?.plan, fullProfile);
  const links = profileLinks(fullProfile);
  const specializations = fullProfile?.specializations ?? [];
  const unavailable = full.retrying || (full.error !== null && isTransientError(full.error));

  return (
    <main className="page page-narrow">
      <div className="page-head">
        <div className="page-head-l">
          <h1 className="page-title">Account</h1>
          <p className="page-sub">Your studio identity, verification, and session.</p>
        </div>
        <div className="page-actions">
          <Button variant="ghost" icon={<IconExternal size={16} />} onClick={() => void openSitePage("/account").catch(ignore)}>
            Manage on web
          </Button>
        </div>
      </div>

      <Card className="acct-card">
        <div className="acct-identity">
          <div className="acct-avatar" aria-hidden={picture ? undefined : "true"}>
            {picture ? <img className="acct-avatar-img" src={picture} alt="" /> : initialsOf(name)}
          </div>
          <div className="acct-who">
            <h2 className="acct-name">{name}</h2>
            {chips.length > 0 && (
              <div className="acct-chips">
                {chips.map((chip) => (
                  <Chip key={chip.label} tone={chip.tone}>
                    {chip.label}
                  </Chip>
                ))}
              </div>
            )}
            {meta.length > 0 && <p className="acct-meta">{meta.join(" · ")}</p>}
          </div>
        </div>
      </Card>

      {unavailable && <UnavailableState onRetry={full.reload} retrying={full.retrying} />}

      {fullProfile?.bio && (
        <Card>
          <p className="acct-bio">{fullProfile.bio}</p>
        </Card>
      )}

      {specializations.length > 0 && (
        <Card>
          <h3 className="acct-card-title">Specializations</h3>
          <div className="acct-chips">
            {specializations.map((item, index) => (
              <Chip key={`${index}:${item}`}>{item}</Chip>
            ))}
          </div>
        </Card>
      )}

      {links.length > 0 && (
        <Card>
          <h3 className="acct-card-title">Links</h3>
          <div className="acct-links">
            {links.map((link) => (
              <button
                key={link.label}
                type="button"
                className="acct-link"
                onClick={() => void openUrl(link.url).catch(ignore)}
              >
                <IconExternal size={14} /> {link.label}
              </button>
            ))}
          </div>
        </Card>
      )}

      <Card>
        <div className="set-row">
          <div>
            <div className="set-name">Sign out</div>
            <div className="set-desc">Clears the session on this device. Your upload queue is preserved.</div>
          </div>
          <Button variant="danger" loading={signingOut} disabled={signingOut} onClick={() => void account.signOut()}>
            Sign out
          </Button>
        </div>
      </Card>

      <p className="acct-foot">
        <IconImage size={14} /> Full profile editing lives on the web — use "Manage on web".
      </p>
    </main>
  );
}
