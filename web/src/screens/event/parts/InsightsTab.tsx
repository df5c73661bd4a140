// How the event is doing: its counts, what clients engaged with, and who downloaded how much.
// Three loads that run apart; the statistics decide whether anything shows at all.
import { useState, type ReactNode } from "react";
import { downloadActivity, eventEngagement, eventStats } from "../../../api/commands";
import type { EventStats } from "../../../api/answers";
import { formatCount } from "../../../api/format";
import { useLoader } from "../../../api/useLoader";
import { Chip, loaderPanel, StatCard } from "../../../kit";
import {
  DOWNLOAD_ROWS_LIMIT,
  ENGAGEMENT_TOP,
  EVENT_STAT_CARDS,
  presentCards,
  ROLE_STAT_CARDS,
  roleSectionTitle,
  type DownloadSort,
  type StatCardSpec,
} from "../../insights/rules";
import { WhatLanded, WhoDownloaded } from "../../insights/sections";
import "../../insights/insights.css";
import type { EventTabProps } from "./contract";

// The switches live only while the tab is shown: a new event starts them afresh.
export const InsightsTab: (props: EventTabProps) => ReactNode = ({ eventId }) => <Insights key={eventId} eventId={eventId} />;

function Insights({ eventId }: EventTabProps) {
  const [anonymise, setAnonymise] = useState(false);
  const [includeCrew, setIncludeCrew] = useState(false);
  const [sort, setSort] = useState<DownloadSort>("count");
  const stats = useLoader(() => eventStats(eventId), [eventId]);
  const activity = useLoader(
    () =>
      downloadActivity(eventId, {
        anonymize: anonymise,
        sort,
        includeStaff: includeCrew,
        limit: DOWNLOAD_ROWS_LIMIT,
        offset: 0,
      }),
    [eventId, anonymise, sort, includeCrew],
  );
  const engagement = useLoader(() => eventEngagement(eventId, ENGAGEMENT_TOP), [eventId]);

  const panel = loaderPanel(stats, { loading: "Loading insights…" });
  if (panel) return panel;
  const answer = stats.data;
  if (!answer) return null;
  const roleCards = presentCards(ROLE_STAT_CARDS, answer);
  return (
    <div className="tabpane">
      <div className="insights-status">
        {answer.indexing_complete ? <Chip tone="ok">Indexing complete</Chip> : <Chip tone="warn">Indexing in progress</Chip>}
        {answer.stats_role && (
          <span className="muted" style={{ marginLeft: 10 }}>
            role: {answer.stats_role}
          </span>
        )}
      </div>
      <CardGrid cards={presentCards(EVENT_STAT_CARDS, answer)} stats={answer} />
      {roleCards.length > 0 && (
        <section className="section">
          <div className="section-head">
            <h3 className="section-title">{roleSectionTitle(answer.stats_role)}</h3>
          </div>
          <CardGrid cards={roleCards} stats={answer} />
        </section>
      )}
      <WhatLanded load={engagement} />
      <WhoDownloaded
        load={activity}
        controls={{ sort, includeCrew, anonymise, onSort: setSort, onIncludeCrew: setIncludeCrew, onAnonymise: setAnonymise }}
      />
    </div>
  );
}

function CardGrid({ cards, stats }: { cards: StatCardSpec[]; stats: EventStats }) {
  return (
    <div className="grid-stats insights-grid">
      {cards.map((card) => (
        <StatCard key={card.key} value={formatCount(stats[card.key] as number)} label={card.label} hint={card.hint} />
      ))}
    </div>
  );
}
