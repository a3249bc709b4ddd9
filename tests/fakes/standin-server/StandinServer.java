// A stand-in for a dedicated game server or proxy, for tests: it prints a real-looking start-up,
// answers console commands ("whitelist add" writes whitelist.json) and stops on "stop" (a proxy: "end"). On its port on 127.0.0.1 it
// greets each connection with one line naming itself, then echoes what it is sent.
//
// System properties (passed through the server's JVM arguments):
//   standin.crashes=N   exit with code 1 right after start-up in the first N runs of this folder
//   standin.lines=N     print N numbered lines right after start-up, as fast as possible
//   standin.exit=true   exit with code 0 after those lines instead of waiting for commands
//   standin.readyLast=true  print the ready line after those lines instead of with the start-up
//   standin.readyEvery=K  print the ready line again after every K of those lines
//   standin.deafFor=MS  start reading the console only MS milliseconds after start-up
//   standin.deaf=true   never read the console (it fills up), wait to be killed
//   standin.stopCode=N  the exit code after "stop" or "end" (0 unless given)
//   standin.latin1=true print "[standin] Caf\u00e9" in Latin-1 (not UTF-8) before the rest of the start-up
import java.io.BufferedReader;
import java.io.BufferedWriter;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.InputStreamReader;
import java.io.OutputStream;
import java.io.OutputStreamWriter;
import java.io.PrintStream;
import java.lang.management.ManagementFactory;
import java.net.InetAddress;
import java.net.ServerSocket;
import java.net.Socket;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.UUID;

public final class StandinServer {
  private static final Path RUNS = Paths.get("standin-runs.txt");
  private static final String READY = "[Server thread/INFO]: Done (1.234s)! For help, type \"help\"";

  public static void main(String[] args) throws Exception {
    PrintStream out = new PrintStream(new FileOutputStream(java.io.FileDescriptor.out), false, "UTF-8");
    List<String> arguments = Arrays.asList(args);
    boolean proxy = !arguments.contains("nogui");
    int run = nextRun();

    out.println("[standin] args: " + String.join(" ", arguments));
    out.println("[standin] jvm: " + String.join(" ", ManagementFactory.getRuntimeMXBean().getInputArguments()));
    out.println("[standin] run: " + run);
    out.println("[standin] pid: " + ProcessHandle.current().pid());
    System.err.println("[standin] stderr is open");
    if (Boolean.getBoolean("standin.latin1")) {
      out.write("[standin] Caf\u00e9\n".getBytes(StandardCharsets.ISO_8859_1));
      out.flush();
    }
    if (proxy) {
      out.println("[INFO]: Booting up the proxy...");
      out.println("[INFO]: Listening on /0.0.0.0:" + proxyPort(arguments));
    } else {
      out.println("[Server thread/INFO]: Starting minecraft server version 26.3");
      out.println("[Server thread/INFO]: Loading properties");
      out.println("[Server thread/INFO]: Starting Minecraft server on *:" + gamePort());
      out.println("[Server thread/INFO]: Preparing level \"world\"");
      if (!Boolean.getBoolean("standin.readyLast")) out.println(READY);
    }
    out.flush();
    listen(Integer.parseInt(proxy ? proxyPort(arguments) : gamePort()), out);

    if (run <= Integer.getInteger("standin.crashes", 0)) {
      out.println("[Server thread/ERROR]: Encountered an unexpected exception");
      out.flush();
      System.exit(1);
    }
    int lines = Integer.getInteger("standin.lines", 0);
    if (lines > 0) {
      int readyEvery = Integer.getInteger("standin.readyEvery", 0);
      BufferedWriter fast = new BufferedWriter(new OutputStreamWriter(out, StandardCharsets.UTF_8), 1 << 16);
      for (int i = 1; i <= lines; i++) {
        fast.write("[Server thread/INFO]: line ");
        fast.write(Integer.toString(i));
        fast.write('\n');
        if (readyEvery > 0 && i % readyEvery == 0) fast.write(READY + "\n");
      }
      if (Boolean.getBoolean("standin.readyLast")) fast.write(READY + "\n");
      fast.flush();
      if (Boolean.getBoolean("standin.exit")) System.exit(0);
    }
    Thread.sleep(Integer.getInteger("standin.deafFor", 0));
    if (Boolean.getBoolean("standin.deaf")) {
      Thread.sleep(120_000);
      System.exit(0);
    }

    BufferedReader console = new BufferedReader(new InputStreamReader(System.in, StandardCharsets.UTF_8));
    List<String> whitelisted = new ArrayList<>();
    String line;
    while ((line = console.readLine()) != null) {
      out.println("[standin] command: [" + line + "]");
      if (proxy ? line.equals("end") : line.equals("stop")) {
        out.println(proxy ? "[INFO]: Shutting down the proxy..." : "[Server thread/INFO]: Stopping the server");
        out.flush();
        System.exit(Integer.getInteger("standin.stopCode", 0));
      }
      if (line.equals("list")) out.println("[Server thread/INFO]: There are 0 of a max of 20 players online: ");
      if (line.startsWith("whitelist add ")) {
        String name = line.substring("whitelist add ".length()).trim();
        whitelisted.add(name);
        writeWhitelist(whitelisted);
        out.println("[Server thread/INFO]: Added " + name + " to the whitelist");
      }
      out.flush();
    }
  }

