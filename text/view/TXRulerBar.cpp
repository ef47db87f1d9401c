// The ruler bar: the shared pictures, the picture clusters, the tabs bar with its measure and markers,
// the icons bar, the drag loop that moves pictures in exclusive-or copies, and the strip that holds both
// bars. Drawing here never changes a ruler; a click only fills an attribute list for the view.
#include "text/view/TXRulerBar.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/FixedMath.h"
#include "graphics/Blitter.h"
#include "graphics/GrafPorts.h"
#include "graphics/Rectangles.h"
#include "graphics/Shapes.h"
#include "graphics/bitmaps/ScriptBitmaps.h"
#include "graphics/fonts/FontSpecs.h"
#include "graphics/text/TextOnce.h"
#include "objects/ArraySlots.h"
#include "objects/FrameMaps.h"
#include "objects/MagicPointers.h"
#include "objects/ROMConstants.h"
#include "objects/Symbols.h"
#include "text/engine/Dazidizivi.h"
#include "text/engine/TXErrors.h"
#include "text/engine/TXFrameFormatter.h"
#include "views/core/Views.h"

// Draws the ruler strip and turns pen input on it into attribute changes. The pictures come first:
// a TXRulerUI constructor publishes them in gTXRulerBitMaps before its clusters measure them, so
// they must be loaded before a strip is built. A tap runs from TXRulerUI::Click through Focus to
// one bar, which picks the nearest picture, runs TXDragRulerBitMaps if that picture can move, and
// adds the outcome to the caller's list. The strip and both bars point at one private ruler, which
// CheckUpdate compares with the ruler at the selection start and then overwrites.
TXRulerUIData gTXRulerUIData{22, 16, 3, 11, 5};
PixelMap* gTXRulerBitMaps = nullptr;
TXRulerPixMaps gTXRulerPixMaps;

namespace {

// A candidate has to be nearer than this to be taken at all.
constexpr long kNearnessNone = 32767;
constexpr long kMarkerLimitGap = 50;  // a margin marker stops this far from the other margin
constexpr int kCopyMode = 0;
// Drawing the same picture twice at one place in this mode restores the pixels below, which is how
// the drag loop erases.
constexpr int kXorMode = 2;
constexpr long kRulerGrayPattern = 2;

// Gives NILREF for an unknown name, an absent table or an index past its end, so callers check the
// object's kind before reading it.
Ref RulerROMObject(const char* name) {
  long index = ROMMagicPointerIndex(name);
  if (index < 0 || gMagicPointerTables[0] == nullptr || index >= gMagicPointerTableCounts[0]) return NILREF;
  return gMagicPointerTables[0][index];
}

// Null before the pictures are published and for an index outside 0 to 16. The size helpers below
// turn that null into 0, so layout still works without pictures.
PixelMap* Picture(int index) {
  if (gTXRulerBitMaps == nullptr || index < 0 || index >= kTXRulerPictureCount) return nullptr;
  return &gTXRulerBitMaps[index];
}

int RulerPictureWidth(int index) {
  PixelMap* map = Picture(index);
  return map != nullptr ? map->bounds.right - map->bounds.left : 0;
}

int RulerPictureHeight(int index) {
  PixelMap* map = Picture(index);
  return map != nullptr ? map->bounds.bottom - map->bounds.top : 0;
}

// Arguments come in the order top, left, bottom, right and are narrowed to 16 bits, so callers can
// add in long but the results must fit a Rect.
Rect MakeRect(long top, long left, long bottom, long right) {
  return Rect{static_cast<int16_t>(top), static_cast<int16_t>(left), static_cast<int16_t>(bottom),
              static_cast<int16_t>(right)};
}

Rect PictureRectAt(int index, long top, long left) {
  return MakeRect(top, left, top + RulerPictureHeight(index), left + RulerPictureWidth(index));
}

// Draws into whatever port is current, so the strip must have been focused first. A null picture
// or port draws nothing.
void CopyPicture(PixelMap* picture, const Rect& to, long mode) {
  GrafPort* port = GetCurrentPort();
  if (picture == nullptr || port == nullptr) return;
  Rect from = picture->bounds;
  Rect dst = to;
  CopyBits(picture, &port->portBits, &from, &dst, mode, nullptr);
}

void CopyPicture(int index, const Rect& to) {
  CopyPicture(Picture(index), to, kCopyMode);
}

// Right and bottom edges are outside: a rect from 10 to 20 holds 10 through 19, so rects that
// share an edge never both claim a point.
bool InRect(Point pt, const Rect& r) {
  return pt.h >= r.left && pt.h < r.right && pt.v >= r.top && pt.v < r.bottom;
}

// Stays 0 when there is no ruler, which places a marker on the edge of the bar.
long RulerLong(const TXRuler* ruler, unsigned long code) {
  long value = 0;
  if (ruler != nullptr) ruler->GetAttributeValue(code, &value);
  return value;
}

// Used for the attributes that are stored as one byte, justification and spacing; without a ruler
// the zeroed buffer gives 0.
unsigned char RulerByte(const TXRuler* ruler, unsigned long code) {
  unsigned char bytes[8] = {};
  if (ruler != nullptr) ruler->GetAttributeValue(code, bytes);
  return bytes[0];
}

// Only an advanced ruler has tabs. The cast also yields null for a null ruler, so callers need
// just one test.
const TXTabsArray* RulerTabs(const TXRuler* ruler) {
  const auto* advanced = dynamic_cast<const TXAdvancedRuler*>(ruler);
  return advanced != nullptr ? advanced->Tabs() : nullptr;
}

// Candidate selection shared by both hit tests: the first candidate at nearness 0 wins at once, else the
// nearest below 32767, the earlier one on a tie.
struct NearestCandidate {
  long best = kNearnessNone;
  int index = -1;
  // The tab's number when the candidate is a tab, -1 for a marker; the tabs bar uses it to fetch
  // the tab that was hit.
  long tag = -1;
  bool done = false;
  // Must be called in order of preference, since an equal distance does not replace an earlier
  // candidate. The -1 that means too far fails the test for a positive distance.
  void Offer(Point pt, const Rect& r, int candidate, long candidateTag) {
    if (done) return;
    long near = InRect(pt, r) ? 0 : TXRulerPointDistance(pt, &r);
    if (near == 0) {
      index = candidate;
      tag = candidateTag;
      done = true;
    } else if (near > 0 && near < best) {
      best = near;
      index = candidate;
      tag = candidateTag;
    }
  }
};

// Digits and the minus sign are ASCII, so widening each char gives the right UTF-16 unit.
void AppendDecimal(long value, std::u16string* out) {
  std::string digits = std::to_string(value);
  for (char c : digits)
    out->push_back(static_cast<char16_t>(c));
}

// Draws the whole text as one run in one style. Position and width come in pixels and are scaled
// to fixed point here; flush is already fixed point.
void DrawRulerChars(const std::u16string& text, StyleRecord* style, long h, long baseline, Fixed flush,
                    long width) {
  TextOptions options{};
  options.flush = flush;
  options.width = static_cast<Fixed>(width * kFixedOne);
  options.mode = 0;
  StyleRecord* styles[1] = {style};
  int16_t runs[1] = {static_cast<int16_t>(text.size())};
  FPoint origin{static_cast<Fixed>(h * kFixedOne), static_cast<Fixed>(baseline * kFixedOne)};
  DrawTextOnce(reinterpret_cast<const UniChar*>(text.data()), static_cast<long>(text.size()), styles, runs,
               &origin, &options, nullptr);
}

// Gives the extra length of a measure tick: 12 is binary 1100 and gives 2. The test for 0 is
// needed because shifting 0 would never end the loop.
int CountTrailingZeroBits(long i) {
  int n = 0;
  while (i != 0 && (i & 1) == 0) {
    ++n;
    i >>= 1;
  }
  return n;
}

}  // namespace

