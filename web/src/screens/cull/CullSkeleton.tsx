// What the cull view shows while the gallery pages arrive.
import { formatCount } from "../../api/format";
import { Skeleton } from "../../kit";

export function CullSkeleton({ count }: { count: number }) {
  return (
    <div className="cull" aria-busy="true">
      <div className="cull-bar">
        {count > 0 ? (
          <span className="cull-hint">Loading photos… {formatCount(count)} so far</span>
        ) : (
          <Skeleton w={220} h={22} radius={999} />
        )}
        <Skeleton w={120} h={30} />
      </div>
      <Skeleton w="100%" h="52vh" radius={14} />
      <div className="cull-strip">
        {Array.from({ length: 12 }, (_, i) => (
          <Skeleton key={i} w={56} h={56} radius={7} />
        ))}
      </div>
    </div>
  );
}
