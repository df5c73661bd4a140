// The people the service finds in the gallery: one tile per face cluster, a rebuild on
// request, a reload every few seconds while the faces are still being grouped, and one
// person's photos opened in place of the grid.
import { useEffect, useState, type ReactNode } from "react";
import { clustersList, clustersRebuild } from "../../../api/commands";
import { errorText } from "../../../api/errors";
import { formatCount } from "../../../api/format";
import { useLoader } from "../../../api/useLoader";
import { useSingleFlight } from "../../../api/useSingleFlight";
import { Button, IconRefresh, IconUsers, loaderPanel } from "../../../kit";
import { PersonPhotos } from "../../people/PersonPhotos";
import { BUILDING_RELOAD_MS, peopleText, type PersonCluster } from "../../people/rules";
import "../../people/people.css";
import { useToast } from "../../../toast/ToastProvider";
import type { EventTabProps } from "./contract";

export const PeopleTab: (props: EventTabProps) => ReactNode = ({ eventId }) => <People key={eventId} eventId={eventId} />;

function People({ eventId }: EventTabProps) {
  const { notify } = useToast();
  const clusters = useLoader(() => clustersList(eventId), [eventId]);
  const [person, setPerson] = useState<PersonCluster | null>(null);
  const flights = useSingleFlight();
  const rebuilding = flights.busy("rebuild");
  const answer = clusters.data;
  const status = answer?.status;
  const { reload } = clusters;

  // Every answer that says the faces are still being grouped asks again a little later, so the
  // grid fills in by itself; a new answer or leaving the tab drops the pending ask.
  useEffect(() => {
    if (answer?.status !== "building") return;
    const timer = setTimeout(reload, BUILDING_RELOAD_MS);
    return () => clearTimeout(timer);
  }, [answer, reload]);

  const rebuild = () =>
    flights.run("rebuild", async () => {
      try {
        await clustersRebuild(eventId);
        notify("info", "Rebuilding people — this can take a moment.");
        reload();
      } catch (failure) {
        notify("error", `Rebuild failed: ${errorText(failure)}`);
      }
    });

  if (person) return <PersonPhotos eventId={eventId} person={person} onBack={() => setPerson(null)} />;
  const people = Array.isArray(answer?.people) ? answer.people : [];
  const building = status === "building";
  const panel = loaderPanel(clusters, {
    loading: "Loading people…",
    empty: (status === "empty" || people.length === 0) && {
      icon: <IconUsers size={26} />,
      title: building ? "Grouping faces…" : "No people yet",
      message: building
        ? "The face clusters are still computing. This refreshes automatically."
        : "People appear once photos are uploaded and indexed.",
      action: { label: "Rebuild people", onClick: () => void rebuild() },
    },
  });
  if (panel) return panel;
  return (
    <div className="tabpane">
      <div className="tabpane-bar">
        <span className="muted tnum">
          {peopleText(people.length)}
          {building && " · still grouping…"}
        </span>
        <span className="spacer" />
        <Button variant="ghost" size="sm" icon={<IconRefresh size={15} />} loading={rebuilding} onClick={() => void rebuild()}>
          Rebuild
        </Button>
      </div>
      <div className="people-grid">
        {people.map((p) => (
          <button type="button" key={p.person_id} className="person" onClick={() => setPerson(p)}>
            <span className="person-face">
              {p.crop_url ? <img src={p.crop_url} alt="" loading="lazy" /> : <IconUsers size={26} />}
            </span>
            <span className="person-count tnum">{formatCount(p.photo_count ?? 0)}</span>
          </button>
        ))}
      </div>
    </div>
  );
}