// ----- Shared pictures -----

long TXRulerPixMaps::Get(PixelMap** pictures) {
  // Counted even when the pictures are already there, so each Get needs its own Release.
  ++fUseCount;
  if (fPictures == nullptr) {
    // The braces value-initialise the maps, so an entry skipped below holds defaults and not
    // leftover memory.
    auto* maps = new PixelMap[kTXRulerPictureCount]{};
    RefVar array(RulerROMObject("rulerpicts"));
    for (int i = kTXRulerPictureCount - 1; i >= 0; --i) {
      // A missing or short array skips just the entries it lacks; Get still hands out a full-sized
      // array.
      if (!IsArray(array) || Length(array) <= i) continue;
      TPixelObj object;
      object.Init(RefVar(GetArraySlotRef(array.Get(), i)));
      if (object.current == nullptr) continue;
      maps[i] = *object.current;
      Rect& b = maps[i].bounds;
      // Moves the bounds to the origin and keeps the size: top 2, left 3, bottom 12, right 19
      // becomes 0, 0, 10, 16.
      b = MakeRect(0, 0, b.bottom - b.top, b.right - b.left);
    }
    fPictures = maps;
  }
  *pictures = fPictures;
  return 0;
}

void TXRulerPixMaps::Release() {
  // An extra Release is ignored, so the count cannot go negative.
  if (fUseCount <= 0) return;
  if (--fUseCount == 0) {
    // Cleared before the array is deleted, so that Picture returns null afterwards and not a
    // pointer into freed memory. A global that was set to some other array is left alone.
    if (gTXRulerBitMaps == fPictures) gTXRulerBitMaps = nullptr;
    delete[] fPictures;
    fPictures = nullptr;
  }
}

// ----- Nearness, pinning and dragging -----

long TXRulerPointDistance(Point pt, const Rect* rect) {
  // Read on each call because Start can replace the layout values at run time.
  const long s = gTXRulerUIData.hitSlop;
  if (InRect(pt, *rect)) return 0;
  // The left edge is tried first, then the right. With slop 5 and a rect from 10 to 20 across and
  // 30 to 40 down, a point at h 23, v 28 is 13 from the left and 3 from the right, then 2 from the
  // top, so the result is 2.
  long dh = std::labs(pt.h - rect->left);
  if (dh > s) {
    dh = std::labs(pt.h - rect->right);
    if (dh > s) return -1;
  }
  if (dh == 0) return -1;
  long dv = std::labs(pt.v - rect->top);
  if (dv <= s) return std::min(dh, dv);
  dv = std::labs(pt.v - rect->bottom);
  if (dv < s) return std::min(dh, dv);
  return -1;
}

// Shifts the rect without resizing it, and corrects one side per axis. A rect from 90 to 100 in
// bounds ending at 95 moves to 85 to 95. It must be no larger than the bounds, or the opposite
// side can stick out.
void TXRulerPinRect(Rect* rect, const Rect* bounds) {
  if (rect->left < bounds->left) {
    OffsetRect(rect, bounds->left - rect->left, 0);
  } else if (rect->right > bounds->right) {
    OffsetRect(rect, bounds->right - rect->right, 0);
  }
  if (rect->top < bounds->top) {
    OffsetRect(rect, 0, bounds->top - rect->top);
  } else if (rect->bottom > bounds->bottom) {
    OffsetRect(rect, 0, bounds->bottom - rect->bottom);
  }
}

