import { expect } from "vitest";
import { journey } from "./world";

journey("first start shows the home page, the sidebar and the status bar", async (world) => {
  // The window shows the app's own page at its start size.
  expect(await world.driver.getCurrentUrl()).toBe("korvanta://app/index.html");
  expect(await world.driver.getTitle()).toBe("Korvanta");
  expect(await world.driver.executeScript("return [innerWidth, innerHeight]")).toEqual([1180, 720]);
  expect(await world.text(".titlebar-brand")).toBe("Korvanta");

  // The sidebar: the four pages with Home open, the default instance, and no account yet.
  expect(await world.texts(".sidebar-nav .nav-item")).toEqual(["Home", "Browse", "Servers", "Settings"]);
  expect(await world.text(".nav-item.active")).toBe("Home");
  expect(await world.texts(".instance-item-name")).toEqual(["Fabric 26.3"]);
  expect(await world.text(".account-name")).toBe("Sign in");

  // The home page shows the default instance, to be played once signed in.
  expect(await world.text(".stage-title")).toBe("Fabric 26.3");
  expect(await world.texts(".instance-card-name")).toEqual(["Fabric 26.3"]);
  expect(await world.text(".play-button")).toBe("SIGN IN TO PLAY\nFabric 26.3");

  // The status bar.
  expect(await world.text(".status-text")).toBe("Ready");
  expect(await world.texts(".statusbar-right")).toEqual(["Game 26.3", "Korvanta 0.1.0"]);

  // The pages open from the sidebar.
  await world.click(".nav-item", "Settings");
  expect(await world.text(".page-header h1")).toBe("Settings");
  await world.click(".nav-item", "Home");
  expect(await world.text(".stage-title")).toBe("Fabric 26.3");
});
