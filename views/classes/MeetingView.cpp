// The meeting view: a container of a slider (child 0) and a paragraph (child 1) that hands hilites,
// scrubs and words to its text and drags the whole meeting from its icon; the meeting's layout on the
// day grid, its type information and icon. Children are looked up afresh at each step, since scripts
// run from most steps may close them.
#include "views/classes/MeetingView.h"

#include <algorithm>

#include "base/Exceptions.h"
#include "graphics/GrafPorts.h"
#include "graphics/Regions.h"
#include "graphics/ScreenBridge.h"
#include "graphics/Shapes.h"
#include "graphics/bitmaps/ScriptBitmaps.h"
#include "interpreter/NativeArguments.h"
#include "interpreter/NativeBinding.h"
#include "interpreter/VariableLookup.h"
#include "kernel/RealClock.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/ROMConstants.h"
#include "objects/RichStrings.h"
#include "soups/Aliases.h"
#include "soups/Entries.h"
#include "soups/StoreMethods.h"
#include "views/core/Application.h"
#include "views/core/CommandFrames.h"
#include "views/core/DragAndDrop.h"
#include "views/core/Hiliting.h"
#include "views/core/MeetingGrid.h"
#include "views/core/PenInput.h"
#include "views/core/RootView.h"
#include "views/core/ViewClasses.h"
#include "views/core/ViewInternal.h"

namespace meeting_view {

// Stores a value held safely in an array slot (the value is made before the array is read).
void PutSlot(const RefVar& array, long index, const RefVar& value) {
  SetArraySlotRef(array.Get(), index, value.Get());
}

// Meeting start dates count minutes, so the remainder by this gives the minute within the day.
constexpr long kMinutesPerDay = 1440;
// Scrub answers: 5 claims the whole meeting and 4 a part of it. The text's own "whole" is only a
// part from the meeting's side, so HandleScrub translates between the two.
constexpr long kWholeScrub = 5;
constexpr long kPartScrub = 4;
// Answers to a word offered without doing it: 6 is the text's own claim and passes through
// unchanged, 3 is the meeting's weaker claim for a word written near it.
constexpr long kNearWord = 3;
constexpr long kTextWord = 6;
// Margins around the meeting within which a word is considered at all; outside them the text is
// not even asked.
constexpr long kZoneAbove = 10;
constexpr long kZoneBelow = 20;
constexpr long kZoneRight = 120;
constexpr long kWordLinkTicks = 60;
constexpr long kIconScrubWidth = 24;
constexpr long kIconScrubHeight = 16;
constexpr long kDragLabelWidth = 60;
constexpr long kDragLabelHeight = 32;
// Click answer for a pen stroke that does not start a drag or run the click script.
constexpr long kTakenNotHandled = 2;

Ref Sym(const char* name) {
  return SymbolRef(name);
}

// Rectangle sides are 16 bits wide, so a sum or quotient must fit -32768 to 32767 to keep its
// value.
int16_t Short(long value) {
  return static_cast<int16_t>(value);
}

long IntegerOf(Ref value) {
  if (!ISINT(value)) _RINTError(value);
  return static_cast<long>(RINT(value));
}

// Empty or inverted rectangles count as 0 instead of a negative or falsely positive product. The
// 64-bit result leaves room for the multiplication by 100 in the percentage tests.
int64_t Area(const Rect& r) {
  if (r.right <= r.left || r.bottom <= r.top) return 0;
  return static_cast<int64_t>(r.right - r.left) * (r.bottom - r.top);
}

// The share of a that lies inside b, compared with a percentage: above it (strict) or at least it.
int64_t Inside(const Rect& a, const Rect& b) {
  Rect common;
  // Without an overlap the contents of common are not used.
  if (!SectRect(&a, &b, &common)) return 0;
  return Area(common);
}
// Multiplies instead of dividing, so nothing is rounded away. With an area of 200 and 25 percent,
// an overlap of 50 gives 5000 against 5000 and fails, while 51 passes. An empty a fails for
// percentages of 0 and up.
bool MoreThanPercent(const Rect& a, const Rect& b, long percent) {
  return Inside(a, b) * 100 > Area(a) * percent;
}
// The same test with the limit included: an overlap of 50 out of 200 passes at 25 percent. An
// empty a passes too, since both sides are 0.
bool AtLeastPercent(const Rect& a, const Rect& b, long percent) {
  return Inside(a, b) * 100 >= Area(a) * percent;
}

// Gives null when the view has too few children, which callers must expect because scripts can
// close a child. The index must not be negative.
TView* Child(TView* view, long index) {
  if (view->children->Count() <= index) return nullptr;
  return static_cast<TView*>(view->children->At(index));
}

// The class check makes the downcast valid; null and views that are not data views both give null.
TDataView* AsData(TView* view) {
  return view != nullptr && view->DerivedFrom(kDataViewClass) ? static_cast<TDataView*>(view) : nullptr;
}

// Returns the command frame even when there is no application to run it.
Ref Dispatch(const RefVar& command) {
  if (gApplication != nullptr) gApplication->DispatchCommand(command);
  return command.Get();
}

// Deletes the hilite objects an array names.
void ReleaseHilites(const RefVar& hilites, bool firstOnly) {
  // Leaves the array as it is, so its elements still name deleted objects afterwards. Callers must
  // make sure the hilites slot no longer refers to it.
  if (!IsArray(hilites)) return;
  const long count = firstOnly ? std::min<long>(1, Length(hilites)) : Length(hilites);
  for (long k = 0; k < count; ++k) {
    THilite* object = HiliteFromRef(GetArraySlotRef(hilites, k));
    if (object != nullptr) delete object;
  }
}

// The bounds of an icon shape: a bitmap's `bounds`, else what the shape functions measure.
void IconShapeBounds(const RefVar& shape, Rect* r) {
  *r = Rect{0, 0, 0, 0};
  if (!IsFrame(shape)) return;
  RefVar bounds(GetFrameSlotRef(shape.Get(), SymbolRef("bounds")));
  // The frame must also convert to a rectangle; if not, the shape functions measure the icon. When
  // they are not installed either, the rectangle keeps whatever it holds by then.
  if (IsFrame(bounds) && FromObject(bounds, *r)) return;
  if (gPictureShapeBounds != nullptr) gPictureShapeBounds(shape, r);
}

// Rich here means that at least one ink word is present; a value that is not a string gives false.
bool IsRichText(const RefVar& text) {
  if (!IsString(text)) return false;
  TRichString rich(text);
  return rich.NumInkWordsInRange(0, rich.Length()) > 0;
}

bool IsEmptyText(const RefVar& text) {
  if (ISNIL(text.Get())) return true;
  // A string's length is in bytes and includes the terminating character, so one UniChar or less
  // means no text. Values that are neither NIL nor strings are not empty.
  return IsString(text) && Length(text) <= static_cast<long>(sizeof(UniChar));
}

// The registry entry for a symbol when it has both an icon and a shape; NIL otherwise.
Ref UsableTypeEntry(const RefVar& entry) {
  if (!IsFrame(entry)) return NILREF;
  // Both lookups follow the prototype chain, so an entry may inherit its icon or shape.
  if (ISNIL(GetProtoVariable(entry, RefVar(Sym("icon")), nullptr))) return NILREF;
  if (ISNIL(GetProtoVariable(entry, RefVar(Sym("shape")), nullptr))) return NILREF;
  return entry.Get();
}

// The signature of the store that holds an entry; NIL for a frame that is in no soup.
Ref StoreSignatureOf(const RefVar& entry) {
  if (!IsSoupEntry(entry.Get())) return NILREF;
  RefVar signature;
  TExceptionHandler handler;
  // A store that cannot answer, for instance by throwing, must not stop the drag data from being
  // built, so a failure reads as no signature.
  if (handler.Run([&] { signature = StoreGetSignature(RefVar(EntryStore(entry))); }) != nullptr)
    return NILREF;
  return signature.Get();
}

}  // namespace meeting_view