// Tracks the pen until it lifts and returns 1 if the first item ends at the top of its limit, else
// 0. The caller fills picture, start and limit; the moved distances come back in the items. A
// nonzero drawn says that exclusive-or copies are already on the screen at the start.
unsigned char TXDragRulerBitMaps(TXPointingDevice* pen, TXRulerDragItem* items, int count,
                                 unsigned char drawn, unsigned char snap) {
  Point last = pen->FirstLocation();
  bool moved = false;
  for (int i = 0; i < count; ++i) {
    items[i].current = items[i].start;
    items[i].movedV = items[i].movedH = 0;
    // The snap rect is the unsnapped vertical position. It is kept apart because current is forced
    // back to the line, and small pen steps would otherwise never add up to leaving it.
    if (snap) items[i].snap = items[i].start;
  }
  // With a tabs bar of 22 pixels this is 11, the distance within which a dragged tab jumps to the
  // measure line.
  const long half = gTXRulerUIData.tabsBarHeight / 2;
  while (pen->IsStillDown()) {
    Point now = pen->CurrentLocation();
    // Without a change of position there is nothing to redraw, and skipping avoids flicker while
    // the pen rests.
    if (now.h == last.h && now.v == last.v) continue;
    long dh = now.h - last.h;
    long dv = now.v - last.v;
    for (int i = 0; i < count; ++i) {
      TXRulerDragItem& item = items[i];
      // The old copy has to be erased before the rect moves, since the exclusive-or must hit
      // exactly the same pixels.
      if (drawn) CopyPicture(item.picture, item.current, kXorMode);
      OffsetRect(&item.current, static_cast<int16_t>(dh), static_cast<int16_t>(dv));
      // Movement is added step by step and pinned each time, so after the pen overshoots a limit
      // by 10 and turns back by 3, the picture follows those 3 at once.
      TXRulerPinRect(&item.current, &item.limit);
      if (snap) {
        OffsetRect(&item.snap, 0, static_cast<int16_t>(dv));
        // Once the free position leaves the limit vertically, it restarts from the pinned one, so
        // it cannot drift far outside.
        if (item.snap.top < item.limit.top || item.snap.bottom > item.limit.bottom) item.snap = item.current;
        // With limit.top 11 and half 11, a free top of 22 still gives 11, on the line, while 23
        // gives 23 and the picture comes loose.
        long top = item.snap.top > item.limit.top + half ? item.snap.top : item.limit.top;
        OffsetRect(&item.current, 0, static_cast<int16_t>(top - item.current.top));
      }
      CopyPicture(item.picture, item.current, kXorMode);
      // Measured from the start after pinning and snapping, so callers get the distance the
      // picture moved and not the distance the pen moved.
      item.movedV = static_cast<int16_t>(item.current.top - item.start.top);
      item.movedH = static_cast<int16_t>(item.current.left - item.start.left);
      moved = true;
      if (EqualRect(&item.current, &item.start)) break;
    }
    // From the first move on, copies are on the screen and must be erased before each step.
    drawn = 1;
    last = now;
  }
  // Ending on the line leaves the last copy visible; ending elsewhere erases it below. Markers
  // have a limit exactly as tall as themselves, so a marker drag always ends here.
  if (items[0].current.top == items[0].limit.top) return 1;
  if (moved) CopyPicture(items[0].picture, items[0].current, kXorMode);
  return 0;
}

// ----- Clusters -----

void TXRulerBitMapCluster::IRulerBitMapCluster(int firstIndex, int firstPicture, int count, int gap) {
  fFirstIndex = firstIndex;
  fFirstPicture = firstPicture;
  fCount = count;
  fGap = gap;
  // The first picture's size stands for the whole cluster, and it is read once. If the pictures
  // are not published yet, the cells get size 0.
  fPictureWidth = RulerPictureWidth(firstPicture);
  fPictureHeight = RulerPictureHeight(firstPicture);
}

// Gaps lie only between pictures: four pictures 12 wide with gap 3 take 4 * 12 + 3 * 3 = 57
// pixels.
void TXRulerBitMapCluster::CalcDimensions(int* width, int* height) const {
  *width = fCount * fPictureWidth + (fCount - 1) * fGap;
  *height = fPictureHeight;
}

// The index counts from fFirstIndex, so in a cluster that starts at 4, index 6 is the third
// column.
void TXRulerBitMapCluster::CalcBitMapRect(int index, Rect* rect) const {
  int column = index - fFirstIndex;
  long left = fLeft + column * (fPictureWidth + fGap);
  *rect = MakeRect(fTop, left, fTop + fPictureHeight, left + fPictureWidth);
}

// The picture dragged can differ in size from the one shown in the cell, as with the new-tab
// icons, so it is centred in the cell.
void TXRulerBitMapCluster::CalcDragBitMapRect(int index, Rect* rect) const {
  Rect cell;
  CalcBitMapRect(index, &cell);
  long dh = (fPictureWidth - RulerPictureWidth(index)) / 2;
  long dv = (fPictureHeight - RulerPictureHeight(index)) / 2;
  *rect = PictureRectAt(index, cell.top + dv, cell.left + dh);
}

// Cells are placed by index but painted by picture number; the two runs differ for the new-tab
// icons.
void TXRulerBitMapCluster::Draw(const TXRuler*) {
  for (int i = 0; i < fCount; ++i) {
    Rect cell;
    CalcBitMapRect(fFirstIndex + i, &cell);
    CopyPicture(fFirstPicture + i, cell);
  }
}

// Inverting twice restores the cell, so callers use it both to set and to clear a highlight. The
// inset leaves a 2-pixel border untouched.
void TXRulerBitMapCluster::InvertBitMap(int index) const {
  Rect cell;
  CalcBitMapRect(index, &cell);
  InsetRect(&cell, 2, 2);
  InvertRect(&cell);
}

// Returns an index in the cluster's own numbering, or -1 when no cell is within the hit slop.
int TXRulerBitMapCluster::PointToBitMapIndex(Point pt) const {
  NearestCandidate nearest;
  for (int i = 0; i < fCount; ++i) {
    Rect cell;
    CalcBitMapRect(fFirstIndex + i, &cell);
    nearest.Offer(pt, cell, fFirstIndex + i, 0);
  }
  return nearest.index;
}

// The number box follows the buttons directly, so its width is simply added.
void TXLineSpacingCluster::CalcDimensions(int* width, int* height) const {
  TXRulerBitMapCluster::CalcDimensions(width, height);
  *width += kNumberBoxWidth;
}

