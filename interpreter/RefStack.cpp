// The interpreter's stacks: their blocks, their collector hooks and the activation-state operations.
#include "interpreter/RefStack.h"

#include "base/Exceptions.h"
#include "base/Memory.h"
#include "interpreter/CallerRecords.h"
#include "objects/CodeGeneration.h"
#include "objects/GarbageCollector.h"

namespace {

[[noreturn]] void ThrowStackOverflow() {
  Throw(exOutOfStack, nullptr, nullptr);
}

}  // namespace

// Registered before the block is taken (an empty stack marks nothing), so that a failed registration
// leaves nothing behind.
TRefStack::TRefStack(long extraBytes) : top(nullptr), base(nullptr), limit(nullptr) {
  DIYGCRegister(this, Mark, Update);
  base = reinterpret_cast<Ref*>(NewPtr(static_cast<Size>(kRefStackBytes + extraBytes)));
  if (base == nullptr) {
    // The destructor does not run for an object whose constructor leaves by an exception, so the
    // registration is taken back here.
    DIYGCUnregister(this);
    OutOfMemory();
  }
  // Only the slots count towards limit; the extra bytes begin exactly there, and no push may reach
  // them.
  top = base;
  limit = base + kRefStackSlots;
}

TRefStack::~TRefStack() {
  // Unregistering comes before the block is freed, so that the collector never scans released
  // memory.
  DIYGCUnregister(this);
  DisposPtr(reinterpret_cast<Ptr>(base));
}

void TRefStack::PushNILs(long n) {
  if (n > limit - top) ThrowStackOverflow();
  for (long k = 0; k < n; ++k)
    *top++ = NILREF;
}

void TRefStack::Mark(void* stack) {
  auto* self = static_cast<TRefStack*>(stack);
  // Slots at or above top may hold old references and are skipped, so a push must write every slot
  // it takes.
  for (Ref* slot = self->base; slot < self->top; ++slot)
    DIYGCMark(*slot);
}

void TRefStack::Update(void* stack) {
  auto* self = static_cast<TRefStack*>(stack);
  for (Ref* slot = self->base; slot < self->top; ++slot)
    *slot = DIYGCUpdate(*slot);
}

// A view is a slot's address, as large as a slot: the views take as many bytes as the slots.
static_assert(sizeof(Ref*) == sizeof(Ref));

TRefStructStack::TRefStructStack() : TRefStack(kRefStackBytes) {
  views = reinterpret_cast<Ref**>(base + kRefStackSlots);
  viewsFilled = views;
}

RefVar* TIntrpStack::NewState() {
  if (kStateWords > limit - top) ThrowStackOverflow();
  // This must run while top still points at the new state's first slot; the loop below moves it.
  ForgetReturnLinkAt(base, top);
  for (long k = 0; k < kStateWords; ++k)
    *top++ = NILREF;
  Fill();
  return ViewsAt(Count() - kStateWords);
}

RefVar* TIntrpStack::DupState() {
  if (Count() < kStateWords) return NewState();
  if (kStateWords > limit - top) ThrowStackOverflow();
  ForgetReturnLinkAt(base, top);
  // Since top advances with k, the offset stays fixed: with six words on the stack, slot 6 copies
  // slot 0 and slot 11 copies slot 5.
  for (long k = 0; k < kStateWords; ++k, ++top)
    *top = top[-kStateWords];
  Fill();
  return ViewsAt(Count() - kStateWords);
}

RefVar* TIntrpStack::StateAt(long i) {
  ++gLookupChanges;
  // Fill covers slots below top only, and i is not tested, so it must be less than StateCount().
  Fill();
  return ViewsAt(i * kStateWords);
}

RefVar* TIntrpStack::PrevState() {
  // Popped words are not cleared. With 12 slots in use, 6 remain and the views of state 0 are
  // returned; the next call returns null.
  if (Count() >= kStateWords) top -= kStateWords;
  if (Count() < kStateWords) return nullptr;
  Fill();
  return ViewsAt(Count() - kStateWords);
}

unsigned char TRefStackReleaseProc(void* stack, unsigned long* start, unsigned long* end,
                                   unsigned char flag) {
  auto* self = static_cast<TRefStack*>(stack);
  *start = reinterpret_cast<unsigned long>(self->base);
  *end = reinterpret_cast<unsigned long>(self->limit);
  return flag;
}

// Unlike the slot range above, which runs to limit, this one ends with the current depth. The
// pointer must really be to a TRefStructStack.
unsigned char TRefStructStackReleaseProc(void* stack, unsigned long* start, unsigned long* end,
                                         unsigned char flag) {
  auto* self = static_cast<TRefStructStack*>(stack);
  *start = reinterpret_cast<unsigned long>(self->views);
  *end = reinterpret_cast<unsigned long>(self->views + self->Count());
  return flag;
}
