// Serves the production build for the browser tests, once for the whole run.
import { existsSync } from "node:fs";
import { fileURLToPath } from "node:url";
import type { TestProject } from "vitest/node";
import { serveDist } from "./server";

const web = fileURLToPath(new URL("../../", import.meta.url));

export default async function setup(project: TestProject) {
  const dist = `${web}dist`;
  for (const needed of [`${dist}/index.html`, `${web}.fake/fake-bridge.js`]) {
    if (!existsSync(needed)) throw new Error(`${needed} is missing: run "npm run build && npm run build:fake" first`);
  }
  const server = await serveDist(dist);
  project.provide("baseUrl", server.url);
  return () => server.close();
}

declare module "vitest" {
  export interface ProvidedContext {
    baseUrl: string;
  }
}
