// Tabs and rulers: tab arrays, default stops, tab widths, line spacing, the rulers' attributes with
// their effect bits, the tab edit record, the script forms (cloned from the ROM's canonical ruler and
// tab frames when the ROM has them), and the paragraph searches.
#include "text/engine/TXRuler.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "base/Exceptions.h"
#include "base/RomBugs.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/FrameMaps.h"
#include "objects/MagicPointers.h"
#include "objects/ObjectErrors.h"
#include "objects/ObjectExceptions.h"
#include "objects/Objects.h"
#include "objects/ROMConstants.h"
#include "objects/Symbols.h"
#include "text/engine/TXChars.h"
#include "text/engine/TXErrors.h"
#include "text/engine/TXRegistries.h"
#include "text/engine/TXUtilities.h"

namespace {

// Works out where tab stops and line starts fall, and converts rulers to and from attribute values
// and script frames. Stops, indent and left margin are whole pixels, while layout positions and
// widths carry 16 fraction bits, so the layout methods round or shift between the two. InsertTab
// keeps a tab array sorted by placing each tab where SearchTab says, and the lookups rely on that
// order. An advanced ruler owns its array and stores null instead of an empty one. Frames are read
// through FromObject, either into a ruler or into a list of attribute values.
constexpr unsigned short kRulerAnyLineEnd = 12;  // the search code for 13 or 10
constexpr unsigned long kRulerRebreak = 1;
constexpr unsigned long kRulerHeights = 2;

// The bytes are copied because value is an untyped pointer, which need not be aligned for a long.
long RulerLong(const void* value) {
  long v = 0;
  std::memcpy(&v, value, sizeof v);
  return v;
}

TXTabsArray* RulerTabsPointer(const void* value) {
  TXTabsArray* tabs = nullptr;
  std::memcpy(&tabs, value, sizeof tabs);
  return tabs;
}

// Clamps while the value is still a long: narrowing 256 first would leave 0, and the minimum would
// be taken instead of the maximum.
unsigned char ClampedSpacing(long spacing) {
  return static_cast<unsigned char>(std::clamp(spacing, kTXMinLineSpacing, kTXMaxLineSpacing));
}

// Rounds halves up, so 2.5 pixels (0x28000) gives 3. The result is cut to 16 bits, so positions
// past 32767 pixels wrap.
long RoundedPixel16(long position) {
  return static_cast<int16_t>((position + 0x8000) >> 16);
}


void SetRulerSlot(const RefVar& frame, const char* name, const RefVar& value) {
  RefVar tag(Intern(name));
  SetFrameSlot(frame, tag, value);
}

Ref RulerSlot(const RefVar& frame, const char* name) {
  RefVar tag(Intern(name));
  return GetFrameSlotRef(frame.Get(), tag.Get());
}

// A value that is not a symbol answers false, so callers can pass a slot's content unchecked.
bool IsSymbolNamed(const RefVar& value, const char* name) {
  if (!IsSymbol(value)) return false;
  RefVar symbol(Intern(name));
  return EQRef(value.Get(), symbol.Get());
}

// These names must match the ones TXJustSymbolToNum looks for, or a ruler would not survive a trip
// through its script form. A number without a case is written as "left".
const char* JustificationName(unsigned char justification) {
  switch (justification) {
    case kTXJustRight:
      return "right";
    case kTXJustCenter:
      return "center";
    case kTXJustFull:
      return "full";
    default:
      return "left";
  }
}

const char* TabKindName(signed char kind) {
  switch (kind) {
    case kTXTabRight:
      return "right";
    case kTXTabCenter:
      return "center";
    case kTXTabAligned:
      return "decimalpoint";
    default:
      return "left";
  }
}

}  // namespace

void TXTab::Set(int tabPosition, char tabKind, unsigned char tabCharacter) {
  position = tabPosition;
  kind = static_cast<signed char>(tabKind);
  // An aligned tab needs a character to align on, so 0 becomes a full stop; the other kinds keep
  // the 0.
  character = kind == kTXTabAligned && tabCharacter == 0 ? static_cast<unsigned char>('.') : tabCharacter;
  spare[0] = spare[1] = 0;
}

