// Cursor frames and their natives. Each operation finds the cursor through `CursorObj` and holds the
// binary it lives in for the length of the call, so that a script run by a query's test cannot make
// the collector free the cursor under the operation.
#include "soups/CursorNatives.h"

#include <new>
#include <unordered_set>

#include "interpreter/NativeBinding.h"
#include "objects/CObjectBinaries.h"
#include "objects/Cloning.h"
#include "objects/GarbageCollector.h"
#include "objects/IndirectBinaries.h"
#include "objects/ObjectErrors.h"
#include "objects/ObjectExceptions.h"
#include "objects/Objects.h"
#include "objects/ROMConstants.h"
#include "soups/CollectCursors.h"
#include "soups/Cursors.h"
#include "soups/SlotPlaces.h"
#include "soups/SoupSlots.h"
#include "soups/StoreFrames.h"

Ref Rcursorprototype = NILREF;

namespace {

// The data addresses of the cursor objects alive now: the only addresses a `tcursor` slot is ever
// turned into.
std::unordered_set<const void*>& LiveCursors() {
  static std::unordered_set<const void*> cursors;
  return cursors;
}

// The cursor the last operation found in `LiveCursors`, or null: a walk asks for the same cursor at
// every step. It is always a member of the set, since a cursor's destruction forgets it.
const void* gLastLiveCursor = nullptr;

bool IsLiveCursor(const void* data) {
  if (data == gLastLiveCursor) return data != nullptr;
  if (LiveCursors().count(data) == 0) return false;
  gLastLiveCursor = data;
  return true;
}

void DestroyCursor(void* data) {
  if (data == gLastLiveCursor) gLastLiveCursor = nullptr;
  LiveCursors().erase(data);
  static_cast<TCursor*>(data)->~TCursor();
}

void MarkCursor(void* data) {
  static_cast<TCursor*>(data)->GCMark();
}

void UpdateCursor(void* data) {
  static_cast<TCursor*>(data)->GCUpdate();
}

// Where the last cursor frame asked for its cursor keeps its `tcursor` slot.
TSlotPlace gCursorSlotPlace;

// The cursor of the frame, its binary held in holder for the caller's call.
TCursor* HeldCursor(const RefVar& cursorFrame, RefVar& holder) {
  // A place that holds is a frame's: only a miss asks what the value is.
  Ref binary;
  if (!gCursorSlotPlace.Read(cursorFrame.Get(), &binary)) {
    if (!IsFrame(cursorFrame)) ThrowBadTypeWithFrameData(kFramesErrNotAFrame, cursorFrame);
    binary = GetSlot(cursorFrame, RSSYMtcursor);
    gCursorSlotPlace.Note(cursorFrame.Get(), RSSYMtcursor, binary);
  }
  holder = binary;
  // `IsBinary`, `IsLargeBinary` and `BinaryData` asked of the one object the value designates (a
  // binary is never a fault block, so reading it resolves to the same object).
  ObjHeader* object = ISREALPTR(binary) ? QuietObjectPtr(binary) : nullptr;
  if (object == nullptr || object->IsSlotted()) ThrowBadTypeWithFrameData(kFramesErrNotABinary, holder);
  void* data = object->Data();
  if (object->IsIndirectBinary()) {
    const IndirectBinaryProcs* procs = IndirectProcs(object);
    if (gLBProcs != nullptr && procs == gLBProcs) ThrowBadTypeWithFrameData(kFramesErrNotABinary, holder);
    data = procs->DataPtr(IndirectDescriptor(object));
  }
  if (!IsLiveCursor(data)) ThrowBadTypeWithFrameData(kFramesErrNotABinary, holder);
  return static_cast<TCursor*>(data);
}

// Runs the operation on the frame's cursor, whose binary is held meanwhile.
template <typename Operation>
Ref WithCursor(const RefVar& cursorFrame, Operation operation) {
  RefVar holder;
  return operation(HeldCursor(cursorFrame, holder));
}

}  // namespace

const PrototypeMethod gCursorMethods[] = {
    {"move", reinterpret_cast<void*>(FCursorMove), 1},
    {"goTo", reinterpret_cast<void*>(FCursorGoto), 1},
    {"GotoKey", reinterpret_cast<void*>(FCursorGotoKey), 1},
    {"next", reinterpret_cast<void*>(FCursorNext), 0},
    {"prev", reinterpret_cast<void*>(FCursorPrev), 0},
    {"reset", reinterpret_cast<void*>(FCursorReset), 0},
    {"ResetToEnd", reinterpret_cast<void*>(CursorResetToEnd), 0},
    {"entry", reinterpret_cast<void*>(FCursorEntry), 0},
    {"clone", reinterpret_cast<void*>(FCursorClone), 0},
    {"CountEntries", reinterpret_cast<void*>(CursorCountEntries), 0},
    {"WhichEnd", reinterpret_cast<void*>(CursorWhichEnd), 0},
    {"soup", reinterpret_cast<void*>(CursorSoup), 0},
    {"indexPath", reinterpret_cast<void*>(CursorIndexPath), 0},
    {"EntryKey", reinterpret_cast<void*>(CursorEntryKey), 0},
    {"status", reinterpret_cast<void*>(CursorStatus), 0},
    {nullptr, nullptr, 0},
};

Ref NewCursorFrame(ECursorKind kind) {
  size_t size = kind == ECursorKind::kCollect ? sizeof(TCollectCursor) : sizeof(TCursor);
  RefVar binary(AllocateFramesCObject(static_cast<long>(size), DestroyCursor, MarkCursor, UpdateCursor));
  void* data = BinaryData(binary.Get());
  if (kind == ECursorKind::kCollect) {
    new (data) TCollectCursor();
  } else {
    new (data) TCursor();
  }
  LiveCursors().insert(data);
  RefVar prototype(Rcursorprototype);
  RefVar frame(IsFrame(prototype) ? Clone(prototype) : AllocateFrame());
  SetSlot(frame, RSSYMtcursor, binary);
  return frame.Get();
}

