package standin.installer;

import java.io.File;
import java.io.InputStream;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.util.HashMap;
import java.util.Map;

// A stand-in for a loader's client installer, run as `java -jar <jar> --installClient <folder>`
// (or `--installServer`, handed to the stand-in server tool when the jar carries it).
// What it does is written in front of the jar (a jar still runs with bytes before it), as one line:
//   standin-installer profile=<id> exit=<code> write=<true|false> sleepMs=<before writing> shape=<object|array>
// (an array shape wraps the profile in a JSON array, as a broken installer might leave it).
// Like a real installer it needs launcher_profiles.json in the folder, writes a library and the
// profile versions/<id>/<id>.json, and reports on both of its output streams.
public final class Main {
  private Main() {}

  public static void main(String[] args) throws Exception {
    if (args.length == 1 && args[0].equals("--installServer")) {
      installServer(args);
      return;
    }
    PrintStream out = new PrintStream(System.out, true, StandardCharsets.UTF_8);
    PrintStream err = new PrintStream(System.err, true, StandardCharsets.UTF_8);
    out.println("standin installer: args " + String.join(" ", args));
    if (args.length != 2 || !args[0].equals("--installClient")) {
      err.println("standin installer: expected --installClient <folder>");
      System.exit(64);
    }
    Path target = Path.of(args[1]);
    out.println("standin installer: workdir " + new File(".").getCanonicalPath());
    if (System.in.read() != -1) err.println("standin installer: input was not empty");

    Path self = Path.of(Main.class.getProtectionDomain().getCodeSource().getLocation().toURI());
    Map<String, String> script = readScript(self);
    if (!Files.isRegularFile(target.resolve("launcher_profiles.json"))) {
      err.println("standin installer: there is no launcher profile in " + target);
      System.exit(3);
    }
    int exit = Integer.parseInt(script.getOrDefault("exit", "0"));
    if (exit != 0) {
      err.println("standin installer: failing with " + exit);
      System.exit(exit);
    }
    if (!Boolean.parseBoolean(script.getOrDefault("write", "true"))) {
      out.println("standin installer: wrote nothing");
      return;
    }

    Thread.sleep(Long.parseLong(script.getOrDefault("sleepMs", "0")));
    String id = script.get("profile");
    String library = "standin/installed/" + id + "/installed-" + id + ".jar";
    Path libraryFile = target.resolve("libraries").resolve(library);
    Files.createDirectories(libraryFile.getParent());
    Files.copy(self, libraryFile, StandardCopyOption.REPLACE_EXISTING);

    String profile = "{\"id\":\"" + id + "\",\"inheritsFrom\":\"26.3\",\"type\":\"release\","
        + "\"mainClass\":\"standin.game.Main\","
        + "\"arguments\":{\"game\":[\"--standinLoader\",\"" + id + "\"],"
        + "\"jvm\":[\"-Dstandin.findClass=standin.installer.Main\"]},"
        + "\"libraries\":[{\"name\":\"standin:installed:" + id + "\","
        + "\"downloads\":{\"artifact\":{\"path\":\"" + library + "\",\"url\":\"\"}}}]}";
    Path profileFile = target.resolve("versions").resolve(id).resolve(id + ".json");
    Files.createDirectories(profileFile.getParent());
    boolean inArray = script.getOrDefault("shape", "object").equals("array");
    Files.writeString(profileFile, inArray ? "[" + profile + "]" : profile);
    out.println("standin installer: installed " + id);
    err.println("standin installer: done");
  }

  // A real installer also installs the server. The Forge and NeoForge jars of the fakes carry the
  // stand-in server tool for that; this plain one does not.
  private static void installServer(String[] args) throws Exception {
    Class<?> tool;
    try {
      tool = Class.forName("StandinInstaller");
    } catch (ClassNotFoundException missing) {
      System.err.println("standin installer: this one installs no server");
      System.exit(64);
      return;
    }
    tool.getMethod("main", String[].class).invoke(null, (Object) args);
  }

  private static Map<String, String> readScript(Path self) throws Exception {
    StringBuilder line = new StringBuilder();
    try (InputStream in = Files.newInputStream(self)) {
      for (int c = in.read(); c != -1 && c != '\n'; c = in.read()) line.append((char) c);
    }
    Map<String, String> script = new HashMap<>();
    String[] words = line.toString().split(" ");
    if (!words[0].equals("standin-installer")) return script;
    for (int i = 1; i < words.length; i++) {
      int equals = words[i].indexOf('=');
      if (equals > 0) script.put(words[i].substring(0, equals), words[i].substring(equals + 1));
    }
    return script;
  }
}
