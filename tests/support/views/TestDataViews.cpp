// Test data views, units and recording services for the edit view's tests.
#include "tests/support/views/TestDataViews.h"

#include <cstring>

#include "objects/ArraySlots.h"
#include "objects/FrameMaps.h"
#include "objects/GarbageCollector.h"
#include "objects/ObjectSystem.h"
#include "views/core/CommandFrames.h"

std::vector<std::string> gDataViewTrace;

Rect TRecordingEditServices::gLastParagraphBounds{};
std::vector<Point> TRecordingEditServices::gLastPolygonPoints;
// A bare Ref, so it is NILREF whenever it is not registered as a root, and no stale reference is
// left behind.
Ref TRecordingEditServices::gLastInsertSpec = NILREF;
long TRecordingEditServices::gTextLength = 0;

namespace test_data_views {

void Trace(const std::string& line) {
  gDataViewTrace.push_back(line);
}

// Writes left, top, right, bottom, while a Rect's initialiser takes the top first: Rect{10, 20,
// 30, 40} comes out as "20,10,40,30".
std::string RectString(const Rect& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}

Ref DataForm(const Rect& bounds) {
  RefVar form(AllocateFrame());
  SetFrameSlot(form, RefVar(Intern("viewClass")), RefVar(MAKEINT(83)));
  SetFrameSlot(form, RefVar(Intern("viewFlags")), RefVar(MAKEINT(1)));
  SetFrameSlot(form, RefVar(Intern("viewBounds")), RefVar(ToObject(bounds)));
  return form.Get();
}

}  // namespace test_data_views

// Joins the lines with "; " and leaves the trace as it was, so a test that wants a fresh one
// clears gDataViewTrace itself.
std::string TraceText() {
  std::string text;
  for (const std::string& line : gDataViewTrace) {
    if (!text.empty()) text += "; ";
    text += line;
  }
  return text;
}

// Answers the preset score whether asked or told to do it, and inserts nothing. The traced word
// has '?' for each character from 128 up, so the trace stays plain ASCII.
long TTestDataView::HandleWord(const UniChar* chars, unsigned long length, const Rect& bounds, const Point&,
                               unsigned long, unsigned long, const RefVar&, bool doIt, long*, PUnitPublic*) {
  std::string word;
  for (unsigned long i = 0; i < length; ++i)
    word += chars[i] < 128 ? static_cast<char>(chars[i]) : '?';
  long answer = scoreFor ? scoreFor(bounds) : score;
  if (!(length == 1 && chars[0] == 'A' && !doIt))  // the caret probe is not traced
    test_data_views::Trace(name + " word " + word + (doIt ? " do" : " ask"));
  return answer;
}

long TTestDataView::HandleInk(const RefVar&, bool doIt) {
  test_data_views::Trace(name + " ink " + (doIt ? "do" : "ask"));
  return inkScore;
}

long TTestDataView::HandleInkWord(const RefVar&, bool doIt) {
  test_data_views::Trace(name + " inkword " + (doIt ? "do" : "ask"));
  return inkScore;
}

// Of the four points only the vertical part of the last goes into the trace; none of them is
// changed.
long TTestDataView::HandleCaret(unsigned long kind, long value, Point&, Point&, Point&, Point& d) {
  test_data_views::Trace(name + " caret " + std::to_string(kind) + " " + std::to_string(value) + " " +
                         std::to_string(d.v));
  return caret;
}

long TTestDataView::HandleLineGesture(long angle, Point&, Point&) {
  test_data_views::Trace(name + " line " + std::to_string(angle));
  return line;
}

long TTestDataView::HandleScrub(const Rect&, long mode, PUnitPublic*, bool doIt) {
  test_data_views::Trace(name + " scrub " + std::to_string(mode) + (doIt ? " do" : ""));
  return scrub;
}

// The trace line comes before the keepHilites test, so a refused deletion is recorded too.
void TTestDataView::DeleteHilited(const RefVar& hilite) {
  test_data_views::Trace(name + " delete");
  if (keepHilites) return;
  TDataView::DeleteHilited(hilite);
}

// Traces three command ids to keep other commands out of the expected text; every command still
// goes on to TDataView.
long TTestDataView::RealDoCommand(const RefVar& command) {
  const unsigned long id = CommandID(command);
  if (id == 25 || id == 26 || id == kCmdClickEvent)
    test_data_views::Trace(name + " command " + std::to_string(id));
  return TDataView::RealDoCommand(command);
}

// Records the request in place of drawing; the base class is not called.
void TTestDataView::DrawHilites(bool on) {
  test_data_views::Trace(name + " draw " + (on ? "on" : "off"));
}

