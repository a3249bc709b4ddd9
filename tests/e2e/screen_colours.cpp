// Watches the X screen for exact colours, frame after frame, until its input closes (or 60 s have
// passed): a real-window journey asks it whether a colour was ever on screen, say the tile of an
// instance that should never be drawn. Prints one JSON line at the end:
//   {"frames": N, "seen": {"#dbc8a8": frames showing it, ...}}
//   korvanta-screen-colours '#rrggbb'...
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// A frame that cannot be read (the screen changing under the request) is skipped, not fatal.
int skip_failed_request(Display*, XErrorEvent*) { return 0; }

bool input_closed() {
  pollfd input{STDIN_FILENO, POLLIN, 0};
  if (::poll(&input, 1, 0) <= 0) return false;
  char byte;
  return ::read(STDIN_FILENO, &byte, 1) <= 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::uint32_t> colours;
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] != '#') return std::fprintf(stderr, "a colour is #rrggbb: %s\n", argv[i]), 2;
    colours.push_back(static_cast<std::uint32_t>(std::strtoul(argv[i] + 1, nullptr, 16)));
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) return std::fprintf(stderr, "no display\n"), 1;
  XSetErrorHandler(skip_failed_request);
  const Window root = DefaultRootWindow(display);
  XWindowAttributes screen;
  XGetWindowAttributes(display, root, &screen);

  std::vector<long> seen(colours.size(), 0);
  long frames = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!input_closed() && std::chrono::steady_clock::now() < deadline) {
    XImage* image = XGetImage(display, root, 0, 0, screen.width, screen.height, AllPlanes, ZPixmap);
    if (!image) continue;
    if (image->bits_per_pixel != 32) return std::fprintf(stderr, "a 32-bit screen is needed\n"), 1;
    std::vector<bool> in_frame(colours.size(), false);
    for (int y = 0; y < image->height; ++y) {
      const auto* row = reinterpret_cast<const std::uint32_t*>(image->data + y * image->bytes_per_line);
      for (int x = 0; x < image->width; ++x)
        for (std::size_t c = 0; c < colours.size(); ++c)
          if ((row[x] & 0xffffff) == colours[c]) in_frame[c] = true;
    }
    XDestroyImage(image);
    ++frames;
    for (std::size_t c = 0; c < colours.size(); ++c) seen[c] += in_frame[c];
  }
  std::string json = "{\"frames\":" + std::to_string(frames) + ",\"seen\":{";
  for (std::size_t c = 0; c < colours.size(); ++c)
    json += (c ? ",\"" : "\"") + std::string(argv[c + 1]) + "\":" + std::to_string(seen[c]);
  std::printf("%s}}\n", json.c_str());
  XCloseDisplay(display);
  return 0;
}
