// One member list of an event (crew or guests): invite by e-mail or phone in one field, the list
// with each member's state, and removal without confirmation.
import { useCallback, useEffect, useRef, useState } from "react";
import type { MemberInvite } from "../../api/answers";
import { isForbiddenError, isTransientError } from "../../api/errors";
import { useLoader, type LoaderState } from "../../api/useLoader";
import { Button, Chip, EmptyState, IconTrash, IconUsers, Input, LoadingState, UnavailableState } from "../../kit";
import { useToast } from "../../toast/ToastProvider";
import {
  inviteContact,
  inviteResultToast,
  memberErrorText,
  memberInitial,
  memberMeta,
  memberName,
  membersOf,
  removeFailedText,
  statusChipTone,
  type EventMember,
  type MemberListAnswer,
} from "./rules";
import "./crew.css";

/** What sets the crew list and the guest list apart. */
export interface MemberListConfig {
  /** "Editor" or "Guest": capitalised, as in "Editor added". */
  noun: string;
  lead: string;
  emptyTitle: string;
  emptyMessage: string;
  fetchList: (eventId: string) => Promise<MemberListAnswer | null>;
  add: (eventId: string, email: string | null, phone: string | null) => Promise<MemberInvite>;
  remove: (eventId: string, memberId: number) => Promise<unknown>;
}

export interface MemberListTabProps extends MemberListConfig {
  eventId: string;
}

export function MemberListTab(props: MemberListTabProps) {
  const { eventId, fetchList } = props;
  const list = useLoader(() => fetchList(eventId).then(membersOf), [eventId, fetchList]);
  const forbidden = list.error !== null && isForbiddenError(list.error);
  return (
    <div className="tabpane">
      {!forbidden && <InviteRow {...props} onAdded={list.reload} />}
      <MemberListBody {...props} list={list} />
    </div>
  );
}

function InviteRow({ eventId, noun, lead, add, onAdded }: MemberListTabProps & { onAdded: () => void }) {
  const { notify } = useToast();
  const [text, setText] = useState("");
  const [adding, setAdding] = useState(false);
  const lower = noun.toLowerCase();

  const submit = async () => {
    const contact = inviteContact(text);
    if (!contact || adding) return;
    setAdding(true);
    try {
      const answer = await add(eventId, contact.email, contact.phone);
      const toast = inviteResultToast(answer?.invite_delivery, noun);
      notify(toast.kind, toast.text);
      setText("");
      onAdded();
    } catch (failure) {
      notify("error", memberErrorText(failure));
    } finally {
      setAdding(false);
    }
  };

  return (
    <div className="invite-add">
      <div className="invite-row">
        <Input
          value={text}
          placeholder="Email or phone number"
          aria-label="Email or phone number"
          onChange={(e) => setText(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter") void submit();
          }}
        />
        <Button variant="accent" size="sm" loading={adding} disabled={!text.trim()} onClick={() => void submit()}>
          Add {lower}
        </Button>
      </div>
      <p className="field-hint">{lead}</p>
    </div>
  );
}

function MemberListBody({
  eventId,
  noun,
  emptyTitle,
  emptyMessage,
  remove,
  list,
}: MemberListTabProps & { list: LoaderState<EventMember[]> }) {
  const { notify } = useToast();
  const [removing, setRemoving] = useState<ReadonlySet<number>>(() => new Set());
  // Removals hide members from the list read before them; a list read afresh is the service's
  // word, and may hold a member added again under the same id.
  const [removed, setRemoved] = useState<{ from: EventMember[] | null; ids: ReadonlySet<number> }>(() => ({
    from: null,
    ids: new Set(),
  }));
  const shownList = useRef(list.data);
  useEffect(() => {
    shownList.current = list.data;
  });
  const lower = noun.toLowerCase();
  const mark = (id: number, on: boolean) =>
    setRemoving((ids) => {
      const next = new Set(ids);
      if (on) next.add(id);
      else next.delete(id);
      return next;
    });

  const removeMember = useCallback(
    async (id: number) => {
      mark(id, true);
      try {
        await remove(eventId, id);
        // The member leaves the shown list; the list is not fetched again.
        setRemoved(({ from, ids }) => {
          const now = shownList.current;
          return { from: now, ids: new Set(from === now ? ids : []).add(id) };
        });
      } catch (failure) {
        notify("error", removeFailedText(failure));
      } finally {
        mark(id, false);
      }
    },
    [eventId, remove, notify],
  );

  if (list.loading) return <LoadingState label={`Loading ${lower}s…`} />;
  if (list.error !== null) {
    if (isTransientError(list.error)) return <UnavailableState onRetry={list.reload} />;
    if (isForbiddenError(list.error)) {
      return (
        <EmptyState
          icon={<IconUsers />}
          title={`${noun}s are manager-only`}
          message={`Only the event's owner and managers can view or change the ${lower} list.`}
        />
      );
    }
    return (
      <EmptyState
        icon={<IconUsers />}
        title="Couldn't load"
        message={memberErrorText(list.error)}
        action={{ label: "Try again", onClick: list.reload }}
      />
    );
  }
  const hidden = removed.from === list.data ? removed.ids : new Set<number>();
  const members = (list.data ?? []).filter((m) => !hidden.has(m.id));
  if (members.length === 0) return <EmptyState icon={<IconUsers />} title={emptyTitle} message={emptyMessage} />;
  return (
    <ul className="people-list">
      {members.map((m) => (
        <MemberRow key={m.id} member={m} busy={removing.has(m.id)} onRemove={() => void removeMember(m.id)} />
      ))}
    </ul>
  );
}

function MemberRow({ member, busy, onRemove }: { member: EventMember; busy: boolean; onRemove: () => void }) {
  const name = memberName(member);
  const meta = memberMeta(member);
  const tone = statusChipTone(member.status);
  return (
    <li className="people-row person-row">
      <span className="people-avatar person-initial" aria-hidden="true">
        {memberInitial(name)}
      </span>
      <div className="people-main">
        <span className="people-name">{name}</span>
        {meta !== null && <span className="people-meta">{meta}</span>}
      </div>
      {tone && <Chip tone={tone}>{member.status}</Chip>}
      <button type="button" className="people-remove person-remove" aria-label={`Remove ${name}`} disabled={busy} onClick={onRemove}>
        <IconTrash size={16} />
      </button>
    </li>
  );
}
