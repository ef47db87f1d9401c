// The address space that one run of native code sees: the ROM, its stack and arena, references to
// script objects as handle words, and the process-wide heap and regions. Every word ARM code hands
// back is checked before it becomes a `Ref`: no host pointer is reachable from ARM code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "objects/Ref.h"
#include "objects/RefHandles.h"
#include "packages/native/ARMCPU.h"

struct Exception;
struct StackState;

inline constexpr unsigned int kARMStackBase = 0x30000000;
inline constexpr unsigned int kARMStackSize = 0x100000;  // arena and stack
inline constexpr unsigned int kARMArenaLimit = 0xF0000;  // 983,040 bytes of arena
inline constexpr unsigned int kARMHandleBase = 0x40000001;
inline constexpr unsigned int kARMStackStateBase = 0x61000000;
inline constexpr unsigned int kARMWindowBase = 0x50000000;
inline constexpr unsigned int kARMLockedWindowBase = 0x58000000;
inline constexpr unsigned int kARMLockedWindowEnd = 0x60000000;
// What `CodeObject` gives for bytes that are no object.
inline constexpr Ref kNoCodeObject = -1;

// Locked windows, shared by every world: the bytes of a binary shown in place from 0x58000000 while
// ARM code holds it locked. A window takes the binary's length rounded up to a page plus a free page,
// and is placed only where no live window lies; a full range throws "armcpu: no room for a locked
// window". Locking the same binary again counts one more use of its window.
unsigned int ARMLockBinaryWindow(const RefVar& binary);
// Releases one use of the object's locked window (if it has one); the last use removes the window.
void ARMReleaseBinaryWindow(Ref object);
// The number of live locked windows (for tests).
size_t ARMLockedWindowCount();
// Where a locked window of `span` bytes goes: the first place from `next` on that meets no live window
// and ends by 0x60000000, else the first such place from 0x58000000; 0 when there is none.
struct ARMWindowExtent {
  unsigned int base;
  uint64_t span;
};
unsigned int ARMPlaceLockedWindow(const std::vector<ARMWindowExtent>& live, unsigned int next, uint64_t span);

class TNativeWorld : public ARMMemory {
 public:
  TNativeWorld();
  // A world that runs the code binary: a relocatable binary shares one relocated copy, mapped as a
  // region, with every world that runs it; any other gets its own copy at 0x20000000.
  explicit TNativeWorld(const RefVar& code);
  ~TNativeWorld() override;
  TNativeWorld(const TNativeWorld&) = delete;
  TNativeWorld& operator=(const TNativeWorld&) = delete;

  bool Read32(unsigned int address, unsigned int* value) override;
  bool Read16(unsigned int address, unsigned short* value) override;
  bool Read8(unsigned int address, unsigned char* value) override;
  bool Write32(unsigned int address, unsigned int value) override;
  bool Write16(unsigned int address, unsigned short value) override;
  bool Write8(unsigned int address, unsigned char value) override;
  bool IsTrap(unsigned int address) override;
  bool Trap(TARMCPU* cpu, unsigned int address) override;
  // Lends the ROM image (for reading), the code, the stack and the shared plain memory; never windows.
  bool HostSpan(unsigned int address, bool write, ARMHostSpan* span) override;
  bool HasTrapIn(unsigned int start, unsigned int end) override;

  // Ends the references of a series of calls; the arena and the stack states stay.
  void EndOfCalls();
  // True for the world's code binary, or a binary of the same length and bytes.
  bool IsThisCode(const RefVar& object);
  unsigned int CodeBase() const { return fCodeBase; }
  unsigned int CodeLength() const { return fCodeLength; }

  unsigned int ToARM(Ref ref);
  Ref ToHost(unsigned int word);
  Ref ArgRef(unsigned int refVarAddress);
  // The script object stored at a code address of the code binary (symbols, arrays, binaries),
  // made once per series of calls; `kNoCodeObject` for bytes that are no object there.
  Ref CodeObject(unsigned int codeAddress);
  size_t HandleCount() const { return fHandles.size(); }

  unsigned int NewRefHandle(unsigned int armRef);
  void DisposeRefHandle(unsigned int cell);
  unsigned int NewRefVar(Ref ref);

  unsigned int CString(const char* text);
  unsigned int Alloc(unsigned int size);
  void Free(unsigned int address);
  bool ReadCString(unsigned int address, char* buffer, size_t max);
  unsigned int ArenaTop() const { return kARMStackBase + fArenaTop; }

  // Windows onto the bytes of a binary or the slots of a frame or array, from 0x50000000. Every
  // access is bounded by the object's current length: bytes or slots past it read 0 and take no writes.
  unsigned int MapData(const RefVar& object);
  unsigned int MapSlots(const RefVar& object);

