import { Check, Download, KeyRound, Package, Plus, Search, SearchX, TriangleAlert } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { Button, EmptyState, TextInput } from "../components/controls";
import { useAppStore } from "../store/appStore";
import { CONTENT_KINDS, CONTENT_SOURCES, GAME_VERSION, loaderLabel, sourceLabel } from "../store/vocabulary";
import { searchContent, searchFailureText, withNewHits, type SearchHit, type SearchRequest } from "./contentSearch";
import { CURSEFORGE_CONSOLE_HOST } from "./externalLinks";
import { ErrorNotice } from "./ErrorNotice";
import { PageHeader } from "./PageHeader";
import { Byline } from "./Byline";
import { formatCompact } from "./instanceText";
import { onFirstUse } from "./firstUse";
import "./content.css";
import "./browse.css";

const QUERY_DELAY_MS = 250;

const kindPlural = (kind: string) => (CONTENT_KINDS.find((row) => row.id === kind)?.label ?? kind).toLowerCase();

interface SegmentedProps {
  label: string;
  options: readonly { id: string; label: string }[];
  value: string;
  onChange(id: string): void;
}

function Segmented({ label, options, value, onChange }: SegmentedProps) {
  return (
    <div className="segmented inline" role="group" aria-label={label}>
      {options.map((row) => (
        <button key={row.id} type="button" aria-pressed={row.id === value} onClick={() => onChange(row.id)}>
          {row.label}
        </button>
      ))}
    </div>
  );
}

export function BrowsePage() {
  const instances = useAppStore((state) => state.instances);
  const selectedId = useAppStore((state) => state.selectedId);
  const curseforgeKey = useAppStore((state) => state.settings.curseforgeKey);
  const addContent = useAppStore((state) => state.addContent);
  const removeContent = useAppStore((state) => state.removeContent);

  const [source, setSource] = useState("modrinth");
  const [kind, setKind] = useState("mod");
  const [targetId, setTargetId] = useState(() => selectedId ?? instances[0]?.id ?? "");
  const [query, setQuery] = useState("");
  const [debouncedQuery, setDebouncedQuery] = useState("");
  const [hits, setHits] = useState<SearchHit[]>([]);
  const [total, setTotal] = useState(0);
  // Where the next page starts: the hits the service has given, repeats included.
  const [nextOffset, setNextOffset] = useState(0);
  const [searching, setSearching] = useState(true);
  const [loadingMore, setLoadingMore] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const target = instances.find((instance) => instance.id === targetId) ?? instances[0] ?? null;
  const loader = target?.loader ?? "fabric";
  const vanillaMods = kind === "mod" && target?.loader === "vanilla";
  const canAdd = target !== null && !vanillaMods;
  const needsKey = source === "curseforge" && curseforgeKey === "";
  const installed = new Set(target?.content.map((entry) => entry.id) ?? []);

  const request = (offset: number): SearchRequest => ({
    source,
    kind,
    query: debouncedQuery,
    loader,
    gameVersion: GAME_VERSION,
    curseforgeKey,
    offset,
  });

  const queryTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => {
    if (queryTimer.current) clearTimeout(queryTimer.current);
  }, []);
  const onQuery = (value: string) => {
    setQuery(value);
    if (queryTimer.current) clearTimeout(queryTimer.current);
    queryTimer.current = setTimeout(() => setDebouncedQuery(value.trim()), QUERY_DELAY_MS);
  };

  // Counts new searches, so that a "Load more" answer for an older search is dropped.
  const generation = useRef(0);
  useEffect(() => {
    generation.current += 1;
    if (needsKey) {
      setHits([]);
      setSearching(false);
      return;
    }
    const controller = new AbortController();
    setSearching(true);
    setError(null);
    searchContent({ ...request(0), signal: controller.signal }).then(
      (result) => {
        if (controller.signal.aborted) return;
        setHits(withNewHits([], result.hits));
        setNextOffset(result.hits.length);
        setTotal(result.total);
        setSearching(false);
      },
      (failure) => {
        if (controller.signal.aborted) return;
        setHits([]);
        setError(searchFailureText(failure));
        setSearching(false);
      },
    );
    // Runs before the next search and when the page is left.
    return () => controller.abort();
    // The target instance counts only through its loader.
  }, [source, kind, debouncedQuery, loader, curseforgeKey, needsKey]);

  const loadMore = async () => {
    const started = generation.current;
    setLoadingMore(true);
    try {
      const result = await searchContent(request(nextOffset));
      if (generation.current === started) {
        setHits((shown) => withNewHits(shown, result.hits));
        setNextOffset(nextOffset + result.hits.length);
      }
    } catch (failure) {
      if (generation.current === started) setError(searchFailureText(failure));
    }
    setLoadingMore(false);
  };

  const toggleHit = (hit: SearchHit) => {
    if (!target) return;
    if (installed.has(hit.id)) {
      removeContent(target.id, hit.id);
    } else {
      const { id, source: hitSource, kind: hitKind, slug, title, author, iconUrl } = hit;
      addContent(target.id, { id, source: hitSource, kind: hitKind, slug, title, author, iconUrl });
    }
  };

  return (
    <>
      <PageHeader
        title="Browse"
        meta={
          <>
            <span>{sourceLabel(source)}</span>
            <span>{GAME_VERSION}</span>
            {kind === "mod" && target && target.loader !== "vanilla" && <span>{loaderLabel(target.loader)}</span>}
          </>
        }
      />
      <div className="page-body">
        <div className="toolbar">
          <Segmented label="Source" options={CONTENT_SOURCES} value={source} onChange={setSource} />
          <Segmented label="Content type" options={CONTENT_KINDS} value={kind} onChange={setKind} />
        </div>
        <div className="toolbar">
          <div className="search">
            <Search size={14} />
            <TextInput
              autoFocus
              aria-label="Search"
              placeholder={`Search ${kindPlural(kind)}`}
              value={query}
              onChange={(event) => onQuery(event.target.value)}
            />
          </div>
          <select
            className="select install-target"
            aria-label="Install to"
            value={target?.id ?? ""}
            onChange={(event) => setTargetId(event.target.value)}
          >
            {instances.length === 0 ? (
              <option value="">No instances</option>
            ) : (
              instances.map((instance) => (
                <option key={instance.id} value={instance.id}>
                  {instance.name} ({loaderLabel(instance.loader)})
                </option>
              ))
            )}
          </select>
        </div>
        {needsKey ? (
          <CurseForgeKeyPanel />
        ) : (
          <>
            {vanillaMods && (
              <div className="notice">
                <TriangleAlert size={16} />
                <span>"{target.name}" is a vanilla instance. Pick a modded instance to add mods.</span>
              </div>
            )}
            {error !== null && <ErrorNotice text={error} />}
            {!searching && error === null && <div className="result-count">{formatCompact(total)} results</div>}
            {searching ? (
              <ResultSkeleton />
            ) : hits.length === 0 ? (
              error === null && (
                <EmptyState
                  icon={<SearchX size={24} strokeWidth={1.5} />}
                  title="Nothing found"
                  text={`No ${kindPlural(kind)} on ${sourceLabel(source)} match that search for ${GAME_VERSION}.`}
                />
              )
            ) : (
              <>
                <div className="list result-list">
                  {hits.map((hit) => (
                    <ResultRow
                      key={hit.id}
                      hit={hit}
                      added={installed.has(hit.id)}
                      disabled={!canAdd}
                      onToggle={() => toggleHit(hit)}
                    />
                  ))}
                </div>
                {nextOffset < total && (
                  <div className="load-more">
                    <Button pending={loadingMore} onClick={() => void loadMore()}>
                      {loadingMore ? "Loading..." : "Load more"}
                    </Button>
                  </div>
                )}
              </>
            )}
          </>
        )}
      </div>
    </>
  );
}

