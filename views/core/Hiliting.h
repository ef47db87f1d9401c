// Hilite objects: what of a view is selected. A view's `hilites` slot holds integer references to them;
// the view system keeps the set of the ones it made, so that an element a script wrote or copied from
// another view is never taken for one (it counts as an element without an object and is never
// deleted). Also the iterator over a view's hilites, the dotted line of a hilite stroke and the buffer
// that saves the screen under transient drawing.
#pragma once

#include <cstdint>
#include <vector>

#include "graphics/PixelMaps.h"
#include "graphics/Rectangles.h"
#include "graphics/Regions.h"
#include "objects/Objects.h"

class TView;

class THilite {
 public:
  THilite();
  virtual ~THilite();
  THilite(const THilite&) = delete;
  THilite& operator=(const THilite&) = delete;
  virtual THilite* Clone();
  virtual void UpdateBounds() {}
  // Whether r meets the hilite; a rectangle without width or height counts as one pixel thick.
  virtual bool Overlaps(const Rect& r);
  // Whether p lies in the hilite (bottom and right edges excluded).
  virtual bool Encloses(const Point& p);
  // Makes rgn the area the hilite covers.
  virtual void Area(RgnHandle rgn);
  virtual void CopyFrom(THilite* other);

  Rect bounds;  // relative to the view's top-left corner
};

// A range of a paragraph's text, with the text it held and the area it covers.
class TParagraphHilite : public THilite {
 public:
  TParagraphHilite(int64_t start, int64_t end);
  ~TParagraphHilite() override;
  THilite* Clone() override;
  bool Overlaps(const Rect& r) override;
  bool Encloses(const Point& p) override;
  void Area(RgnHandle rgn) override;
  void CopyFrom(THilite* other) override;
  void SetArea(RgnHandle rgn);

  int64_t start;
  int64_t end;
  std::vector<UniChar> text;  // the selected text and a terminating 0
  RgnHandle area;             // null when it could not be made
};

// Whether an address is a hilite the view system made and has not deleted.
bool IsLiveHilite(const void* address);
// The hilite an element of a `hilites` array names, null when it names none.
THilite* HiliteFromRef(Ref element);

// Walks a view's `hilites` array (read from the context frame without `_proto` lookup), over the
// elements there when the walk starts.
class HiliteLoop {
 public:
  explicit HiliteLoop(TView* view);
  // False at the end; otherwise the next element is current (its hilite may be null).
  bool Next();
  THilite* Current() const { return fHilite; }
  Ref Element() const { return fElement.Get(); }

 private:
  RefStruct fHilites;
  long fIndex = 0;
  long fCount = 0;
  RefStruct fElement;
  THilite* fHilite = nullptr;
};

// While set, views that draw their hilites after their contents draw without them.
extern bool gDontDrawHilites;

// Draws a trail of dots from `from` toward `to` (never at `to` itself) in the pattern; the first dot is
// larger when thick.
void DrawHiliteLine(const Point& from, const Point& to, PatternHandle pattern, bool thick);

// A pixel map that saves a part of the screen and puts it back.
class TSaveScreenBits {
 public:
  TSaveScreenBits();
  ~TSaveScreenBits();
  TSaveScreenBits(const TSaveScreenBits&) = delete;
  TSaveScreenBits& operator=(const TSaveScreenBits&) = delete;
  // Makes the buffer for r (the screen's bounds when null); false when memory is short.
  bool AllocateBuffers(Rect* r);
  void SaveScreenBits();
  // Copies r (cut to the buffer's bounds first; the caller's rectangle changes) back to the port.
  void RestoreScreenBits(Rect* r, RgnHandle mask);
  PixelMap* Bits() { return &fBits; }

 private:
  PixelMap fBits;
};

// Points the view base's hooks for drawing selected views' hilites and the hilite stroke's line at
// the hilite operations, where nothing else is installed.
void InstallHilitingHooks();