// ----- Module functions -----

Ref GetMeetingSlot(const RefVar& meeting, const RefVar& slot) {
  if (!IsFrame(meeting)) return NILREF;
  RefVar value(GetProtoVariable(meeting, slot, nullptr));
  // viewBounds stops here: a repeating meeting's template must not supply a position for the
  // single instance. Other slots that are NIL go on to the template.
  if (NOTNIL(value.Get()) || EQRef(slot.Get(), SymbolRef("viewBounds"))) return value.Get();
  RefVar repeatTemplate(GetProtoVariable(meeting, RefVar(SymbolRef("repeatTemplate")), nullptr));
  if (!IsFrame(repeatTemplate)) return NILREF;
  return GetProtoVariable(repeatTemplate, slot, nullptr);
}

Ref GetMeetingText(const RefVar& meeting) {
  return GetMeetingSlot(meeting, RefVar(SymbolRef("mtgText")));
}

void DeleteMeetingHilite(const RefVar& context) {
  if (!IsFrame(context)) return;
  RefVar tag(SymbolRef("hilites"));
  RefVar hilites(GetFrameSlotRef(context.Get(), tag.Get()));
  // Deletes the first hilite only and then clears the slot, so the frame no longer names the
  // deleted object.
  meeting_view::ReleaseHilites(hilites, true);
  SetFrameSlot(context, tag, RefVar());
}

