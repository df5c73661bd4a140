// The event's header: back, cover, name with its chips and join code, and the actions.
import { formatDate } from "../../api/format";
import { Button, Chip, IconArrowLeft, IconCamera, IconImage, IconUpload } from "../../kit";
import { useCopyText } from "../shared/useCopyText";
import type { EventDetail } from "./parts/contract";

export interface HeaderActions {
  back: () => void;
  upload: () => void;
  share: () => void;
  camera: () => void;
  import: () => void;
  cull: () => void;
  edit: () => void;
}

export interface EventHeaderProps {
  title: string;
  record: EventDetail | null;
  /** The user is a photographer or crew: the camera is offered whatever the event's flags. */
  cameraUser: boolean;
  on: HeaderActions;
}

export const cameraOffered = (record: EventDetail | null, cameraUser: boolean) =>
  cameraUser || !!(record?.can_upload || record?.can_manage || record?.allow_participant_upload);

export function EventHeader({ title, record, cameraUser, on }: EventHeaderProps) {
  const manage = record?.can_manage === true;
  const code = record?.join_code;

  const copy = useCopyText();
  const copyCode = async () => {
    if (code) await copy(code, "Join code");
  };

  return (
    <div className="ed-head">
      <button type="button" className="ed-back" aria-label="Back to events" onClick={on.back}>
        <IconArrowLeft size={16} />
      </button>
      {record?.cover_image_url ? (
        <img className="ed-cover" src={record.cover_image_url} alt="" />
      ) : (
        <div className="ed-cover ed-cover-empty" aria-hidden="true">
          <IconImage size={22} />
        </div>
      )}
      <div className="ed-main">
        <h1 className="ed-name" title={title}>
          {title}
        </h1>
        <div className="ed-meta">
          {record?.event_date && <Chip tone="neutral">{formatDate(record.event_date)}</Chip>}
          {record?.event_category && <Chip tone="moss">{record.event_category}</Chip>}
          {record?.access_type && (
            <Chip tone={record.access_type === "public" ? "amber" : "neutral"}>{record.access_type}</Chip>
          )}
          {code && (
            <button type="button" className="ed-code" title="Copy join code" onClick={() => void copyCode()}>
              #{code}
            </button>
          )}
        </div>
      </div>
      <div className="ed-actions">
        <Button variant="accent" size="sm" icon={<IconUpload size={15} />} onClick={on.upload}>
          Upload
        </Button>
        <Button size="sm" disabled={!record} onClick={on.share}>
          Share
        </Button>
        {cameraOffered(record, cameraUser) && (
          <Button size="sm" icon={<IconCamera size={15} />} onClick={on.camera}>
            Camera
          </Button>
        )}
        {manage && (
          <Button size="sm" onClick={on.import}>
            Import
          </Button>
        )}
        {manage && (
          <Button size="sm" onClick={on.cull}>
            Cull
          </Button>
        )}
        <Button variant="ghost" size="sm" disabled={!record} onClick={on.edit}>
          Edit
        </Button>
      </div>
    </div>
  );
}