const downloadsFormat = onFirstUse(() => new Intl.NumberFormat());

interface ResultRowProps {
  hit: SearchHit;
  added: boolean;
  disabled: boolean;
  onToggle(): void;
}

function ResultRow({ hit, added, disabled, onToggle }: ResultRowProps) {
  return (
    <div className="list-row">
      {hit.iconUrl ? (
        <img className="result-icon" src={hit.iconUrl} alt="" loading="lazy" />
      ) : (
        <span className="result-icon placeholder">
          <Package size={16} strokeWidth={1.5} />
        </span>
      )}
      <div className="result-text">
        <div className="result-heading">
          <span className="result-title" dir="auto" title={hit.title}>
            {hit.title}
          </span>
          <Byline className="result-author" name={hit.author} />
        </div>
        <div className="result-description">{hit.description}</div>
      </div>
      <span className="result-downloads" title={`${downloadsFormat().format(hit.downloads)} downloads`}>
        <Download size={12} />
        {formatCompact(hit.downloads)}
      </span>
      <Button size="sm" variant={added ? "secondary" : "primary"} disabled={disabled} onClick={onToggle}>
        {added ? <Check size={13} /> : <Plus size={13} />}
        {added ? "Added" : "Add"}
      </Button>
    </div>
  );
}

function ResultSkeleton() {
  return (
    <div className="list result-list" aria-hidden="true">
      {Array.from({ length: 8 }, (_, index) => (
        <div key={index} className="list-row">
          <span className="skeleton result-icon" />
          <div className="skeleton-lines">
            <span className="skeleton" style={{ width: "30%", height: 12 }} />
            <span className="skeleton" style={{ width: "70%", height: 10 }} />
          </div>
        </div>
      ))}
    </div>
  );
}

function CurseForgeKeyPanel() {
  const updateSettings = useAppStore((state) => state.updateSettings);
  const [key, setKey] = useState("");
  const trimmed = key.trim();
  return (
    <div className="empty">
      <KeyRound size={24} strokeWidth={1.5} />
      <h3>CurseForge needs an API key</h3>
      <p>
        CurseForge only allows apps with a key to search its catalog. Get a free key from the CurseForge for Studios
        console ({CURSEFORGE_CONSOLE_HOST}) and paste it here.
      </p>
      <form
        className="key-form"
        onSubmit={(event) => {
          event.preventDefault();
          if (trimmed) updateSettings({ curseforgeKey: trimmed });
        }}
      >
        <TextInput
          mono
          type="password"
          aria-label="CurseForge API key"
          placeholder="Paste API key"
          value={key}
          onChange={(event) => setKey(event.target.value)}
        />
        <Button variant="primary" type="submit" disabled={!trimmed}>
          Save key
        </Button>
      </form>
    </div>
  );
}
