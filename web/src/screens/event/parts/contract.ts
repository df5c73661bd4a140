// What the Event screen hands to the panels it hosts. Each panel lives in its own file in this
// folder so the engineers building them never edit the same file; the screen imports them all.
import type { EventDetail } from "../../../api/answers";
export type { EventDetail };

/** Every tab but Media and Design is given the event's id alone. */
export interface EventTabProps {
  eventId: string;
}

export interface MediaTabProps {
  eventId: string;
  eventName: string;
  onCoverChanged: () => void;
}

export interface DesignEditorProps {
  eventId: string;
  event: EventDetail;
  onSaved: () => void;
}

export interface AutoImportCardProps {
  /** Bound mode: the card above an event's Media tab imports into this event only. */
  boundEventId?: string;
  boundEventName?: string;
}

export interface ShareDialogProps {
  open: boolean;
  onClose: () => void;
  eventId: string;
  eventName: string;
  joinCode?: string;
}

export interface CloudImportDialogProps {
  open: boolean;
  onClose: () => void;
  eventId: string;
}
