import type { Browser, Page, Route } from "playwright-core";
import { afterAll, beforeAll, describe, expect, inject, it } from "vitest";
import { emptyInstance, launchBrowser, openPage, recordOf, shellCalls, storedRecord } from "./browser";

let browser: Browser;
beforeAll(async () => {
  browser = await launchBrowser();
});
afterAll(async () => {
  await browser?.close();
});

const FABRIC = emptyInstance("f", "Modded", "fabric");
const VANILLA = emptyInstance("v", "Plain", "vanilla");

/**
 * Serves Modrinth's search with `total` numbered hits; records each query. Each page after the first
 * starts `moved` hits early, as when projects sorted by downloads move between two requests.
 */
async function fakeModrinth(page: Page, total: number, status = 200, moved = 0) {
  const queries: Record<string, string>[] = [];
  await page.route("https://api.modrinth.com/v2/search?**", async (route: Route) => {
    const params = Object.fromEntries(new URL(route.request().url()).searchParams);
    queries.push(params);
    if (status !== 200) return route.fulfill({ status, body: "{}" });
    const offset = Math.max(0, Number(params.offset) - moved);
    const hits = Array.from({ length: Math.max(0, Math.min(20, total - offset)) }, (_, i) => ({
      project_id: `p${offset + i}`, slug: `s${offset + i}`, title: `Project ${offset + i}`, author: "dev",
      description: "Does things", downloads: 1234567, icon_url: i === 0 ? "" : null,
    }));
    await route.fulfill({ contentType: "application/json", body: JSON.stringify({ total_hits: total, hits }) });
  });
  return queries;
}

interface BrowseOptions {
  total?: number;
  status?: number;
  shell?: object;
  moved?: number;
}

async function openBrowse(stored: string, options: BrowseOptions = {}) {
  const opened = await openPage(browser, inject("pageUrl"), { shell: options.shell ?? {}, storedRecord: stored });
  const queries = await fakeModrinth(opened.page, options.total ?? 45, options.status, options.moved);
  await opened.page.locator(".sidebar").getByRole("button", { name: "Browse" }).click();
  return { ...opened, queries };
}

const count = (page: Page) => page.locator(".result-count");
// Result rows, not the loading placeholders that share their look.
const rows = (page: Page) => page.locator(".result-list .list-row", { has: page.locator(".result-title") });

