// The Crew tab: the event's editors, co-workers who upload and manage the gallery.
import type { ReactNode } from "react";
import { CREW_LIST } from "../../crew/lists";
import { MemberListTab } from "../../crew/MemberListTab";
import type { EventTabProps } from "./contract";

export const CrewTab: (props: EventTabProps) => ReactNode = ({ eventId }) => <MemberListTab eventId={eventId} {...CREW_LIST} />;
