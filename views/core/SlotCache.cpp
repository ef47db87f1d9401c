// How a view reads and writes its slots: the slot cache with its presence bits (a bit is cleared when
// a lookup finds the slot absent and set again only by the few operations that say so), lookups along
// the proto chain or with parent inheritance, the data frame and writable copies, running scripts,
// values as scripts set and get them, and the canonical frames contexts are cloned from.
#include "interpreter/Functions.h"
#include "interpreter/InterpreterErrors.h"
#include "interpreter/ScriptCalls.h"
#include "interpreter/VariableLookup.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/GarbageCollector.h"
#include "views/core/RootView.h"
#include "views/core/ViewErrors.h"
#include "views/core/ViewInternal.h"

// Turns a view's slots into native state and back, and runs the scripts stored in them. A name's
// position in this array is its cache index, which selects both a symbol in the slot-cache table
// and a presence bit in the view, so reordering names here means changing the index constants too.
// InitViewPrototypes fills the tables and frames that the lookups rely on and has to run first;
// ForgetViewPrototypes undoes it. A write goes through SetValue, which stores the slot, lets Sync
// work out the rectangle again when geometry is affected, and ends in Changed, which tells ties
// and the change script before redrawing. Scripts run on the way can close the view, so these
// methods ask a TViewOperation whether it is gone before they go on.
const char* const kSlotNames[kSlotCacheCount] = {
    "viewQuitScript",
    "styles",
    "tabs",
    "realData",
    "text",
    "viewTransferMode",
    "viewFont",
    "viewOriginY",
    "viewOriginX",
    "viewJustify",
    "viewFlags",
    "viewDrawScript",
    "viewIdleScript",
    "viewSetupChildrenScript",
    "viewChildren",
    "buttonClickScript",
    "viewClickScript",
    "viewFormat",
    "viewBounds",
    "viewShowScript",
    "viewStrokeScript",
    "viewGestureScript",
    "viewHiliteScript",
    "allocateContext",
    "keyPressScript",
    "viewKeyUpScript",
    "viewKeyDownScript",
    "viewKeyRepeatScript",
    "stepAllocateContext",
    "viewChangedScript",
    "viewRawInkScript",
    "viewInkWordScript",
    "viewKeyStringScript",
    "viewCaretActivateScript",
};

Ref Rcanonicalcontext = NILREF;
Ref Rcanonicaldatacontext = NILREF;
Ref Rrootcontext = NILREF;
Ref Rslotcachetable = NILREF;
Ref Rviewroot = NILREF;
// When set, this table takes precedence over Rslotcachetable in SlotCacheRef. ForgetViewPrototypes
// deletes it, so it has to be allocated with new.
RefStruct* gSlotCacheTable = nullptr;
Ref gSymRemoteWriting = NILREF;

