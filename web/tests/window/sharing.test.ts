import { once } from "node:events";
import { connect } from "node:net";
import { expect } from "vitest";
import { freePort, journey } from "./world";
import { createPaperServer, press, shownWhen, startServer, stopServer } from "./steps";

/** The first line a TCP server at `address` sends. */
async function firstLine(address: string): Promise<string> {
  const [host, port] = [address.slice(0, address.lastIndexOf(":")), Number(address.slice(address.lastIndexOf(":") + 1))];
  const socket = connect({ host, port });
  socket.setTimeout(10_000, () => socket.destroy(new Error(`no answer from ${address}`)));
  let received = "";
  socket.on("data", (chunk: Buffer) => {
    received += chunk.toString();
    if (received.includes("\n")) socket.end();
  });
  await once(socket, "close");
  return received.split("\n")[0];
}

journey("shares a server through the router and through the tunnel; the tunnel reaches the server", async (world) => {
  const port = await freePort();
  await createPaperServer(world, port);
  await startServer(world);

  // The fake router maps the port to this PC's LAN address and reports its outside address; a
  // machine without a LAN address cannot ask for a mapping, and says so.
  await press(world, "Open port");
  if ((await world.text(".address-card", "SAME WI-FI / LAN")).includes("Not connected")) {
    await shownWhen(world, ".address-notice", (text) => text === "Couldn't work out this PC's local IP address.");
  } else {
    const mapped = await shownWhen(world, ".address-card", (card) => card.includes("UPnP"), { containing: "PUBLIC" });
    expect(mapped).toContain(`203.0.113.7:${port}`);
    await press(world, "Stop sharing");
  }

  // The fake relay hands out a public port that leads to the server.
  await press(world, "Use tunnel");
  const card = await shownWhen(world, ".address-card", (text) => text.includes("Tunnel"), { containing: "PUBLIC" });
  const address = /127\.0\.0\.1:\d+/.exec(card)![0];
  expect(await firstLine(address)).toBe(`standin server on port ${port}`);
  await shownWhen(world, ".console", (lines) => lines.includes(`[standin] connection on port ${port}`));

  await stopServer(world);
});
