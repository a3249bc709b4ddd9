import { defineConfig, mergeConfig } from "vite";
import page from "../../../vite.config";

export default mergeConfig(
  page,
  defineConfig({ root: import.meta.dirname, build: { outDir: "../.harness-dist" } }),
);