namespace {

// Every other name the view files look up or store; interned with the cached names and held, so that
// looking one up never allocates.
const char* const kViewSymbolNames[] = {
    "_parent",
    "_proto",
    "viewCObject",
    "viewclipper",
    "viewClass",
    "viewStationery",
    "ink",
    "poly",
    "stdForms",
    "_cacheContext",
    "declareSelf",
    "debug",
    "postQuit",
    "viewPostQuitScript",
    "viewSetupFormScript",
    "viewSetupDoneScript",
    "preallocatedContext",
    "stepChildren",
    "viewAddChildScript",
    "viewDropChildScript",
    "_uniqueID",
    "viewTie",
    "hilites",
    "offset",
    "string",
    "int",
    "char",
    "boolean",
    "recConfig",
    "dictionaries",
    "displayParams",
    "rootBounds",
    "appAreaGlobalLeft",
    "appAreaGlobalTop",
    "appAreaWidth",
    "appAreaHeight",
    "viewfrontmost",
    "viewfrontmostapp",
    "viewfrontkey",
    "viewFrontCommandKey",
    "left",
    "top",
    "right",
    "bottom",
    "BadWickedNaughtyZoop",
    "viewFillPattern",
    "viewFramePattern",
    "viewlinepattern",
    "viewLineSpacing",
    "viewgrid",
    "squaregrid",
    "_defaultButtonBounds",
    "viewHideScript",
    "showSound",
    "hideSound",
    "ditherPattern",
    "grayPattern",
    "foreground",
    "background",
    "pattern",
    "bounds",
    "buttonBarThickness",
};

// One array that keeps every interned name reachable; a single root therefore protects them all
// from the collector.
Ref gViewSymbols = NILREF;
bool gViewRootsRegistered = false;
bool gMadeCanonicalRect = false;  // without ROM objects the bounds frame's shape is made here

// Adds the slots in the order given, each holding gNoRef. The result is a bare Ref, so a caller
// has to store it somewhere the collector knows before allocating again.
Ref MakeFrameOfSlots(std::initializer_list<const char*> names) {
  RefVar frame(AllocateFrame());
  for (const char* name : names)
    SetFrameSlot(frame, RefVar(Intern(name)), gNoRef);
  return frame.Get();
}

// Clears or sets vNoScripts back to what it was, however the block is left.
class TRestoreNoScripts {
 public:
  // The old bit is saved before the body clears it. Only vNoScripts is saved, not the whole flag
  // word.
  explicit TRestoreNoScripts(TView* view) : fView(view), fBit(view->viewFlags & vNoScripts) {
    view->viewFlags &= ~vNoScripts;
  }
  // Puts back that single bit, so changes a script made to other flags in the meantime are kept.
  ~TRestoreNoScripts() { fView->viewFlags = (fView->viewFlags & ~vNoScripts) | fBit; }

 private:
  TView* fView;
  uint64_t fBit;
};

void PurgeAreaCache() {
  if (gViewHooks.purgeAreaCache != nullptr) gViewHooks.purgeAreaCache();
}

}  // namespace

// Does nothing while the symbol array exists. The array holds the general names first and the
// cached names after them, from position count on.
void InternViewSymbols() {
  if (NOTNIL(gViewSymbols)) return;
  constexpr long count = sizeof kViewSymbolNames / sizeof kViewSymbolNames[0];
  RefVar symbols(MakeArray(count + kSlotCacheCount));
  for (long k = 0; k < count; ++k) {
    RefVar symbol(Intern(kViewSymbolNames[k]));
    SetArraySlotRef(symbols, k, symbol);
  }
  for (long k = 0; k < kSlotCacheCount; ++k) {
    RefVar symbol(Intern(kSlotNames[k]));
    SetArraySlotRef(symbols, count + k, symbol);
  }
  gViewSymbols = symbols;
  gSymRemoteWriting = Intern("remoteWriting");
}

// Drops the symbols but leaves the root registrations in place, unlike ForgetViewPrototypes;
// InternViewSymbols can then build the array again.
void ForgetViewSymbols() {
  gViewSymbols = NILREF;
  gSymRemoteWriting = NILREF;
}

// Can be called repeatedly: each object is made only where its global is still nil, so one
// supplied beforehand is kept. Rviewroot is registered here but not filled.
void InitViewPrototypes() {
  // Registration comes before the first allocation below, because each later allocation may start
  // a collection while the earlier objects are held only by these globals.
  if (!gViewRootsRegistered) {
    for (Ref* root : {&Rcanonicalcontext, &Rcanonicaldatacontext, &Rrootcontext, &Rslotcachetable, &Rviewroot,
                      &gViewSymbols, &gSymRemoteWriting})
      AddGCRoot(*root);
    gViewRootsRegistered = true;
  }
  InternViewSymbols();
  if (ISNIL(Rcanonicalcontext)) Rcanonicalcontext = MakeFrameOfSlots({"_parent", "_proto", "viewCObject"});
  if (ISNIL(Rcanonicaldatacontext))
    Rcanonicaldatacontext = MakeFrameOfSlots({"_proto", "_parent", "viewCObject", "realData"});
  // The bounds frame may already exist. Only one made here is registered as a root here, and
  // gMadeCanonicalRect records that, so ForgetViewPrototypes removes just what this function
  // added.
  if (ISNIL(Rcanonicalrect)) {
    Ref rect = MakeFrameOfSlots({"left", "top", "right", "bottom"});
    Rcanonicalrect = rect;
    AddGCRoot(Rcanonicalrect);
    gMadeCanonicalRect = true;
  }
  if (ISNIL(Rrootcontext)) Rrootcontext = AllocateFrame();
  if (ISNIL(Rslotcachetable)) {
    RefVar table(MakeArray(kSlotCacheCount));
    for (long k = 0; k < kSlotCacheCount; ++k) {
      RefVar symbol(Intern(kSlotNames[k]));
      SetArraySlotRef(table, k, symbol);
    }
    Rslotcachetable = table;
  }
}

