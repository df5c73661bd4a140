// What the Event screen hands to the panels it hosts. Each panel lives in its own file in this
// folder so the engineers building them never edit the same file; the screen imports them all.
import type { JsonObject } from "../../../api/types";

/** `event_detail` as the Event screen reads it; absent flags count as false. */
export interface EventDetail {
  event_id: string;
  name?: string;
  event_date?: string;
  event_category?: string;
  access_type?: string;
  gallery_mode?: string;
  location_name?: string;
  description?: string;
  allow_participant_upload?: boolean;
  cover_image_url?: string;
  join_code?: string;
  can_manage?: boolean;
  can_delete?: boolean;
  can_upload?: boolean;
  gallery_theme?: JsonObject;
  [key: string]: unknown;
}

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
