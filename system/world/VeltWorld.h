// The main system world: the task world 'velt' that owns the notebook application, the views, the
// interpreter and the system event handler; the embedding host's entry points that configure and boot
// it; and the per-fork globals that let scripts run in several forks of it. The command-line program
// never makes it: only an embedding host (or the program's `--world` mode) boots it.
#pragma once

#include "graphics/GrafPorts.h"
#include "kernel/AppWorld.h"
#include "kernel/UserObjects.h"
#include "objects/Ref.h"

class TInterpreter;
class TVeltEventHandler;

// The temporary buffer word of a fork that uses the graphics layer's own buffer (the main fork).
inline char* const kInvalidGfxTempBuf = reinterpret_cast<char*>(-1024);

// One per fork: what switching forks swaps.
struct VeltGlobals {
  long stackPos = 0;  // the interpreter's stack position; bits 16 up hold the interpreter's number
  TInterpreter* interpreter = nullptr;
  GrafPort* port = nullptr;
  char* tempBuf = nullptr;
  char* tempBufMark = nullptr;
};

class TVeltWorld : public TAppWorld {
 public:
  TVeltWorld() = default;
  ~TVeltWorld() override = default;

  unsigned long GetSizeOf() override { return sizeof(TVeltWorld); }
  long ForkInit(TForkWorld* parent) override;
  long ForkConstructor(TForkWorld* parent) override;
  void ForkDestructor() override;
  long MainConstructor() override;
  long PreMain() override;
  void TheMain() override { TAppWorld::TheMain(); }
  void ForkSwitch(unsigned char entering) override;
  TForkWorld* MakeFork() override { return new TVeltWorld; }
  long AEDispatch(unsigned long type, TUMsgToken* token, unsigned long* size, TAEvent* event) override;

  TVeltEventHandler* GetEventHandler() const { return fEventHandler; }
  VeltGlobals* GetGlobalsRecord() { return &fGlobals; }
  TUSharedMemMsg* GetAlarmMessage() const { return fAlarmMessage; }

 private:
  long InitForkGlobalsForFrames(VeltGlobals* parent);
  long InitForkGlobalsForGfx(VeltGlobals* parent);

  TUSharedMemMsg* fAlarmMessage = nullptr;
  unsigned long fAlarmWord = 0;
  TVeltEventHandler* fEventHandler = nullptr;
  VeltGlobals fGlobals;
};

// ----- Process-wide state -----

extern VeltGlobals* gVeltGlobals;
// The system alarm's name from the real-time clock.
extern unsigned long VeltAlarmName;
// The running world's task world (the main fork's), or null before it is constructed.
extern TVeltWorld* gVeltWorld;
// Function pointers for package native code.
extern TUPort* (*gARMVeltTaskPort)();
extern Ref (*gARMVeltRootView)();

// Hooks the embedding host may set before booting; only read here.
extern void (*gVeltHostBoot)();
extern void (*gVeltHostBeforeCalibration)();
extern void (*gVeltHostPreMain)();
extern const char* gVeltBootTestScript;

// What the world needs of the program above it that embeds it (its natives, its display and view
// toolbox, its read-eval-print translators, its docking nub); the program installs them before
// booting. A service left null is skipped.
struct SVeltHostServices {
  void (*registerAllNatives)() = nullptr;
  // Graphics, a host screen driver of that size bound as the screen (as the display start-up does).
  void (*startDisplay)(long width, long height, long depth) = nullptr;
  void (*initViewToolbox)() = nullptr;
  // The read-eval-print output on standard output, when none exists yet.
  void (*initREP)() = nullptr;
  void (*kivoInit)() = nullptr;
  void (*resetREPIdler)() = nullptr;
  // Called when the boot script has run, with whether it (or any source of it) failed.
  void (*bootScriptDone)(bool failed) = nullptr;
  // Runs the boot script in place of compiling the file `gVeltBootTestScript` names (the program's own
  // sources); answers whether it failed.
  bool (*runBootScript)() = nullptr;
  // Called after an event or idle of the world's handler when no delayed action is waiting.
  void (*worldIdle)() = nullptr;
};
extern SVeltHostServices gVeltHostServices;

// The ROM object of that name in the magic pointer table; NIL when the ROM has none.
Ref WorldROMObject(const char* name);

VeltGlobals* GetVeltGlobals();
TUPort* GetVeltTaskPort();
Ref GetVeltRootView();

// ----- The embedding host's entry points -----

void HostConfigureVeltWorld(const char* objectsPath, long heapSize, long width, long height, long depth);
long HostBootVeltWorld();
void VeltInstallUserMain();
void VeltUserMain(void* data, unsigned long size, unsigned long taskId);

// Marks the record as using the graphics layer's own buffer: the buffer word -1024, the mark null.
void InvalidateGfxTempBuf(VeltGlobals* globals);
// Makes the locale's `sortID` table the default when it is a non-zero integer.
void AllocateEarlyStuff();
void RegisterAlarmNatives();
void RegisterPowerNatives();
void RegisterBusyBoxNatives();