// Starts 2 pixels inside the last button, which hides the left side of the frame when the buttons
// are painted. The position leaves out fGap, so the cluster must keep a gap of 0.
void TXLineSpacingCluster::GetLineSpacingStringBounds(Rect* rect) const {
  long x = fLeft + fCount * fPictureWidth;
  *rect = MakeRect(fTop, x - 2, fTop + fPictureHeight, x + kNumberBoxWidth);
}

void TXLineSpacingCluster::DrawLineSpacingString(const TXRuler* ruler) const {
  Rect box;
  GetLineSpacingStringBounds(&box);
  // Stays inside the 2-pixel frame, so CheckUpdate can redraw the number alone without damaging
  // the frame.
  InsetRect(&box, 2, 2);
  EraseRect(&box);
  std::u16string number;
  AppendDecimal(RulerByte(ruler, kTXSpacingAttr), &number);
  // The ROM's format with ^0 replaced by the number, at most 10 characters.
  std::u16string text;
  Ref format = RulerROMObject("linespacingfmtstr");
  if (IsString(format)) {
    const auto* chars = reinterpret_cast<const char16_t*>(BinaryData(format));
    // Length counts bytes, and the characters are two bytes each. The loop also stops at a zero
    // terminator, so it is not copied into the text.
    long n = Length(format) / 2;
    for (long i = 0; i < n && chars[i] != 0; ++i) {
      if (chars[i] == u'^' && i + 1 < n && chars[i + 1] == u'0') {
        text += number;
        // Steps over the 0 of the placeholder; the loop itself steps over the ^.
        ++i;
      } else {
        text.push_back(chars[i]);
      }
    }
  } else {
    // Without a usable format the bare number is shown.
    text = number;
  }
  if (text.size() > 10) text.resize(10);
  // Has to live until the text is drawn, because the drawing call gets a pointer from it.
  TStyleFromSpec style(RefVar(RulerROMObject("fontsystem10bold")));
  long h = fLeft + fCount * fPictureWidth;
  DrawRulerChars(text, style.Get(), h, fTop + fPictureHeight - 3, kFixedOne / 2, kNumberBoxWidth);
}

void TXLineSpacingCluster::Draw(const TXRuler* ruler) {
  DrawLineSpacingString(ruler);
  Rect box;
  GetLineSpacingStringBounds(&box);
  // The pen belongs to the port, so size and pattern are put back for whoever draws next.
  PenState saved;
  GetPenState(&saved);
  PenSize(2, 2);
  SetFgPattern(GetStdPattern(kRulerGrayPattern));
  FrameRoundRect(&box, 5, 5);
  SetPenState(&saved);
  // The buttons come last so that they cover the part of the frame that overlaps them.
  TXRulerBitMapCluster::Draw(ruler);
}

// ----- The tabs bar -----

void TXRulerTabsBar::IRulerTabsBar(Dazidizivi* engine, TXRuler* ruler, int measure) {
  IRulerBar(engine, ruler);
  fMeasure = measure;
}

// Tells whether the measure changed, so UpdateRulerInfo redraws only when needed.
bool TXRulerTabsBar::SetRulerMeasure(int measure) {
  bool changed = measure != fMeasure;
  fMeasure = measure;
  return changed;
}

// Kinds 0, 1, -1 and anything else give pictures 4, 5, 6 and 7. DoTabsClick holds the reverse
// mapping, and the two must stay in step.
int TXRulerTabsBar::GetTabBitMapIndex(const TXTab& tab) const {
  switch (tab.kind) {
    case 0:
      return kTXPictTabLeft;
    case 1:
      return kTXPictTabLeft + 1;
    case -1:
      return kTXPictTabLeft + 2;
    default:
      return kTXPictTabLeft + 3;
  }
}

// Centres the picture on the tab position and hangs it from the measure line; TabRectToTabValue
// undoes the horizontal part.
void TXRulerTabsBar::GetTabRect(const TXTab& tab, Rect* rect) const {
  int index = GetTabBitMapIndex(tab);
  long x = fBounds.left + tab.position;
  *rect = PictureRectAt(index, fBounds.top + gTXRulerUIData.measureLine, x - RulerPictureWidth(index) / 2);
}

// The left margin marker stands at the bottom and the indent marker at the top, so both can be
// reached when their values are equal. Both are measured from the left edge of the bar, so the
// indent is not relative to the margin. The right marker ends at its margin.
void TXRulerTabsBar::GetBitMapRect(const TXRuler* ruler, int index, Rect* rect) const {
  if (index == kTXPictLeftMargin) {
    long left = fBounds.left + RulerLong(ruler, kTXLeftMarginAttr);
    *rect = PictureRectAt(index, fBounds.bottom - RulerPictureHeight(index), left);
  } else if (index == kTXPictIndent) {
    long left = fBounds.left + RulerLong(ruler, kTXIndentAttr);
    *rect = PictureRectAt(index, fBounds.top, left);
  } else {
    long right = fBounds.right - RulerLong(ruler, kTXRightMarginAttr);
    *rect = PictureRectAt(kTXPictRightMargin, fBounds.top, right - RulerPictureWidth(kTXPictRightMargin));
  }
}

// Halves the width just as GetTabRect does, so the round trip is exact: with the bar at 10,
// position 100 and width 7, the rect starts at 110 - 3 = 107, and 107 - 10 + 3 is 100 again.
long TXRulerTabsBar::TabRectToTabValue(const Rect& rect) const {
  return rect.left - fBounds.left + (rect.right - rect.left) / 2;
}

int TXRulerTabsBar::PointToBitMapIndex(Point pt, TXTab* tab) const {
  NearestCandidate nearest;
  // Markers are offered before tabs, so a marker wins where it overlaps a tab, matching DrawRuler,
  // which paints markers on top.
  for (int index : {kTXPictLeftMargin, kTXPictIndent, kTXPictRightMargin}) {
    Rect r;
    GetBitMapRect(fRuler, index, &r);
    nearest.Offer(pt, r, index, -1);
  }
  const TXTabsArray* tabs = RulerTabs(fRuler);
  if (tabs != nullptr) {
    for (long i = tabs->Count() - 1; i >= 0; --i) {
      TXTab t = tabs->GetIndTab(i);
      Rect r;
      GetTabRect(t, &r);
      nearest.Offer(pt, r, GetTabBitMapIndex(t), i);
    }
  }
  // A hit on a marker, or none, leaves the caller an empty tab.
  if (tab != nullptr) {
    *tab = TXTab{};
    if (nearest.index >= 0 && nearest.tag >= 0 && tabs != nullptr) *tab = tabs->GetIndTab(nearest.tag);
  }
  return nearest.index;
}

