// The window of `veltorscript --world --window` measured from outside, as a person meets it (run under
// an X server, for example `xvfb-run -a window_bench build/veltorscript`):
//   1. From a pointer press to the pixels of its ink on the window: xdotool presses the button and
//      moves a little inside the notepad; this program then reads the window's pixels back from the X
//      server every half millisecond until the ink shows. Printed against one frame at 60 Hz, with the
//      time xdotool itself took (the press reaches the server somewhere inside it).
//   2. Full-screen redraws a second at zoom 2: the world fills the whole screen 120 times, alternately
//      in two patterns, one fill every 16 ms (about one a frame), each with a bar along the top one
//      pixel longer than the last; this program counts the bar lengths that the window shows.
// Printed only, never asserted.
#define _POSIX_C_SOURCE 200809L
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

enum { kZoom = 2, kPresses = 10, kFills = 120 };
static const double kFrameMs = 1000.0 / 60.0;

static double NowMs(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (double)now.tv_sec * 1000.0 + (double)now.tv_nsec / 1e6;
}

static void Fail(const char* what) {
  fprintf(stderr, "window_bench: %s\n", what);
  exit(1);
}

// Runs a command and waits for it; its standard output (up to size bytes) in out when given.
static int Run(char* const argv[], char* out, size_t size) {
  int pipes[2];
  if (out != NULL && pipe(pipes) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (out != NULL) {
    posix_spawn_file_actions_adddup2(&actions, pipes[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipes[0]);
  }
  pid_t child;
  int spawned = posix_spawnp(&child, argv[0], &actions, NULL, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  if (out != NULL) {
    close(pipes[1]);
    size_t used = 0;
    ssize_t got;
    while (used + 1 < size && (got = read(pipes[0], out + used, size - 1 - used)) > 0)
      used += (size_t)got;
    out[used] = 0;
    close(pipes[0]);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Starts the program on a script; its standard output comes through *output.
static pid_t StartWorld(const char* program, const char* script, FILE** output) {
  int pipes[2];
  if (pipe(pipes) != 0) Fail("no pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipes[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipes[0]);
  char* argv[] = {(char*)program, "--world", "--window", "--zoom", "2", "-e", (char*)script, NULL};
  pid_t child;
  if (posix_spawn(&child, program, &actions, NULL, argv, environ) != 0) Fail("cannot start the program");
  posix_spawn_file_actions_destroy(&actions);
  close(pipes[1]);
  *output = fdopen(pipes[0], "r");
  return child;
}

static void WaitForLine(FILE* output, const char* line) {
  char text[256];
  while (fgets(text, sizeof text, output) != NULL)
    if (strstr(text, line) != NULL) return;
  Fail("the program ended early");
}

static Window FindWindow(void) {
  char out[256];
  char* argv[] = {"xdotool", "search", "--sync", "--name", "^veltorscript$", NULL};
  if (Run(argv, out, sizeof out) != 0) Fail("no window (is xdotool installed, and an X server running?)");
  return (Window)strtoul(out, NULL, 10);
}

// How many of the first `count` screen pixels of the window's second screen row are not white: the
// bar that grows by a pixel with each fill.
static long BarLength(Display* display, Window window, int count) {
  XImage* image = XGetImage(display, window, 0, 2 * kZoom, (unsigned)(count * kZoom), 1, AllPlanes, ZPixmap);
  if (image == NULL) return -1;
  long length = 0;
  for (int h = 0; h < count; ++h)
    if ((XGetPixel(image, h * kZoom, 0) & 0xFFFFFF) != 0xFFFFFF) length = h + 1;
  XDestroyImage(image);
  return length;
}

// The sum of the window's pixel values in a square around (x, y).
static unsigned long Brightness(Display* display, Window window, int x, int y, int side) {
  XImage* image = XGetImage(display, window, x, y, (unsigned)side, (unsigned)side, AllPlanes, ZPixmap);
  if (image == NULL) return 0;
  unsigned long sum = 0;
  for (int v = 0; v < side; ++v)
    for (int h = 0; h < side; ++h) {
      unsigned long pixel = XGetPixel(image, h, v);
      sum += (pixel & 0xFF) + ((pixel >> 8) & 0xFF) + ((pixel >> 16) & 0xFF);
    }
  XDestroyImage(image);
  return sum;
}

static void Stop(pid_t world) {
  kill(world, SIGINT);
  int status = 0;
  waitpid(world, &status, 0);
}

static int CompareDoubles(const void* a, const void* b) {
  double x = *(const double*)a, y = *(const double*)b;
  return x < y ? -1 : x > y;
}

static void Latency(const char* program, Display* display) {
  FILE* output = NULL;
  pid_t world = StartWorld(program, "AddDelayedCall(func() Print(\"ready\"), [], 1000)", &output);
  WaitForLine(output, "ready");
  Window window = FindWindow();
  double after[kPresses], whole[kPresses];
  int measured = 0;
  for (int k = 0; k < kPresses; ++k) {
    // Screen (40 + 16k, 200) inside the notepad, on a line of its own.
    int x = (40 + 16 * k) * kZoom, y = (200 + (k % 2) * 30) * kZoom;
    char id[32], xs[16], ys[16], x2[16];
    snprintf(id, sizeof id, "%lu", (unsigned long)window);
    snprintf(xs, sizeof xs, "%d", x);
    snprintf(ys, sizeof ys, "%d", y);
    snprintf(x2, sizeof x2, "%d", x + 4 * kZoom);
    unsigned long blank = Brightness(display, window, x - 2, y - 2, 4 + 4 * kZoom);
    char* press[] = {"xdotool", "mousemove", "--window", id, xs, ys, "mousedown",
                     "1",       "mousemove", "--window", id, x2, ys, NULL};
    double start = NowMs();
    Run(press, NULL, 0);
    double sent = NowMs();
    double inked = -1;
    while (NowMs() - start < 5000) {
      if (Brightness(display, window, x - 2, y - 2, 4 + 4 * kZoom) < blank) {
        inked = NowMs();
        break;
      }
      struct timespec pause = {0, 500000};
      nanosleep(&pause, NULL);
    }
    char* release[] = {"xdotool", "mouseup", "1", NULL};
    Run(release, NULL, 0);
    if (inked >= 0) {
      after[measured] = inked - sent;
      whole[measured] = inked - start;
      ++measured;
    }
    struct timespec settle = {0, 400000000};
    nanosleep(&settle, NULL);
  }
  Stop(world);
  fclose(output);
  if (measured == 0) Fail("no press ever showed ink");
  qsort(after, (size_t)measured, sizeof after[0], CompareDoubles);
  qsort(whole, (size_t)measured, sizeof whole[0], CompareDoubles);
  double median = after[measured / 2];
  printf(
      "pointer press to ink on the window (%d of %d presses): median %.1f ms after xdotool returned, "
      "%.1f ms from its start\n",
      measured, kPresses, median, whole[measured / 2]);
  printf("  one frame at 60 Hz: %.1f ms; ratio %.2f (below 1 is within the frame)\n", kFrameMs,
         median / kFrameMs);
}

static void Redraws(const char* program, Display* display) {
  char script[768];
  // Each fill in a delayed action of its own, 16 ms after the last, so that the screen's update reaches
  // the window between them.
  snprintf(script, sizeof script,
           "vars.fill := func(i) begin GetRoot():DrawShape(MakeRect(0, 0, 400, 600), {penPattern: 0, "
           "fillPattern: if i mod 2 = 0 then 1 else 4}); GetRoot():DrawShape(MakeRect(0, 0, i, 4), "
           "{penPattern: 0, fillPattern: 4}); if i < %d then AddDelayedCall(vars.fill, [i + 1], 16) "
           "else Print(\"done\") end; AddDelayedCall(func() begin Print(\"ready\"); "
           "AddDelayedCall(vars.fill, [1], 500) end, [], 1000)",
           kFills);
  FILE* output = NULL;
  pid_t world = StartWorld(program, script, &output);
  WaitForLine(output, "ready");
  Window window = FindWindow();
  fcntl(fileno(output), F_SETFL, fcntl(fileno(output), F_GETFL) | O_NONBLOCK);
  long last = BarLength(display, window, kFills);
  long changes = 0;
  double first = -1;
  double end = -1;
  double done = -1;
  char text[4096];
  size_t held = 0;
  // Counts the picture's changes until the world has drawn its last fill and the window is quiet.
  double start = NowMs();
  double quietSince = start;
  while (NowMs() - start < 60000) {
    ssize_t got = read(fileno(output), text + held, sizeof text - 1 - held);
    if (got > 0) {
      held += (size_t)got;
      text[held] = 0;
      if (done < 0 && strstr(text, "done") != NULL) done = NowMs();
      if (held > sizeof text / 2) held = 0;
    }
    long now = BarLength(display, window, kFills);
    if (now != last) {
      if (first < 0) first = NowMs();
      ++changes;
      last = now;
      end = NowMs();
      quietSince = end;
    } else if (done >= 0 && NowMs() - quietSince > 1000) {
      break;
    }
  }
  Stop(world);
  fclose(output);
  if (first < 0 || done < 0) Fail("the fills never showed");
  const double drawing = (done - first) / 1000.0;
  const double shown = (end - first) / 1000.0;
  printf(
      "full-screen fills at zoom 2: the world drew %d in %.2f s (%.1f a second); the window showed %ld "
      "of them in %.2f s (%.1f a second; 60 a second is one a frame)\n",
      kFills, drawing, drawing > 0 ? kFills / drawing : 0.0, changes, shown,
      shown > 0 ? (double)changes / shown : 0.0);
}

int main(int argc, char** argv) {
  if (argc != 2) Fail("usage: window_bench <veltorscript> (under an X server)");
  Display* display = XOpenDisplay(NULL);
  if (display == NULL) Fail("no X server (run it under xvfb-run -a)");
  Latency(argv[1], display);
  Redraws(argv[1], display);
  XCloseDisplay(display);
  return 0;
}
