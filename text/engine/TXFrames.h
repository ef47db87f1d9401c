// The frames a styled text's lines are poured into: one frame for a text view, or pages in a grid. The
// frames own their frame formatter, keep the margins around every frame and the offsets between the
// document's 64-bit absolute coordinates and 16-bit drawing coordinates, find the frame and line under a
// point and list a frame's visible lines in groups of equal height. Drawing coordinates are always
// clipped to +-32,767; nothing here draws text.
#pragma once

#include "text/engine/TXFrameFormatter.h"
#include "text/engine/TXUtilities.h"

// What a change of frame geometry requires of the engine root.
constexpr long kTXChangeTextWidth = 1;    // lines must be broken again
constexpr long kTXChangeTextHeight = 2;   // frames must be placed again
constexpr long kTXChangeFormatRange = 4;  // the lines of the range must be formatted
constexpr long kTXChangeMargins = 24;     // 8 and 16: the margins changed (16: correct the scroll position)

struct TXDisplayChanges {
  long flags = 0;
  TXOffsetPair range{0x7FFFFFFF, 0};
  void GetFormatRange(TXOffsetPair* out) const { *out = range; }
};

// The frames that meet a rectangle: a uniform block, row by row, or an explicit list of up to two.
class TXSectFrames {
 public:
  void SetUniform(long first, long perRow, long last, long stride);
  // The next frame, or -1 when there is none.
  long GetNextFrame();

  long fFirst = 0;
  long fPerRow = 0;
  long fLast = -1;
  long fStride = 0;
  long fColumn = 0;
  long fExplicitCount = -1;
  long fExplicit[2] = {0, 0};
  long fCurrent = -2;
};

// One group of visible lines of equal height: each line after the first is drawn one height lower.
struct TXSectLine {
  long firstLine;
  Rect rect;  // the group's first line in drawing coordinates
  long count;
  long ascent;
};

class TXFrames : public TXVirtualObject {
 public:
  static constexpr long kDrawLimit = 32767;

  ~TXFrames() override { delete fFormatter; }

  virtual void FreeData() { fFormatter->FreeData(); }
  virtual void GetTextBoundsSize(TXLongPoint* size, long frame) = 0;
  virtual void SetTextBoundsSize(const TXLongPoint& size, TXDisplayChanges* changes, long frame) = 0;
  virtual void GetAbsTextBounds(long frame, TXLongRect* rect);
  // Stores new margins; ORs 24 into the changes when they differ. Whether they were equal.
  virtual bool SetFramesMargins(const Rect& margins, TXDisplayChanges* changes);
  virtual void GetFramesMargins(Rect* margins) { *margins = fMargins; }
  virtual long GetTotalHeight() = 0;
  virtual long GetTotalWidth() = 0;
  virtual void InvalFramePart(long frame, int flags, long part, RgnHandle region);
  virtual long GetLineFormatWidth(long line) = 0;
  virtual long GetLineMaxWidth(long line) = 0;
  virtual void SectFrames(const Rect& rect, TXSectFrames* sect) = 0;
  virtual void Draw(long) {}
  virtual long PointToNearestFrame(const TXLongPoint& point) = 0;

  TXFrameFormatter* Formatter() const { return fFormatter; }

  void GetAbsFrameBounds(long frame, TXLongRect* rect);
  void GetFrameBounds(long frame, Rect* rect);
  void GetTextBounds(long frame, Rect* rect);

  long HAbsToDraw(long h) const;
  long VAbsToDraw(long v) const;
  long HDrawToAbs(long h) const { return h + fScrolled.h + fDrawOrigin.h - fFramesOrigin.h; }
  long VDrawToAbs(long v) const { return v + fScrolled.v + fDrawOrigin.v - fFramesOrigin.v; }
  void AbsToDraw(const TXLongRect& abs, Rect* draw) const;
  Point AbsToDraw(const TXLongPoint& abs) const;
  void DrawToAbs(const Rect& draw, TXLongRect* abs) const;
  void DrawToAbs(Point draw, TXLongPoint* abs) const;