void TXRulerTabsBar::DrawRulerMeasure() {
  // Any other value, such as the initial -1, draws no measure.
  if (fMeasure != 0 && fMeasure != 1) return;
  const long divisions = fMeasure == 0 ? 8 : 2;
  // In 16.16 fixed point 25801 is about 0.3937, so the metric unit is about 28.35 pixels with a
  // half every 14.17; otherwise the unit is 72 pixels with an eighth every 9.
  Fixed unit = fMeasure == 0 ? 72 * kFixedOne : FixedMultiply(72 * kFixedOne, 25801);
  Fixed division = FixedDivide(unit, divisions * kFixedOne);
  PenState saved;
  GetPenState(&saved);
  PenNormal();
  TStyleFromSpec style(RefVar(RulerROMObject("fontsystem9")));
  long line = fBounds.top + gTXRulerUIData.measureLine - 1;
  MoveTo(fBounds.left, line);
  LineTo(fBounds.right, line);
  // A division of 0 would keep x from ever reaching the right edge, and the loop would not end.
  if (division > 0) {
    for (long i = 1;; ++i) {
      // Multiplies first and drops the fraction last, so rounding does not add up along the bar:
      // metric tick 2 lands at 28, tick 4 at 56.
      long x = fBounds.left + static_cast<long>((static_cast<int64_t>(i) * division) >> 16);
      MoveTo(x, line);
      // Ticks grow with the power of two in i: with eighths, tick 1 is 2 long, tick 2 is 3, tick 4
      // is 4 and tick 8 is 5.
      LineTo(x, line - (2 + CountTrailingZeroBits(i)));
      if (i % divisions == 0) {
        std::u16string number;
        AppendDecimal(i / divisions, &number);
        DrawRulerChars(number, style.Get(), x + 2, fBounds.top + 8, 0, 0);
      }
      // Tested after drawing, so the tick that reaches the edge is still drawn and left to the
      // clip.
      if (x >= fBounds.right) break;
    }
  }
  SetPenState(&saved);
}

// Takes the ruler as an argument because CheckUpdate shows the new ruler before it is copied into
// fRuler. Everything is erased and repainted, tabs before markers.
void TXRulerTabsBar::DrawRuler(const TXRuler* ruler) {
  EraseRect(&fBounds);
  DrawRulerMeasure();
  const TXTabsArray* tabs = RulerTabs(ruler);
  if (tabs != nullptr) {
    for (long i = tabs->Count() - 1; i >= 0; --i) {
      TXTab t = tabs->GetIndTab(i);
      Rect r;
      GetTabRect(t, &r);
      CopyPicture(GetTabBitMapIndex(t), r);
    }
  }
  for (int index : {kTXPictLeftMargin, kTXPictIndent, kTXPictRightMargin}) {
    Rect r;
    GetBitMapRect(ruler, index, &r);
    CopyPicture(index, r);
  }
}

// Returns 1 only when something was added to values. Markers add plain attribute values and leave
// how at 0; tabs add an edit made of the old and the new tab.
long TXRulerTabsBar::Click(TXPointingDevice* pen, long modifiers, TXAttrValues* values, long* how) {
  *how = 0;
  TXTab tab;
  int index = PointToBitMapIndex(pen->FirstLocation(), &tab);
  if (index < 0) return 0;
  // Markers are numbered from 12 up and tabs from 4 to 7, so one comparison separates them.
  if (index >= kTXPictLeftMargin) {
    long left = RulerLong(fRuler, kTXLeftMarginAttr);
    long indent = RulerLong(fRuler, kTXIndentAttr);
    long right = RulerLong(fRuler, kTXRightMarginAttr);
    TXRulerDragItem items[2];
    int count = 1;
    Rect r;
    GetBitMapRect(fRuler, index, &r);
    items[0].picture = Picture(index);
    items[0].start = r;
    // Top and bottom equal the marker's own, so it can move only sideways.
    items[0].limit = MakeRect(r.top, fBounds.left, r.bottom, fBounds.right);
    if (index == kTXPictRightMargin) {
      // With indent 20 and left margin 10, the marker's left edge stops 20 + 50 = 70 pixels from
      // the bar's left.
      items[0].limit.left = static_cast<int16_t>(fBounds.left + std::max(indent, left) + kMarkerLimitGap);
    } else {
      items[0].limit.right = static_cast<int16_t>(fBounds.right - right - kMarkerLimitGap);
    }
    // The left margin takes the indent marker along unless the modifier is set. Both get the same
    // horizontal limits, but each is pinned by itself.
    if (index == kTXPictLeftMargin && (modifiers & kTXRulerKeepIndent) == 0) {
      Rect ir;
      GetBitMapRect(fRuler, kTXPictIndent, &ir);
      items[1].picture = Picture(kTXPictIndent);
      items[1].start = ir;
      items[1].limit = MakeRect(ir.top, items[0].limit.left, ir.bottom, items[0].limit.right);
      count = 2;
    }
    TXDragRulerBitMaps(pen, items, count, 0, 0);
    long move = items[0].movedH;
    // No sideways movement means no edit, so nothing is added.
    if (move == 0) return 0;
    long value = 0;
    if (index == kTXPictLeftMargin) {
      value = left + move;
      values->Add(kTXLeftMarginAttr, &value, sizeof value, 0);
    } else if (index == kTXPictIndent) {
      value = indent + move;
      values->Add(kTXIndentAttr, &value, sizeof value, 0);
    } else {
      // The right margin is counted inward from the right edge, so moving the marker 5 to the
      // right turns 30 into 25.
      value = right - move;
      values->Add(kTXRightMarginAttr, &value, sizeof value, 0);
    }
    if (count == 2 && items[1].movedH != 0) {
      // Uses the indent's own distance, which can differ from the margin's when one of the two was
      // pinned.
      long moved = indent + items[1].movedH;
      values->Add(kTXIndentAttr, &moved, sizeof moved, 0);
    }
    return 1;
  }
  // A tab.
  TXRulerDragItem item;
  item.picture = Picture(index);
  GetTabRect(tab, &item.start);
  // Reaches down through the icons bar, so a tab has room to be pulled off the line.
  item.limit = MakeRect(fBounds.top + gTXRulerUIData.measureLine, fBounds.left,
                        fBounds.bottom + gTXRulerUIData.iconsBarHeight, fBounds.right);
  const auto* source = dynamic_cast<const TXAdvancedRuler*>(fRuler);
  // 1 means the tab ended on the measure line and was moved; otherwise it was dropped below and is
  // removed.
  if (TXDragRulerBitMaps(pen, &item, 1, 0, 1)) {
    if (item.movedH == 0) return 0;
    // Starts as a copy, so only the position changes.
    TXTab moved = tab;
    moved.position += item.movedH;
    *how = kTXTabEditMove;
    TXAddTabEdit(values, tab, moved, source);
  } else {
    *how = kTXTabEditRemove;
    // An empty new tab stands for removal, just as DoTabsClick passes an empty old tab for an
    // addition.
    TXAddTabEdit(values, tab, TXTab{}, source);
  }
  return 1;
}