// Answers 1 with the index of the first tab at exactly this position, else 0 with the index where
// such a tab belongs. With tabs at 40 and 90, position 90 gives 1 and index 1, 60 gives 0 and
// index 1, and 120 gives 0 and index 2, the count.
int TXTabsArray::SearchTab(int position, long* index) const {
  for (long i = 0; i < fCount; ++i) {
    int at = GetIndTab(i).position;
    if (at == position) {
      *index = i;
      return 1;
    }
    if (at > position) {
      *index = i;
      return 0;
    }
  }
  *index = fCount;
  return 0;
}

long TXTabsArray::InsertTab(TXTab tab) {
  long index = 0;
  // When RomBugFixed() holds, a tab at an occupied position replaces the one there; otherwise it
  // goes in at the index of the equal tab, and both stay.
  if (SearchTab(tab.position, &index) && RomBugFixed()) {
    Stuff(index, &tab, 1);
    return 0;
  }
  return Insert(&tab, 1, index) == nullptr ? kTXErrOutOfMemory : 0;
}

TXTab TXTabsArray::GetIndTab(long index) const {
  TXTab tab;
  CopyTo(index, 1, &tab);
  return tab;
}

// The tab must lie strictly beyond the rounded position, so text that already stands on a stop
// moves on to the next one. Past the last tab the default stops take over, as left tabs.
TXTab TXTabsArray::WidthToTab(long width) const {
  long pixels = RoundedPixel16(width);
  for (long i = 0; i < fCount; ++i) {
    TXTab tab = GetIndTab(i);
    if (tab.position > pixels) return tab;
  }
  TXTab stop;
  stop.Set(static_cast<int>(TXNextDefaultTabStop(width)), kTXTabLeft, 0);
  return stop;
}

// The spare bytes are left out of the comparison, since they do not affect where a tab falls.
bool TXTabsArray::IsEqual(const TXTabsArray* other) const {
  if (other == nullptr || other->Count() != fCount) return false;
  for (long i = 0; i < fCount; ++i) {
    TXTab a = GetIndTab(i);
    TXTab b = other->GetIndTab(i);
    if (a.position != b.position || a.kind != b.kind || a.character != b.character) return false;
  }
  return true;
}

long TXNextDefaultTabStop(long position) {
  long interval = gTXDefaultTabVal;
  // An interval of 0 means no default stops, and returning here also avoids the division by zero
  // below.
  if (interval == 0) return 0;
  long rounded = RoundedPixel16(position);
  // The division drops the remainder, so the result is the next multiple strictly after the
  // position: with an interval of 30, both 30 and 45 pixels give 60.
  return interval * (rounded / interval + 1);
}

// ----- The basic ruler -----

void TXBasicRuler::GetAttributesValues(TXAttrValues* values) {
  values->Add(kTXJustAttr, &fJustification, 1, 0);
}

bool TXBasicRuler::IsEqual(const TXAttrObject* other) const {
  if (!TXAttrObject::IsEqual(other)) return false;
  // The cast needs the base comparison to have turned down objects of other classes first.
  return other == this || static_cast<const TXBasicRuler*>(other)->fJustification == fJustification;
}

void TXBasicRuler::Assign(const TXAttrObject* source) {
  if (source == nullptr) return;
  unsigned long id = source->GetClassId();
  // Both ruler classes carry a justification, so either can be the source; an object of another
  // class changes nothing.
  if (id != kTXBasicRulerClass && id != kTXAdvancedRulerClass) return;
  fJustification = static_cast<const TXBasicRuler*>(source)->fJustification;
}

int TXBasicRuler::GetAttributeValue(unsigned long code, void* value) const {
  if (code != kTXJustAttr) return 0;
  std::memcpy(value, &fJustification, 1);
  return 1;
}

// The code is not looked at: the first byte of value becomes the justification, so callers must
// pass only kTXJustAttr here.
void TXBasicRuler::SetAttributeValue(unsigned long, const void* value) {
  std::memcpy(&fJustification, value, 1);
}

int TXBasicRuler::GetCommonAttrValue(unsigned long code, void* value) const {
  if (code != kTXJustAttr) return 0;
  return *static_cast<const unsigned char*>(value) == fJustification;
}