describe("browsing Modrinth", () => {
  it("searches at once by downloads, then once per typed query by relevance, and loads more", async () => {
    const { context, page, queries } = await openBrowse(recordOf({ instances: [FABRIC, VANILLA], selectedId: "f" }));
    await expect.poll(() => count(page).textContent()).toBe("45 results");
    expect(queries).toEqual([
      { query: "", limit: "20", offset: "0", index: "downloads",
        facets: '[["project_type:mod"],["versions:26.3"],["categories:fabric"]]' },
    ]);
    expect(await page.locator(".page-header .meta-row").innerText()).toMatch(/Modrinth\s+26.3\s+Fabric/);
    expect(await rows(page).first().locator(".result-icon.placeholder svg").count()).toBe(1);
    expect(await rows(page).first().locator(".result-downloads").getAttribute("title")).toBe("1,234,567 downloads");
    expect(await rows(page).first().locator(".result-downloads").innerText()).toBe("1.2M");

    const search = page.getByRole("textbox", { name: "Search" });
    expect(await search.evaluate((el) => el === document.activeElement)).toBe(true);
    await search.pressSequentially("  sodium ", { delay: 20 });
    await expect.poll(() => queries.length).toBe(2);
    expect(queries[1]).toMatchObject({ query: "sodium", index: "relevance" });

    await expect.poll(() => rows(page).count()).toBe(20);
    await page.getByRole("button", { name: "Load more" }).click();
    await expect.poll(() => rows(page).count()).toBe(40);
    expect(queries[2]).toMatchObject({ query: "sodium", offset: "20" });
    expect(await count(page).textContent()).toBe("45 results");
    await page.getByRole("button", { name: "Load more" }).click();
    await expect.poll(() => rows(page).count()).toBe(45);
    expect(await page.getByRole("button", { name: "Load more" }).count()).toBe(0);
    await context.close();
  });

  it("lists each project once when the next page repeats one the list already shows", async () => {
    const { context, page, queries } = await openBrowse(recordOf({ instances: [FABRIC], selectedId: "f" }), { moved: 1 });
    await expect.poll(() => rows(page).count()).toBe(20);
    for (const shown of [39, 45]) {
      await page.getByRole("button", { name: "Load more" }).click();
      await expect.poll(() => rows(page).count()).toBe(shown);
    }
    // Each page goes on where the service's last page ended, repeats counted.
    expect(queries.map((query) => query.offset)).toEqual(["0", "20", "40"]);
    expect(await rows(page).locator(".result-title").allTextContents()).toEqual(
      Array.from({ length: 45 }, (_, i) => `Project ${i}`),
    );
    expect(await page.getByRole("button", { name: "Load more" }).count()).toBe(0);
    await rows(page).nth(19).getByRole("button", { name: "Add" }).click();
    expect(await page.getByRole("button", { name: "Added" }).count()).toBe(1);
    await context.close();
  });

  it("adds a hit to the target instance and removes it again", async () => {
    const { context, page } = await openBrowse(recordOf({ instances: [VANILLA, FABRIC], selectedId: "f" }));
    const row = rows(page).nth(1);
    await row.getByRole("button", { name: "Add" }).click();
    await row.getByRole("button", { name: "Added" }).waitFor();
    const content = async () =>
      ((await storedRecord(page)) as { state: { instances: { id: string; content: unknown[] }[] } }).state.instances
        .find((item) => item.id === "f")!.content;
    expect(await content()).toEqual([
      { id: "modrinth:p1", source: "modrinth", kind: "mod", slug: "s1", title: "Project 1", author: "dev",
        iconUrl: null, enabled: true },
    ]);
    await row.getByRole("button", { name: "Added" }).click();
    expect(await content()).toEqual([]);
    await context.close();
  });

  it("disables adding mods to a vanilla instance until another kind is chosen", async () => {
    const { context, page, queries } = await openBrowse(recordOf({ instances: [VANILLA, FABRIC], selectedId: "v" }));
    await expect.poll(() => rows(page).count()).toBe(20);
    expect(await page.locator(".notice").first().textContent()).toBe(
      '"Plain" is a vanilla instance. Pick a modded instance to add mods.',
    );
    expect(queries[0].facets).toBe('[["project_type:mod"],["versions:26.3"]]');
    expect(await rows(page).getByRole("button", { name: "Add" }).evaluateAll((els) => els.every((el) => (el as HTMLButtonElement).disabled))).toBe(true);
    await page.getByRole("button", { name: "Resource packs" }).click();
    await expect.poll(() => queries.length).toBe(2);
    await expect.poll(() => rows(page).first().getByRole("button", { name: "Add" }).isEnabled()).toBe(true);
    expect(await page.getByRole("textbox", { name: "Search" }).getAttribute("placeholder")).toBe("Search resource packs");
    await context.close();
  });

  it("with no instances offers none, searches for Fabric and cannot add", async () => {
    const { context, page, queries } = await openBrowse(recordOf({ instances: [], selectedId: null }));
    await expect.poll(() => rows(page).count()).toBe(20);
    expect(await page.getByRole("combobox", { name: "Install to" }).innerText()).toBe("No instances");
    expect(queries[0].facets).toContain("categories:fabric");
    expect(await rows(page).first().getByRole("button", { name: "Add" }).isDisabled()).toBe(true);
    await context.close();
  });

  it("shows only the newest search, also when the one it overtook is cut off", async () => {
    const { context, page } = await openBrowse(recordOf({ instances: [FABRIC], selectedId: "f" }));
    await expect.poll(() => rows(page).count()).toBe(20);
    // The search for "slow" never answers; typing on overtakes it, and the page cuts it off.
    const slowAsked = new Promise<void>((asked) =>
      void page.route((url) => url.hostname === "api.modrinth.com" && url.searchParams.get("query") === "slow", () => asked()));
    const search = page.getByRole("textbox", { name: "Search" });
    await search.fill("slow");
    await slowAsked;
    await search.fill("fast");
    await expect.poll(() => count(page).textContent()).toBe("45 results");
    await page.waitForTimeout(100);
    expect(await page.locator(".notice.error").count()).toBe(0);
    expect(await rows(page).count()).toBe(20);
    await context.close();
  });

  it("drops a Load more answer or failure that arrives after a new search", async () => {
    for (const late of ["answer", "failure"]) {
      const { context, page, queries } = await openBrowse(recordOf({ instances: [FABRIC], selectedId: "f" }));
      let answerMore = () => {};
      const moreAsked = new Promise<void>((asked) => {
        const asksForMore = (url: URL) => url.hostname === "api.modrinth.com" && url.searchParams.get("offset") === "20";
        void page.route(asksForMore, async (route) => {
          asked();
          await new Promise<void>((resolve) => (answerMore = resolve));
          await (late === "answer" ? route.fallback() : route.fulfill({ status: 500, body: "{}" }));
        });
      });
      await expect.poll(() => rows(page).count()).toBe(20);
      await page.getByRole("button", { name: "Load more" }).click();
      await moreAsked;
      await page.getByRole("textbox", { name: "Search" }).fill("sodium");
      await expect.poll(() => queries.at(-1)?.query).toBe("sodium");
      await expect.poll(() => page.locator(".result-list .list-row .btn").count()).toBe(20);
      answerMore();
      await expect.poll(() => page.getByRole("button", { name: "Load more" }).isEnabled()).toBe(true);
      await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 100)));
      expect(await rows(page).count()).toBe(20);
      expect(await page.locator(".notice.error").count()).toBe(0);
      await context.close();
    }
  });

  it("shows the status of a refused search, and an empty answer as nothing found", async () => {
    const refused = await openBrowse(recordOf({ instances: [FABRIC], selectedId: "f" }), { status: 429 });
    await expect.poll(() => refused.page.locator(".notice.error").textContent()).toBe("Modrinth returned 429");
    expect(await rows(refused.page).count()).toBe(0);
    await refused.context.close();

    const empty = await openBrowse(recordOf({ instances: [FABRIC], selectedId: "f" }), { total: 0 });
    await expect.poll(() => empty.page.locator(".page-body h3").textContent()).toBe("Nothing found");
    expect(await empty.page.locator(".page-body .empty p").textContent()).toBe(
      "No mods on Modrinth match that search for 26.3.",
    );
    await empty.context.close();
  });
});

