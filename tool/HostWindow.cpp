// The desktop window. Its thread owns everything SDL: it initialises the video, makes the window and
// then waits for events. The screen hook runs on the world's drawing task: it copies the changed
// pixels into the window's own frame under a lock, unites their rectangle into the pending one and
// wakes the window thread, which paints only that rectangle, zoomed, and shows it. The pointer goes to
// the tablet's raw pen state (which its sampler reads at the tablet's rate); a close or SIGINT presses
// the power switch and the program ends, status 0, once the world has gone to sleep.
#include "tool/HostWindow.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <SDL.h>
#include <unistd.h>

#include "graphics/HostScreenDriver.h"
#include "kernel/host/HostMachine.h"
#include "recognition/framework/HostTablet.h"
#include "system/PowerManager.h"
#include "tool/CommandLine.h"
#include "tool/HostKeyboard.h"

namespace {

constexpr uint32_t kWindowWhite = 0xFFFFFF;
constexpr long kEighthsPerPixel = 8;
// How often the window thread looks for a pending signal and for the world's sleep while it waits.
constexpr int kWindowPollMilliseconds = 50;
// While the world has not gone to sleep after a press, the switch is pressed again this often: the
// world ignores a press in its first second awake.
constexpr int kPowerRepressMilliseconds = 2000;

struct SWindowFrame {
  std::mutex lock;
  long width = 0;
  long height = 0;
  std::vector<uint32_t> pixels;                                       // 0xRRGGBB, rows from the top
  long dirtyLeft = 0, dirtyTop = 0, dirtyRight = 0, dirtyBottom = 0;  // empty when left >= right
};

SWindowFrame gWindowFrame;
// Set by SIGINT or SIGTERM: the window thread presses the power switch as a close would.
volatile std::sig_atomic_t gWindowInterrupted = 0;
std::atomic<long> gWindowZoom{0};
Uint32 gWindowRedrawEvent = 0;

// The start-up handshake between the opening thread and the window thread.
std::mutex gOpenLock;
std::condition_variable gOpenDone;
bool gOpenFinished = false;
bool gOpenSucceeded = false;

void FinishOpen(bool succeeded) {
  std::lock_guard<std::mutex> hold(gOpenLock);
  gOpenFinished = true;
  gOpenSucceeded = succeeded;
  gOpenDone.notify_all();
}

// The screen hook: copies the rectangle's shown pixels and asks for a repaint when none is pending.
void WindowScreenShown(const THostScreenDriver* driver, long left, long top, long right, long bottom) {
  bool wake = false;
  {
    std::lock_guard<std::mutex> hold(gWindowFrame.lock);
    right = std::min(right, gWindowFrame.width);
    bottom = std::min(bottom, gWindowFrame.height);
    if (left >= right || top >= bottom) return;
    for (long y = top; y < bottom; ++y)
      for (long x = left; x < right; ++x)
        gWindowFrame.pixels[static_cast<size_t>(y * gWindowFrame.width + x)] =
            static_cast<uint32_t>(driver->Colour(x, y));
    SWindowFrame& f = gWindowFrame;
    if (f.dirtyLeft >= f.dirtyRight) {
      f.dirtyLeft = left, f.dirtyTop = top, f.dirtyRight = right, f.dirtyBottom = bottom;
      wake = true;
    } else {
      f.dirtyLeft = std::min(f.dirtyLeft, left), f.dirtyTop = std::min(f.dirtyTop, top);
      f.dirtyRight = std::max(f.dirtyRight, right), f.dirtyBottom = std::max(f.dirtyBottom, bottom);
    }
  }
  if (wake) {
    SDL_Event event{};
    event.type = gWindowRedrawEvent;
    SDL_PushEvent(&event);
  }
}

// Paints the frame's rectangle into the window's surface, each pixel zoom x zoom, and shows it.
void PaintWindow(SDL_Window* window, long left, long top, long right, long bottom) {
  SDL_Surface* surface = SDL_GetWindowSurface(window);
  if (surface == nullptr) return;
  long zoom = gWindowZoom.load();
  bool direct = surface->format->BytesPerPixel == 4;
  if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
  {
    std::lock_guard<std::mutex> hold(gWindowFrame.lock);
    for (long y = top; y < bottom; ++y) {
      for (long x = left; x < right; ++x) {
        uint32_t rgb = gWindowFrame.pixels[static_cast<size_t>(y * gWindowFrame.width + x)];
        Uint32 value = SDL_MapRGB(surface->format, static_cast<Uint8>(rgb >> 16),
                                  static_cast<Uint8>(rgb >> 8), static_cast<Uint8>(rgb));
        if (direct) {
          for (long dy = 0; dy < zoom; ++dy) {
            auto* row = reinterpret_cast<Uint32*>(static_cast<Uint8*>(surface->pixels) +
                                                  (y * zoom + dy) * surface->pitch);
            std::fill(row + x * zoom, row + (x + 1) * zoom, value);
          }
        } else {
          SDL_Rect square{static_cast<int>(x * zoom), static_cast<int>(y * zoom), static_cast<int>(zoom),
                          static_cast<int>(zoom)};
          SDL_FillRect(surface, &square, value);
        }
      }
    }
  }
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  SDL_Rect shown{static_cast<int>(left * zoom), static_cast<int>(top * zoom),
                 static_cast<int>((right - left) * zoom), static_cast<int>((bottom - top) * zoom)};
  SDL_UpdateWindowSurfaceRects(window, &shown, 1);
}

// The pending rectangle, taken and emptied; false when there is none.
bool TakeDirty(long* left, long* top, long* right, long* bottom) {
  std::lock_guard<std::mutex> hold(gWindowFrame.lock);
  SWindowFrame& f = gWindowFrame;
  if (f.dirtyLeft >= f.dirtyRight) return false;
  *left = f.dirtyLeft, *top = f.dirtyTop, *right = f.dirtyRight, *bottom = f.dirtyBottom;
  f.dirtyLeft = f.dirtyRight = 0;
  return true;
}

// A window position in eighths of a screen pixel, inside the screen.
long PenEighths(int windowCoordinate, long side) {
  long zoom = gWindowZoom.load();
  long eighths = static_cast<long>(windowCoordinate) * kEighthsPerPixel / zoom;
  return std::clamp(eighths, 0L, side * kEighthsPerPixel - 1);
}

// The power switch pressed by a close: the world powers off through its power manager; the program
// ends once it sleeps. A second close ends the program at once.
struct SPowerOff {
  bool pressed = false;
  unsigned long sleepsBefore = 0;
  Uint32 pressedAt = 0;
};

void PressPower(SPowerOff* power) {
  if (power->pressed) {
    std::fprintf(stderr, "%s: closed again before the world powered off; ending now\n", kToolName);
    std::fflush(nullptr);
    _exit(1);
  }
  power->pressed = true;
  power->sleepsBefore = HostPowerSleeps();
  power->pressedAt = SDL_GetTicks();
  HostPowerSwitchPress(kPowerSwitchCode);
}

void WatchPowerOff(SPowerOff* power) {
  if (!power->pressed) return;
  if (HostPowerSleeps() != power->sleepsBefore || HostPowerAsleep()) {
    std::fflush(nullptr);
    _exit(0);
  }
  if (SDL_GetTicks() - power->pressedAt >= static_cast<Uint32>(kPowerRepressMilliseconds)) {
    power->pressedAt = SDL_GetTicks();
    HostPowerSwitchPress(kPowerSwitchCode);
  }
}

void WindowInterrupt(int) {
  gWindowInterrupted = 1;
}

void HandleEvent(SDL_Window* window, const SDL_Event& event, SPowerOff* power) {
  long width = gWindowFrame.width;
  long height = gWindowFrame.height;
  if (event.type == gWindowRedrawEvent) {
    long left, top, right, bottom;
    if (TakeDirty(&left, &top, &right, &bottom)) PaintWindow(window, left, top, right, bottom);
    return;
  }
  switch (event.type) {
    case SDL_QUIT:
      PressPower(power);
      return;
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_EXPOSED || event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
        PaintWindow(window, 0, 0, width, height);
      return;
    case SDL_MOUSEBUTTONDOWN:
      if (event.button.button == SDL_BUTTON_LEFT)
        HostTabletRawPenDownFine(PenEighths(event.button.x, width), PenEighths(event.button.y, height));
      return;
    case SDL_MOUSEMOTION:
      if ((event.motion.state & SDL_BUTTON_LMASK) != 0)
        HostTabletRawPenMoveFine(PenEighths(event.motion.x, width), PenEighths(event.motion.y, height));
      return;
    case SDL_MOUSEBUTTONUP:
      if (event.button.button == SDL_BUTTON_LEFT) HostTabletRawPenUp();
      return;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      // The handheld repeats held keys itself.
      if (event.key.repeat != 0) return;
      long code = HostKeyCodeOfUsage(static_cast<long>(event.key.keysym.scancode));
      if (code >= 0) HostKeyboardKey(static_cast<unsigned long>(code), event.type == SDL_KEYDOWN);
      return;
    }
    default:
      return;
  }
}

