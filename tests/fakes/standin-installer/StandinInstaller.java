// A stand-in for the tools that produce server software, for tests: BuildTools, the Quilt installer
// and the Forge and NeoForge installers. Which one it is comes from standin-installer.properties in
// its own jar (`tool`, and for Forge and NeoForge the `library` folder of the installed version).
// It leaves what the real tool leaves, built from the stand-in server jar it carries (server.jar).
//
// It prints its arguments, working folder and own jar, reads its input to the end, and obeys marker files in
// its working folder:
//   standin-installer-fails           print an error to stderr and exit with code 1
//   standin-installer-leaves-nothing  exit with code 0 without writing anything
//   standin-installer-hangs           print its process id and wait to be killed
//   standin-installer-leaves-child    print its process id, start a child that shares its output and
//                                     shrugs off TERM, then install as usual and exit
import java.io.InputStream;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.PrintStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardCopyOption;
import java.util.Arrays;
import java.util.List;
import java.util.Properties;

public final class StandinInstaller {
  public static void main(String[] args) throws Exception {
    PrintStream out = new PrintStream(new FileOutputStream(java.io.FileDescriptor.out), true, "UTF-8");
    Properties properties = new Properties();
    try (InputStream in = StandinInstaller.class.getResourceAsStream("/standin-installer.properties")) {
      properties.load(in);
    }
    String tool = properties.getProperty("tool");
    List<String> arguments = Arrays.asList(args);
    Path cwd = Paths.get("").toAbsolutePath();

    out.println("[installer] " + tool + " args: " + String.join(" ", arguments));
    out.println("[installer] working in " + cwd);
    // Through its URI: the location's raw path keeps a space as "%20".
    out.println("[installer] running " + Paths.get(StandinInstaller.class.getProtectionDomain().getCodeSource()
        .getLocation().toURI()).toAbsolutePath().normalize());
    System.err.println("[installer] stderr is open");
    int input = System.in.readAllBytes().length;
    out.println("[installer] input closed after " + input + " bytes");

    if (Files.exists(Paths.get("standin-installer-fails"))) {
      System.err.println("[installer] error: the build broke");
      System.exit(1);
    }
    if (Files.exists(Paths.get("standin-installer-hangs"))) {
      out.println("[installer] pid: " + ProcessHandle.current().pid());
      Thread.sleep(120_000);
      System.exit(0);
    }
    if (Files.exists(Paths.get("standin-installer-leaves-child"))) {
      out.println("[installer] pid: " + ProcessHandle.current().pid());
      new ProcessBuilder("sh", "-c", "trap '' TERM; echo '[installer] child started'; exec sleep 120")
          .inheritIO().start();
    }
    if (Files.exists(Paths.get("standin-installer-leaves-nothing"))) {
      out.println("[installer] done, nothing written");
      return;
    }

    Path target = switch (tool) {
      case "buildtools" -> buildtoolsTarget(arguments);
      case "quilt" -> quiltTarget(arguments);
      default -> installerTarget(arguments, properties.getProperty("library"));
    };
    if (target == null) {
      System.err.println("[installer] unexpected arguments");
      System.exit(2);
    }
    out.println("Installing libraries");
    Files.createDirectories(target.getParent());
    try (InputStream server = StandinInstaller.class.getResourceAsStream("/server.jar")) {
      Files.copy(server, target, StandardCopyOption.REPLACE_EXISTING);
    }
    if (!tool.equals("buildtools") && !tool.equals("quilt")) {
      // The argument file names the library by a path relative to the server folder, as the real one does.
      String library = properties.getProperty("library");
      Files.writeString(cwd.resolve(library).resolve("unix_args.txt"),
          "-cp " + library + "/server.jar StandinServer\n");
    }
    out.println("[installer] wrote " + cwd.relativize(target.toAbsolutePath()));
  }

  // --rev <version> --compile SPIGOT --output-dir <folder>: <folder>/spigot-<version>.jar
  private static Path buildtoolsTarget(List<String> a) {
    if (a.size() != 6 || !a.get(0).equals("--rev") || !a.get(2).equals("--compile") || !a.get(3).equals("SPIGOT")
        || !a.get(4).equals("--output-dir")) return null;
    return Paths.get(a.get(5)).resolve("spigot-" + a.get(1) + ".jar");
  }

  // install server <version> --download-server --install-dir=<folder>: <folder>/quilt-server-launch.jar
  private static Path quiltTarget(List<String> a) {
    if (a.size() != 5 || !a.get(0).equals("install") || !a.get(1).equals("server")
        || !a.get(3).equals("--download-server") || !a.get(4).startsWith("--install-dir=")) return null;
    return Paths.get(a.get(4).substring("--install-dir=".length())).resolve("quilt-server-launch.jar");
  }

  // --installServer: the libraries in the working folder.
  private static Path installerTarget(List<String> a, String library) {
    if (!a.equals(List.of("--installServer"))) return null;
    return Paths.get(library).resolve("server.jar");
  }
}