// Undoes the temporary hilite HandleClick sets up: deletes what the slot holds now, then puts the
// saved array back. If the view has closed meanwhile, the slot is cleared and all the saved
// hilites are deleted.
void RestoreMeetingHilites(const RefVar& context, const RefVar& saved) {
  if (!IsFrame(context)) return;
  DeleteMeetingHilite(context);
  RefVar tag(SymbolRef("hilites"));
  SetFrameSlot(context, tag, saved);
  if (ISNIL(GetFrameSlotRef(context.Get(), SymbolRef("viewCObject")))) {
    // The view closed during the drag: nobody else will release what was saved.
    SetFrameSlot(context, tag, RefVar());
    meeting_view::ReleaseHilites(saved, false);
  }
}

// Turns start and duration into top and bottom on a day grid of the given height, and picks the
// sides from viewBounds. Start and duration must be integers, from the meeting or its repeat
// template, or the call fails.
Rect LayoutMeetingBounds(const RefVar& meeting, long height, long width) {
  using namespace meeting_view;
  const long start = IntegerOf(GetMeetingSlot(meeting, RefVar(Sym("mtgStartDate"))));
  const long duration = IntegerOf(GetMeetingSlot(meeting, RefVar(Sym("mtgDuration"))));
  RefVar bounds(GetMeetingSlot(meeting, RefVar(Sym("viewBounds"))));
  // Drops the day: a start of 2970 minutes leaves 90, which is 1:30.
  const long minute = start % kMinutesPerDay;
  Rect r{};
  r.top = Short(TimeToPosition(minute, height, 0, kMinutesPerDay));
  // The sum is made in 64 bits so that a huge duration cannot overflow before it is mapped to a
  // position.
  r.bottom = Short(TimeToPosition(static_cast<int64_t>(minute) + duration, height, 0, kMinutesPerDay));
  Rect given{};
  // A viewBounds of true stands for the right half of the column: with a width of 200 the sides
  // are 100 and 200.
  if (bounds.Get() == TRUEREF) {
    r.left = Short(width / 2);
    r.right = Short(width);
  } else if (IsFrame(bounds) && FromObject(bounds, given)) {
    r.left = given.left;
    r.right = given.right;
    if (width < given.right)
      r.left = Short(width / 2);
    else
      r.right = Short(width);
  } else {
    // No usable bounds: the meeting takes the full width.
    r.left = 0;
    r.right = Short(width);
  }
  return r;
}

// Script entry to LayoutMeetingBounds. The last argument is accepted but not used, and the result
// is a bounds frame.
Ref FLayoutMeeting(const RefVar&, const RefVar& meeting, const RefVar& height, const RefVar& width,
                   const RefVar&) {
  const long h = meeting_view::IntegerOf(height.Get());
  const long w = meeting_view::IntegerOf(width.Get());
  return ToObject(LayoutMeetingBounds(meeting, h, w));
}

// Tries the meeting's own type, then its icon type, then a type derived from its stationery. The
// first two must have both an icon and a shape to be accepted; the last is returned as found, so
// callers must cope with NIL or an entry without an icon.
Ref FGetMeetingTypeInfo(const RefVar&, const RefVar& meeting) {
  using namespace meeting_view;
  if (gRootView == nullptr) return NILREF;
  RefVar calendar(gRootView->GetVar(RefVar(Sym("calendar"))));
  if (!IsFrame(calendar)) return NILREF;
  RefVar registry(GetProtoVariable(calendar, RefVar(Sym("meetingTypeRegistry")), nullptr));
  if (!IsFrame(registry)) return NILREF;
  // 1.
  RefVar type(GetMeetingSlot(meeting, RefVar(Sym("meetingType"))));
  if (IsSymbol(type.Get())) {
    RefVar entry(UsableTypeEntry(RefVar(GetProtoVariable(registry, type, nullptr))));
    if (NOTNIL(entry.Get())) return entry.Get();
  }
  // 2.
  RefVar iconType(GetMeetingSlot(meeting, RefVar(Sym("mtgIconType"))));
  if (IsSymbol(iconType.Get())) {
    // Reads only the registry's own slots, unlike the first step, which also searches its
    // prototypes.
    RefVar entry(UsableTypeEntry(RefVar(GetFrameSlotRef(registry.Get(), iconType.Get()))));
    if (NOTNIL(entry.Get())) return entry.Get();
  }
  // 3.
  RefVar stationery(GetMeetingSlot(meeting, RefVar(Sym("viewStationery"))));
  // Any stationery other than cribNote counts as a plain meeting; a missing one means a to-do
  // item.
  const char* kind = "meeting";
  if (EQRef(stationery.Get(), Sym("cribNote")))
    kind = "cribNote";
  else if (ISNIL(stationery.Get()))
    kind = "todo";
  return GetProtoVariable(registry, RefVar(Sym(kind)), nullptr);
}