// ----- The icons bar -----

void TXRulerIconsBar::IRulerIconsBar(Dazidizivi* engine, TXRuler* ruler, TXRulerTabsBar* tabsBar) {
  IRulerBar(engine, ruler);
  int gap = static_cast<int>(gTXRulerUIData.iconsGap);
  fJust.IRulerBitMapCluster(kTXPictJustLeft, kTXPictJustLeft, 4, gap);
  // Cells are numbered 4 to 7, like the placed tabs, but show pictures 8 to 11. A hit therefore
  // names directly the tab picture to drag.
  fNewTabs.IRulerBitMapCluster(kTXPictTabLeft, kTXPictNewTabLeft, 4, gap);
  fSpacing.IRulerBitMapCluster(kTXPictSpacingDown, kTXPictSpacingDown, 2, 0);
  fTabsBar = tabsBar;
}

void TXRulerIconsBar::SetBounds(const Rect& rect) {
  fBounds = rect;
  int w1 = 0;
  int w2 = 0;
  int w3 = 0;
  int h = 0;
  fJust.CalcDimensions(&w1, &h);
  fNewTabs.CalcDimensions(&w2, &h);
  fSpacing.CalcDimensions(&w3, &h);
  long width = rect.right - rect.left;
  // With width 320, two clusters of 57 and one of 60, the space is 146 / 3 = 48: new tabs take 48
  // to 105, spacing 130 to 190, justification 215 to 272. A bar that is too narrow gets 0, not a
  // negative space.
  long space = std::max(0L, (width - w1 - w2 - w3) / 3);
  long barHeight = gTXRulerUIData.iconsBarHeight;
  fNewTabs.SetTopLeft(static_cast<int>(rect.top + (barHeight - fNewTabs.PictureHeight()) / 2),
                      static_cast<int>(rect.left + space));
  fJust.SetTopLeft(static_cast<int>(rect.top + (barHeight - fJust.PictureHeight()) / 2),
                   static_cast<int>(rect.right - w1 - space));
  fSpacing.SetTopLeft(static_cast<int>(rect.top + (barHeight - fSpacing.PictureHeight()) / 2),
                      static_cast<int>(rect.left + (width - w3) / 2));
}

// The order must match the kJust table in DoJustClick; an unknown value highlights the last icon.
int TXRulerIconsBar::JustValueToBitMapIndex(char just) const {
  switch (static_cast<unsigned char>(just)) {
    case kTXJustLeft:
      return 0;
    case kTXJustRight:
      return 2;
    case kTXJustCenter:
      return 1;
    default:
      return 3;
  }
}

long TXRulerIconsBar::DoJustClick(int index, TXAttrValues* values, long* how) {
  *how = 0;
  static constexpr unsigned char kJust[4] = {kTXJustLeft, kTXJustCenter, kTXJustRight, kTXJustFull};
  // The range check keeps the lookup inside the table; an index outside it counts as full
  // justification.
  unsigned char just = index >= 0 && index < 4 ? kJust[index] : kTXJustFull;
  values->Add(kTXJustAttr, &just, 1, 0);
  return 1;
}

long TXRulerIconsBar::DoTabsClick(TXPointingDevice* pen, int index, TXAttrValues* values, long* how) {
  TXRulerDragItem item;
  item.picture = Picture(index);
  fNewTabs.CalcDragBitMapRect(index, &item.start);
  Rect tabs;
  // The icons bar knows neither the text's left edge nor the tabs bar's top, so the drop zone
  // comes from the tabs bar.
  fTabsBar->GetBounds(&tabs);
  item.limit = MakeRect(tabs.top + gTXRulerUIData.measureLine, tabs.left, fBounds.bottom, tabs.right);
  // A tab is added only if the icon ends on the measure line. A tap without dragging ends where it
  // began, below the line, and adds nothing.
  if (!TXDragRulerBitMaps(pen, &item, 1, 0, 1)) return 0;
  TXTab tab;
  // Converts the final position, not the distance moved, because the drag began in another bar.
  tab.Set(static_cast<int>(fTabsBar->TabRectToTabValue(item.current)),
          static_cast<char>(index == 4   ? 0
                            : index == 5 ? 1
                            : index == 6 ? -1
                                         : 2),
          0);
  *how = kTXTabEditAdd;
  TXAddTabEdit(values, TXTab{}, tab, dynamic_cast<const TXAdvancedRuler*>(fRuler));
  return 1;
}