// The array holds the view's name as a symbol, so a test can tell which child answered. Other
// slots, and `hilites` with another argument, go to TDataView.
Ref TTestDataView::GetValue(const RefVar& slot, const RefVar& arg) {
  if (EQRef(slot.Get(), Intern("hilites")) && EQRef(arg.Get(), Intern("offset"))) {
    if (!Hilited()) return NILREF;
    RefVar answer(MakeArray(1));
    SetArraySlotRef(answer, 0, RefVar(Intern(name.c_str())));
    return answer.Get();
  }
  return TDataView::GetValue(slot, arg);
}

// A caret 10 high and 2 wide standing on the point: v 50, h 20 gives top 40, left 20, bottom 50,
// right 22.
void TTestDataView::PointToCaret(Point& p, Rect* caret, Rect*) {
  *caret = Rect{static_cast<int16_t>(p.v - 10), p.h, p.v, static_cast<int16_t>(p.h + 2)};
}

// Makes a new handle at each call and keeps no copy of it. The extra character is for the closing
// zero: "ab" takes three UniChars. A failed allocation answers null.
Handle TTestUnit::Word() {
  Handle handle = NewHandle(static_cast<Size>((word.size() + 1) * sizeof(UniChar)));
  if (handle == nullptr) return nullptr;
  auto* chars = reinterpret_cast<UniChar*>(*handle);
  for (size_t i = 0; i < word.size(); ++i)
    chars[i] = word[i];
  chars[word.size()] = 0;
  return handle;
}

// The old services are saved before the table is replaced. The lambdas capture nothing, so what
// they record goes to static members, which are reset here so that results of an earlier instance
// do not show through.
TRecordingEditServices::TRecordingEditServices() : fSaved(gEditViewServices) {
  using namespace test_data_views;
  gLastParagraphBounds = Rect{};
  gLastPolygonPoints.clear();
  gLastInsertSpec = NILREF;
  AddGCRoot(gLastInsertSpec);
  gTextLength = 0;
  // Starts from a default table, so a service not set below does not fall through to the one
  // saved.
  gEditViewServices = TEditViewServices{};
  gEditViewServices.makeParagraphForm = [](const UniChar* chars, unsigned long length, const Rect& bounds,
                                           const RefVar&) -> Ref {
    std::string word;
    for (unsigned long i = 0; i < length; ++i)
      word += chars[i] < 128 ? static_cast<char>(chars[i]) : '?';
    Trace("paragraph " + word + " " + RectString(bounds));
    gLastParagraphBounds = bounds;
    return DataForm(bounds);
  };
  gEditViewServices.makePolygonForm = [](const Point* points, long count, long shapeType, const Rect& bounds,
                                         long penSize) -> Ref {
    Trace("polygon " + std::to_string(shapeType) + " " + std::to_string(count) + " " + RectString(bounds) +
          " pen " + std::to_string(penSize));
    // Copies the points, so the test can read them after the caller's array is gone.
    gLastPolygonPoints.assign(points, points + count);
    return DataForm(bounds);
  };
  // Keeps the spec for the test and reports success without inserting anything.
  gEditViewServices.insertItemsAtCaret = [](const RefVar& spec) {
    gLastInsertSpec = spec.Get();
    Trace("insert at caret");
    return true;
  };
  // Nothing is inserted; the call is only written down, as in "insert items into a 2 at 5 space
  // replacing 0". A view that is not a TTestDataView is named "?".
  gEditViewServices.doInsertItems = [](TView* view, const RefVar& items, bool addSpace, bool undoable,
                                       long insertOffset, long replaceChars, bool moveCaret, const RefVar&) {
    auto* data = dynamic_cast<TTestDataView*>(view);
    Trace("insert items into " + (data != nullptr ? data->name : std::string("?")) + " " +
          std::to_string(Length(items)) + " at " + std::to_string(insertOffset) + (addSpace ? " space" : "") +
          (undoable ? " undoable" : "") + " replacing " + std::to_string(replaceChars) +
          (moveCaret ? " move" : ""));
  };
  // Text of the wanted length with filler letters: gTextLength 3 answers "xxx".
  gEditViewServices.paragraphText = [](TView*) -> Ref {
    std::vector<UniChar> text(static_cast<size_t>(gTextLength), 'x');
    return MakeString(text.data(), gTextLength);
  };
  gEditViewServices.isMidWordLetterInsertion = [](TView*, PUnitPublic*) { return false; };
  gEditViewServices.addWordInfo = [](TView*, long start, long end, PUnitPublic*) {
    Trace("word info " + std::to_string(start) + "-" + std::to_string(end));
  };
  gEditViewServices.poof = [](const Rect& r, const RefVar&) { Trace("poof " + RectString(r)); };
}

// The services go back first, then the root is removed and the reference cleared.
TRecordingEditServices::~TRecordingEditServices() {
  gEditViewServices = fSaved;
  RemoveGCRoot(gLastInsertSpec);
  gLastInsertSpec = NILREF;
}