// Mirrors InitViewPrototypes, with the same list of roots: a global added to one list has to be
// added to the other. Afterwards everything can be set up anew.
void ForgetViewPrototypes() {
  if (gViewRootsRegistered) {
    for (Ref* root : {&Rcanonicalcontext, &Rcanonicaldatacontext, &Rrootcontext, &Rslotcachetable, &Rviewroot,
                      &gViewSymbols, &gSymRemoteWriting})
      RemoveGCRoot(*root);
    gViewRootsRegistered = false;
  }
  Rcanonicalcontext = Rcanonicaldatacontext = Rrootcontext = Rslotcachetable = Rviewroot = NILREF;
  gViewSymbols = NILREF;
  gSymRemoteWriting = NILREF;
  if (gMadeCanonicalRect) {
    RemoveGCRoot(Rcanonicalrect);
    Rcanonicalrect = NILREF;
    gMadeCanonicalRect = false;
  }
  delete gSlotCacheTable;
  gSlotCacheTable = nullptr;
}

// The slot cache.

bool TView::CacheBit(long index) const {
  return index < 32 ? (cacheBits0 >> index & 1) != 0 : (cacheBits1 >> (index - 32) & 1) != 0;
}

// Each word uses its low 32 bits. Index 9 is bit 9 of cacheBits0; index 33 is bit 1 of cacheBits1,
// mask 2.
void TView::SetCacheBit(long index, bool present) {
  uint64_t& word = index < 32 ? cacheBits0 : cacheBits1;
  uint64_t bit = uint64_t{1} << (index < 32 ? index : index - 32);
  word = present ? word | bit : word & ~bit;
}

Ref TView::SlotCacheRef(long index) {
  Ref table = gSlotCacheTable != nullptr ? gSlotCacheTable->Get() : Rslotcachetable;
  return GetArraySlotRef(table, index);
}

// The bit remembers absence only, not the value: while it is set, each call does the full lookup
// along the proto chain. A slot that holds nil counts as absent and clears the bit as well.
Ref TView::GetCacheProto(long index) {
  if (!CacheBit(index)) return NILREF;
  RefVar slot(SlotCacheRef(index));
  RefVar self(ContextRef());
  Ref value = GetProtoVariable(self, slot, nullptr);
  SetCacheBit(index, NOTNIL(value));
  return value;
}

// Uses the same bit as GetCacheProto, though this lookup also follows parents. A miss by either
// one makes both answer NILREF until the bit is set again.
Ref TView::GetCacheVariable(long index) {
  if (!CacheBit(index)) return NILREF;
  RefVar slot(SlotCacheRef(index));
  RefVar self(ContextRef());
  Ref value = GetVariable(self, slot, nullptr, false);
  SetCacheBit(index, NOTNIL(value));
  return value;
}

// Variables.

Ref TView::GetVar(const RefVar& slot) {
  RefVar self(ContextRef());
  return GetVariable(self, slot, nullptr, false);
}

Ref TView::GetProto(const RefVar& slot) {
  RefVar self(ContextRef());
  return GetProtoVariable(self, slot, nullptr);
}

// Stores into the context itself, not the data frame, and leaves the presence bits as they are. A
// nil context is reported with the slot's name.
void TView::SetContextSlot(const RefVar& slot, const RefVar& value) {
  RefVar self(ContextRef());
  if (ISNIL(self)) ThrowExInterpreterWithSymbol(kInterpErrNilContext, slot);
  SetFrameSlot(self, slot, value);
}