  // The display scrolled the content by (dh, dv): positive values move it down and right.
  void FramesScrolled(long dh, long dv) {
    fScrolled.h -= dh;
    fScrolled.v -= dv;
  }
  void SetDrawOrigin(long h, long v) { fDrawOrigin = {v, h}; }
  void SetFramesOrigin(long h, long v) { fFramesOrigin = {v, h}; }
  const TXLongPoint& Scrolled() const { return fScrolled; }

  // The nearest frame, or -1; outside is set when there is none or the point is outside its text.
  long PointToFrame(const TXLongPoint& point, unsigned char* outside);
  long PointToFrame(Point point, unsigned char* outside);
  // The line under a point in drawing coordinates, or -1; beyond is set when the point lies past the
  // frame's lines (the last line is answered).
  long PointToLine(Point point, unsigned char* outside, unsigned char* beyond);
  bool GetLineBounds(long line, TXLongRect* rect);
  bool GetLineBounds(long line, Rect* rect);
  // The visible lines of a frame in groups of `TXSectLine`; rect (drawing coordinates) is narrowed to
  // what is visible. False when nothing of the frame is.
  bool SectLines(Rect* rect, long frame, long* firstLine, long* countLines, TXArray* groups);

 protected:
  explicit TXFrames(TXFrameFormatter* formatter) : fFormatter(formatter) {}

  TXFrameFormatter* fFormatter;
  TXLongPoint fScrolled;
  TXLongPoint fDrawOrigin;
  TXLongPoint fFramesOrigin;
  Rect fMargins = {0, 0, 0, 0};
};

// Frames that all have one text size {height, width}.
class TXMonoSizeFrames : public TXFrames {
 public:
  void GetTextBoundsSize(TXLongPoint* size, long) override { *size = fSize; }
  void SetTextBoundsSize(const TXLongPoint& size, TXDisplayChanges* changes, long frame) override;
  long GetLineFormatWidth(long) override { return fSize.h; }
  long GetLineMaxWidth(long) override { return fSize.h; }

 protected:
  using TXFrames::TXFrames;
  TXLongPoint fSize;
};

// One frame; a text height of 0x40000000 (asked for as 0) is unbounded.
class TXMonoFrame : public TXMonoSizeFrames {
 public:
  static constexpr long kUnboundedHeight = 0x40000000;

  TXMonoFrame() : TXMonoSizeFrames(new TXMonoFrameFormatter) {}
  void SetTextBoundsSize(const TXLongPoint& size, TXDisplayChanges* changes, long frame) override;
  long GetTotalHeight() override;
  long GetTotalWidth() override { return fSize.h + fMargins.left + fMargins.right; }
  void SectFrames(const Rect&, TXSectFrames* sect) override { sect->SetUniform(0, 1, 0, 1); }
  long PointToNearestFrame(const TXLongPoint&) override { return 0; }
};

struct TXPageCell {
  long row;
  long column;
};

// Pages of one size in a grid `across` pages wide, 5 pixels apart both ways. An across of 0 is taken
// as 1 wherever pages are placed.
class TXPageFrames : public TXMonoSizeFrames {
 public:
  static constexpr long kPageGutter = 5;

  TXPageFrames() : TXMonoSizeFrames(new TXPageFormatter) {}

  void GetAbsTextBounds(long page, TXLongRect* rect) override;
  long GetTotalHeight() override;
  long GetTotalWidth() override;
  void SectFrames(const Rect& rect, TXSectFrames* sect) override;
  long PointToNearestFrame(const TXLongPoint& point) override;
  virtual long GetCountPages() { return fFormatter->GetCountFrames(); }
  virtual long GetPageGutter() { return kPageGutter; }

  void SetPagesAcross(unsigned char across) { fAcross = across; }
  unsigned char PagesAcross() const { return fAcross; }
  void PageNoToCell(long page, TXPageCell* cell) const;
  long PageWidth() const { return fSize.h + fMargins.left + fMargins.right; }
  long PageHeight() const { return fSize.v + fMargins.top + fMargins.bottom; }

 private:
  long Across() const { return fAcross == 0 ? 1 : fAcross; }
  unsigned char fAcross = 1;
};
