import { defineConfig } from "vite";
import { firstScreen } from "./prerender";

export default defineConfig({
  esbuild: { jsx: "automatic" },
  plugins: firstScreen("/src/page.tsx"),
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsInlineLimit: 0,
    rollupOptions: {
      // The icon set marks its modules "use client" for server rendering, which a page bundle ignores.
      onwarn(warning, warn) {
        if (warning.code !== "MODULE_LEVEL_DIRECTIVE") warn(warning);
      },
    },
  },
  server: { port: 5173, strictPort: true },
});
