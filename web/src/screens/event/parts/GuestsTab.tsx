// The Guests tab: the event's participants, who view the gallery and find their photos.
import type { ReactNode } from "react";
import { participantAdd, participantRemove, participantsList } from "../../../api/commands";
import { MemberListTab } from "../../crew/MemberListTab";
import type { MemberListAnswer } from "../../crew/rules";
import type { EventTabProps } from "./contract";

const fetchGuests = (eventId: string) => participantsList<MemberListAnswer | null>(eventId);

export const GuestsTab: (props: EventTabProps) => ReactNode = ({ eventId }) => (
  <MemberListTab
    eventId={eventId}
    noun="Guest"
    lead="Guests can view the gallery and find their photos. Invite by email or phone — receiving an invite isn't acceptance; they join by opening it."
    emptyTitle="No guests yet"
    emptyMessage="Invite a guest by email or phone. They'll appear here once invited."
    fetchList={fetchGuests}
    add={participantAdd}
    remove={participantRemove}
  />
);
