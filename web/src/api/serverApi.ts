import { invokeServerCommand } from "../bridge/invoke";
import type { ExternalAddress, NetworkInfo, ServerRecord } from "../store/types";

const done = () => undefined;

export const serverApi = {
  start: (server: ServerRecord, javaPath: string): Promise<void> =>
    invokeServerCommand("server_start", {
      config: {
        id: server.id,
        serverType: server.type,
        port: server.port,
        memoryMb: server.memoryMb,
        javaPath,
        eulaAccepted: server.eulaAccepted,
        // The name is the default message of the day; a stored override wins.
        properties: { motd: server.name, ...server.properties },
        jvmArgs: server.jvmArgs,
        aikarFlags: server.aikarFlags,
        autoRestart: server.autoRestart,
      },
    }).then(done),
  stop: (server: ServerRecord): Promise<void> =>
    invokeServerCommand("server_stop", { id: server.id, serverType: server.type }).then(done),
  kill: (id: string): Promise<void> => invokeServerCommand("server_kill", { id }).then(done),
  command: (id: string, command: string): Promise<void> =>
    invokeServerCommand("server_command", { id, command }).then(done),
  readFile: (id: string, name: string) => invokeServerCommand<string | null>("server_read_file", { id, name }),
  folder: (id: string) => invokeServerCommand<string>("server_folder", { id }),
  upnp: (id: string, port: number) => invokeServerCommand<ExternalAddress>("server_upnp_start", { id, port }),
  upnpStop: (id: string): Promise<void> => invokeServerCommand("server_upnp_stop", { id }).then(done),
  tunnel: (id: string, port: number) => invokeServerCommand<ExternalAddress>("server_tunnel_start", { id, port }),
  tunnelStop: (id: string): Promise<void> => invokeServerCommand("server_tunnel_stop", { id }).then(done),
  networkInfo: () => invokeServerCommand<NetworkInfo>("network_info"),
};
