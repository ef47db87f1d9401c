// The SDL2 functions the window and the sound driver call, reached through the library loaded at the
// first call rather than linked: linking it made every start of the program load about fifty shared
// libraries (the display servers', the audio servers', their codecs) and bind their symbols, most of a
// short program's time, though only `--world --window` and the desktop sound driver use them. Nothing
// here runs until one of those calls; when the library cannot be loaded the calls that open something
// fail the way SDL's own do (-1, no device, no window) and SDL_GetError says why.
#include <dlfcn.h>

#include <SDL.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace {

constexpr const char* kSDLLibraryName = "libSDL2-2.0.so.0";

// One pointer per function this program calls, named after the function.
struct SDLCalls {
  decltype(&SDL_Init) init;
  decltype(&SDL_InitSubSystem) initSubSystem;
  decltype(&SDL_Quit) quit;
  decltype(&SDL_SetHint) setHint;
  decltype(&SDL_GetError) getError;
  decltype(&SDL_SetError) setError;
  decltype(&SDL_GetTicks) getTicks;
  decltype(&SDL_GetCurrentVideoDriver) getCurrentVideoDriver;
  decltype(&SDL_GetDesktopDisplayMode) getDesktopDisplayMode;
  decltype(&SDL_CreateWindow) createWindow;
  decltype(&SDL_GetWindowSurface) getWindowSurface;
  decltype(&SDL_UpdateWindowSurfaceRects) updateWindowSurfaceRects;
  decltype(&SDL_LockSurface) lockSurface;
  decltype(&SDL_UnlockSurface) unlockSurface;
  decltype(&SDL_MapRGB) mapRGB;
  decltype(&SDL_FillRect) fillRect;
  decltype(&SDL_RegisterEvents) registerEvents;
  decltype(&SDL_PushEvent) pushEvent;
  decltype(&SDL_PollEvent) pollEvent;
  decltype(&SDL_WaitEventTimeout) waitEventTimeout;
  decltype(&SDL_OpenAudioDevice) openAudioDevice;
  decltype(&SDL_PauseAudioDevice) pauseAudioDevice;
  decltype(&SDL_QueueAudio) queueAudio;
  decltype(&SDL_DequeueAudio) dequeueAudio;
  decltype(&SDL_GetQueuedAudioSize) getQueuedAudioSize;
  decltype(&SDL_ClearQueuedAudio) clearQueuedAudio;
};

SDLCalls gCalls{};
bool gLoaded = false;
char gLoadError[256] = "";
std::once_flag gLoadOnce;

template <typename T>
bool Find(void* library, const char* name, T* slot) {
  *slot = reinterpret_cast<T>(dlsym(library, name));
  if (*slot != nullptr) return true;
  std::snprintf(gLoadError, sizeof gLoadError, "%s has no %s", kSDLLibraryName, name);
  return false;
}

void Load() {
  void* library = dlopen(kSDLLibraryName, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* why = dlerror();
    std::snprintf(gLoadError, sizeof gLoadError, "cannot load %s: %s", kSDLLibraryName,
                  why != nullptr ? why : "not found");
    return;
  }
  SDLCalls& c = gCalls;
  bool found =
      Find(library, "SDL_Init", &c.init) && Find(library, "SDL_InitSubSystem", &c.initSubSystem) &&
      Find(library, "SDL_Quit", &c.quit) && Find(library, "SDL_SetHint", &c.setHint) &&
      Find(library, "SDL_GetError", &c.getError) && Find(library, "SDL_SetError", &c.setError) &&
      Find(library, "SDL_GetTicks", &c.getTicks) &&
      Find(library, "SDL_GetCurrentVideoDriver", &c.getCurrentVideoDriver) &&
      Find(library, "SDL_GetDesktopDisplayMode", &c.getDesktopDisplayMode) &&
      Find(library, "SDL_CreateWindow", &c.createWindow) &&
      Find(library, "SDL_GetWindowSurface", &c.getWindowSurface) &&
      Find(library, "SDL_UpdateWindowSurfaceRects", &c.updateWindowSurfaceRects) &&
      Find(library, "SDL_LockSurface", &c.lockSurface) &&
      Find(library, "SDL_UnlockSurface", &c.unlockSurface) && Find(library, "SDL_MapRGB", &c.mapRGB) &&
      Find(library, "SDL_FillRect", &c.fillRect) && Find(library, "SDL_RegisterEvents", &c.registerEvents) &&
      Find(library, "SDL_PushEvent", &c.pushEvent) && Find(library, "SDL_PollEvent", &c.pollEvent) &&
      Find(library, "SDL_WaitEventTimeout", &c.waitEventTimeout) &&
      Find(library, "SDL_OpenAudioDevice", &c.openAudioDevice) &&
      Find(library, "SDL_PauseAudioDevice", &c.pauseAudioDevice) &&
      Find(library, "SDL_QueueAudio", &c.queueAudio) && Find(library, "SDL_DequeueAudio", &c.dequeueAudio) &&
      Find(library, "SDL_GetQueuedAudioSize", &c.getQueuedAudioSize) &&
      Find(library, "SDL_ClearQueuedAudio", &c.clearQueuedAudio);
  // A library without one of them is not used at all (it stays loaded: unloading SDL is not safe).
  gLoaded = found;
}

