// Data views, units and services for the edit view's tests: a data view whose answers the test sets
// and which records what it is asked (it can stand for a paragraph, class 81, or a polygon view, class
// 82), a unit whose recognition results the test sets, and services that record every call the edit
// view makes to the paragraph views, recognition and ink, and answer as the test says.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tests/support/views/ScriptedPen.h"
#include "views/classes/DataViews.h"
#include "views/classes/EditViews.h"

// The trace every test data view and the recording services write to.
extern std::vector<std::string> gDataViewTrace;

class TTestDataView : public TDataView {
 public:
  long ClassID() const override { return classNumber; }
  bool DerivedFrom(long classID) const override {
    return classID == classNumber || TDataView::DerivedFrom(classID);
  }
  long HandleWord(const UniChar* chars, unsigned long length, const Rect& bounds, const Point& where,
                  unsigned long startTime, unsigned long endTime, const RefVar& info, bool doIt, long* out,
                  PUnitPublic* unit) override;
  long HandleInk(const RefVar& ink, bool doIt) override;
  long HandleInkWord(const RefVar& command, bool doIt) override;
  long HandleCaret(unsigned long kind, long value, Point& a, Point& b, Point& c, Point& d) override;
  long HandleLineGesture(long angle, Point& start, Point& end) override;
  long HandleScrub(const Rect& r, long mode, PUnitPublic* unit, bool doIt) override;
  void DeleteHilited(const RefVar& hilite) override;
  long ClickOptions() override { return clickOptions; }
  long RealDoCommand(const RefVar& command) override;
  void DrawHilites(bool on) override;
  // Answers its name in an array for `hilites` with `offset` while it is hilited.
  Ref GetValue(const RefVar& slot, const RefVar& arg) override;
  void PointToCaret(Point& p, Rect* caret, Rect* other) override;

  std::string name;
  long classNumber = kDataViewClass;
  // The score of a word or probe; with `scoreFor` set, that decides instead.
  long score = 0;
  std::function<long(const Rect& bounds)> scoreFor;
  long inkScore = 0;
  long caret = 0;
  long line = 0;
  long scrub = 0;
  long clickOptions = 1;
  bool keepHilites = false;  // DeleteHilited leaves the hilite in place (a read-only child)
};

// A unit whose recognition results the test sets.
class TTestUnit : public TScriptedUnit {
 public:
  explicit TTestUnit(TScriptedStroke* stroke) : TScriptedUnit(stroke) {}
  Handle Word() override;
  unsigned long StartTime() override { return start; }
  unsigned long EndTime() override { return end; }
  unsigned long ContextID() override { return contextID; }
  Handle CleanShape() override { return shape; }
  long ShapeType() override { return shapeType; }
  long CaretType() override { return caretType; }
  long GestureAngle() override { return angle; }
  Point GesturePoint(long index) override {
    return index >= 0 && index < static_cast<long>(points.size()) ? points[static_cast<size_t>(index)]
                                                                  : Point{kUnsetRectTop, 0};
  }
  unsigned long GetType() override { return type; }
  long SubCount() override { return static_cast<long>(subs.size()); }
  PUnitPublic* GetSub(long index) override { return subs.at(static_cast<size_t>(index)); }

  std::u16string word;
  unsigned long start = 0;
  unsigned long end = 0;
  long contextID = 0;
  Handle shape = nullptr;
  long shapeType = 0;
  long caretType = 0;
  long angle = 0;
  std::vector<Point> points;
  unsigned long type = 0;
  std::vector<PUnitPublic*> subs;
};

// Installs recording services in `gEditViewServices` (and puts back what was there when it goes):
// paragraph forms are plain data views (class 83) at the rectangle given, polygon forms likewise, and
// every call is traced.
class TRecordingEditServices {
 public:
  TRecordingEditServices();
  ~TRecordingEditServices();
  TRecordingEditServices(const TRecordingEditServices&) = delete;
  TRecordingEditServices& operator=(const TRecordingEditServices&) = delete;

  static Rect gLastParagraphBounds;
  static std::vector<Point> gLastPolygonPoints;
  static Ref gLastInsertSpec;  // a collector root while the services are installed
  static long gTextLength;     // what `paragraphText` answers the length of

 private:
  TEditViewServices fSaved;
};

std::string TraceText();
