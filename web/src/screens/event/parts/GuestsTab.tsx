// The Guests tab: the event's participants, who view the gallery and find their photos.
import type { ReactNode } from "react";
import { GUEST_LIST } from "../../crew/lists";
import { MemberListTab } from "../../crew/MemberListTab";
import type { EventTabProps } from "./contract";

export const GuestsTab: (props: EventTabProps) => ReactNode = ({ eventId }) => <MemberListTab eventId={eventId} {...GUEST_LIST} />;
