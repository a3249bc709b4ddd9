// A build step of the page: the first screen, rendered from the page's own components, is written into
// index.html, so the window can paint it before the script has run; the script then hydrates that
// markup instead of rendering it afresh.
import { renderToString } from "react-dom/server";
import type { ReactNode } from "react";
import { createServer, type Plugin } from "vite";

/** Where the page's index.html wants the first screen. */
const FIRST_SCREEN_MARK = "<!--first-screen-->";

export function firstScreen(entry: string): Plugin {
  let root = process.cwd();
  return {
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
          return html.replace(FIRST_SCREEN_MARK, () => renderToString(page));
        } finally {
          await server.close();
        }
      },
    },
  };
}