void TView::SetDataSlot(const RefVar& slot, const RefVar& value) {
  RefVar data(DataFrame());
  SetFrameSlot(data, slot, value);
}

// A view with a realData slot keeps its data there; any other view uses its context as the data
// frame.
Ref TView::DataFrame() {
  Ref data = GetCacheProto(kCacheRealData);
  return NOTNIL(data) ? data : ContextRef();
}

// A slot the data frame already has is returned without copying, even when it holds nil. Otherwise
// the value found along the proto chain is cloned into the data frame, so that later changes to
// the copy's own slots do not reach the prototype that other views may share.
Ref TView::GetWriteableProtoVariable(const RefVar& slot) {
  RefVar data(DataFrame());
  if (FrameHasSlotRef(data, slot)) return GetFrameSlotRef(data, slot);
  RefVar value(GetProto(slot));
  if (ISNIL(value)) return NILREF;
  RefVar copy(Clone(value));
  SetFrameSlot(data, slot, copy);
  return copy.Get();
}

// Falls back to parent inheritance when the proto chain gives nil. The inherited value is cloned
// into this view's data frame, so from then on this view has its own copy and the parent's stays
// unchanged.
Ref TView::GetWriteableVariable(const RefVar& slot) {
  RefVar value(GetWriteableProtoVariable(slot));
  if (NOTNIL(value)) return value.Get();
  value = GetVar(slot);
  if (ISNIL(value)) return NILREF;
  RefVar copy(Clone(value));
  RefVar data(DataFrame());
  SetFrameSlot(data, slot, copy);
  return copy.Get();
}

// Scripts.

Ref TView::RunScript(const RefVar& message, const RefVar& args, bool useVariable, bool* ran) {
  if (ran != nullptr) *ran = false;
  if ((viewFlags & vNoScripts) != 0) return NILREF;
  RefVar self(ContextRef());
  Ref script =
      useVariable ? GetVariable(self, message, nullptr, false) : GetProtoVariable(self, message, nullptr);
  if (ISNIL(script)) return NILREF;
  if (ran != nullptr) *ran = true;
  return useVariable ? DoMessage(self, message, args) : DoProtoMessage(self, message, args);
}

// Works like RunScript, but a cleared presence bit ends it before any lookup, which keeps frequent
// messages cheap for views that lack the script.
Ref TView::RunCacheScript(long index, const RefVar& args, bool useVariable, bool* ran) {
  if (ran != nullptr) *ran = false;
  if ((viewFlags & vNoScripts) != 0 || !CacheBit(index)) return NILREF;
  Ref script = useVariable ? GetCacheVariable(index) : GetCacheProto(index);
  if (ISNIL(script)) return NILREF;
  if (ran != nullptr) *ran = true;
  RefVar self(ContextRef());
  RefVar message(SlotCacheRef(index));
  return useVariable ? DoMessage(self, message, args) : DoProtoMessage(self, message, args);
}

// Any result that is not an integer, including that of a missing script, becomes 0.
long TView::Idle(long) {
  Ref result = RunCacheScript(kCacheViewIdleScript, gNoRef, false);
  return ISINT(result) ? static_cast<long>(RINT(result)) : 0;
}

// Calls the global function of this name with the code as its one argument, and does nothing when
// none is defined.
void BadWickedNaughtyZoop(long code) {
  RefVar name(SymbolRef("BadWickedNaughtyZoop"));
  RefVar function(GlobalFunctionLookup(name));
  if (ISNIL(function)) return;
  VSCall(function, RefVar(MAKEINT(code)), gNoRef);
}

// Values.

