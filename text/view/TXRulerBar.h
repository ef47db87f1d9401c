// The ruler bar of the styled-text view: a 38-pixel strip above the text with a tabs bar (measure, tab
// stops, margin and indent markers, all draggable) and an icons bar (new-tab icons, justification icons,
// line spacing buttons and number). A click never changes a ruler: it fills an attribute list and an
// update mode that the view applies to the rulers of the selection, so the edit is undoable.
#pragma once

#include "graphics/PixelMaps.h"
#include "graphics/Regions.h"
#include "objects/RefHandles.h"
#include "text/engine/TXAttrObject.h"
#include "text/engine/TXRuler.h"
#include "text/engine/TXUtilities.h"

// Declares the strip as a TXRulerUI that owns a private ruler and two bars, with clusters of
// pictures inside the icons bar. Callers get the pictures from TXRulerPixMaps, build the strip
// with them, call SetBounds, and only then draw or pass clicks on. Positions and sizes are pixels
// in the text port. Picture numbers double as hit-test results, so the numbering constants, the
// clusters and the click code depend on each other.
class Dazidizivi;
class TView;
struct GrafPort;

// Both bar heights also steer dragging: half the tabs bar is the snap distance, and the icons bar
// adds room below a dragged tab.
struct TXRulerUIData {
  long tabsBarHeight;
  long iconsBarHeight;
  long iconsGap;
  // Distance from the top of the tabs bar to where tab pictures hang; a dragged tab counts as
  // placed only at this height.
  long measureLine;
  long hitSlop;
};
extern TXRulerUIData gTXRulerUIData;

// The pictures by index.
constexpr int kTXRulerPictureCount = 17;
// Justification, placed tabs and new tabs are runs of four, so the code reaches a member by adding
// 0 to 3 to the first number.
constexpr int kTXPictJustLeft = 0;
constexpr int kTXPictTabLeft = 4;
constexpr int kTXPictNewTabLeft = 8;
// Markers must stay numbered above all tabs, because the tabs bar's Click tells them apart by this
// value.
constexpr int kTXPictLeftMargin = 12;
constexpr int kTXPictIndent = 13;
constexpr int kTXPictRightMargin = 14;
constexpr int kTXPictSpacingDown = 15;
constexpr int kTXPictSpacingUp = 16;
// Not owned through this pointer: a strip's constructor sets it, and the last Release clears it.
extern PixelMap* gTXRulerBitMaps;

// The modifier bit that keeps the indent where it is while the left margin moves.
constexpr long kTXRulerKeepIndent = 8;

// Shares one loaded set of pictures among users by counting them. The first Get loads, the last
// Release frees, and pointers obtained from Get are invalid after that.
class TXRulerPixMaps {
 public:
  long Get(PixelMap** pictures);
  void Release();
  long UseCount() const { return fUseCount; }
  PixelMap* Pictures() const { return fPictures; }

 private:
  long fUseCount = 0;
  PixelMap* fPictures = nullptr;
};
extern TXRulerPixMaps gTXRulerPixMaps;

// 0 inside; -1 farther than the hit slop; else how near the point is to a corner's two edges.
long TXRulerPointDistance(Point pt, const Rect* rect);
void TXRulerPinRect(Rect* rect, const Rect* bounds);

// One picture in a drag. The caller sets picture, start and limit; TXDragRulerBitMaps fills in the
// rest, and movedV and movedH are relative to start.
struct TXRulerDragItem {
  PixelMap* picture = nullptr;
  Rect start{};
  Rect limit{};
  Rect current{};
  int16_t movedV = 0;
  int16_t movedH = 0;
  Rect snap{};
};
unsigned char TXDragRulerBitMaps(TXPointingDevice* pen, TXRulerDragItem* items, int count,
                                 unsigned char drawn, unsigned char snap);

// A row of equally sized cells. Set it up with IRulerBitMapCluster, then SetTopLeft, before
// drawing or hit testing.
class TXRulerBitMapCluster {
 public:
  virtual void Draw(const TXRuler* ruler);
  virtual void CalcDimensions(int* width, int* height) const;
  virtual ~TXRulerBitMapCluster() = default;

