// A build step of the page: the first screen, rendered from the page's own components, is written into
// index.html, so the window can paint it before the script has run; the script then hydrates that
// markup instead of rendering it afresh. The script tag is held back (its type is one the browser does
// not run), and index.html starts it once the first screen has been painted.
import { renderToString } from "react-dom/server";
import type { ReactNode } from "react";
import { createServer, type Plugin } from "vite";

/** Where the page's index.html wants the first screen. */
const FIRST_SCREEN_MARK = "<!--first-screen-->";
/** The type of the held script tag, as index.html looks for it. */
const HELD_SCRIPT_TYPE = "korvanta/after-first-screen";
const ENTRY_SCRIPT_TAG = '<script type="module" crossorigin src=';

export function firstScreen(entry: string): Plugin[] {
  let root = process.cwd();
  let rendered = false;
  const render: Plugin = {
    name: "korvanta-first-screen",
    apply: "build",
    configResolved: (config) => {
      root = config.root;
    },
    transformIndexHtml: {
      order: "pre",
      async handler(html) {
        if (!html.includes(FIRST_SCREEN_MARK)) return html;
        const server = await createServer({
          root,
          configFile: false,
          logLevel: "error",
          esbuild: { jsx: "automatic" },
          server: { middlewareMode: true, hmr: false, ws: false },
          appType: "custom",
        });
        try {
          const { page } = (await server.ssrLoadModule(entry)) as { page: ReactNode };
          rendered = true;
          return html.replace(FIRST_SCREEN_MARK, () => renderToString(page));
        } finally {
          await server.close();
        }
      },
    },
  };
  const holdScript: Plugin = {
    name: "korvanta-script-after-first-screen",
    apply: "build",
    transformIndexHtml: {
      order: "post",
      handler(html) {
        if (!rendered) return html;
        if (!html.includes(ENTRY_SCRIPT_TAG)) throw new Error("index.html holds no module script to start after the first screen");
        return html.replace(ENTRY_SCRIPT_TAG, `<script type="${HELD_SCRIPT_TYPE}" crossorigin src=`);
      },
    },
  };
  return [render, holdScript];
}