// True once the library and every function are there; the first call loads them.
bool Loaded() {
  std::call_once(gLoadOnce, Load);
  return gLoaded;
}

}  // namespace

// The functions themselves. The ones that start something answer as SDL does when it cannot start; the
// others are only called after one of those succeeded, so the library is there.
extern "C" {

int SDL_Init(Uint32 flags) {
  return Loaded() ? gCalls.init(flags) : -1;
}

int SDL_InitSubSystem(Uint32 flags) {
  return Loaded() ? gCalls.initSubSystem(flags) : -1;
}

void SDL_Quit(void) {
  if (Loaded()) gCalls.quit();
}

SDL_bool SDL_SetHint(const char* name, const char* value) {
  return Loaded() ? gCalls.setHint(name, value) : SDL_FALSE;
}

const char* SDL_GetError(void) {
  return Loaded() ? gCalls.getError() : gLoadError;
}

int SDL_SetError(SDL_PRINTF_FORMAT_STRING const char* fmt, ...) {
  if (!Loaded()) return -1;
  char message[512];
  va_list arguments;
  va_start(arguments, fmt);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  std::vsnprintf(message, sizeof message, fmt, arguments);
#pragma GCC diagnostic pop
  va_end(arguments);
  return gCalls.setError("%s", message);
}

Uint32 SDL_GetTicks(void) {
  return Loaded() ? gCalls.getTicks() : 0;
}

const char* SDL_GetCurrentVideoDriver(void) {
  return Loaded() ? gCalls.getCurrentVideoDriver() : nullptr;
}

int SDL_GetDesktopDisplayMode(int displayIndex, SDL_DisplayMode* mode) {
  return Loaded() ? gCalls.getDesktopDisplayMode(displayIndex, mode) : -1;
}

SDL_Window* SDL_CreateWindow(const char* title, int x, int y, int w, int h, Uint32 flags) {
  return Loaded() ? gCalls.createWindow(title, x, y, w, h, flags) : nullptr;
}

SDL_Surface* SDL_GetWindowSurface(SDL_Window* window) {
  return Loaded() ? gCalls.getWindowSurface(window) : nullptr;
}

int SDL_UpdateWindowSurfaceRects(SDL_Window* window, const SDL_Rect* rects, int numrects) {
  return Loaded() ? gCalls.updateWindowSurfaceRects(window, rects, numrects) : -1;
}

int SDL_LockSurface(SDL_Surface* surface) {
  return Loaded() ? gCalls.lockSurface(surface) : -1;
}

void SDL_UnlockSurface(SDL_Surface* surface) {
  if (Loaded()) gCalls.unlockSurface(surface);
}

Uint32 SDL_MapRGB(const SDL_PixelFormat* format, Uint8 r, Uint8 g, Uint8 b) {
  return Loaded() ? gCalls.mapRGB(format, r, g, b) : 0;
}

int SDL_FillRect(SDL_Surface* dst, const SDL_Rect* rect, Uint32 color) {
  return Loaded() ? gCalls.fillRect(dst, rect, color) : -1;
}

Uint32 SDL_RegisterEvents(int numevents) {
  return Loaded() ? gCalls.registerEvents(numevents) : static_cast<Uint32>(-1);
}

int SDL_PushEvent(SDL_Event* event) {
  return Loaded() ? gCalls.pushEvent(event) : -1;
}

int SDL_PollEvent(SDL_Event* event) {
  return Loaded() ? gCalls.pollEvent(event) : 0;
}

int SDL_WaitEventTimeout(SDL_Event* event, int timeout) {
  return Loaded() ? gCalls.waitEventTimeout(event, timeout) : 0;
}

SDL_AudioDeviceID SDL_OpenAudioDevice(const char* device, int iscapture, const SDL_AudioSpec* desired,
                                      SDL_AudioSpec* obtained, int allowed_changes) {
  return Loaded() ? gCalls.openAudioDevice(device, iscapture, desired, obtained, allowed_changes) : 0;
}

void SDL_PauseAudioDevice(SDL_AudioDeviceID dev, int pause_on) {
  if (Loaded()) gCalls.pauseAudioDevice(dev, pause_on);
}

int SDL_QueueAudio(SDL_AudioDeviceID dev, const void* data, Uint32 len) {
  return Loaded() ? gCalls.queueAudio(dev, data, len) : -1;
}

Uint32 SDL_DequeueAudio(SDL_AudioDeviceID dev, void* data, Uint32 len) {
  return Loaded() ? gCalls.dequeueAudio(dev, data, len) : 0;
}

Uint32 SDL_GetQueuedAudioSize(SDL_AudioDeviceID dev) {
  return Loaded() ? gCalls.getQueuedAudioSize(dev) : 0;
}

void SDL_ClearQueuedAudio(SDL_AudioDeviceID dev) {
  if (Loaded()) gCalls.clearQueuedAudio(dev);
}

}  // extern "C"