Ref FGetMeetingIcon(const RefVar& rcvr, const RefVar& meeting) {
  RefVar info(FGetMeetingTypeInfo(rcvr, meeting));
  if (!IsFrame(info)) return NILREF;
  return GetProtoVariable(info, RefVar(SymbolRef("icon")), nullptr);
}

// ----- The view -----

void TMeetingView::Constructor(const RefVar& contextFrame, TView* parentView) {
  TContainerView::Constructor(contextFrame, parentView);
  // Starting the clock at construction lets a word written soon after the view appears still count
  // as linked to it.
  lastWordTime = Ticks();
}

TView* TMeetingView::GetSliderView() {
  return meeting_view::Child(this, 0);
}

TView* TMeetingView::GetTextView() {
  return meeting_view::Child(this, 1);
}

// Null when there is no text child or it is not a data view; word input and HiliteText need the
// data view methods.
TDataView* TMeetingView::TextData() {
  return meeting_view::AsData(GetTextView());
}

// True only when the meeting's first hilite covers it completely; hilites copied up from the text
// usually do not.
bool TMeetingView::OwnWholeHilite() {
  RefVar first(FirstHilite());
  return NOTNIL(first.Get()) && TContainerView::IsCompletelyHilited(first);
}

// Places the icon just right of the slider at the top of the meeting, 2 pixels larger than the
// shape's right and bottom. It is cut off at the parent's right edge so that inverting it stays
// inside the parent.
Rect TMeetingView::IconRect() {
  RefVar shape(GetProto(RefVar(meeting_view::Sym("iconShape"))));
  Rect shapeBounds;
  meeting_view::IconShapeBounds(shape, &shapeBounds);
  TView* slider = GetSliderView();
  const long sliderWidth = slider != nullptr ? slider->viewBounds.right - slider->viewBounds.left : 0;
  Rect icon;
  icon.top = viewBounds.top;
  icon.left = meeting_view::Short(viewBounds.left + sliderWidth);
  icon.bottom = meeting_view::Short(icon.top + shapeBounds.bottom + 2);
  long right = icon.left + shapeBounds.right + 2;
  if (parent != nullptr) right = std::min<long>(right, parent->viewBounds.right);
  icon.right = meeting_view::Short(right);
  return icon;
}

long TMeetingView::RealDoCommand(const RefVar& command) {
  switch (CommandID(command)) {
    case kCmdClickEvent: {
      TView* text = GetTextView();
      // The text gets the event first; only if it answers 0 does the container handle it. Of a
      // nonzero answer the low byte is passed on.
      long answer = text != nullptr ? text->RealDoCommand(command) : 0;
      if (answer != 0) return answer & 0xFF;
      return TContainerView::RealDoCommand(command);
    }
    case kCmdClick: {
      long answer = HandleClick(command);
      // The answer is also stored in the command, for callers that read the result from there.
      CommandSetResult(command, answer);
      return answer;
    }
    default:
      return TContainerView::RealDoCommand(command);
  }
}