long TXBasicRuler::GetTabWidth(long position, long, TXPendingTab* pending) const {
  *pending = TXPendingTab{};
  pending->position = static_cast<int32_t>(TXNextDefaultTabStop(position));
  // The stop is shifted up to the position's scale before subtracting, which keeps the fraction.
  // At 45.5 pixels, with an interval of 30, the stop is 60 and the width 14.5 pixels.
  pending->width = (static_cast<long>(pending->position) << 16) - position;
  return pending->width;
}

Ref TXBasicRuler::GetVSObject() const {
  RefVar frame(TXCloneROMFrame("txcanonicalruler"));
  SetRulerSlot(frame, "justification", RefVar(Intern(JustificationName(fJustification))));
  return frame.Get();
}

// A slot that holds none of the known names sets left justification; it does not keep the old one,
// unlike the number slots of the advanced ruler.
void TXBasicRuler::SetVSObject(const RefVar& frame) {
  RefVar justification(RulerSlot(frame, "justification"));
  fJustification = TXJustSymbolToNum(justification);
}

unsigned char TXJustSymbolToNum(const RefVar& symbol) {
  if (IsSymbolNamed(symbol, "right")) return kTXJustRight;
  if (IsSymbolNamed(symbol, "center")) return kTXJustCenter;
  if (IsSymbolNamed(symbol, "full")) return kTXJustFull;
  return kTXJustLeft;
}

unsigned char TabKindSymbolToNum(const RefVar& symbol) {
  if (IsSymbolNamed(symbol, "right")) return static_cast<unsigned char>(kTXTabRight);
  if (IsSymbolNamed(symbol, "center")) return kTXTabCenter;
  if (IsSymbolNamed(symbol, "decimalpoint")) return kTXTabAligned;
  return kTXTabLeft;
}

// ----- The advanced ruler -----

void TXAdvancedRuler::FreeData() {
  delete fTabs;
  fTabs = nullptr;
}

// A ruler without tabs is shared by the base class's means, but one with tabs hands out a separate
// copy with its own tab array. Callers must therefore keep the returned pointer rather than this
// one, and must expect null when no copy could be made.
TXAttrObject* TXAdvancedRuler::Reference() {
  if (fTabs == nullptr) return TXBasicRuler::Reference();
  auto* copy = static_cast<TXAdvancedRuler*>(CreateNew());
  if (copy != nullptr) copy->Assign(this);
  return copy;
}

// The old array is deleted before the new one is read, so tabs must never be this ruler's own
// fTabs; Assign and SetAttributeValue both check for that.
void TXAdvancedRuler::SetTabs(const TXTabsArray* tabs) {
  delete fTabs;
  fTabs = nullptr;
  if (tabs == nullptr || tabs->Count() == 0) return;
  fTabs = new TXTabsArray;
  // Going from last to first, each tab lands at the front. Tabs that share a position keep their
  // order when both stay, and the earlier one wins when InsertTab replaces.
  for (long i = tabs->Count() - 1; i >= 0; --i)
    fTabs->InsertTab(tabs->GetIndTab(i));
  // The results of InsertTab are not looked at, so the array can still be empty here if the
  // insertions failed.
  if (fTabs->Count() == 0) {
    delete fTabs;
    fTabs = nullptr;
  }
}

bool TXAdvancedRuler::EqualTabs(const TXTabsArray* tabs) const {
  // No array and an empty array count as equal, because SetTabs would store both as null.
  if (fTabs == nullptr || tabs == nullptr) return fTabs == nullptr && (tabs == nullptr || tabs->Count() == 0);
  return fTabs->IsEqual(tabs);
}

// A basic ruler as source passes on only its justification; indent, margins, spacing and tabs stay
// as they were.
void TXAdvancedRuler::Assign(const TXAttrObject* source) {
  TXBasicRuler::Assign(source);
  if (source == this || source == nullptr || source->GetClassId() != kTXAdvancedRulerClass) return;
  const auto* ruler = static_cast<const TXAdvancedRuler*>(source);
  fIndent = ruler->fIndent;
  fLeftMargin = ruler->fLeftMargin;
  fRightMargin = ruler->fRightMargin;
  fLineSpacing = ruler->fLineSpacing;
  SetTabs(ruler->fTabs);
}

