// Times a visit's mascot on the composited screen for scripts/bench. Takes
// the screen as it is before the visit, says "ready", then waits until the
// process PID shows a window WIDTH pixels wide and grabs the screen under
// that window's mascot box again and again until enough pixels there differ
// from the screen before: then it prints "mascot-on-screen" with the
// wall-clock time of that grab in microseconds (the clock of the programs'
// own timing lines). What is grabbed is what the compositor has put on the
// root window, so it is the mascot as a person would see it.
//
// screen_watch PID WIDTH BOX_RIGHT BOX_BOTTOM BOX_WIDTH BOX_HEIGHT SECONDS
// (the box: its distances from the window's right and bottom edges, the
// bottom one negative when the box reaches below the window, and its size).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <thread>

namespace {

struct ImageDeleter {
  void operator()(XImage* image) const { XDestroyImage(image); }
};
using Image = std::unique_ptr<XImage, ImageDeleter>;

struct Box {
  int x, y, width, height;
};

// A pixel counts when one of its channels moved by more than this, which
// leaves out the compositor's rounding and the mascot's faint shadow.
constexpr int kChannelStep = 40;
// The mascot counts as shown when this many pixels of its box changed: a
// sliver of it, not a stray cursor or a rounding seam.
constexpr int kShownPixels = 400;
constexpr auto kGrabPause = std::chrono::milliseconds(4);

long long now_us() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::optional<unsigned long> cardinal(Display* display, Window window, Atom property) {
  Atom type;
  int format;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, property, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) !=
          Success ||
      data == nullptr) {
    return std::nullopt;
  }
  std::optional<unsigned long> value;
  if (count == 1 && format == 32) value = *reinterpret_cast<unsigned long*>(data);
  XFree(data);
  return value;
}

// The screen rectangle of PID's viewable window of the given width: a
// child of the root (a window the window manager leaves alone) or one level
// further down (inside the window manager's frame).
std::optional<Box> shown_window(Display* display, Window root, unsigned long pid, int width) {
  const Atom wm_pid = XInternAtom(display, "_NET_WM_PID", False);
  std::optional<Box> found;
  auto visit = [&](auto& self, Window window, int depth) -> void {
    XWindowAttributes attributes;
    if (found || !XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) return;
    if (attributes.width == width && cardinal(display, window, wm_pid) == pid) {
      int x = 0, y = 0;
      Window child;
      XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &child);
      found = Box{x, y, attributes.width, attributes.height};
      return;
    }
    if (depth == 2) return;
    Window parent, top, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, window, &top, &parent, &children, &count)) return;
    for (unsigned i = 0; i < count; ++i) self(self, children[i], depth + 1);
    if (children) XFree(children);
  };
  visit(visit, root, 0);
  return found;
}

int changed_pixels(XImage* before, XImage* now, const Box& box) {
  int changed = 0;
  for (int y = 0; y < box.height; ++y) {
    for (int x = 0; x < box.width; ++x) {
      unsigned long a = XGetPixel(before, box.x + x, box.y + y), b = XGetPixel(now, x, y);
      for (int shift : {0, 8, 16}) {
        if (std::abs(static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff)) > kChannelStep) {
          ++changed;
          break;
        }
      }
    }
  }
  return changed;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 8) {
    std::fprintf(stderr, "usage: screen_watch PID WIDTH BOX_RIGHT BOX_BOTTOM BOX_WIDTH BOX_HEIGHT SECONDS\n");
    return 2;
  }
  const unsigned long pid = std::strtoul(argv[1], nullptr, 10);
  const int width = std::atoi(argv[2]), right = std::atoi(argv[3]), bottom = std::atoi(argv[4]);
  const int box_width = std::atoi(argv[5]), box_height = std::atoi(argv[6]);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(argv[7]));

  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "screen_watch: no display\n");
    return 2;
  }
  // Windows come and go while the tree is walked; an error about one that
  // has gone must not end the watch.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  const Window root = DefaultRootWindow(display);
  XWindowAttributes screen;
  XGetWindowAttributes(display, root, &screen);
  Image before(XGetImage(display, root, 0, 0, screen.width, screen.height, AllPlanes, ZPixmap));
  if (!before) return 2;
  std::printf("ready\n");
  std::fflush(stdout);

  std::optional<Box> box;
  while (std::chrono::steady_clock::now() < deadline) {
    if (!box) {
      if (std::optional<Box> window = shown_window(display, root, pid, width)) {
        // The mascot's box, cut to the window and to the screen.
        int x0 = window->x + window->width - right - box_width, y0 = window->y + window->height - bottom - box_height;
        int x1 = std::min({x0 + box_width, window->x + window->width, screen.width});
        int y1 = std::min({y0 + box_height, window->y + window->height, screen.height});
        x0 = std::max({x0, window->x, 0});
        y0 = std::max({y0, window->y, 0});
        if (x1 > x0 && y1 > y0) box = Box{x0, y0, x1 - x0, y1 - y0};
      }
    }
    if (box) {
      const long long grabbed = now_us();
      Image now(XGetImage(display, root, box->x, box->y, box->width, box->height, AllPlanes, ZPixmap));
      if (now && changed_pixels(before.get(), now.get(), *box) >= kShownPixels) {
        std::printf("mascot-on-screen %lld\n", grabbed);
        return 0;
      }
    }
    std::this_thread::sleep_for(kGrabPause);
  }
  std::fprintf(stderr, "screen_watch: no mascot on screen in time\n");
  return 1;
}