describe("browsing CurseForge", () => {
  const answer = {
    pagination: { totalCount: 250000 },
    data: Array.from({ length: 20 }, (_, i) => ({
      id: 100 + i, slug: `m${i}`, name: `Mod ${i}`, authors: [], summary: "s", downloadCount: 5, logo: null,
    })),
  };

  it("asks for a key first, then searches through the host with it", async () => {
    const { context, page } = await openBrowse(recordOf({ instances: [FABRIC], selectedId: "f" }), {
      shell: { results: { curseforge_search: answer } },
    });
    await page.getByRole("button", { name: "CurseForge" }).click();
    await page.getByText("CurseForge needs an API key").waitFor();
    const save = page.getByRole("button", { name: "Save key" });
    expect(await save.isDisabled()).toBe(true);
    const searches = async () =>
      (await shellCalls(page)).flatMap((call) => ("command" in call && call.command === "curseforge_search" ? [call.args] : []));
    expect(await searches()).toEqual([]);

    await page.getByRole("textbox", { name: "CurseForge API key" }).fill("  secret ");
    await save.click();
    await expect.poll(() => count(page).textContent()).toBe("10K results");
    expect(await searches()).toEqual([
      { apiKey: "secret", query: "", classId: 6, modLoader: 4, gameVersion: "26.3", index: 0, pageSize: 20 },
    ]);
    expect(await rows(page).first().locator(".result-author").textContent()).toBe("by Unknown");
    await page.getByRole("button", { name: "Load more" }).waitFor();
    await context.close();
  });

  it("ignores an answer or a failure that a newer search overtook", async () => {
    for (const late of ["release", "refuse"] as const) {
      const { context, page } = await openBrowse(
        recordOf({ instances: [FABRIC], selectedId: "f", settings: { curseforgeKey: "k" } }),
        { shell: { held: ["curseforge_search"] } },
      );
      const searches = async () =>
        (await shellCalls(page)).filter((call) => "command" in call && call.command === "curseforge_search").length;
      const named = (name: string) => ({ ...answer, pagination: { totalCount: 1 }, data: [{ ...answer.data[0], name }] });
      await page.getByRole("button", { name: "CurseForge" }).click();
      await expect.poll(searches).toBe(1);
      await page.getByRole("textbox", { name: "Search" }).fill("sodium");
      await expect.poll(searches).toBe(2);

      // The newer search answers first; the older one's answer or failure, arriving last, changes nothing.
      await page.evaluate((answer) => window.__fakeShell!.release("curseforge_search", answer, 1), named("Sodium"));
      await expect.poll(() => rows(page).locator(".result-title").allTextContents()).toEqual(["Sodium"]);
      await page.evaluate(([late, answer]) => window.__fakeShell![late]("curseforge_search", answer, 0),
        [late, late === "release" ? named("Stale") : "CurseForge is down."] as const);
      await page.waitForTimeout(200);
      expect(await rows(page).locator(".result-title").allTextContents()).toEqual(["Sodium"]);
      expect(await count(page).textContent()).toBe("1 results");
      expect(await page.locator(".notice.error").count()).toBe(0);
      await context.close();
    }
  });

  it("shows the host's refusal as it arrives", async () => {
    const text = "CurseForge rejected the API key. Check it in Settings.";
    const { context, page } = await openBrowse(
      recordOf({ instances: [FABRIC], selectedId: "f", settings: { curseforgeKey: "bad" } }),
      { shell: { failures: { curseforge_search: text } } },
    );
    await page.getByRole("button", { name: "CurseForge" }).click();
    await expect.poll(() => page.locator(".notice.error").textContent()).toBe(text);
    await context.close();
  });
});