// A stroke that starts in the icon begins a drag of the whole meeting; if nothing was dragged, it
// counts as a click and runs the click script. Answers 0 without a stroke, 2 when the click is
// taken without a drag, and 1 after the drag attempt.
long TMeetingView::HandleClick(const RefVar& command) {
  using namespace meeting_view;
  PUnitPublic* unit = LiveUnit(reinterpret_cast<const void*>(CommandParameter(command)));
  PStrokePublic* stroke = unit != nullptr ? unit->Stroke() : nullptr;
  if (stroke == nullptr) return 0;
  // 1-3.
  Rect icon = IconRect();
  RefVar notes(GetVar(RefVar(Sym("MeetingNotes"))));
  // While the meeting's notes are open, a click only makes its sound and starts no drag.
  if (IsFrame(notes) && GetView(notes) != nullptr) {
    FClicker();
    return kTakenNotHandled;
  }
  if (!PtInRect(stroke->FirstPoint(), &icon)) return kTakenNotHandled;
  // 4.
  TViewOperation operation(this);
  InvertRect(&icon);
  FClicker();
  RefVar self(ContextRef());
  RefVar meeting(DataFrame());
  RefVar text(GetMeetingText(meeting));
  RefVar label;
  // The label shown while dragging: a stock name for empty text, a copy of plain text. Text with
  // ink words leaves the label NIL.
  if (IsEmptyText(text))
    label = Clone(RefVar(ROMObjectAt(ROMMagicPointerIndex("meetingname"))));
  else if (!IsRichText(text))
    label = Clone(text);
  TDragInfo info(RefVar(Sym("meeting")), self, label);
  // The two types offered here are the ones GetDropData can supply.
  RefVar types(MakeArray(2));
  meeting_view::PutSlot(types, 0, RefVar(Sym("meeting")));
  meeting_view::PutSlot(types, 1, RefVar(Sym("text")));
  info.SetItemDragTypes(0, types);
  // 5.
  Rect dragged = viewBounds;
  // Keeps the dragged area no taller than the screen and inside the parent's right edge; long
  // meetings can exceed both.
  if (dragged.bottom - dragged.top > screenHeight) dragged.bottom = Short(dragged.top + screenHeight);
  if (parent != nullptr && dragged.right > parent->viewBounds.right) dragged.right = parent->viewBounds.right;
  Rect corner = dragged;
  corner.right = Short(std::min<long>(corner.right, corner.left + kDragLabelWidth));
  corner.bottom = Short(std::min<long>(corner.bottom, corner.top + kDragLabelHeight));
  // 6. The whole meeting shows as dragged.
  RefVar hilitesTag(Sym("hilites"));
  // Must be read before the slot is replaced below, since RestoreMeetingHilites needs the old
  // array.
  RefVar saved(GetFrameSlotRef(self.Get(), hilitesTag.Get()));
  auto* whole = new TContainerHilite;
  whole->bounds = Rect{0, 0, 0, 0};
  whole->whole = 1;
  whole->view = this;
  // One element only, because DeleteMeetingHilite frees just the first one when the slot is
  // restored.
  RefVar temporary(MakeArray(1));
  meeting_view::PutSlot(temporary, 0, RefVar(AddressToRef(whole)));
  SetFrameSlot(self, hilitesTag, temporary);
  long dragAnswer = 0;
  // Taken before the drag, which may close this view.
  TView* owner = parent;
  TExceptionHandler handler;
  Exception* thrown = handler.Run([&] {
    // Directly under the root no drag is tried, so the answer stays 0 and the stroke is handled as
    // a click.
    if (owner != nullptr && !IsRootView(owner))
      dragAnswer = owner->DragAndDrop(stroke, dragged, &corner, &corner, false, info, nullptr);
  });
  // 7. Put back, also when the drag failed or closed the view.
  RestoreMeetingHilites(self, saved);
  // Passed on only now, so the saved hilites are back in place before the exception leaves this
  // method.
  if (thrown != nullptr) handler.PassOn();
  // 8.
  if (dragAnswer == 0 && !operation.Gone()) {
    InvertRect(&icon);
    RefVar args(MakeArray(1));
    meeting_view::PutSlot(args, 0, RefVar(AddressToRef(unit)));
    RunCacheScript(kCacheViewClickScript, args, false);
  }
  return 1;
}

long TMeetingView::HandleScrub(const Rect& scrub, long mode, PUnitPublic* unit, bool doIt) {
  using namespace meeting_view;
  Rect common;
  if (!SectRect(&scrub, &viewBounds, &common)) return 0;
  TView* text = GetTextView();
  if (doIt) {
    // Undoes the translation made when the scrub was offered: the text claimed a whole scrub (5),
    // the meeting reported it as part (4), so the text must get 5 again.
    const long m = mode == kPartScrub ? kWholeScrub : mode;
    if (text != nullptr) text->HandleScrub(scrub, m, unit, true);
    return m == kWholeScrub ? kPartScrub : m;
  }
  TView* slider = GetSliderView();
  const long sliderWidth = slider != nullptr ? slider->viewBounds.right - slider->viewBounds.left : 0;
  Rect icon{viewBounds.top, Short(viewBounds.left + sliderWidth), Short(viewBounds.top + kIconScrubHeight),
            Short(viewBounds.left + sliderWidth + kIconScrubWidth)};
  // Covering the icon claims the whole meeting. The icon area is 24 by 16, or 384: a scrub over 12
  // full columns covers 192 and passes 49 percent, while 11 columns cover 176 and do not.
  if (MoreThanPercent(icon, scrub, 49)) return kWholeScrub;
  long answer = text != nullptr ? text->HandleScrub(scrub, mode, unit, false) : 0;
  return answer == kWholeScrub ? kPartScrub : answer;
}

