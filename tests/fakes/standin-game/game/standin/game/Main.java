package standin.game;

import java.io.BufferedWriter;
import java.io.File;
import java.io.FileDescriptor;
import java.io.FileOutputStream;
import java.io.OutputStreamWriter;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.security.MessageDigest;
import java.util.ArrayList;
import java.util.HexFormat;
import java.util.List;

// A stand-in for the game's client: it reports what it was started with and ends as told.
//   -Dstandin.exit=N       exit with code N (default 0)
//   -Dstandin.sleepMs=N    wait this long before ending
//   -Dstandin.signal=true  end by SIGKILL to itself
//   -Dstandin.badLine=true write a line that is not UTF-8 to stdout, then one more line to each pipe
//   -Dstandin.findClass=C  report whether class C is on the classpath
//   -Dstandin.child=true   start a helper (a long sleep) and report "standin: group N", N being the
//                          game's own id, which names the process group it leads
//   -Dstandin.flood=true   print numbered lines ("standin: flood N") as fast as it can until killed
// The access token it was given is shown only as its SHA-256, so a test can compare it unseen.
public final class Main {
  private Main() {}

  public static void main(String[] args) throws Exception {
    PrintStream out = new PrintStream(System.out, true, StandardCharsets.UTF_8);
    String token = valueAfter(args, "--accessToken");
    List<String> shown = new ArrayList<>();
    for (String arg : args) shown.add(token == null || token.isEmpty() ? arg : arg.replace(token, "<token>"));
    out.println("standin: args " + String.join(" ", shown));
    if (token != null) out.println("standin: token sha256 " + sha256Hex(token));

    try {
      Class<?> marker = Class.forName("standin.library.Marker");
      out.println("standin: classpath " + marker.getMethod("name").invoke(null));
    } catch (ClassNotFoundException missing) {
      out.println("standin: classpath without the library");
      System.exit(70);
    }

    String wanted = System.getProperty("standin.findClass");
    if (wanted != null) out.println("standin: " + (isOnClasspath(wanted) ? "found " : "no ") + wanted);

    out.println("standin: workdir " + new File(".").getCanonicalPath());
    String logging = System.getProperty("log4j.configurationFile");
    if (logging != null) out.println("standin: logging " + (new File(logging).isFile() ? "present" : "missing"));

    if (Boolean.getBoolean("standin.flood")) flood();

    if (Boolean.getBoolean("standin.badLine")) {
      System.out.write(new byte[] {'b', 'a', 'd', ' ', (byte) 0xff, (byte) 0xfe, '\n'});
      System.out.flush();
      Thread.sleep(200);
      out.println("standin: stdout after the bad line");
      System.err.println("standin: stderr after the bad line");
      System.err.flush();
    }

    if (Boolean.getBoolean("standin.child")) {
      new ProcessBuilder("sleep", "600").start();
      out.println("standin: group " + ProcessHandle.current().pid());
    }

    long sleep = Long.getLong("standin.sleepMs", 0L);
    if (sleep > 0) Thread.sleep(sleep);

    if (Boolean.getBoolean("standin.signal")) {
      new ProcessBuilder("kill", "-KILL", Long.toString(ProcessHandle.current().pid())).start().waitFor();
      Thread.sleep(10_000);
    }
    System.exit(Integer.getInteger("standin.exit", 0));
  }

  private static void flood() throws Exception {
    BufferedWriter fast =
        new BufferedWriter(new OutputStreamWriter(new FileOutputStream(FileDescriptor.out), StandardCharsets.UTF_8), 1 << 16);
    for (long i = 1; ; i++) {
      fast.write("standin: flood ");
      fast.write(Long.toString(i));
      fast.write('\n');
    }
  }

  private static boolean isOnClasspath(String name) {
    try {
      Class.forName(name, false, Main.class.getClassLoader());
      return true;
    } catch (ClassNotFoundException missing) {
      return false;
    }
  }

  private static String sha256Hex(String text) throws Exception {
    byte[] digest = MessageDigest.getInstance("SHA-256").digest(text.getBytes(StandardCharsets.UTF_8));
    return HexFormat.of().formatHex(digest);
  }

  private static String valueAfter(String[] args, String key) {
    for (int i = 0; i + 1 < args.length; i++) {
      if (args[i].equals(key)) return args[i + 1];
    }
    return null;
  }
}