Ref TView::GetValue(const RefVar& slot, const RefVar& cls) {
  if (EQRef(slot, SymbolRef("hilites")) && EQRef(cls, SymbolRef("offset"))) return NILREF;
  RefVar value;
  // Flags are read from the native field, whose template bits may differ from the slot, and are
  // masked so that internal state bits stay hidden from scripts.
  if (EQRef(slot, SymbolRef("viewFlags")))
    value = MAKEINT(static_cast<int64_t>(viewFlags & kTemplateFlagsMask));
  else
    value = GetVar(slot);
  if (ISNIL(cls)) return value.Get();
  RefVar valueClass(ClassOf(value));
  if (IsSubclassRef(valueClass, cls)) return value.Get();
  if (EQRef(cls, SymbolRef("string")))
    return gViewHooks.printObject != nullptr ? gViewHooks.printObject(value) : NILREF;
  if (EQRef(cls, SymbolRef("int"))) {
    if (EQRef(valueClass, SymbolRef("char"))) {
      if (!ISCHAR(value)) _RCHARError(value);
      return MAKEINT(RCHAR(value));
    }
    if (EQRef(valueClass, SymbolRef("boolean"))) return MAKEINT(ISNIL(value) ? 0 : 1);
  }
  return NILREF;
}

Ref TView::SetValue(const RefVar& slot, const RefVar& value) {
  TViewOperation operation(this);
  if (EQRef(slot, SymbolRef("viewFlags"))) {
    if (!ISINT(value)) _RINTError(value);
    // Only the bits inside kTemplateFlagsMask are taken from the script's value; the view's
    // internal state bits outside it survive.
    viewFlags = (viewFlags & ~kTemplateFlagsMask) | (static_cast<uint64_t>(RINT(value)) & kTemplateFlagsMask);
    PurgeAreaCache();
  } else if (EQRef(slot, SymbolRef("recConfig")) || EQRef(slot, SymbolRef("dictionaries"))) {
    PurgeAreaCache();
  }
  bool format = EQRef(slot, SymbolRef("viewFormat"));
  if (format) {
    if (!ISINT(value)) _RINTError(value);
    viewFormat = static_cast<uint64_t>(RINT(value));
  }
  SetContextSlot(slot, value);
  bool justify = EQRef(slot, SymbolRef("viewJustify"));
  // A lookup made while the slot was absent may have cleared its bit, which would hide the value
  // just stored.
  if (justify) InvalidateSlotCache(kCacheViewJustify);
  // These slots affect the view's rectangle or layout, so the slot has to be stored before Sync
  // reads it back. Sync can run scripts, hence the check before the view is used again.
  if (justify || format || EQRef(slot, SymbolRef("viewBounds")) || EQRef(slot, SymbolRef("viewFont"))) {
    Sync();
    if (operation.Gone()) return NILREF;
  }
  return Changed(slot);
}

Ref TView::Changed(const RefVar& slot) {
  RefVar self(ContextRef());
  return Changed(slot, self);
}

// The order matters: tied receivers hear of the change first, then the view's own script, and the
// redraw comes last so that it shows what they altered. The answer is the script's result, or
// NILREF when a tie's message made the view go away.
Ref TView::Changed(const RefVar& slot, const RefVar& frame) {
  TViewOperation operation(this);
  RefVar self(ContextRef());
  // 1. Ties: pairs of a receiver and a message.
  RefVar ties(GetFrameSlotRef(self, SymbolRef("viewTie")));
  if (IsArray(ties)) {
    RefVar args(MakeArray(2));
    SetArraySlotRef(args, 0, self);
    SetArraySlotRef(args, 1, slot);
    // The length is read again on each pass because a message may change the array. An unpaired
    // last element is ignored: with 5 elements, pairs 0-1 and 2-3 are sent.
    for (long k = 0; k + 1 < Length(ties); k += 2) {
      RefVar receiver(GetArraySlotRef(ties, k));
      RefVar message(GetArraySlotRef(ties, k + 1));
      DoMessage(receiver, message, args);
      if (operation.Gone()) return NILREF;
    }
  }
  // 2. The change script runs even for a view without scripts.
  RefVar result;
  {
    TRestoreNoScripts restore(this);
    RefVar args(MakeArray(2));
    SetArraySlotRef(args, 0, slot);
    SetArraySlotRef(args, 1, frame);
    result = RunCacheScript(kCacheViewChangedScript, args, true);
  }
  // 3. The whole view is redrawn, unless the script closed it.
  if (!operation.Gone() && !IsClosing()) Dirty(nullptr);
  return result.Get();
}