bool TXAdvancedRuler::IsEqual(const TXAttrObject* other) const {
  if (!TXBasicRuler::IsEqual(other)) return false;
  if (other == this) return true;
  const auto* ruler = static_cast<const TXAdvancedRuler*>(other);
  return fIndent == ruler->fIndent && fLeftMargin == ruler->fLeftMargin &&
         fRightMargin == ruler->fRightMargin && fLineSpacing == ruler->fLineSpacing &&
         EqualTabs(ruler->fTabs);
}

void TXAdvancedRuler::GetAttributesValues(TXAttrValues* values) {
  // The value of the tabs attribute is the array pointer itself, not the tabs. The flags are 0,
  // unlike in TXGetRulerAttrValues, because the ruler goes on owning the array.
  values->Add(kTXTabsAttr, &fTabs, sizeof fTabs, 0);
  values->Add(kTXIndentAttr, &fIndent, sizeof fIndent, 0);
  values->Add(kTXLeftMarginAttr, &fLeftMargin, sizeof fLeftMargin, 0);
  values->Add(kTXRightMarginAttr, &fRightMargin, sizeof fRightMargin, 0);
  values->Add(kTXSpacingAttr, &fLineSpacing, 1, 0);
  values->Add(kTXJustAttr, &fJustification, 1, 0);
}

int TXAdvancedRuler::GetAttributeValue(unsigned long code, void* value) const {
  switch (code) {
    case kTXTabsAttr:
      // The caller receives the ruler's own array, must not delete it, and can use it only until
      // the tabs are next replaced or freed.
      std::memcpy(value, &fTabs, sizeof fTabs);
      return 1;
    case kTXIndentAttr:
      std::memcpy(value, &fIndent, sizeof fIndent);
      return 1;
    case kTXLeftMarginAttr:
      std::memcpy(value, &fLeftMargin, sizeof fLeftMargin);
      return 1;
    case kTXRightMarginAttr:
      std::memcpy(value, &fRightMargin, sizeof fRightMargin);
      return 1;
    case kTXSpacingAttr:
      std::memcpy(value, &fLineSpacing, 1);
      return 1;
    case kTXJustAttr:
      std::memcpy(value, &fJustification, 1);
      return 1;
    default:
      return 0;
  }
}

void TXAdvancedRuler::SetAttributeValue(unsigned long code, const void* value) {
  switch (code) {
    case kTXIndentAttr:
      fIndent = RulerLong(value);
      break;
    case kTXLeftMarginAttr:
      fLeftMargin = RulerLong(value);
      break;
    case kTXRightMarginAttr:
      fRightMargin = RulerLong(value);
      break;
    case kTXSpacingAttr:
      fLineSpacing = ClampedSpacing(*static_cast<const unsigned char*>(value));
      break;
    case kTXTabsAttr: {
      const TXTabsArray* tabs = RulerTabsPointer(value);
      // A caller may pass back the pointer that GetAttributeValue gave out; SetTabs would then
      // delete the array it is about to copy.
      if (tabs != fTabs) SetTabs(tabs);
      break;
    }
    default:
      TXBasicRuler::SetAttributeValue(code, value);
      break;
  }
}

// Tabs, indent and margins change how much text fits on a line, so they ask for new line breaks,
// whereas spacing changes only line heights. Justification adds nothing to the base flags.
unsigned long TXAdvancedRuler::GetAttributeFlags(unsigned long code) const {
  unsigned long flags = TXBasicRuler::GetAttributeFlags(code);
  switch (code) {
    case kTXTabsAttr:
    case kTXIndentAttr:
    case kTXLeftMarginAttr:
    case kTXRightMarginAttr:
      return flags | kRulerRebreak;
    case kTXSpacingAttr:
      return flags | kRulerHeights;
    default:
      return flags;
  }
}

