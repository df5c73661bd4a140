// One strip of the photos clients engaged with most, each with its count.
import type { ReactNode } from "react";
import { formatCount } from "../../api/format";
import { IconImage } from "../../kit";
import type { EngagedPhoto } from "./rules";

export function EngagementRail({ title, hint, icon, photos }: { title: string; hint: string; icon: ReactNode; photos: EngagedPhoto[] }) {
  if (photos.length === 0) return null;
  return (
    <div className="eng-rail">
      <div className="eng-rail-head">
        <span className="eng-rail-icon" aria-hidden="true">
          {icon}
        </span>
        <h4 className="eng-rail-title">{title}</h4>
        <span className="eng-rail-hint muted">{hint}</span>
      </div>
      <div className="eng-rail-strip">
        {photos.map((photo) => (
          <div key={photo.media_id} className="eng-tile" title={`${photo.count}×`}>
            {photo.thumbnail_url ? (
              <img src={photo.thumbnail_url} alt="" loading="lazy" />
            ) : (
              <span className="eng-tile-fallback">
                <IconImage size={20} />
              </span>
            )}
            <span className="eng-tile-count tnum">{formatCount(photo.count)}</span>
          </div>
        ))}
      </div>
    </div>
  );
}
