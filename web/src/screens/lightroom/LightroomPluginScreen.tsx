// The Lightroom plugin screen: the plugin archive, how to set it up, and the account's plugin
// tokens (or the acting studio's): mint one, shown once, and revoke.
import { useRef, useState, type ReactNode } from "react";
import { pluginTokenCreate, pluginTokenRevoke, pluginTokensList } from "../../api/commands";
import { errorText, isForbiddenError } from "../../api/errors";
import { openSitePage } from "../../api/site";
import { useLoader } from "../../api/useLoader";
import { useSingleFlight } from "../../api/useSingleFlight";
import {
  Button,
  Card,
  Chip,
  EmptyState,
  IconDownload,
  IconKey,
  IconPlus,
  IconTrash,
  loaderPanel,
  LoadingState,
} from "../../kit";
import { useStores } from "../../stores/context";
import { useFields } from "../../stores/store";
import { useToast } from "../../toast/ToastProvider";
import { useCopyText } from "../shared/useCopyText";
import { PhotographerFeatureGate } from "../featuregate/PhotographerFeatureGate";
import { actingStudioName, lightroomAccess, PLUGIN_ARCHIVE_PATH, tokenMetaText, tokensOf, type MintedToken, type PluginToken } from "./rules";
import { SetupCard } from "./SetupCard";
import { NewTokenDialog, ShowOnceDialog } from "./TokenDialogs";
import "./lightroom.css";

const SUBTITLE = "Publish from Lightroom Classic straight into an event.";
// Opening the archive in the browser may fail; there is nothing the screen could add.
const downloadPlugin = () => void openSitePage(PLUGIN_ARCHIVE_PATH).catch(() => {});

function PageHead({ sub, note, actions }: { sub: string; note?: ReactNode; actions?: ReactNode }) {
  return (
    <div className="page-head">
      <div className="page-head-l">
        <h1 className="page-title">Lightroom plugin</h1>
        <p className="page-sub">{sub}</p>
        {note}
      </div>
      {actions && <div className="page-actions">{actions}</div>}
    </div>
  );
}

export function LightroomPluginScreen() {
  const { isPhotographer, isCrew, actingPhotographerId, actingStudio } = useFields(
    useStores().session,
    "isPhotographer",
    "isCrew",
    "actingPhotographerId",
    "actingStudio",
  );
  const { notify } = useToast();
  const { mayUse, hasOwner } = lightroomAccess(isPhotographer, isCrew, actingPhotographerId);
  const tokens = useLoader(
    () => (mayUse && hasOwner ? pluginTokensList(actingPhotographerId).then(tokensOf) : Promise.reject(new Error("forbidden"))),
    [mayUse, hasOwner, actingPhotographerId],
  );
  const [dialogOpen, setDialogOpen] = useState(false);
  const [label, setLabel] = useState("");
  const [minting, setMinting] = useState(false);
  const [minted, setMinted] = useState<MintedToken | null>(null);
  const mintingNow = useRef(false);

  const mint = async () => {
    const trimmed = label.trim();
    if (!trimmed || mintingNow.current) return;
    mintingNow.current = true;
    setMinting(true);
    try {
      const answer = await pluginTokenCreate(trimmed, actingPhotographerId);
      setMinted(answer ?? {});
      setDialogOpen(false);
      setLabel("");
      tokens.reload();
    } catch (failure) {
      notify("error", `Couldn't mint token: ${errorText(failure)}`);
    } finally {
      mintingNow.current = false;
      setMinting(false);
    }
  };

  const revoking = useSingleFlight();
  const revoke = (token: PluginToken) =>
    revoking.run(String(token.id), async () => {
      try {
        await pluginTokenRevoke(token.id, actingPhotographerId);
        notify("info", "Token revoked.");
        tokens.reload();
      } catch (failure) {
        notify("error", `Revoke failed: ${errorText(failure)}`);
      }
    });

  const copy = useCopyText("info");

  if (mayUse && !hasOwner) return <LoadingState label="Loading your studio…" />;
  if (!mayUse || (tokens.error !== null && isForbiddenError(tokens.error))) {
    return (
      <main className="page page-narrow">
        <PageHead sub={SUBTITLE} />
        {isCrew && !isPhotographer ? (
          <EmptyState
            icon={<IconKey size={26} />}
            title="You can't manage this studio's plugin tokens"
            message="Your access to this studio's page may have changed. Ask the studio owner to grant you page access, then reopen this tab."
          />
        ) : (
          <PhotographerFeatureGate feature="The Lightroom plugin" icon={<IconKey size={26} />} />
        )}
      </main>
    );
  }

  const newToken = () => setDialogOpen(true);
  let list: ReactNode = loaderPanel(tokens, {
    loading: "Loading tokens…",
    empty: (tokens.data ?? []).length === 0 && {
      icon: <IconKey size={26} />,
      title: "No tokens yet",
      message: "Mint a token to connect the Lightroom Publish Service.",
      action: { label: "New token", onClick: newToken },
    },
  });
  if (!list)
    list = (
      <Card pad={false} className="lr-tokens">
        {(tokens.data ?? []).map((token, i) => (
          <div className="lr-token" key={`${token.id}-${i}`}>
            <span className="lr-token-icon" aria-hidden="true">
              <IconKey size={17} />
            </span>
            <div className="lr-token-main">
              <div className="lr-token-label">{token.label}</div>
              <div className="lr-token-meta">{tokenMetaText(token)}</div>
            </div>
            {token.revoked ? (
              <Chip>Revoked</Chip>
            ) : (
              <Button
                variant="ghost"
                size="sm"
                icon={<IconTrash size={15} />}
                loading={revoking.busy(String(token.id))}
                onClick={() => void revoke(token)}
              >
                Revoke
              </Button>
            )}
          </div>
        ))}
      </Card>
    );

  return (
    <main className="page page-narrow">
      <PageHead
        sub={`${SUBTITLE} Mint an API token per machine and revoke it anytime.`}
        note={
          actingStudio && (
            <p className="page-sub lr-acting-note">
              These tokens belong to <b>{actingStudioName(actingStudio)}</b> — anything you publish lands in their
              gallery.
            </p>
          )
        }
        actions={
          <>
            <Button variant="ghost" icon={<IconDownload size={16} />} onClick={downloadPlugin}>
              Download plugin
            </Button>
            <Button variant="primary" icon={<IconPlus size={16} />} onClick={newToken}>
              New token
            </Button>
          </>
        }
      />
      <SetupCard onDownload={downloadPlugin} />
      <section className="section">
        <div className="section-head">
          <h2 className="section-title">Your tokens</h2>
        </div>
        {list}
      </section>
      <NewTokenDialog
        open={dialogOpen}
        label={label}
        minting={minting}
        onLabel={setLabel}
        onMint={() => void mint()}
        onClose={() => setDialogOpen(false)}
      />
      <ShowOnceDialog
        token={minted ? (minted.token ?? "") : null}
        onCopy={(secret) => void copy(secret, "Token")}
        onDone={() => setMinted(null)}
      />
    </main>
  );
}
