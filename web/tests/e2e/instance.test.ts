import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, inject, it } from "vitest";
import { launchBrowser, openPage, recordOf, shellCalls, storedRecord } from "./browser";

let browser: Browser;
beforeAll(async () => {
  browser = await launchBrowser();
});
afterAll(async () => {
  await browser?.close();
});

const entry = (id: string, title: string, kind: string, enabled: boolean) => ({
  id, source: "modrinth", kind, slug: id, title, author: "someone", iconUrl: null, enabled,
});
const ALPHA = {
  id: "a", name: "Alpha", loader: "fabric", gameVersion: "26.3", createdAt: Date.UTC(2026, 11, 11, 12),
  content: [entry("modrinth:1", "Sodium", "mod", true), entry("modrinth:2", "Lithium", "mod", false),
    entry("modrinth:3", "Faithful", "resourcepack", true)],
};
const BETA = { id: "b", name: "Beta", loader: "vanilla", gameVersion: "26.3", createdAt: 2, content: [] };
const STORED = recordOf({ instances: [ALPHA, BETA], selectedId: "a" });

async function openInstance(options: Parameters<typeof openPage>[2] = { shell: {}, storedRecord: STORED }) {
  const opened = await openPage(browser, inject("pageUrl"), options);
  await opened.page.locator(".sidebar").getByRole("button", { name: /Alpha/ }).click();
  return opened;
}

const savedInstances = async (page: Page) =>
  ((await storedRecord(page)) as { state: { instances: typeof ALPHA[] } }).state.instances;