int TXAdvancedRuler::GetCommonAttrValue(unsigned long code, void* value) const {
  switch (code) {
    case kTXTabsAttr:
      // Tabs are compared by content, so separate arrays with the same stops count as common.
      return EqualTabs(RulerTabsPointer(value));
    case kTXIndentAttr:
      return RulerLong(value) == fIndent;
    case kTXLeftMarginAttr:
      return RulerLong(value) == fLeftMargin;
    case kTXRightMarginAttr:
      return RulerLong(value) == fRightMargin;
    case kTXSpacingAttr:
      return *static_cast<const unsigned char*>(value) == fLineSpacing;
    case kTXJustAttr:
      return *static_cast<const unsigned char*>(value) == fJustification;
    default:
      return 0;
  }
}

// The form of value depends on how: with 0 the tabs attribute is a plain array pointer, otherwise
// it is a TXTabEdit record whose single change is applied to the tabs.
void TXAdvancedRuler::UpdateAttribute(unsigned long code, const void* value, long how) {
  if (code != kTXTabsAttr || how == 0) {
    SetAttributeValue(code, value);
    return;
  }
  TXTabEdit edit;
  std::memcpy(&edit, value, sizeof edit);
  // The source's tabs are taken over first, so the edit starts from the same stops in whichever
  // ruler receives it.
  if (edit.source != nullptr && edit.source != this) SetTabs(edit.source->fTabs);
  long index = 0;
  switch (how) {
    case kTXTabEditMove:
      if (fTabs != nullptr && fTabs->SearchTab(edit.oldTab.position, &index)) {
        // Removing and inserting again, rather than changing the position in place, keeps the
        // array sorted. A move whose old position has no tab does nothing.
        fTabs->RemoveTab(index);
        fTabs->InsertTab(edit.newTab);
      }
      break;
    case kTXTabEditAdd:
      if (fTabs == nullptr) fTabs = new TXTabsArray;
      fTabs->InsertTab(edit.newTab);
      break;
    case kTXTabEditRemove:
      if (fTabs != nullptr && fTabs->SearchTab(edit.oldTab.position, &index)) fTabs->RemoveTab(index);
      break;
    default:
      break;
  }
  // Removing the last tab leaves an empty array, which must become null: Reference, for one, takes
  // a non-null array to mean that the ruler has tabs.
  if (fTabs != nullptr && fTabs->Count() == 0) {
    delete fTabs;
    fTabs = nullptr;
  }
}

long TXAdvancedRuler::GetLineLeftBlanks(unsigned char isParagraphStart) const {
  // The indent replaces the left margin on a paragraph's first line and is not added to it: with
  // indent 10 and margin 20, that line starts at 10 pixels and the others at 20.
  return (isParagraphStart ? fIndent : fLeftMargin) << 16;
}

long TXAdvancedRuler::GetTabWidth(long position, long limit, TXPendingTab* pending) const {
  *pending = TXPendingTab{};
  long rounded = RoundedPixel16(position);
  // Unlike the position, the limit is not cut to 16 bits, so a very large one does not wrap to a
  // small or negative number.
  long roundedLimit = (limit + 0x8000) >> 16;
  long stop = TXNextDefaultTabStop(position);
  bool found = false;
  if (fTabs != nullptr) {
    for (long i = 0; i < fTabs->Count(); ++i) {
      TXTab tab = fTabs->GetIndTab(i);
      if (tab.position <= rounded) continue;
      // Only the first tab beyond the position counts, since later ones lie no nearer. With tabs
      // at 50 and 120, position 60 and limit 100, the 120 tab is out of reach and the default stop
      // at 90 serves, given an interval of 30.
      if (tab.position <= roundedLimit) {
        // For any kind but left, the width depends on the text that follows, so the width set
        // below is provisional and CalcPendingTabWidth reduces it.
        pending->pending = tab.kind != kTXTabLeft;
        stop = tab.position;
        pending->kind = tab.kind;
        pending->character = tab.character;
        pending->spare[0] = tab.spare[0];
        pending->spare[1] = tab.spare[1];
        found = true;
      }
      break;
    }
  }
  // Without a tab within the limit the default stop serves, a left one, whether or not it fits.
  pending->position = static_cast<int32_t>(stop);
  if (!found) pending->pending = 0;
  pending->width = (stop << 16) - position;
  return pending->width;
}