void WindowThread(long width, long height, long zoom) {
  // Without a display server SDL falls back to drawing nowhere; that is no window unless asked for.
  // The program's own handlers, not SDL's: they work even where the shell started it ignoring SIGINT.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // The window's pixels are written by hand; no graphics library stands between them and the screen.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  bool opened = SDL_Init(SDL_INIT_VIDEO) == 0;
  const char* driver = opened ? SDL_GetCurrentVideoDriver() : nullptr;
  if (opened && std::getenv("SDL_VIDEODRIVER") == nullptr && driver != nullptr &&
      (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) {
    SDL_Quit();
    opened = false;
    SDL_SetError("no X11 or Wayland display: DISPLAY and WAYLAND_DISPLAY name none that answers");
  }
  if (!opened) {
    std::fprintf(stderr, "%s: --window: no display server to open a window on (%s)\n", kToolName,
                 SDL_GetError());
    FinishOpen(false);
    return;
  }
  // The window fits the desktop: the zoom is lowered until it does.
  SDL_DisplayMode desktop{};
  if (SDL_GetDesktopDisplayMode(0, &desktop) == 0) {
    while (zoom > 1 && (width * zoom > desktop.w || height * zoom > desktop.h))
      --zoom;
  }
  gWindowZoom = zoom;
  SDL_Window* window = SDL_CreateWindow(kToolName, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                        static_cast<int>(width * zoom), static_cast<int>(height * zoom), 0);
  gWindowRedrawEvent = SDL_RegisterEvents(1);
  if (window == nullptr || gWindowRedrawEvent == static_cast<Uint32>(-1)) {
    std::fprintf(stderr, "%s: --window: cannot open a window (%s)\n", kToolName, SDL_GetError());
    SDL_Quit();
    FinishOpen(false);
    return;
  }
  PaintWindow(window, 0, 0, width, height);
  FinishOpen(true);
  SPowerOff power;
  for (;;) {
    SDL_Event event;
    if (SDL_WaitEventTimeout(&event, kWindowPollMilliseconds) != 0) {
      HandleEvent(window, event, &power);
      while (SDL_PollEvent(&event) != 0)
        HandleEvent(window, event, &power);
    }
    // What the world printed reaches a reader while the window is open, not only at the end.
    std::fflush(stdout);
    if (gWindowInterrupted != 0) {
      gWindowInterrupted = 0;
      PressPower(&power);
    }
    WatchPowerOff(&power);
  }
}

}  // namespace

bool HostWindowOpen(long width, long height, long zoom) {
  {
    std::lock_guard<std::mutex> hold(gWindowFrame.lock);
    gWindowFrame.width = width;
    gWindowFrame.height = height;
    gWindowFrame.pixels.assign(static_cast<size_t>(width * height), kWindowWhite);
  }
  if (zoom < 1) zoom = kDefaultWindowZoom;
  std::thread(WindowThread, width, height, zoom).detach();
  std::unique_lock<std::mutex> hold(gOpenLock);
  gOpenDone.wait(hold, [] { return gOpenFinished; });
  if (!gOpenSucceeded) return false;
  gHostScreenShownHook = WindowScreenShown;
  std::signal(SIGINT, WindowInterrupt);
  std::signal(SIGTERM, WindowInterrupt);
  // A machine with a window sleeps when it powers off, until its switch is pressed.
  HostPowerWindowOpened();
  return true;
}

long HostWindowZoom() {
  return gWindowZoom.load();
}