describe("the instance page", () => {
  it("lists the content, switches and removes entries, and shows the empty state after the last", async () => {
    const { context, page } = await openInstance();
    expect(await page.locator(".page-header .meta-row").innerText()).toMatch(/Fabric\s+26.3\s+1 mod enabled/);
    expect(await page.getByRole("tab", { selected: true }).innerText()).toMatch(/Content\s*3/);
    const rows = page.locator(".content-list .list-row");
    expect(await rows.locator(".content-cell").allTextContents()).toEqual([
      "Mod", "Modrinth", "Mod", "Modrinth", "Resource pack", "Modrinth",
    ]);
    expect(await page.locator(".content-name.disabled").innerText()).toContain("Lithium");

    await page.getByRole("switch", { name: "Enable Lithium" }).click();
    expect(await page.locator(".page-header .meta-row").innerText()).toContain("2 mods enabled");
    for (const title of ["Sodium", "Lithium", "Faithful"]) {
      await page.getByRole("button", { name: `Remove ${title}` }).click();
    }
    expect(await page.locator(".page-body h3").textContent()).toBe("Nothing installed");
    expect(await page.locator(".page-body .empty p").textContent()).toBe(
      "Add mods, resource packs and shaders from Modrinth or CurseForge.",
    );
    expect((await savedInstances(page))[0].content).toEqual([]);
    await page.locator(".page-body").getByRole("button", { name: "Browse content" }).click();
    expect(await page.locator(".page-header h1").textContent()).toBe("Browse");
    await context.close();
  });

  it("colours the console lines, keeps the end in view and shows the launch error first", async () => {
    const { context, page } = await openInstance();
    await page.getByRole("tab", { name: "Logs" }).click();
    expect(await page.locator(".console").innerText()).toBe("Game output appears here when you press Play.");
    const lines = ["[Korvanta] Launching ERROR", "[main/WARN]: slow", "plain warn", "java.io.IOException: x"];
    await page.evaluate((lines) => {
      for (const line of lines) window.__fakeShell!.emit("game-log", { id: "a", line });
      for (let i = 0; i < 100; i++) window.__fakeShell!.emit("game-log", { id: "a", line: `line ${i}` });
    }, lines);
    const console = page.locator(".console-view");
    const drawn = console.locator(".console-lines > [data-key]");
    await expect.poll(() => drawn.last().textContent()).toBe("line 99");
    const atEnd = () => console.evaluate((el) => el.scrollTop + el.clientHeight >= el.scrollHeight - 1);
    expect(await atEnd()).toBe(true);
    await console.evaluate((el) => (el.scrollTop = 0));
    await expect.poll(() => drawn.first().textContent()).toBe(lines[0]);
    expect(await drawn.evaluateAll((els) => els.slice(0, 4).map((el) => el.className))).toEqual([
      "korvanta", "warn", "", "error",
    ]);
    await page.evaluate(() => window.__fakeShell!.emit("game-log", { id: "a", line: "one more" }));
    await expect.poll(atEnd).toBe(true);
    await page.evaluate(() => window.__fakeShell!.emit("game-status", { id: "a", status: "error", message: "Java not found", progress: null }));
    await expect.poll(() => page.locator(".notice.error").textContent()).toBe("Java not found");
    await context.close();
  });

  it("commits a trimmed name on leaving the field and ignores a blank one", async () => {
    const { context, page } = await openInstance();
    await page.getByRole("tab", { name: "Details" }).click();
    expect(await page.locator(".value").allTextContents()).toEqual(["26.3", "Fabric", "Dec 11, 2026", "a"]);
    const name = page.getByRole("textbox", { name: "Name" });
    await name.fill("  Renamed  ");
    expect(await page.locator(".page-header h1").textContent()).toBe("Alpha");
    await name.press("Enter");
    expect(await page.locator(".page-header h1").textContent()).toBe("Renamed");
    expect(await name.inputValue()).toBe("Renamed");
    await name.fill("   ");
    await page.locator(".page-header h1").click();
    expect(await name.inputValue()).toBe("Renamed");
    expect((await savedInstances(page))[0].name).toBe("Renamed");
    await context.close();
  });

  it("deletes only after two presses on the button without leaving it", async () => {
    const { context, page } = await openInstance();
    await page.getByRole("tab", { name: "Details" }).click();
    const remove = page.getByRole("button", { name: "Delete" });
    await remove.click();
    const armed = page.getByRole("button", { name: "Click again to confirm" });
    await armed.waitFor();
    await page.locator(".page-header h1").click();
    await remove.click();
    await armed.click();
    // The page stays on the instance screen with the next instance, back on its Content tab.
    expect(await page.locator(".page-header h1").textContent()).toBe("Beta");
    expect(await page.getByRole("tab", { selected: true }).innerText()).toMatch(/Content/);
    expect(await page.locator(".page-body .empty p").textContent()).toBe(
      "Vanilla instances can use resource packs. Switch to a modded loader for mods.",
    );
    expect((await savedInstances(page)).map((instance) => instance.id)).toEqual(["b"]);
    await page.getByRole("tab", { name: "Details" }).click();
    await page.getByRole("button", { name: "Delete" }).click();
    await page.getByRole("button", { name: "Click again to confirm" }).click();
    expect(await page.locator(".main h3").textContent()).toBe("No instance selected");
    expect((await shellCalls(page)).filter((call) => "command" in call && call.command !== "account_get")).toEqual([]);
    await context.close();
  });

  it("turns a chosen image into a centred square icon, resets it and refuses a file that is no image", async () => {
    const { context, page } = await openInstance();
    await page.getByRole("tab", { name: "Details" }).click();
    // 300 x 200: a red strip, a green 200 x 200 centre, a blue strip.
    const png = await page.evaluate(() => {
      const canvas = document.createElement("canvas");
      canvas.width = 300;
      canvas.height = 200;
      const draw = canvas.getContext("2d")!;
      [["#f00", 0, 50], ["#0f0", 50, 200], ["#00f", 250, 50]].forEach(([colour, x, width]) => {
        draw.fillStyle = colour as string;
        draw.fillRect(x as number, 0, width as number, 200);
      });
      return canvas.toDataURL("image/png").split(",")[1];
    });
    const file = { name: "icon.png", mimeType: "image/png", buffer: Buffer.from(png, "base64") };
    const input = page.locator(".icon-picker input[type=file]");
    const tile = page.locator(".icon-picker img.tile-icon");
    const iconPixels = () =>
      tile.evaluate(async (img: HTMLImageElement) => {
        const image = new Image();
        image.src = img.src;
        await image.decode();
        const canvas = document.createElement("canvas");
        canvas.width = image.width;
        canvas.height = image.height;
        const draw = canvas.getContext("2d")!;
        draw.drawImage(image, 0, 0);
        const at = (x: number, y: number) => [...draw.getImageData(x, y, 1, 1).data.slice(0, 3)];
        return { size: [image.width, image.height], corners: [at(1, 1), at(126, 126)] };
      });

    await input.setInputFiles(file);
    await tile.waitFor();
    // Emptied after each choice, so that choosing the same file again is a change too.
    expect(await input.inputValue()).toBe("");
    expect(await iconPixels()).toEqual({ size: [128, 128], corners: [[0, 255, 0], [0, 255, 0]] });
    expect((await savedInstances(page))[0]).toHaveProperty("icon");
    await page.getByRole("button", { name: "Reset" }).click();
    expect(await tile.count()).toBe(0);
    await input.setInputFiles(file);
    await tile.waitFor();
    expect(await input.inputValue()).toBe("");

    await input.setInputFiles({ name: "bad.png", mimeType: "image/png", buffer: Buffer.from("not an image") });
    await page.getByText("Couldn't read that image.").waitFor();
    expect(await tile.count()).toBe(1);
    await context.close();
  });

  it("keeps the last choice of icon when an earlier image is read after it", async () => {
    const { context, page } = await openInstance();
    await page.getByRole("tab", { name: "Details" }).click();
    // Each image is read only when the test lets it, in whatever order the test picks.
    await page.evaluate(() => {
      const decode = window.createImageBitmap.bind(window);
      const held: (() => void)[] = [];
      (window as unknown as { readImage: (index: number) => void }).readImage = (index) => held[index]();
      window.createImageBitmap = ((image: Blob) =>
        new Promise((resolve, reject) => held.push(() => decode(image).then(resolve, reject)))) as typeof createImageBitmap;
    });
    const readImage = (index: number) =>
      page.evaluate((index) => (window as unknown as { readImage: (index: number) => void }).readImage(index), index);
    const pngOf = (colour: string) =>
      page.evaluate((colour) => {
        const canvas = document.createElement("canvas");
        canvas.width = canvas.height = 8;
        const draw = canvas.getContext("2d")!;
        draw.fillStyle = colour;
        draw.fillRect(0, 0, 8, 8);
        return canvas.toDataURL("image/png").split(",")[1];
      }, colour);
    const file = async (colour: string) => ({ name: `${colour}.png`, mimeType: "image/png", buffer: Buffer.from(await pngOf(colour), "base64") });
    const input = page.locator(".icon-picker input[type=file]");
    const tile = page.locator(".icon-picker img.tile-icon");
    const iconColour = () =>
      tile.evaluate(async (img: HTMLImageElement) => {
        const image = new Image();
        image.src = img.src;
        await image.decode();
        const canvas = document.createElement("canvas");
        canvas.width = canvas.height = 1;
        const draw = canvas.getContext("2d")!;
        draw.drawImage(image, 64, 64, 1, 1, 0, 0, 1, 1);
        return [...draw.getImageData(0, 0, 1, 1).data.slice(0, 3)];
      });
    const settle = () => page.waitForTimeout(150);

    // Red, then green; green is read first, red after it: green stays.
    await input.setInputFiles(await file("#f00"));
    await input.setInputFiles(await file("#0f0"));
    await readImage(1);
    await tile.waitFor();
    expect(await iconColour()).toEqual([0, 255, 0]);
    await readImage(0);
    await settle();
    expect(await iconColour()).toEqual([0, 255, 0]);

    // A file that is no image, overtaken by a good one: its late failure says nothing.
    await input.setInputFiles({ name: "bad.png", mimeType: "image/png", buffer: Buffer.from("not an image") });
    await input.setInputFiles(await file("#00f"));
    await readImage(3);
    await expect.poll(iconColour).toEqual([0, 0, 255]);
    await readImage(2);
    await settle();
    expect(await page.getByText("Couldn't read that image.").count()).toBe(0);
    expect(await iconColour()).toEqual([0, 0, 255]);

    // Reset while an image is still being read: the icon stays reset.
    await input.setInputFiles(await file("#f00"));
    await page.getByRole("button", { name: "Reset" }).click();
    await readImage(4);
    await settle();
    expect(await tile.count()).toBe(0);
    expect((await savedInstances(page))[0]).not.toHaveProperty("icon");
    await context.close();
  });
});