void TXAdvancedRuler::AdjustLineHeight(TXLineHeightInfo* info) const {
  if (fLineSpacing == kTXMinLineSpacing) return;
  // Spacing counts in half ascents: with an ascent of 12, spacing 2 adds 6 and spacing 3 adds 12.
  // The 64-bit product cannot overflow, and the halving below rounds down for negative values too,
  // so -3 gives -2.
  int64_t grow = static_cast<int64_t>(info->ascent) * (fLineSpacing - 1);
  info->height += static_cast<long>(grow >= 0 ? grow / 2 : (grow - 1) / 2);
}

// Takes from the provisional width the text that must stand before the stop: half of it for a
// centre tab, all of it otherwise. A width of 40 with text of 30 leaves 25 or 10. Text too wide
// for the gap leaves 0, never a negative width.
long TXAdvancedRuler::CalcPendingTabWidth(const TXPendingTab& pending, long textWidth, long available) const {
  long width;
  if (pending.kind == kTXTabCenter) {
    width = pending.width - textWidth / 2;
    if (width > available && width > 0) width = available;
  } else {
    width = pending.width - textWidth;
  }
  return std::max(width, 0L);
}

Ref TXAdvancedRuler::GetVSObject() const {
  RefVar frame(TXBasicRuler::GetVSObject());
  SetRulerSlot(frame, "indent", RefVar(MAKEINT(fIndent)));
  SetRulerSlot(frame, "leftMargin", RefVar(MAKEINT(fLeftMargin)));
  SetRulerSlot(frame, "rightMargin", RefVar(MAKEINT(fRightMargin)));
  SetRulerSlot(frame, "lineSpacing", RefVar(MAKEINT(fLineSpacing)));
  if (fTabs != nullptr) {
    RefVar tabs(MakeArray(fTabs->Count()));
    for (long i = 0; i < fTabs->Count(); ++i) {
      TXTab tab = fTabs->GetIndTab(i);
      RefVar tabFrame(TXCloneROMFrame("txcanonicaltab"));
      SetRulerSlot(tabFrame, "value", RefVar(MAKEINT(tab.position)));
      SetRulerSlot(tabFrame, "kind", RefVar(Intern(TabKindName(tab.kind))));
      SetArraySlotRef(tabs.Get(), i, tabFrame.Get());
    }
    SetRulerSlot(frame, "tabs", tabs);
  }
  return frame.Get();
}

// A number slot that does not hold an integer leaves its field alone. An array in the tabs slot
// replaces all tabs, and one without usable tabs clears them.
void TXAdvancedRuler::SetVSObject(const RefVar& frame) {
  TXBasicRuler::SetVSObject(frame);
  Ref value = RulerSlot(frame, "indent");
  if (ISINT(value)) fIndent = static_cast<long>(RINT(value));
  value = RulerSlot(frame, "leftMargin");
  if (ISINT(value)) fLeftMargin = static_cast<long>(RINT(value));
  value = RulerSlot(frame, "rightMargin");
  if (ISINT(value)) fRightMargin = static_cast<long>(RINT(value));
  // Kept within the range that `SetAttributeValue` allows: a spacing of 0 would shrink every line.
  value = RulerSlot(frame, "lineSpacing");
  if (ISINT(value)) fLineSpacing = ClampedSpacing(static_cast<long>(RINT(value)));
  RefVar tabs(RulerSlot(frame, "tabs"));
  if (IsArray(tabs)) {
    TXTabsArray* made = nullptr;
    // The new array is built before the old one is deleted, because FromObject can throw; the
    // ruler then still has its old tabs, though the fields above have already changed.
    FromObject(tabs, &made);
    delete fTabs;
    fTabs = made;
  }
}