long TXRulerIconsBar::DoLineSpaceClick(int index, TXAttrValues* values, long* how) {
  // Shows the button as pressed; the second inversion below restores it, also when the value is
  // already at its limit.
  fSpacing.InvertBitMap(index);
  unsigned char spacing = RulerByte(fRuler, kTXSpacingAttr);
  unsigned char next = spacing;
  // Stepping up stops at kTXMaxLineSpacing, and stepping down stops at 1 because it needs at least
  // 2.
  if (index == kTXPictSpacingUp && spacing < kTXMaxLineSpacing) ++next;
  if (index == kTXPictSpacingDown && spacing >= 2) --next;
  long result = 0;
  if (next != spacing) {
    *how = 0;
    values->Add(kTXSpacingAttr, &next, 1, 0);
    result = 1;
  }
  fSpacing.InvertBitMap(index);
  return result;
}

// The number box is not a target; only the two spacing buttons are.
bool TXRulerIconsBar::HitTest(Point pt) {
  return fNewTabs.PointToBitMapIndex(pt) != -1 || fJust.PointToBitMapIndex(pt) != -1 ||
         fSpacing.PointToBitMapIndex(pt) != -1;
}

long TXRulerIconsBar::Click(TXPointingDevice* pen, long, TXAttrValues* values, long* how) {
  Point pt = pen->FirstLocation();
  // Each cluster returns -1 for no hit, so the first one within reach takes the click, new tabs
  // before justification before spacing.
  int index = fNewTabs.PointToBitMapIndex(pt);
  if (index != -1) return DoTabsClick(pen, index, values, how);
  index = fJust.PointToBitMapIndex(pt);
  if (index != -1) return DoJustClick(index, values, how);
  index = fSpacing.PointToBitMapIndex(pt);
  if (index != -1) return DoLineSpaceClick(index, values, how);
  return 0;
}

// Relies on fRuler still describing what is on the screen, so it must run before the new ruler is
// assigned.
void TXRulerIconsBar::CheckUpdate(const TXRuler* ruler) {
  unsigned char mine = RulerByte(fRuler, kTXJustAttr);
  unsigned char theirs = RulerByte(ruler, kTXJustAttr);
  if (mine != theirs) {
    // The first inversion clears the old highlight and the second sets the new one.
    fJust.InvertBitMap(JustValueToBitMapIndex(static_cast<char>(mine)));
    fJust.InvertBitMap(JustValueToBitMapIndex(static_cast<char>(theirs)));
  }
  if (RulerByte(fRuler, kTXSpacingAttr) != RulerByte(ruler, kTXSpacingAttr))
    fSpacing.DrawLineSpacingString(ruler);
}

void TXRulerIconsBar::Draw() {
  PenState saved;
  GetPenState(&saved);
  PenSize(2, 2);
  // A quarter of the way down, so 4 pixels below the top for a bar of 16. The line is drawn first
  // so that the icons cover it.
  long v = fBounds.top + (fBounds.bottom - fBounds.top) / 4;
  MoveTo(fBounds.left, v);
  LineTo(fBounds.right, v);
  SetPenState(&saved);
  fJust.Draw(fRuler);
  // Has to follow fJust.Draw, which paints the icons without any highlight.
  fJust.InvertBitMap(JustValueToBitMapIndex(static_cast<char>(RulerByte(fRuler, kTXJustAttr))));
  fNewTabs.Draw(fRuler);
  fSpacing.Draw(fRuler);
}

// ----- The strip -----

int TXRulerUI::GetRulerType(const RefVar& info) {
  // Without a frame, or with any type other than metric, the measure is 0.
  if (!IsFrame(info)) return 0;
  Ref type = GetFrameSlotRef(info.Get(), RefVar(Intern("type")).Get());
  return type == Intern("metric") ? 1 : 0;
}

TXRulerUI::TXRulerUI(Dazidizivi* engine, PixelMap* pictures, const RefVar& info)
    : fEngine(engine), fRuler(Dazidizivi::GetNewRulerObject()) {
  // Must precede the bars' setup, since the clusters read picture sizes from this global.
  gTXRulerBitMaps = pictures;
  // Only the address of the tabs bar is stored here, so it does not matter that it is set up on
  // the next line.
  fIconsBar.IRulerIconsBar(engine, fRuler, &fTabsBar);
  fTabsBar.IRulerTabsBar(engine, fRuler, ISNIL(info.Get()) ? 0 : GetRulerType(info));
}

TXRulerUI::~TXRulerUI() {
  // The strip owns this ruler; the bars merely point at it.
  if (fRuler != nullptr) fRuler->Free();
}

// Saves the port and its clip, then limits drawing to the strip. Each call needs a matching
// Unfocus with the same info.
void TXRulerUI::Focus(TXRulerUIFocusInfo* info) {
  GetPort(&info->savedPort);
  SetPort(fEngine->GetTextPort());
  // When no spare region is available the clip is not saved, and Unfocus then leaves it as it is.
  info->savedClip = gTXTempRegions->GetRegion();
  if (info->savedClip != nullptr) GetClip(info->savedClip);
  ClipRect(&fBounds);
}

void TXRulerUI::Unfocus(const TXRulerUIFocusInfo& info) {
  if (info.savedClip != nullptr) {
    // The clip goes back while the text port is still current; switching ports first would change
    // the wrong one.
    SetClip(info.savedClip);
    gTXTempRegions->Done(info.savedClip);
  }
  SetPort(info.savedPort);
}

