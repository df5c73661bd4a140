// The house rule of web/src refuses an import that points up the ranks, one screen borrowing
// from another without a named exception, and the fake reached from the interface; it lets
// every downward import through.
import { readdirSync } from "node:fs";
import path from "node:path";
import { Linter } from "eslint";
import { describe, expect, it } from "vitest";
import house, { RANKS } from "../../lint/ranks.js";

const web = path.resolve(import.meta.dirname, "../..");

function lint(file: string, code: string): string[] {
  const linter = new Linter();
  const messages = linter.verify(
    code,
    [{ files: ["**/*.{ts,tsx}"], plugins: { house }, rules: { "house/ranks": "error" } }],
    { filename: path.join(web, "src", file) },
  );
  return messages.map((m) => m.message);
}

describe("the house rule of web/src", () => {
  it.each([
    ["native/bridge.ts", 'import { x } from "../api/commands";', "native may not import api, a rank above it"],
    ["api/commands.ts", 'import { Button } from "../kit";', "api may not import kit, a rank above it"],
    ["kit/Button.tsx", 'export { x } from "../stores/session";', "kit may not import stores, a rank above it"],
    ["stores/session.ts", 'import { x } from "../shell/Shell";', "stores may not import shell, a rank above it"],
    ["nav/routes.ts", 'const s = import("../screens/events");', "nav may not import screens/events, a rank above it"],
    ["media/MediaGrid.tsx", 'export * from "../screens/upload/rules";', "media may not import screens/upload, a rank above it"],
    ["screens/upload/UploadScreen.tsx", 'import { x } from "../../shell/Shell";', "screens/upload may not import shell, a rank above it"],
    ["stores/session.ts", 'import { x } from "../fake/bridge";', "stores may not import fake, a rank above it"],
    [
      "screens/camera/CameraParts.tsx",
      'import { x } from "../events/rules";',
      "screens/camera may not import another screen (screens/events) but through a named exception",
    ],
  ])("refuses %s importing %s", (file, code, why) => {
    expect(lint(file, code)).toEqual([why]);
  });

  it.each([
    ["api/commands.ts", 'import { invoke } from "../native";'],
    ["stores/session.ts", 'import { x } from "./rules"; import { y } from "../api/types";'],
    ["nav/routes.ts", 'import { IconGrid } from "../kit";'],
    ["screens/camera/CameraParts.tsx", 'import { useCopyText } from "../shared/useCopyText";'],
    ["screens/event/parts/AlbumsTab.tsx", 'import { AlbumList } from "../../albums/AlbumList";'],
    ["shell/Shell.tsx", 'import { x } from "../screens/events"; import { y } from "../nav/routes";'],
    ["fake/bridge.ts", 'import nativeCommands from "../../../config/commands.json";'],
    ["react-only.ts", 'import { useState } from "react";'],
  ])("lets %s import %s", (file, code) => {
    expect(lint(file, code)).toEqual([]);
  });

  it("places every top folder of src/ in a rank", () => {
    expect(readdirSync(path.join(web, "src")).filter((name) => !(name in RANKS))).toEqual([]);
  });
});