  void IRulerBitMapCluster(int firstIndex, int firstPicture, int count, int gap);
  void SetTopLeft(int top, int left) {
    fTop = top;
    fLeft = left;
  }
  void CalcBitMapRect(int index, Rect* rect) const;
  void CalcDragBitMapRect(int index, Rect* rect) const;
  void InvertBitMap(int index) const;
  int PointToBitMapIndex(Point pt) const;
  int Top() const { return fTop; }
  int Left() const { return fLeft; }
  int Count() const { return fCount; }
  int PictureWidth() const { return fPictureWidth; }
  int PictureHeight() const { return fPictureHeight; }

 protected:
  int fTop = 0;
  int fLeft = 0;
  int fPictureWidth = 0;
  int fPictureHeight = 0;
  int fGap = 0;
  // First number used for hit testing and cell positions; fFirstPicture is the first one painted.
  // They differ only for new tabs.
  int fFirstIndex = 0;
  int fCount = 0;
  int fFirstPicture = 0;
};

// Two buttons followed by a box that shows the current spacing. The box widens the cluster but
// takes no clicks.
class TXLineSpacingCluster : public TXRulerBitMapCluster {
 public:
  static constexpr int kNumberBoxWidth = 36;
  void Draw(const TXRuler* ruler) override;
  void CalcDimensions(int* width, int* height) const override;
  void GetLineSpacingStringBounds(Rect* rect) const;
  void DrawLineSpacingString(const TXRuler* ruler) const;
};

// Common part of both bars. IRulerBar empties the bounds, so SetBounds has to come after it.
class TXRulerBar {
 public:
  virtual void SetBounds(const Rect& rect) { fBounds = rect; }
  virtual void Activate(unsigned char) {}
  virtual void Draw() = 0;
  virtual bool HitTest(Point pt) = 0;
  // Returns 1 when values received a change, and 0 when the view has nothing to apply.
  virtual long Click(TXPointingDevice* pen, long modifiers, TXAttrValues* values, long* how) = 0;
  virtual void CheckUpdate(const TXRuler* ruler) = 0;
  virtual ~TXRulerBar() = default;

  void IRulerBar(Dazidizivi* engine, TXRuler* ruler) {
    fEngine = engine;
    fRuler = ruler;
    fBounds = Rect{0, 0, 0, 0};
  }
  void GetBounds(Rect* rect) const { *rect = fBounds; }

 protected:
  Dazidizivi* fEngine = nullptr;
  // Shared with the strip, which frees it; a bar must not.
  TXRuler* fRuler = nullptr;
  Rect fBounds{0, 0, 0, 0};
};

class TXRulerTabsBar : public TXRulerBar {
 public:
  void IRulerTabsBar(Dazidizivi* engine, TXRuler* ruler, int measure);
  bool SetRulerMeasure(int measure);
  int Measure() const { return fMeasure; }
  int GetTabBitMapIndex(const TXTab& tab) const;
  void GetTabRect(const TXTab& tab, Rect* rect) const;
  void GetBitMapRect(const TXRuler* ruler, int index, Rect* rect) const;
  long TabRectToTabValue(const Rect& rect) const;
  int PointToBitMapIndex(Point pt, TXTab* tab) const;
  void DrawRuler(const TXRuler* ruler);
  void DrawRulerMeasure();

  void Draw() override { DrawRuler(fRuler); }
  bool HitTest(Point pt) override { return PointToBitMapIndex(pt, nullptr) != -1; }
  long Click(TXPointingDevice* pen, long modifiers, TXAttrValues* values, long* how) override;
  void CheckUpdate(const TXRuler* ruler) override { DrawRuler(ruler); }

 private:
  // Starts at a value that draws no measure until IRulerTabsBar sets one.
  int fMeasure = -1;
};