// Offered a word, rates how well it fits this meeting; told to do it, passes it to the text. The
// text's own claim wins, then a quarter of the word inside the meeting, then a quarter inside the
// area widened to the right, then closeness in time to the last word.
long TMeetingView::HandleWord(const UniChar* chars, unsigned long length, const Rect& bounds,
                              const Point& where, unsigned long startTime, unsigned long endTime,
                              const RefVar& wordInfo, bool doIt, long* out, PUnitPublic* unit) {
  using namespace meeting_view;
  TDataView* text = TextData();
  if (!doIt) {
    // For a meeting from 100 to 150 with its right side at 200, words are considered from 90 to
    // 170 and out to 320.
    Rect zone = viewBounds;
    zone.top = Short(zone.top - kZoneAbove);
    zone.bottom = Short(zone.bottom + kZoneBelow);
    zone.right = Short(zone.right + kZoneRight);
    Rect common;
    if (!SectRect(&bounds, &zone, &common)) return 0;
    long answer = text != nullptr ? text->HandleWord(chars, length, bounds, where, startTime, endTime,
                                                     wordInfo, false, out, unit)
                                  : 0;
    if (answer == kTextWord) return answer;
    if (MoreThanPercent(bounds, viewBounds, 25)) return kWholeScrub;
    Rect wider = viewBounds;
    wider.right = Short(wider.right + kZoneRight);
    if (MoreThanPercent(bounds, wider, 25)) return kNearWord;
    // A word begun less than 60 ticks after the last one ended still belongs here, even if it
    // strays. A start time of 0 counts as unknown and gets no such link.
    if (startTime != 0 && startTime < lastWordTime + kWordLinkTicks) return kNearWord;
    return 0;
  }
  Rect given = bounds;
  // A word mostly outside would be placed by its own position, so the text is given a strip 2 wide
  // at the meeting's right edge instead, from 198 to 200 when that edge is 200.
  if (!AtLeastPercent(bounds, viewBounds, 25)) {
    given = viewBounds;
    given.left = Short(viewBounds.right - 2);
  }
  lastWordTime = endTime;
  if (text == nullptr) return 0;
  return text->HandleWord(chars, length, given, where, startTime, endTime, wordInfo, true, out, unit);
}

// Mirrors the child's first hilite as a hilite of the meeting, through an add-hilite command.
// Without a child the container marks the meeting itself.
void TMeetingView::MakeHilite(long inChild, TView* child) {
  if (inChild == 0 || child == nullptr) {
    TContainerView::MakeHilite(0, nullptr);
    return;
  }
  THilite* first = HiliteFromRef(child->FirstHilite());
  if (first == nullptr) return;
  // A copy, because the child keeps its own hilite object and this one is moved.
  THilite* copy = first->Clone();
  // Shifts from the child's origin to the meeting's: a child at left 40 in a meeting at left 10
  // moves the copy by 30. Paragraph hilites also carry a region, which must move by the same
  // amount.
  const long dh = child->viewBounds.left - viewBounds.left;
  const long dv = child->viewBounds.top - viewBounds.top;
  OffsetRect(&copy->bounds, dh, dv);
  if (auto* paragraph = dynamic_cast<TParagraphHilite*>(copy);
      paragraph != nullptr && paragraph->area != nullptr)
    OffsetRgn(paragraph->area, dh, dv);
  RefVar command(MakeCommand(kCmdAddHilite, this, kNoParameter));
  CommandSetFrameParameter(command, RefVar(AddressToRef(copy)));
  meeting_view::Dispatch(command);
}

// A hilite in the text alone is enough for the meeting to count as hilited.
bool TMeetingView::Hilited() {
  if (TView::Hilited()) return true;
  TView* text = GetTextView();
  return text != nullptr && text->Hilited();
}

long TMeetingView::HandleHilite(PUnitPublic* unit, long mode, bool doIt) {
  using namespace meeting_view;
  if (mode == 1) return 0;
  TView* text = GetTextView();
  if (!doIt) {
    long answer = text != nullptr ? text->HandleHilite(unit, mode, false) : 0;
    // The text's 1 is reported as 5; when the hilite is carried out, 5 is turned back into 1 for
    // the text.
    return answer == 1 ? kWholeScrub : answer;
  }
  // Old hilites go first, also for mode 0, which only clears.
  RemoveAllHilites();
  if (mode == 0) return 0;
  const long m = mode == kWholeScrub ? 1 : mode;
  // Fetched after the removal, which may have closed the text; it is fetched once more for
  // MakeHilite, since the text's own handling can do the same.
  text = GetTextView();
  if (text != nullptr && text->HandleHilite(unit, m, true) != 0) MakeHilite(1, GetTextView());
  return mode;
}

void TMeetingView::HiliteText(long start, long end, bool on) {
  RemoveAllHilites();
  TDataView* text = TextData();
  if (text == nullptr) return;
  // The text is told not to take the selection itself; when wanted, the parent becomes the hilited
  // view below.
  text->HiliteText(start, end, false);
  MakeHilite(1, GetTextView());
  if (on && gRootView != nullptr && gRootView->selectionHiliteView != parent)
    gRootView->SetHilitedView(parent);
}