  unsigned int StackStateToken(StackState* state);
  StackState* StackStateOf(unsigned int token) const;
  // Clears a token's entry; its index is never handed out again.
  void ClearStackState(unsigned int token);

  // Calls (NativeCalls.cpp). Argument word i by the calling convention; an unreadable stack word
  // throws "armcpu: a bad argument word".
  unsigned int Arg(TARMCPU& cpu, int i);
  // Calls a host native of up to six arguments with self and the arguments from the `RefVar`s that
  // ARM code passed; r0 = its result, pc = lr.
  void CallHost(TARMCPU& cpu, void* function, long argc);
  // Calls a script function (a native function of a code binary) the same way.
  void CallFunction(TARMCPU& cpu, const RefVar& function, long argc);
  // Callback addresses from 0x70000000: the same host function, or an equal function object with
  // the same count, gives the same address.
  unsigned int HostCallback(void* function, long argc);
  unsigned int FunctionCallback(const RefVar& function, long argc);

  // The ARM code's exception-handler records, innermost last.
  void PushHandler(unsigned int record) { fHandlers.push_back(record); }
  void ExitHandler(unsigned int record);
  size_t HandlerCount() const { return fHandlers.size(); }
  // Resumes the ARM code in its innermost handler record with the exception's name and data; false
  // when it has none.
  bool Deliver(TARMCPU& cpu, const char* name, unsigned int data);
  bool DeliverHost(TARMCPU& cpu, Exception* exception);
  // Throws an exception of the ARM code into the host (does not return).
  [[noreturn]] void ThrowToHost(const char* name, unsigned int data);

  // The processors of the host-initiated calls in progress on this world, innermost last.
  std::vector<TARMCPU*>& CPUStack() { return fCPUs; }
  // The name of the last ROM function that no glue answered ("?" when it has none), or null.
  const char* UnansweredName() const { return fUnanswered; }

 private:
  struct Window {
    unsigned int address;
    unsigned int length;
    std::unique_ptr<RefStruct> object;
    int kind;  // 0 bytes, 1 slots
    unsigned int swizzle;
    unsigned int uses;  // locked windows only
  };
  friend unsigned int ARMLockBinaryWindow(const RefVar& binary);
  friend void ARMReleaseBinaryWindow(Ref object);
  friend size_t ARMLockedWindowCount();
  static std::vector<Window>& LockedWindows();

  Window* FindWindow(unsigned int address, unsigned int width);
  bool WindowRead(Window& window, unsigned int address, unsigned int width, unsigned int* value);
  bool WindowWrite(Window& window, unsigned int address, unsigned int width, unsigned int value);
  void DisposeWindows();
  Ref MakeCodeObject(unsigned int codeAddress, int depth);

  bool ReadAny(unsigned int address, unsigned int width, unsigned int* value);
  bool WriteAny(unsigned int address, unsigned int width, unsigned int value);
  unsigned int ArenaTake(unsigned int size);
  void RebuildHashTable(size_t size);

  bool TrapPublic(TARMCPU* cpu, unsigned int address);
  bool TrapPrivate(TARMCPU* cpu, unsigned int address);
  // Runs glue, a host trap or a host native; its exception goes to the ARM code's innermost handler
  // record when there is one (the trap then answers true), else on to the host.
  template <typename Body>
  bool RunGuarded(TARMCPU* cpu, bool builtIn, Body body);

  struct Callback {
    void* function;
    long argc;
    std::unique_ptr<RefStruct> script;  // null for a host function
  };
  std::vector<TARMCPU*> fCPUs;
  const char* fUnanswered = nullptr;
  std::vector<Callback> fCallbacks;
  std::vector<unsigned int> fHandlers;
  char fExceptionName[64] = {};
  struct MadeCodeObject {
    unsigned int address;
    std::unique_ptr<RefStruct> object;
  };
  std::vector<MadeCodeObject> fCodeObjects;
  std::vector<StackState*> fStackStates;
  std::unique_ptr<unsigned char[]> fStack;  // arena from the bottom, stack from the top
  unsigned int fArenaTop = 0;
  unsigned int fArenaHigh = 0;               // the highest arena top
  unsigned int fStackDirty = kARMStackSize;  // the lowest offset written above the arena
  std::vector<unsigned int> fFreedCells;
  std::vector<std::unique_ptr<RefStruct>> fHandles;  // index 0 is never used
  std::vector<unsigned int> fHashTable;
  unsigned char* fCode = nullptr;
  std::vector<unsigned char> fCodeCopy;
  unsigned int fCodeLength = 0;
  unsigned int fCodeBase = 0;
  std::unique_ptr<RefStruct> fCodeObject;
  std::vector<Window> fWindows;
  unsigned int fNextWindow = kARMWindowBase;
  const unsigned char* fROMImage = nullptr;
  unsigned long fROMImageSize = 0;
};