void TXRulerUI::SetBounds(const Rect& rect) {
  fBounds = rect;
  // For a strip at top 100 the icons bar runs from 122 to 138, and the tabs bar below from 101 to
  // 122.
  fIconsBar.SetBounds(MakeRect(rect.top + gTXRulerUIData.tabsBarHeight, rect.left,
                               rect.top + gTXRulerUIData.tabsBarHeight + gTXRulerUIData.iconsBarHeight,
                               rect.right));
  Rect text;
  // The tabs bar takes left and right from the text, not from the strip, so that position 0 of the
  // measure sits at the text's left edge.
  GetCurrFrameTextBounds(&text);
  text.top = static_cast<int16_t>(rect.top + 1);
  text.bottom = static_cast<int16_t>(rect.top + gTXRulerUIData.tabsBarHeight);
  fTextBounds = text;
  fTabsBar.SetBounds(fTextBounds);
}

void TXRulerUI::Draw() {
  TXRulerUIFocusInfo focus;
  Focus(&focus);
  EraseRect(&fBounds);
  fTabsBar.DrawRuler(fRuler);
  fIconsBar.Draw();
  Unfocus(focus);
}

bool TXRulerUI::HitTest(Point pt) {
  return InRect(pt, fBounds) && (fIconsBar.HitTest(pt) || fTabsBar.HitTest(pt));
}

long TXRulerUI::Click(TXPointingDevice* pen, long modifiers, TXAttrValues* values, long* how) {
  Point pt = pen->FirstLocation();
  if (!InRect(pt, fBounds)) return 0;
  Rect icons;
  Rect tabs;
  fIconsBar.GetBounds(&icons);
  fTabsBar.GetBounds(&tabs);
  long result = 0;
  TXRulerUIFocusInfo focus;
  // Stays in force during the whole click, because dragging and button feedback draw straight into
  // the port.
  Focus(&focus);
  if (InRect(pt, icons))
    result = fIconsBar.Click(pen, modifiers, values, how);
  else if (InRect(pt, tabs))
    result = fTabsBar.Click(pen, modifiers, values, how);
  Unfocus(focus);
  return result;
}

// Returns the engine's own ruler at the start of the selection, not a copy; the result can be null
// and must not be freed here.
TXRuler* TXRulerUI::CalcCurrentRulerObject() const {
  TXOffsetRange range;
  fEngine->Hilite()->GetHiliteRange(&range);
  return static_cast<TXRuler*>(fEngine->Rulers()->OffsetToObject(range.start.offset, range.start.trailing));
}

void TXRulerUI::GetCurrFrameTextBounds(Rect* rect) const {
  TXOffsetRange range;
  fEngine->Hilite()->GetHiliteRange(&range);
  long frame = fEngine->Formatter()->FrameFormatter()->CharToFrame(range.start.offset, range.start.trailing);
  fEngine->Frames()->GetTextBounds(frame, rect);
}

int TXRulerUI::CheckTextBounds() {
  Rect text;
  GetCurrFrameTextBounds(&text);
  // Only left and right count: the strip sets its own top and bottom, so a vertical change in the
  // text needs no redraw.
  bool changed = text.left != fTextBounds.left || text.right != fTextBounds.right;
  fTextBounds.left = text.left;
  fTextBounds.right = text.right;
  fTabsBar.SetBounds(fTextBounds);
  return changed ? 1 : 0;
}

// Brings the strip in line with the selection. It returns early when neither ruler nor text edges
// changed; with draw 0 it updates the stored state only.
void TXRulerUI::CheckUpdate(unsigned char draw) {
  TXRuler* current = CalcCurrentRulerObject();
  Rect text;
  GetCurrFrameTextBounds(&text);
  bool sameBounds = text.left == fTextBounds.left && text.right == fTextBounds.right;
  bool sameRuler = current != nullptr && current->IsEqual(fRuler);
  if (sameBounds && sameRuler) return;
  if (!sameBounds) {
    fTextBounds.left = text.left;
    fTextBounds.right = text.right;
    fTabsBar.SetBounds(fTextBounds);
  }
  if (current == nullptr) return;
  if (!draw) {
    fRuler->Assign(current);
    return;
  }
  TXRulerUIFocusInfo focus;
  Focus(&focus);
  // Compares with the old fRuler, so Assign has to wait until after it.
  fIconsBar.CheckUpdate(current);
  fTabsBar.DrawRuler(current);
  fRuler->Assign(current);
  Unfocus(focus);
}

void TXRulerUI::Scrolled() {
  // A scroll that keeps the text's left and right edges needs no redraw.
  if (!CheckTextBounds()) return;
  TXRulerUIFocusInfo focus;
  Focus(&focus);
  fTabsBar.DrawRuler(fRuler);
  Unfocus(focus);
}

void TXRulerUI::UpdateRulerInfo(const RefVar& info) {
  if (!fTabsBar.SetRulerMeasure(GetRulerType(info))) return;
  TXRulerUIFocusInfo focus;
  Focus(&focus);
  fTabsBar.DrawRuler(fRuler);
  Unfocus(focus);
}

TXVeltRulerUI::TXVeltRulerUI(TView* view, Dazidizivi* engine, PixelMap* pictures, const RefVar& info)
    : TXRulerUI(engine, pictures, info), fView(view), fSavedVisRgn(NewRgn()) {}

// Tested because NewRgn can fail and return null.
TXVeltRulerUI::~TXVeltRulerUI() {
  if (fSavedVisRgn != nullptr) DisposeRgn(fSavedVisRgn);
}

// The region that SetupVisRgn returns is copied and then disposed here. There is one saved region
// per strip, so Focus calls must not be nested.
void TXVeltRulerUI::Focus(TXRulerUIFocusInfo* info) {
  RgnHandle previous = fView->SetupVisRgn();
  if (previous != nullptr && fSavedVisRgn != nullptr) CopyRgn(previous, fSavedVisRgn);
  if (previous != nullptr) DisposeRgn(previous);
  TXRulerUI::Focus(info);
}

void TXVeltRulerUI::Unfocus(const TXRulerUIFocusInfo& info) {
  // Runs first so that the original port is current again when its visible region is restored.
  TXRulerUI::Unfocus(info);
  GrafPort* port = GetCurrentPort();
  if (port != nullptr && port->visRgn != nullptr && fSavedVisRgn != nullptr)
    CopyRgn(fSavedVisRgn, port->visRgn);
}