// The meeting's own first hilite goes to the container. Any other belongs to the text, and once
// the text has none left the meeting's copy of it is dropped too.
void TMeetingView::RemoveHilite(const RefVar& hilite) {
  RefVar own(FirstHilite());
  if (NOTNIL(own.Get()) && EQRef(own.Get(), hilite.Get())) {
    TContainerView::RemoveHilite(hilite);
    return;
  }
  TView* text = GetTextView();
  if (text != nullptr) text->RemoveHilite(hilite);
  text = GetTextView();
  if ((text == nullptr || !text->Hilited()) && NOTNIL(own.Get())) TView::RemoveHilite(own);
}

void TMeetingView::DeleteHilited(const RefVar& hilite) {
  RefVar own(FirstHilite());
  if (NOTNIL(own.Get()) && EQRef(own.Get(), hilite.Get())) {
    TContainerView::DeleteHilited(hilite);
    return;
  }
  TView* text = GetTextView();
  if (text != nullptr) text->DeleteHilited(hilite);
  text = GetTextView();
  // Read again because deleting in the text may have changed the meeting's hilites; the earlier
  // value is not reused.
  RefVar stillOwn(FirstHilite());
  if ((text == nullptr || !text->Hilited()) && NOTNIL(stillOwn.Get())) TView::RemoveHilite(stillOwn);
}

void TMeetingView::RemoveAllHilites() {
  // With no hilite of its own the meeting clears the text directly; otherwise the container's
  // removal does the work.
  if (ISNIL(FirstHilite())) {
    if (TView* text = GetTextView()) text->RemoveAllHilites();
  } else {
    TContainerView::RemoveAllHilites();
  }
  if (gRootView != nullptr && gRootView->selectionHiliteView == this)
    gRootView->selectionHiliteView = nullptr;
}

void TMeetingView::DrawHilites(bool on) {
  // A completely hilited meeting draws nothing here, and neither does a text that is closing.
  if (OwnWholeHilite()) return;
  TView* text = GetTextView();
  if (text != nullptr && text->Hilited() && (text->viewFlags & vClosing) == 0) text->DrawHilites(on);
}

void TMeetingView::DrawHilitedData() {
  if (!Hilited()) return;
  if (OwnWholeHilite()) {
    // A whole hilite means the entire view is the hilited data; otherwise only the text's selected
    // part is drawn.
    TView::Draw(viewBounds, false);
    return;
  }
  if (TView* text = GetTextView()) text->DrawHilitedData();
}

long TMeetingView::GlobalHiliteBounds(Rect* bounds) {
  // The meeting's own hilite takes precedence over the text's. With neither a hilite nor a text
  // child, the bounds are left untouched.
  if (NOTNIL(FirstHilite())) {
    TContainerView::GlobalHiliteBounds(bounds);
  } else if (TView* text = GetTextView()) {
    text->GlobalHiliteBounds(bounds);
  }
  return ClickOptions();
}

// This and the drop methods below ask the plain view behaviour first and then the text, naming
// TView directly so that a container version is bypassed. The text is fetched after the first
// call, which may have run scripts.
bool TMeetingView::AddDragInfo(TDragInfo* info) {
  if (TView::AddDragInfo(info)) return true;
  TView* text = GetTextView();
  return text != nullptr && text->AddDragInfo(info);
}

bool TMeetingView::Drop(const RefVar& dropType, const RefVar& data, Point* p) {
  if (TView::Drop(dropType, data, p)) return true;
  TView* text = GetTextView();
  return text != nullptr && text->Drop(dropType, data, p);
}

bool TMeetingView::DropRemove(const RefVar& dragRef) {
  if (TView::DropRemove(dragRef)) return true;
  TView* text = GetTextView();
  return text != nullptr && text->DropRemove(dragRef);
}

bool TMeetingView::DropDone() {
  if (TView::DropDone()) return true;
  TView* text = GetTextView();
  return text != nullptr && text->DropDone();
}

bool TMeetingView::DragFeedback(TDragInfo& info, Point& p, bool show) {
  if (TView::DragFeedback(info, p, show)) return true;
  TView* text = GetTextView();
  return text != nullptr && text->DragFeedback(info, p, show);
}

Ref TMeetingView::GetSupportedDropTypes(Point& p) {
  RefVar types(TView::GetSupportedDropTypes(p));
  // Types named by the view itself win; otherwise the meeting accepts text.
  if (NOTNIL(types.Get())) return types.Get();
  RefVar text(MakeArray(1));
  meeting_view::PutSlot(text, 0, RefVar(meeting_view::Sym("text")));
  return text.Get();
}