// Fills the fields in the order top, left, bottom, right and stops at the first unusable value, so
// after false the rectangle may be partly written and must not be used. The two arrays are matched
// by position.
bool ViewBoundsFromFrame(const RefVar& frame, Rect* bounds) {
  const char* const names[] = {"top", "left", "bottom", "right"};
  int16_t Rect::*const fields[] = {&Rect::top, &Rect::left, &Rect::bottom, &Rect::right};
  for (int k = 0; k < 4; ++k) {
    Ref value = GetFrameSlotRef(frame.Get(), SymbolRef(names[k]));
    // A slot holding true counts as 0.
    if (value == TRUEREF) {
      bounds->*fields[k] = 0;
    } else if (ISINT(value)) {
      // Keeps the low 16 bits as a signed number: -1 stays -1, while 40000 becomes -25536.
      bounds->*fields[k] = static_cast<int16_t>(static_cast<uint16_t>(RINT(value) & 0xFFFF));
    } else {
      return false;
    }
  }
  return true;
}

// Reads viewBounds again and brings the native rectangle into line, choosing between a plain move
// and a full change of bounds. A missing or malformed bounds frame throws.
void TView::Sync() {
  TViewOperation operation(this);
  if ((viewFlags & vBuilding) == 0) {
    SetupForm();
    if (operation.Gone()) return;
  }
  Rect bounds;
  // GetProto does not follow parents, so a view without its own viewBounds cannot pick up its
  // parent's by inheritance.
  RefVar boundsFrame(GetProto(RefVar(SymbolRef("viewBounds"))));
  if (!IsFrame(boundsFrame) || !ViewBoundsFromFrame(boundsFrame, &bounds)) ThrowMsg(kBadBoundsFrameMessage);
  InvalidateSlotCache(kCacheViewJustify);
  long justify = JustifyValue();
  // A negative justify value clears the whole field; otherwise only the kJustifyBits part is
  // replaced.
  viewJustify = justify < 0 ? 0 : (viewJustify & ~kJustifyBits) | static_cast<uint64_t>(justify);
  Rect justified = bounds;
  JustifyBounds(&justified);
  // When the rectangle is unchanged, nothing is redrawn and the children are not recalculated.
  if (EqualRect(&justified, &viewBounds)) return;
  long oldHeight = viewBounds.bottom - viewBounds.top, oldWidth = viewBounds.right - viewBounds.left;
  // With the size unchanged, an offset is enough. Going from top 10, left 20, bottom 60, right 120
  // to 15, 20, 65, 120 keeps 50 by 100 and gives a delta of 5 down and 0 across.
  if (justified.bottom - justified.top == oldHeight && justified.right - justified.left == oldWidth) {
    Point delta{static_cast<int16_t>(justified.top - viewBounds.top),
                static_cast<int16_t>(justified.left - viewBounds.left)};
    // Without a visible region of its own, the view has the parent redraw the old place, which
    // must be marked before the offset changes the bounds; the new place is marked afterwards.
    // With one, the root view is told of the move instead.
    if (!HasVisRgn()) {
      Rect outer;
      OuterBounds(&outer);
      parent->Dirty(&outer);
    }
    SimpleOffset(delta, false);
    if (!HasVisRgn())
      Dirty(nullptr);
    else
      gRootView->ChildViewMoved(this, delta);
    if ((viewJustify & kJustifyModal) != 0) gRootView->SetModalView(this);
  } else {
    // The old outer bounds are taken before SetBounds replaces them, so that the area the view
    // leaves is redrawn too.
    Rect outer;
    OuterBounds(&outer);
    parent->Dirty(&outer);
    // Passes the rectangle as read from the frame; the justified one served only for the
    // comparisons above.
    SetBounds(bounds);
    if ((viewJustify & kJustifyModal) != 0) gRootView->SetModalView(this);
    Dirty(nullptr);
  }
  TListLoop loop(children);
  while (TView* child = static_cast<TView*>(loop.Next()))
    child->RecalcBounds();
}