Ref TCursor::CreateNewCursor() {
  return NewCursorFrame(ECursorKind::kPlain);
}

TCursor* CursorObjOrNull(const RefVar& cursorFrame, RefVar& holder) {
  if (!IsFrame(cursorFrame)) return nullptr;
  holder = GetSlot(cursorFrame, RSSYMtcursor);
  if (!IsBinary(holder) || IsLargeBinary(holder)) return nullptr;
  void* data = BinaryData(holder.Get());
  return IsLiveCursor(data) ? static_cast<TCursor*>(data) : nullptr;
}

TCursor* CursorObj(const RefVar& cursorFrame) {
  RefVar holder;
  return HeldCursor(cursorFrame, holder);
}

Ref FCursorMove(const RefVar& cursor, const RefVar& n) {
  if (!ISINT(n.Get())) ThrowBadTypeWithFrameData(kFramesErrNotAnInteger, n);
  return CursorMove(cursor, RINT(n.Get()));
}

Ref CursorMove(const RefVar& cursor, long n) {
  return WithCursor(cursor, [n](TCursor* c) { return c->Move(n); });
}

Ref FCursorGoto(const RefVar& cursor, const RefVar& entry) {
  return CursorGoto(cursor, entry);
}

Ref CursorGoto(const RefVar& cursor, const RefVar& entry) {
  return WithCursor(cursor, [&](TCursor* c) { return c->GotoEntry(entry); });
}

Ref FCursorGotoKey(const RefVar& cursor, const RefVar& key) {
  return CursorGotoKey(cursor, key);
}

Ref CursorGotoKey(const RefVar& cursor, const RefVar& key) {
  return WithCursor(cursor, [&](TCursor* c) { return c->GotoKey(key); });
}

Ref FCursorNext(const RefVar& cursor) {
  return CursorMove(cursor, 1);
}

Ref CursorNext(const RefVar& cursor) {
  return CursorMove(cursor, 1);
}

Ref FCursorPrev(const RefVar& cursor) {
  return CursorMove(cursor, -1);
}

Ref CursorPrev(const RefVar& cursor) {
  return CursorMove(cursor, -1);
}

Ref FCursorReset(const RefVar& cursor) {
  return CursorReset(cursor);
}

Ref CursorReset(const RefVar& cursor) {
  return WithCursor(cursor, [](TCursor* c) { return c->Reset(); });
}

Ref CursorResetToEnd(const RefVar& cursor) {
  return WithCursor(cursor, [](TCursor* c) { return c->ResetToEnd(); });
}

Ref FCursorEntry(const RefVar& cursor) {
  return CursorEntry(cursor);
}

Ref CursorEntry(const RefVar& cursor) {
  return WithCursor(cursor, [](TCursor* c) { return c->Entry(); });
}

Ref FCursorClone(const RefVar& cursor) {
  return CursorClone(cursor);
}

Ref CursorClone(const RefVar& cursor) {
  return WithCursor(cursor, [](TCursor* c) { return c->Clone(); });
}

Ref CursorCountEntries(const RefVar& cursor) {
  return WithCursor(cursor, [](TCursor* c) { return MAKEINT(c->CountEntries()); });
}

Ref CursorWhichEnd(const RefVar& cursor) {
  return WithCursor(cursor, [](TCursor* c) { return c->IsParked(); });
}

Ref CursorSoup(const RefVar& cursor) {
  return WithCursor(cursor, [](TCursor* c) { return c->CursorSoup(); });
}

Ref CursorIndexPath(const RefVar& cursor) {
  return WithCursor(cursor, [](TCursor* c) { return c->IndexPath(); });
}

Ref CursorEntryKey(const RefVar& cursor) {
  return WithCursor(cursor, [](TCursor* c) { return c->EntryKey(); });
}

Ref CursorStatus(const RefVar& cursor) {
  return WithCursor(cursor, [](TCursor* c) { return c->Status(); });
}

void RegisterCursorNatives() {
  static constexpr SNativeRegistration kNatives[] = {
      {"FCursorMove", FCursorMove, 1},
      {"FCursorGoto", FCursorGoto, 1},
      {"FCursorGotoKey", FCursorGotoKey, 1},
      {"FCursorNext", FCursorNext, 0},
      {"FCursorPrev", FCursorPrev, 0},
      {"FCursorEntry", FCursorEntry, 0},
      {"FCursorReset", FCursorReset, 0},
      {"CursorResetToEnd", CursorResetToEnd, 0},
      {"FCursorClone", FCursorClone, 0},
      {"CursorCountEntries", CursorCountEntries, 0},
      {"CursorWhichEnd", CursorWhichEnd, 0},
      {"CursorSoup", CursorSoup, 0},
      {"CursorIndexPath", CursorIndexPath, 0},
      {"CursorEntryKey", CursorEntryKey, 0},
      {"CursorStatus", CursorStatus, 0},
      {"CommonSoupQuery", CommonSoupQuery, 1},
      {"SoupCollect", SoupCollect, 1},
  };
  RegisterNativeFunctions<kNatives>();
}

void InitCursorPrototype() {
  if (NOTNIL(Rcursorprototype)) return;
  AddGCRoot(Rcursorprototype);
  RefVar methods(PrototypeMethodsFrame(&Rcursormethods, gCursorMethods));
  const RefVar tags[] = {RefVar(RSSYM_parent), RefVar(RSSYMtcursor)};
  const RefVar values[] = {methods, RefVar()};
  Rcursorprototype = FrameWithSlots(tags, values);
}
