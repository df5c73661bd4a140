// The interface's house rule, as a lint rule: a folder of src/ imports only from its own rank
// or below, so arrows point down as in the native tree.
//   native < api < kit, prefs, theme, toast < stores, media, nav < screens < shell < main.tsx
// A screen (screens/<name>) is a room of its own: it imports its own folder, the pieces all
// screens share (screens/shared, screens/featuregate) and the ranks below, and another screen
// only through a named exception below. The fake of the host is above everything: only the
// fake build and the tests import it.
import path from "node:path";

// The folder the rule holds, wherever the linter was started.
const SRC = path.resolve(import.meta.dirname, "..", "src");

/** The rank of each top folder (or file) of src/. */
export const RANKS = {
  native: 0,
  api: 1,
  kit: 2,
  prefs: 2,
  theme: 2,
  toast: 2,
  qr: 2, // a component of the kit's kind
  styles: 2, // style sheets only
  stores: 3,
  media: 3,
  nav: 3,
  update: 3, // the update banner and its progress, beside the stores
  screens: 4,
  shell: 5,
  "main.tsx": 6,
  fake: 6,
};

/** Folders of screens/ that every screen may import: pieces shared by screens, no screen. */
export const SCREEN_COMMONS = ["screens/shared", "screens/featuregate"];

/**
 * Named exceptions: "importing room -> imported room", each with its reason. They leave as the
 * code they borrow moves home.
 */
export const EXCEPTIONS = [
  // The Event screen shows other screens' tabs and dialogs inside its own.
  "screens/event -> screens/albums",
  "screens/event -> screens/cloudimport",
  "screens/event -> screens/crew",
  "screens/event -> screens/cull",
  "screens/event -> screens/design",
  "screens/event -> screens/events",
  "screens/event -> screens/insights",
  "screens/event -> screens/people",
  "screens/event -> screens/selections",
  "screens/event -> screens/share",
  "screens/event -> screens/upload",
  // The dashboard shows the events list's cards and the upload screen's auto-import card.
  "screens/dashboard -> screens/events",
  "screens/dashboard -> screens/upload",
  // The upload screen picks its target among the events list's events.
  "screens/upload -> screens/events",
  // The people tab downloads a person's photos as the event's media tab does.
  "screens/people -> screens/event",
  // The album picker lists an event's albums with the upload screen's rule.
  "screens/shared -> screens/upload",
];

/** The room of a path relative to src/ ("screens/event/x.tsx" is in "screens/event"). */
export function roomOf(rel) {
  const parts = rel.split("/");
  if (parts[0] === "screens" && parts.length > 1) return `screens/${parts[1]}`;
  return parts[0];
}

function rankOf(room) {
  const rank = RANKS[room.split("/")[0]];
  return rank === undefined ? null : rank;
}

/** Why `fromRel` may not import `toRel` (both relative to src/), or null when it may. */
export function refusal(fromRel, toRel) {
  const from = roomOf(fromRel);
  const to = roomOf(toRel);
  if (from === to) return null;
  const fromRank = rankOf(from);
  const toRank = rankOf(to);
  if (fromRank === null) return `${fromRel} is in no rank of the house rule (lint/ranks.js)`;
  if (toRank === null) return `${toRel} is in no rank of the house rule (lint/ranks.js)`;
  if (toRank > fromRank) return `${from} may not import ${to}, a rank above it`;
  if (toRank === fromRank && from.startsWith("screens/")) {
    if (SCREEN_COMMONS.includes(to) || EXCEPTIONS.includes(`${from} -> ${to}`)) return null;
    return `${from} may not import another screen (${to}) but through a named exception`;
  }
  return null;
}

const rule = {
  meta: {
    type: "problem",
    docs: { description: "imports point down the ranks of web/src" },
    schema: [],
  },
  create(context) {
    const file = context.filename;
    const src = SRC;
    const rel = path.relative(src, file).split(path.sep).join("/");
    if (rel.startsWith("..") || path.isAbsolute(rel)) return {};
    const check = (node) => {
      const source = node?.type === "Literal" ? node.value : null;
      if (typeof source !== "string" || !source.startsWith(".")) return;
      const target = path.relative(src, path.resolve(path.dirname(file), source)).split(path.sep).join("/");
      if (target.startsWith("..")) return; // the configuration beside src/, read as data
      const why = refusal(rel, target);
      if (why) context.report({ node, message: why });
    };
    return {
      ImportDeclaration: (node) => check(node.source),
      ExportNamedDeclaration: (node) => check(node.source),
      ExportAllDeclaration: (node) => check(node.source),
      ImportExpression: (node) => check(node.source),
    };
  },
};

export default { rules: { ranks: rule } };
