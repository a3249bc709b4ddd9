// Searching Modrinth (straight from the page) and CurseForge (through the host, which holds no key
// of its own: the user's key travels with each request).
import { shellBridge } from "../bridge/shell";
import type { ContentSummary } from "../store/types";

export const MODRINTH_API = "https://api.modrinth.com";
export const PAGE_SIZE = 20;
const CURSEFORGE_TOTAL_LIMIT = 10000;

export const CURSEFORGE_CLASS_IDS: Record<string, number> = { mod: 6, resourcepack: 12, shader: 6552 };
export const CURSEFORGE_LOADER_TYPES: Record<string, number> = { forge: 1, fabric: 4, quilt: 5, neoforge: 6 };

export interface SearchRequest {
  source: string;
  kind: string;
  query: string;
  loader: string;
  gameVersion: string;
  curseforgeKey: string;
  offset: number;
  signal?: AbortSignal;
}

export interface SearchHit extends ContentSummary {
  description: string;
  downloads: number;
}

export interface SearchResult {
  total: number;
  hits: SearchHit[];
}

type Loose = Record<string, unknown>;
const asObject = (value: unknown): Loose =>
  typeof value === "object" && value !== null && !Array.isArray(value) ? (value as Loose) : {};
const list = (value: unknown): Loose[] => (Array.isArray(value) ? value.map(asObject) : []);
const text = (value: unknown): string => (typeof value === "string" ? value : "");
const count = (value: unknown): number => (typeof value === "number" && Number.isFinite(value) ? value : 0);
const nonEmptyText = (value: unknown): string | null => (typeof value === "string" && value !== "" ? value : null);

export function modrinthSearchUrl(request: SearchRequest): string {
  const facets = [[`project_type:${request.kind}`], [`versions:${request.gameVersion}`]];
  if (request.kind === "mod" && request.loader !== "vanilla") facets.push([`categories:${request.loader}`]);
  const query = new URLSearchParams({
    query: request.query,
    limit: String(PAGE_SIZE),
    offset: String(request.offset),
    index: request.query ? "relevance" : "downloads",
    facets: JSON.stringify(facets),
  });
  return `${shellBridge()?.modrinthApi ?? MODRINTH_API}/v2/search?${query}`;
}

export function modrinthResult(body: unknown, request: SearchRequest): SearchResult {
  const answer = asObject(body);
  return {
    total: count(answer.total_hits),
    hits: list(answer.hits).map((hit) => ({
      id: "modrinth:" + text(hit.project_id),
      source: request.source,
      kind: request.kind,
      slug: text(hit.slug),
      title: text(hit.title),
      author: text(hit.author),
      description: text(hit.description),
      downloads: count(hit.downloads),
      iconUrl: nonEmptyText(hit.icon_url),
    })),
  };
}

export async function searchModrinth(request: SearchRequest): Promise<SearchResult> {
  const response = await fetch(modrinthSearchUrl(request), { signal: request.signal });
  if (!response.ok) throw new Error(`Modrinth returned ${response.status}`);
  return modrinthResult(await response.json(), request);
}

export function curseForgeArgs(request: SearchRequest): Record<string, unknown> {
  const loaderType = request.kind === "mod" ? CURSEFORGE_LOADER_TYPES[request.loader] : undefined;
  return {
    apiKey: request.curseforgeKey,
    query: request.query,
    classId: CURSEFORGE_CLASS_IDS[request.kind],
    modLoader: loaderType ?? null,
    gameVersion: request.gameVersion,
    index: request.offset,
    pageSize: PAGE_SIZE,
  };
}

export function curseForgeResult(body: unknown, request: SearchRequest): SearchResult {
  const answer = asObject(body);
  return {
    total: Math.min(count(asObject(answer.pagination).totalCount), CURSEFORGE_TOTAL_LIMIT),
    hits: list(answer.data).map((mod) => ({
      id: "curseforge:" + String(count(mod.id)),
      source: request.source,
      kind: request.kind,
      slug: text(mod.slug),
      title: text(mod.name),
      author: nonEmptyText(list(mod.authors)[0]?.name) ?? "Unknown",
      description: text(mod.summary),
      downloads: count(mod.downloadCount),
      iconUrl: nonEmptyText(asObject(mod.logo).thumbnailUrl),
    })),
  };
}

export async function searchCurseForge(request: SearchRequest): Promise<SearchResult> {
  if (!request.curseforgeKey) throw new Error("A CurseForge API key is required.");
  const bridge = shellBridge();
  if (!bridge) throw new Error("CurseForge search only works in the desktop app.");
  let body: unknown;
  try {
    body = await bridge.invoke("curseforge_search", curseForgeArgs(request));
  } catch (failure) {
    throw new Error(typeof failure === "string" ? failure : "CurseForge request failed.");
  }
  return curseForgeResult(body, request);
}

export function searchContent(request: SearchRequest): Promise<SearchResult> {
  return request.source === "modrinth" ? searchModrinth(request) : searchCurseForge(request);
}

/**
 * `shown` followed by the hits of `more` that it does not list yet. Results sorted by downloads move
 * between two requests, so the next page may repeat a project that an earlier page listed.
 */
export function withNewHits(shown: SearchHit[], more: SearchHit[]): SearchHit[] {
  const listed = new Set(shown.map((hit) => hit.id));
  return [...shown, ...more.filter((hit) => !listed.has(hit.id) && listed.add(hit.id))];
}

/** The message a failed search shows; an empty one gives the generic text. */
export function searchFailureText(failure: unknown): string {
  const message = failure instanceof Error ? failure.message : typeof failure === "string" ? failure : "";
  return message || "Search failed.";
}
