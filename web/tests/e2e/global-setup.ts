import type { TestProject } from "vitest/node";
import { buildPages, harnessDist, pageDist } from "./build";
import { serveDirectory } from "./server";

declare module "vitest" {
  export interface ProvidedContext {
    pageUrl: string;
    harnessUrl: string;
  }
}

export default async function setup(project: TestProject) {
  buildPages();
  const page = await serveDirectory(pageDist);
  const harness = await serveDirectory(harnessDist);
  project.provide("pageUrl", page.url);
  project.provide("harnessUrl", harness.url);
  return async () => {
    await page.close();
    await harness.close();
  };
}
