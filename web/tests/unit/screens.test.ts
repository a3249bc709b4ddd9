import { describe, expect, it } from "vitest";
import {
  curseForgeArgs,
  curseForgeResult,
  modrinthResult,
  modrinthSearchUrl,
  searchCurseForge,
  searchFailureText,
  type SearchRequest,
} from "../../src/pages/contentSearch";
import { gameLineClass } from "../../src/pages/gameLines";
import { formatCompact, formatGb } from "../../src/pages/instanceText";
import { installBridge } from "./fakeBridge";

const request = (fields: Partial<SearchRequest> = {}): SearchRequest => ({
  source: "modrinth",
  kind: "mod",
  query: "",
  loader: "fabric",
  gameVersion: "26.3",
  curseforgeKey: "",
  offset: 0,
  ...fields,
});

describe("numbers on screen", () => {
  it.each([
    [999, "999"],
    [1234, "1.2K"],
    [10000, "10K"],
    [1_500_000, "1.5M"],
  ])("formatCompact(%d) is %s", (value, shown) => expect(formatCompact(value)).toBe(shown));

  it.each([
    [4096, "4.0 GB"],
    [1536, "1.5 GB"],
    [16384, "16.0 GB"],
  ])("formatGb(%d) is %s", (mb, shown) => expect(formatGb(mb)).toBe(shown));
});

describe("game console lines", () => {
  it.each([
    ["[Korvanta] Launching with ERROR in it", "korvanta"],
    ["java.lang.IllegalStateException: boom", "error"],
    ["[Render thread/FATAL]: crash", "error"],
    ["[12:00:00] [main/WARN]: careful", "warn"],
    ["a warning only in lower case: warn", undefined],
    ["[main/INFO]: hello", undefined],
  ])("%s -> %s", (line, kind) => expect(gameLineClass(line)).toBe(kind));
});

describe("Modrinth search", () => {
  const query = (url: string) => Object.fromEntries(new URL(url).searchParams);

  it("asks for downloads order with no query, and relevance for a query, with the loader facet for mods", () => {
    const url = modrinthSearchUrl(request({ offset: 20 }));
    expect(url.startsWith("https://api.modrinth.com/v2/search?query=&limit=20&offset=20&index=downloads&facets=")).toBe(true);
    expect(query(url).facets).toBe('[["project_type:mod"],["versions:26.3"],["categories:fabric"]]');
    expect(query(modrinthSearchUrl(request({ query: "sodium extra" })))).toMatchObject({
      query: "sodium extra",
      index: "relevance",
    });
  });

  it("asks the address that the desktop shell names", () => {
    Object.assign(globalThis, { __KORVANTA__: { modrinthApi: "https://127.0.0.1:9/modrinth" } });
    expect(modrinthSearchUrl(request()).startsWith("https://127.0.0.1:9/modrinth/v2/search?query=")).toBe(true);
  });

  it("leaves the loader out for vanilla and for other kinds", () => {
    for (const fields of [{ loader: "vanilla" }, { kind: "shader" }]) {
      const facets = JSON.parse(query(modrinthSearchUrl(request(fields))).facets) as string[][];
      expect(facets.flat().some((facet) => facet.startsWith("categories:"))).toBe(false);
    }
  });

  it("reads hits, with an empty icon as none", () => {
    const result = modrinthResult(
      {
        total_hits: 42,
        hits: [
          { project_id: "AANobbMI", slug: "sodium", title: "Sodium", author: "jellysquid3", description: "Fast",
            downloads: 1234, icon_url: "https://cdn.invalid/icon.png" },
          { project_id: "P7dR8mSH", slug: "fabric-api", title: "Fabric API", author: "modmuss50",
            description: "", downloads: 5, icon_url: "" },
        ],
      },
      request(),
    );
    expect(result.total).toBe(42);
    expect(result.hits.map((hit) => [hit.id, hit.kind, hit.source, hit.iconUrl])).toEqual([
      ["modrinth:AANobbMI", "mod", "modrinth", "https://cdn.invalid/icon.png"],
      ["modrinth:P7dR8mSH", "mod", "modrinth", null],
    ]);
  });
});

describe("CurseForge search", () => {
  const cf = (fields: Partial<SearchRequest> = {}) =>
    request({ source: "curseforge", curseforgeKey: "key", ...fields });

  it.each([
    [{}, 6, 4],
    [{ loader: "vanilla" }, 6, null],
    [{ kind: "resourcepack" }, 12, null],
    [{ kind: "shader", loader: "neoforge" }, 6552, null],
  ])("sends class and loader for %o", (fields, classId, modLoader) => {
    expect(curseForgeArgs(cf({ ...fields, query: "x", offset: 40 }))).toEqual({
      apiKey: "key", query: "x", classId, modLoader, gameVersion: "26.3", index: 40, pageSize: 20,
    });
  });

  it("caps the total, names unknown authors and drops empty logos", () => {
    const result = curseForgeResult(
      {
        pagination: { totalCount: 250000 },
        data: [
          { id: 238222, slug: "jei", name: "JEI", authors: [{ name: "mezz" }], summary: "Items",
            downloadCount: 10, logo: { thumbnailUrl: "https://cdn.invalid/t.png" } },
          { id: 7, slug: "x", name: "X", authors: [], summary: "", downloadCount: 0, logo: { thumbnailUrl: "" } },
          { id: 8, slug: "y", name: "Y", authors: [{}], summary: "", downloadCount: 0 },
        ],
      },
      cf(),
    );
    expect(result.total).toBe(10000);
    expect(result.hits.map((hit) => [hit.id, hit.author, hit.iconUrl])).toEqual([
      ["curseforge:238222", "mezz", "https://cdn.invalid/t.png"],
      ["curseforge:7", "Unknown", null],
      ["curseforge:8", "Unknown", null],
    ]);
  });

  it("fails with the key text, the outside text, the host's text or the generic text", async () => {
    await expect(searchCurseForge(cf({ curseforgeKey: "" }))).rejects.toThrow("A CurseForge API key is required.");
    await expect(searchCurseForge(cf())).rejects.toThrow("CurseForge search only works in the desktop app.");
    installBridge({
      curseforge_search: () => {
        throw "CurseForge rejected the API key. Check it in Settings.";
      },
    });
    await expect(searchCurseForge(cf())).rejects.toThrow("CurseForge rejected the API key. Check it in Settings.");
    installBridge({
      curseforge_search: () => {
        throw { code: 1 };
      },
    });
    await expect(searchCurseForge(cf())).rejects.toThrow("CurseForge request failed.");
  });

  it("gives a failure without a message the generic text", () => {
    expect(searchFailureText(new Error(""))).toBe("Search failed.");
    expect(searchFailureText(new TypeError("Failed to fetch"))).toBe("Failed to fetch");
  });
});
