package standin.library;

// Lives only in the library jar: the game can load it only when that jar is on its classpath.
public final class Marker {
  private Marker() {}

  public static String name() {
    return "standin library";
  }
}
