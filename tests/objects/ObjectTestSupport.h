// What the object tests share: a fixture that gives each test a fresh object heap with a symbol
// table, a way to run a body and read back the error it threw, and an output translator that keeps
// what is printed.
#pragma once

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/Exceptions.h"
#include "objects/FrameMaps.h"
#include "objects/Objects.h"
#include "objects/REPOutput.h"
#include "objects/Symbols.h"
#include "tests/objects/HeapVerifier.h"
#include "tests/support/HeapChecker.h"

// Each test gets its own heap; everything the object system keeps globally is reset afterwards.
class ObjectHeapTest : public ::testing::Test {
 protected:
  static constexpr long kDefaultHeapSize = 256 * 1024;

  void SetUp() override {
    // The block of built-in symbols is made once per process and kept for its life.
    InitROMSymbols();
    fPtrsBefore = gPtrsUsed;
    fHandlesBefore = gHandlesUsed;
    MakeHeap(kDefaultHeapSize);
  }
  // The object heap and its registration lists give back every byte they took from the host heap.
  void TearDown() override {
    DestroyHeap();
    EXPECT_EQ(gPtrsUsed, fPtrsBefore);
    EXPECT_EQ(gHandlesUsed, fHandlesBefore);
    EXPECT_HEAP_SOUND(GetHeap());
  }

  void MakeHeap(long size) {
    gCurrentStackPos = 1;
    gHeap = new TObjectHeap(size);
    InitSymbols();
  }
  void DestroyHeap() {
    if (gHeap == nullptr) return;
    ClearGCRoots();
    ClearGCHooks();
    gSymbolTable = NILREF;
    delete gHeap;
    gHeap = nullptr;
    gVerboseGC = false;
    gREPout = nullptr;
    gFollowFaultBlockProc = nullptr;
    gCurrentStackPos = 1;
    FindOffsetCacheClear();
  }
  void RemakeHeap(long size) {
    DestroyHeap();
    MakeHeap(size);
  }

  // The number of entries on the free handle list.
  static long FreeHandles() {
    long count = 0;
    for (long k = gHeap->fFreeHandleHead; k >= 0; k = static_cast<long>(RINT(gHeap->HandleEntry(k)->ref)))
      ++count;
    return count;
  }
  static ObjHeader* Object(Ref r) { return ObjectPtr(r); }
  // A dead binary's block of `length` bytes, each `fill`, with the rover at it: the next allocation
  // that fits takes the block and finds those bytes.
  static ObjHeader* DeadBinaryAtRover(long length, unsigned char fill) {
    RefVar dirty(AllocateBinary(NILREF, length));
    std::memset(Object(dirty)->Data(), fill, static_cast<size_t>(length));
    ObjHeader* place = Object(dirty);
    gHeap->KillBlock(place);
    gHeap->fRover = reinterpret_cast<uintptr_t>(place);
    return place;
  }

  Size fPtrsBefore = 0;
  Size fHandlesBefore = 0;
  static void ExpectSoundHeap(bool afterCollection = false) {
    std::string problem = VerifyHeap(gHeap, afterCollection);
    EXPECT_EQ(problem, "");
  }
};

// A frame's slot by name. The tag is rooted before the frame's `Ref` is read: never allocate inside
// the argument list of a function that takes bare `Ref`s.
inline Ref SlotNamed(const RefVar& frame, const char* name) {
  RefVar tag(Intern(name));
  return GetFrameSlotRef(frame, tag);
}

// Fills the heap with a chain of live arrays until not even a one-slot array fits, so that the next
// allocation of any size fails. Answers the chain's head: while it is held everything stays live.
inline Ref FillHeap() {
  RefVar head;
  for (long slots = 1024; slots >= 0;) {
    TExceptionHandler handler;
    Exception* failed = handler.Run([&] {
      Ref array = AllocateArray(NILREF, slots + 1);
      ObjectPtr(array)->Slots()[0] = head;
      head = array;
    });
    if (failed != nullptr) slots = slots == 0 ? -1 : slots / 2;
  }
  return head;
}

// What a body threw: the exception's name and its error number (`FramesException`), and for
// "type.ref" exceptions with an error frame the frame's value slot.
struct CaughtError {
  bool thrown = false;
  std::string name;
  long error = 0;
  Ref value = NILREF;
};

template <typename Body>
CaughtError CatchError(Body&& body) {
  CaughtError caught;
  TExceptionHandler handler;
  if (Exception* e = handler.Run(std::forward<Body>(body))) {
    caught.thrown = true;
    caught.name = e->name;
    caught.error = FramesException(e);
    if (Subexception(e->name, "type.ref") && IsFrame(*static_cast<RefStruct*>(e->data))) {
      caught.value = SlotNamed(*static_cast<RefStruct*>(e->data), "value");
    }
  }
  return caught;
}

// An output translator that keeps what is printed.
class TCapturingOutput : public POutTranslator {
 public:
  long Print(const char* format, ...) override {
    char buffer[512];
    va_list arguments;
    va_start(arguments, format);
    int length = std::vsnprintf(buffer, sizeof buffer, format, arguments);
    va_end(arguments);
    text += buffer;
    return length;
  }
  std::string text;
};