  // Tests run many servers on one default port at once, so a port already taken is only reported.
  private static void listen(int port, PrintStream out) {
    ServerSocket listener;
    try {
      listener = new ServerSocket(port, 50, InetAddress.getLoopbackAddress());
    } catch (IOException taken) {
      out.println("[standin] not listening on " + port + ": " + taken.getMessage());
      out.flush();
      return;
    }
    Thread acceptor = new Thread(() -> {
      while (true) {
        try {
          Socket client = listener.accept();
          out.println("[standin] connection on port " + port);
          out.flush();
          Thread echo = new Thread(() -> greetAndEcho(client, port));
          echo.setDaemon(true);
          echo.start();
        } catch (IOException closed) {
          return;
        }
      }
    });
    acceptor.setDaemon(true);
    acceptor.start();
  }

  private static void greetAndEcho(Socket client, int port) {
    try (client) {
      OutputStream to = client.getOutputStream();
      to.write(("standin server on port " + port + "\n").getBytes(StandardCharsets.UTF_8));
      to.flush();
      client.getInputStream().transferTo(to);
    } catch (IOException ignored) {
      // The client went away.
    }
  }

  // The list as the real server keeps it: offline-mode ids derived from the names.
  private static void writeWhitelist(List<String> names) throws IOException {
    StringBuilder json = new StringBuilder("[");
    for (String name : names) {
      if (json.length() > 1) json.append(',');
      UUID id = UUID.nameUUIDFromBytes(("OfflinePlayer:" + name).getBytes(StandardCharsets.UTF_8));
      json.append("{\"uuid\":\"").append(id).append("\",\"name\":\"").append(name).append("\"}");
    }
    Files.writeString(Paths.get("whitelist.json"), json.append("]\n").toString());
  }

  private static int nextRun() throws IOException {
    int run = Files.exists(RUNS) ? Integer.parseInt(Files.readString(RUNS).trim()) + 1 : 1;
    Files.writeString(RUNS, Integer.toString(run));
    return run;
  }

  private static String proxyPort(List<String> arguments) throws IOException {
    int at = arguments.indexOf("--port");
    if (at >= 0 && at + 1 < arguments.size()) return arguments.get(at + 1);
    Path config = Paths.get("config.yml");
    if (Files.exists(config)) {
      for (String line : Files.readAllLines(config)) {
        int host = line.indexOf("host: 0.0.0.0:");
        if (host >= 0) return line.substring(host + "host: 0.0.0.0:".length()).trim();
      }
    }
    return "25577";
  }

  private static String gamePort() throws IOException {
    Path properties = Paths.get("server.properties");
    if (Files.exists(properties)) {
      for (String line : Files.readAllLines(properties)) {
        if (line.startsWith("server-port=")) return line.substring("server-port=".length());
      }
    }
    return "25565";
  }
}
