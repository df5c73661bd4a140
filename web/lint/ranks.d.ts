// Types of the house rule's plain JavaScript, for the tests that load it.
import type { ESLint } from "eslint";

export const RANKS: Record<string, number>;
export const SCREEN_COMMONS: string[];
export const EXCEPTIONS: string[];
export function roomOf(rel: string): string;
export function refusal(fromRel: string, toRel: string): string | null;
declare const plugin: ESLint.Plugin;
export default plugin;