class TXRulerIconsBar : public TXRulerBar {
 public:
  void IRulerIconsBar(Dazidizivi* engine, TXRuler* ruler, TXRulerTabsBar* tabsBar);
  void SetBounds(const Rect& rect) override;
  int JustValueToBitMapIndex(char just) const;
  long DoJustClick(int index, TXAttrValues* values, long* how);
  long DoTabsClick(TXPointingDevice* pen, int index, TXAttrValues* values, long* how);
  long DoLineSpaceClick(int index, TXAttrValues* values, long* how);

  void Draw() override;
  bool HitTest(Point pt) override;
  long Click(TXPointingDevice* pen, long modifiers, TXAttrValues* values, long* how) override;
  void CheckUpdate(const TXRuler* ruler) override;

  const TXRulerBitMapCluster& JustCluster() const { return fJust; }
  const TXRulerBitMapCluster& NewTabCluster() const { return fNewTabs; }
  const TXLineSpacingCluster& SpacingCluster() const { return fSpacing; }

 private:
  TXRulerBitMapCluster fJust;
  TXRulerBitMapCluster fNewTabs;
  TXLineSpacingCluster fSpacing;
  // Supplies the drop zone for new tabs and converts a drop into a position; it must outlive this
  // bar.
  TXRulerTabsBar* fTabsBar = nullptr;
};

// Carries what Focus saved to the matching Unfocus, so it must not be reused in between.
struct TXRulerUIFocusInfo {
  GrafPort* savedPort = nullptr;
  RgnHandle savedClip = nullptr;
};

class TXRulerUI {
 public:
  // Changes the layout for all strips; call it before building one, because the clusters copy the
  // gap at setup.
  static void Start(const TXRulerUIData& data) { gTXRulerUIData = data; }
  static int GetRulerType(const RefVar& info);

  TXRulerUI(Dazidizivi* engine, PixelMap* pictures, const RefVar& info);
  virtual ~TXRulerUI();
  TXRulerUI(const TXRulerUI&) = delete;
  TXRulerUI& operator=(const TXRulerUI&) = delete;
  // Virtual so that a strip inside a view can also switch the visible region around each drawing.
  virtual void Focus(TXRulerUIFocusInfo* info);
  virtual void Unfocus(const TXRulerUIFocusInfo& info);

  void GetBounds(Rect* rect) const { *rect = fBounds; }
  void SetBounds(const Rect& rect);
  void Draw();
  bool HitTest(Point pt);
  long Click(TXPointingDevice* pen, long modifiers, TXAttrValues* values, long* how);
  TXRuler* CalcCurrentRulerObject() const;
  void GetCurrFrameTextBounds(Rect* rect) const;
  int CheckTextBounds();
  void CheckUpdate(unsigned char draw);
  void Scrolled();
  void UpdateRulerInfo(const RefVar& info);

  TXRuler* Ruler() const { return fRuler; }
  const Rect& TextBounds() const { return fTextBounds; }
  TXRulerIconsBar& IconsBar() { return fIconsBar; }
  TXRulerTabsBar& TabsBar() { return fTabsBar; }

 protected:
  Dazidizivi* fEngine;
  // Owned copy of the ruler last shown, against which CheckUpdate detects changes.
  TXRuler* fRuler;
  Rect fBounds{0, 0, 0, 0};
  // The tabs bar's rect: left and right come from the text frame, top and bottom from the strip.
  Rect fTextBounds{0, 0, 0, 0};
  TXRulerIconsBar fIconsBar;
  TXRulerTabsBar fTabsBar;
};

// A strip inside a view: it adds saving and restoring the port's visible region to the base
// class's port and clip.
class TXVeltRulerUI : public TXRulerUI {
 public:
  TXVeltRulerUI(TView* view, Dazidizivi* engine, PixelMap* pictures, const RefVar& info);
  ~TXVeltRulerUI() override;
  void Focus(TXRulerUIFocusInfo* info) override;
  void Unfocus(const TXRulerUIFocusInfo& info) override;

 private:
  TView* fView;
  RgnHandle fSavedVisRgn;
};
