// The two member lists of an event: the crew (editors) and the guests (participants).
import {
  editorAdd,
  editorRemove,
  editorsList,
  participantAdd,
  participantRemove,
  participantsList,
} from "../../api/commands";
import type { MemberListConfig } from "./MemberListTab";

export const CREW_LIST: MemberListConfig = {
  noun: "Editor",
  lead: "Editors can upload, organise, and manage this event's gallery. Invite by email or phone — they get access when they open the invite.",
  emptyTitle: "No crew yet",
  emptyMessage: "Add an editor by email or phone to help manage this event.",
  fetchList: (eventId) => editorsList(eventId),
  add: editorAdd,
  remove: editorRemove,
};

export const GUEST_LIST: MemberListConfig = {
  noun: "Guest",
  lead: "Guests can view the gallery and find their photos. Invite by email or phone — receiving an invite isn't acceptance; they join by opening it.",
  emptyTitle: "No guests yet",
  emptyMessage: "Invite a guest by email or phone. They'll appear here once invited.",
  fetchList: (eventId) => participantsList(eventId),
  add: participantAdd,
  remove: participantRemove,
};