// The caller owns the resulting array, which is null when no tab was usable. Elements that are not
// frames or have a nil value are skipped, but any other value that is not an integer throws, and
// the unique_ptr then frees what was built.
void TXAdvancedRuler::FromObject(const RefVar& array, TXTabsArray** tabs) {
  *tabs = nullptr;
  auto made = std::make_unique<TXTabsArray>();
  long count = Length(array);
  for (long i = 0; i < count; ++i) {
    RefVar tabFrame(GetArraySlotRef(array.Get(), i));
    if (!IsFrame(tabFrame)) continue;
    RefVar position(RulerSlot(tabFrame, "value"));
    if (ISNIL(position.Get())) continue;
    if (!ISINT(position.Get())) ThrowBadTypeWithFrameData(kFramesErrNotAnInteger, position);
    RefVar kind(RulerSlot(tabFrame, "kind"));
    auto kindNumber = static_cast<signed char>(TabKindSymbolToNum(kind));
    TXTab tab;
    // Passing 0 as the character lets Set supply the full stop for "decimalpoint" tabs.
    tab.Set(static_cast<int>(RINT(position.Get())), kindNumber, 0);
    made->InsertTab(tab);
  }
  if (made->Count() > 0) *tabs = made.release();
}

long TXAddTabEdit(TXAttrValues* values, const TXTab& oldTab, const TXTab& newTab,
                  const TXAdvancedRuler* source) {
  TXTabEdit edit{oldTab, newTab, nullptr};
  if (source != nullptr) {
    // The record gets its own copy of the source, so later changes to the caller's ruler do not
    // reach the edit.
    edit.source = static_cast<TXAdvancedRuler*>(source->CreateNew());
    if (edit.source == nullptr) return kTXErrOutOfMemory;
    edit.source->Assign(source);
  }
  long result = values->Add(kTXTabsAttr, &edit, sizeof edit, edit.source != nullptr ? kTXValueHoldsAttr : 0);
  // When the record cannot be added, nothing else holds the copy, so it is freed here.
  if (result != 0 && edit.source != nullptr) edit.source->Free();
  return result;
}

// Only slots with a value of the right type produce an entry, so the list says nothing about
// attributes the frame leaves out. The caller owns the list.
TXAttrValues* TXGetRulerAttrValues(const RefVar& frame) {
  auto values = std::make_unique<TXAttrValues>();
  RefVar justification(RulerSlot(frame, "justification"));
  if (IsSymbol(justification)) {
    unsigned char just = TXJustSymbolToNum(justification);
    values->Add(kTXJustAttr, &just, 1, 0);
  }
  const struct {
    const char* slot;
    unsigned long code;
  } margins[] = {
      {"indent", kTXIndentAttr}, {"leftMargin", kTXLeftMarginAttr}, {"rightMargin", kTXRightMarginAttr}};
  for (const auto& margin : margins) {
    Ref value = RulerSlot(frame, margin.slot);
    if (!ISINT(value)) continue;
    long v = static_cast<long>(RINT(value));
    values->Add(margin.code, &v, sizeof v, 0);
  }
  Ref spacing = RulerSlot(frame, "lineSpacing");
  if (ISINT(spacing)) {
    unsigned char v = ClampedSpacing(static_cast<long>(RINT(spacing)));
    values->Add(kTXSpacingAttr, &v, 1, 0);
  }
  RefVar tabs(RulerSlot(frame, "tabs"));
  if (IsArray(tabs)) {
    TXTabsArray* made = nullptr;
    TXAdvancedRuler::FromObject(tabs, &made);
    // The entry takes over the array, which is deleted here only if adding fails. An array without
    // usable tabs adds no entry, whereas SetVSObject would clear the tabs.
    if (made != nullptr && values->Add(kTXTabsAttr, &made, sizeof made, kTXValueOwnsObject) != 0) delete made;
  }
  return values.release();
}

// The result is a distance back from offset, not a text position. If the nearest line end is the
// third character back, the paragraph starts 2 characters back. Without a line end the distance is
// that to the start of the text, or the search limit if that is nearer.
long TXGetParagStartOffset(TXChars* chars, long offset) {
  long n = std::min(offset, kTXParagSearchLimit);
  if (n <= 0) return 0;
  long back = chars->SearchCharBack(kRulerAnyLineEnd, offset, n);
  return back < 0 ? n : back - 1;
}

// This too is a distance, counted forward and including the line end: one found 3 characters after
// offset gives 4. At or past the end of the text it is 0.
long TXGetParagEndOffset(TXChars* chars, long offset) {
  long n = std::min(chars->Count() - offset, kTXParagSearchLimit);
  if (n <= 0) return 0;
  long found = chars->SearchChar(kRulerAnyLineEnd, offset, n);
  return found < 0 ? n : found + 1;
}
