// Rules of the member lists (crew and guests): what an invite sends, what a row shows, and the
// texts of their outcomes.
import { errorText, friendlyError, isForbiddenError } from "../../api/errors";
import type { ChipTone } from "../../kit";
import type { ToastKind } from "../../toast/ToastProvider";
import type { EventMember, MemberListAnswer } from "../../api/answers";
export type { EventMember, MemberListAnswer };

export interface InviteContact {
  email: string | null;
  phone: string | null;
}

/** What the invite field sends: an "@" anywhere makes it an e-mail, anything else a phone. */
export function inviteContact(entry: string): InviteContact | null {
  const text = entry.trim();
  if (!text) return null;
  return text.includes("@") ? { email: text, phone: null } : { email: null, phone: text };
}

/** The members of a list answer, in the service's order; a missing list is empty. */
export const membersOf = (answer: MemberListAnswer | null | undefined): EventMember[] =>
  Array.isArray(answer?.items) ? answer.items : [];

export function memberErrorText(failure: unknown): string {
  return isForbiddenError(failure) ? "You don't have permission to manage this list." : friendlyError(failure);
}

export const removeFailedText = (failure: unknown) => `Couldn't remove: ${errorText(failure)}`;

export function inviteResultToast(delivery: unknown, noun: string): { kind: ToastKind; text: string } {
  if (delivery === "in_app") return { kind: "success", text: `${noun} added — notified in the app.` };
  if (delivery === "email") return { kind: "success", text: `${noun} added — invite emailed.` };
  return { kind: "info", text: `${noun} added. They'll get access when they join.` };
}

const given = (text: string | null | undefined): text is string => typeof text === "string" && text !== "";

/** The row's name: display name, else e-mail, else phone, else "#{id}". */
export function memberName(m: EventMember): string {
  if (given(m.display_name)) return m.display_name;
  if (given(m.email)) return m.email;
  if (given(m.phone)) return m.phone;
  return `#${m.id}`;
}

/** The row's second line, or null for none. */
export function memberMeta(m: EventMember): string | null {
  if (given(m.display_name)) return given(m.email) ? m.email : given(m.phone) ? m.phone : null;
  // Without a display name the e-mail is the name already; the phone adds to it.
  return given(m.email) && given(m.phone) ? m.phone : null;
}

/** The avatar's letter: the name's first character in upper case. */
export function memberInitial(name: string): string {
  const first = [...name][0];
  return first ? first.toUpperCase() : "?";
}

/** The status chip's tone, or null when no chip shows. */
export function statusChipTone(status: string | null | undefined): ChipTone | null {
  if (!given(status) || status === "active") return null;
  if (status === "joined") return "ok";
  if (status === "requested") return "amber";
  return "neutral";
}