// Builds the data for a drop: what the base supplies, else the text or the meeting as a frame,
// else NIL for other types.
Ref TMeetingView::GetDropData(const RefVar& dropType, const RefVar& dragRef) {
  using namespace meeting_view;
  RefVar base(TView::GetDropData(dropType, dragRef));
  if (NOTNIL(base.Get())) return base.Get();
  if (SameDragType(dropType.Get(), Sym("text"))) {
    TView* text = GetTextView();
    if (text == nullptr) return NILREF;
    // With a selection only the hilited part is wanted, and the text builds that itself.
    if (text->Hilited()) return text->GetDropData(dropType, RefVar(text->context.Get()));
    RefVar canonical(ROMObjectAt(ROMMagicPointerIndex("canonicalmeetingdroptext")));
    if (!IsFrame(canonical)) return NILREF;
    // The stock frame is cloned before its slots are filled, so it can serve the next drop
    // unchanged.
    RefVar data(Clone(canonical));
    SetFrameSlot(data, RefVar(Sym("text")), RefVar(text->GetVar(RefVar(Sym("text")))));
    RefVar font(text->GetVar(RefVar(Sym("viewFont"))));
    if (NOTNIL(font.Get())) SetFrameSlot(data, RefVar(Sym("viewFont")), font);
    RefVar styles(text->GetVar(RefVar(Sym("styles"))));
    // An empty styles array is left out. Otherwise a clone goes in, so the dropped data does not
    // share the text's own array.
    if (NOTNIL(styles.Get()) && (!IsArray(styles) || Length(styles) > 0))
      SetFrameSlot(data, RefVar(Sym("styles")), RefVar(Clone(styles)));
    SetFrameSlot(data, RefVar(Sym("viewBounds")), RefVar(ToObject(Rect{0, 0, 0, 0})));
    return data.Get();
  }
  if (SameDragType(dropType.Get(), Sym("meeting"))) {
    RefVar meeting(DataFrame());
    if (!IsFrame(meeting)) return NILREF;
    RefVar data(Clone(meeting));
    RefVar repeatTemplate(GetFrameSlotRef(meeting.Get(), SymbolRef("repeatTemplate")));
    // The frame whose store identifies the source: the repeat template when there is one, else the
    // meeting itself.
    RefVar holder(meeting);
    if (IsFrame(repeatTemplate)) {
      holder = repeatTemplate;
      RefVar args(MakeArray(1));
      meeting_view::PutSlot(args, 0, meeting);
      RefVar notes(RunScript(RefVar(Sym("GetNotesData")), args, true));
      // The script's result is an array whose second element holds the notes; a shorter array or
      // another value stores NIL.
      SetFrameSlot(data, RefVar(Sym("NotesData")),
                   RefVar(IsArray(notes) && Length(notes) > 1 ? GetArraySlotRef(notes, 1) : NILREF));
      // Cleared on a copy, so the exceptions and instance notes in the original template remain.
      RefVar templateCopy(Clone(repeatTemplate));
      SetFrameSlot(templateCopy, RefVar(Sym("exceptions")), RefVar());
      SetFrameSlot(templateCopy, RefVar(Sym("InstanceNotesData")), RefVar());
      SetFrameSlot(data, RefVar(Sym("repeatTemplate")), templateCopy);
      RefVar alias;
      // An alias can be made only for an entry in a soup; otherwise the slot is set to NIL.
      if (IsSoupEntry(repeatTemplate.Get())) alias = MakeEntryAlias(repeatTemplate);
      SetFrameSlot(data, RefVar(Sym("repeatTemplateAlias")), alias);
      // Separates the dragged data from the notes and nested template values that the earlier
      // shallow copies still share.
      data = DeepClone(data);
    }
    Rect moved = viewBounds;
    // Keeps the size but drops the position: top 40, left 10, bottom 90, right 110 becomes 0, 0,
    // 50, 100.
    OffsetRect(&moved, -moved.left, -moved.top);
    SetFrameSlot(data, RefVar(Sym("viewBounds")), RefVar(ToObject(moved)));
    SetFrameSlot(data, RefVar(Sym("storeSig")), RefVar(StoreSignatureOf(holder)));
    return data.Get();
  }
  return NILREF;
}

// ----- Registration -----

void RegisterMeetingViewNatives() {
  // The number in each entry counts script arguments and leaves out the receiver: FLayoutMeeting
  // takes five parameters but is registered with 4.
  static constexpr SNativeRegistration kNatives[] = {
      {"LayoutMeeting__FRC6RefVarN41", FLayoutMeeting, 4},
      {"FGetMeetingTypeInfo", FGetMeetingTypeInfo, 1},
      {"FGetMeetingIcon", FGetMeetingIcon, 1},
  };
  RegisterNativeFunctions<kNatives>();
}

void RegisterMeetingViewClass() {
  // The factory makes an empty view; its state, such as lastWordTime, is set when Constructor
  // runs.
  RegisterViewClass(kMeetingViewClass, [] { return static_cast<TView*>(new TMeetingView); });
}
