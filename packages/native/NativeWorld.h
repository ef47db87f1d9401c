// The address space that one run of native code sees: the ROM, its stack and arena, references to
// script objects as handle words, and the process-wide heap and regions. Every word ARM code hands
// back is checked before it becomes a `Ref`: no host pointer is reachable from ARM code.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "objects/Ref.h"
#include "objects/RefHandles.h"
#include "packages/native/ARMCPU.h"

struct StackState;

inline constexpr unsigned int kARMStackBase = 0x30000000;
inline constexpr unsigned int kARMStackSize = 0x100000;  // arena and stack
inline constexpr unsigned int kARMArenaLimit = 0xF0000;  // 983,040 bytes of arena
inline constexpr unsigned int kARMHandleBase = 0x40000001;
inline constexpr unsigned int kARMStackStateBase = 0x61000000;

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

  // Ends the references of a series of calls; the arena and the stack states stay.
  void EndOfCalls();
  // True for the world's code binary, or a binary of the same length and bytes.
  bool IsThisCode(const RefVar& object);
  unsigned int CodeBase() const { return fCodeBase; }
  unsigned int CodeLength() const { return fCodeLength; }

  unsigned int ToARM(Ref ref);
  Ref ToHost(unsigned int word);
  Ref ArgRef(unsigned int refVarAddress);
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

 private:
  struct Window {
    unsigned int address;
    unsigned int length;
    std::unique_ptr<RefStruct> object;
    int kind;  // 0 bytes, 1 slots
    unsigned int swizzle;
  };
  Window* FindWindow(unsigned int address, unsigned int width);
  bool WindowRead(Window& window, unsigned int address, unsigned int width, unsigned int* value);
  bool WindowWrite(Window& window, unsigned int address, unsigned int width, unsigned int value);
  void DisposeWindows();

  bool ReadAny(unsigned int address, unsigned int width, unsigned int* value);
  bool WriteAny(unsigned int address, unsigned int width, unsigned int value);
  unsigned int ArenaTake(unsigned int size);
  void RebuildHashTable(size_t size);

  std::vector<StackState*> fStackStates;
  std::unique_ptr<unsigned char[]> fStack;  // arena from the bottom, stack from the top
  unsigned int fArenaTop = 0;
  std::vector<unsigned int> fFreedCells;
  std::vector<std::unique_ptr<RefStruct>> fHandles;  // index 0 is never used
  std::vector<unsigned int> fHashTable;
  unsigned char* fCode = nullptr;
  std::vector<unsigned char> fCodeCopy;
  unsigned int fCodeLength = 0;
  unsigned int fCodeBase = 0;
  std::unique_ptr<RefStruct> fCodeObject;
  std::vector<Window> fWindows;
  unsigned int fNextWindow = 0x50000000;
  const unsigned char* fROMImage = nullptr;
  unsigned long fROMImageSize = 0;
};
