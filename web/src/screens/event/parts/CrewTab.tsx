// The Crew tab: the event's editors, co-workers who upload and manage the gallery.
import type { ReactNode } from "react";
import { editorAdd, editorRemove, editorsList } from "../../../api/commands";
import { MemberListTab } from "../../crew/MemberListTab";
import type { MemberListAnswer } from "../../crew/rules";
import type { EventTabProps } from "./contract";

const fetchEditors = (eventId: string) => editorsList<MemberListAnswer | null>(eventId);

export const CrewTab: (props: EventTabProps) => ReactNode = ({ eventId }) => (
  <MemberListTab
    eventId={eventId}
    noun="Editor"
    lead="Editors can upload, organise, and manage this event's gallery. Invite by email or phone — they get access when they open the invite."
    emptyTitle="No crew yet"
    emptyMessage="Add an editor by email or phone to help manage this event."
    fetchList={fetchEditors}
    add={editorAdd}
    remove={editorRemove}
  />
);
