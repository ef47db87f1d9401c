// The pick view: the pop-up list from which the user picks one entry. Its items are texts (with icons,
// marks and key-command hints), separators, pictures, bitmaps, strokes and grids of cells. Set-up
// measures the items and places the list beside, below or above the rectangle it pops up from; the
// view follows the pen and the keys, flashes the picked item and reports it through a pick command
// (54) that the application dispatches back to it, so that a pen pick and a key pick take one road.
#pragma once

#include <cstdint>

#include "graphics/fonts/FontSpecs.h"
#include "views/core/PenInput.h"
#include "views/core/Views.h"

constexpr long kPickViewClass = 91;
constexpr long kCmdPick = 54;

// The selection of a pick view; copied whole into the pick command's frame parameter, so its layout
// is fixed.
struct PickStuff {
  int64_t index;  // -1 for none
  uint8_t grid;   // the selection is a cell of a grid item
  uint8_t padding[7];
  int64_t column;
  int64_t row;
};
static_assert(sizeof(PickStuff) == 32);

// The cell layout of a grid item.
struct PickGridInfo {
  int64_t outerFrame;
  int64_t cellFrame;
  int64_t rows;
  int64_t columns;
  int64_t cellWidth;
  int64_t cellHeight;
};

// The item word: the mark character, the pickable bit and the signed length of a text item.
constexpr uint64_t kPickMarkMask = 0xFFFF;
constexpr uint64_t kPickPickableBit = 0x10000;
constexpr int kPickLengthShift = 20;

class TPickView : public TView {
 public:
  TPickView();
  ~TPickView() override;

  long ClassID() const override { return kPickViewClass; }
  bool DerivedFrom(long classID) const override {
    return classID == kPickViewClass || TView::DerivedFrom(classID);
  }
  long RealDoCommand(const RefVar& command) override;
  void Constructor(const RefVar& context, TView* parent) override;
  void SetupForm() override;
  void Hide() override;
  void RealDraw(Rect& area) override;

  // Items and layout.
  Ref GetDisplayItem(long index, unsigned char* pickable, unsigned short* mark);
  Ref GetDisplayIcon(const RefVar& item);
  long GetDisplayIndent(const RefVar& item);
  long GetDisplayFixedHeight(const RefVar& item);
  PickGridInfo* GetGridInfo(const RefVar& item, const Rect& bounds);
  void GetKeyCommandInfo();
  Ref GetKeyCommand(long index);
  long GetKeyCommandModifierWidth(long index);
  Ref GetItemNoText(long index);
  void GetItemFlags(const PickStuff* state, unsigned char* pickable, unsigned short* mark);
  void SetItemFlags(const PickStuff* state, unsigned char pickable, unsigned short mark);
  bool IsItemNoPickable(long index) const;
  long GetItemLength(long index) const;
  void SetItemLength(const PickStuff* state, long length);
  long ItemTop(long index) const;     // from the top of the list
  long ItemBottom(long index) const;  // from the top of the list
  void GetItemRect(const PickStuff* state, Rect* r);
  void GetGridItemRect(const PickStuff* state, Rect* r);
  void InvertItem(const PickStuff* state);
  void Scroll(const RefVar& direction, unsigned char clear);
  Ref GetOverflows();
  long OriginY();

  // Tracking, keys and picking.
  void Item(Point& p, PickStuff* state);
  void SubItem(Point& p, PickStuff* state);
  void PickableItem(Point& p, PickStuff* state);
  void TrackStroke(PStrokePublic* stroke, PickStuff* state);
  void FlashItem(const PickStuff* state);
  void KeyToNextItem(long start);
  void KeyToPrevItem(long start);
  bool HandleKeyDown(unsigned short character, unsigned long key);
  void PickItem(const PickStuff* state);
  // The pick command for a state: its index as the parameter, its 32 bytes as the frame parameter.
  Ref MakePickCommand(const PickStuff& state);

  // Fields, in order.
  bool autoClose = false;
  bool anyMark = false;
  RefStruct items;
  int32_t* itemBottoms = nullptr;
  int64_t* itemWords = nullptr;
  PickGridInfo** gridRecords = nullptr;
  int64_t fontInfo[4] = {0, 0, 0, 0};  // ascent, descent, widest character, leading
  StyleRecord style{};
  PickStuff pickStuff{-1, 0, {}, 0, 0};
  int64_t textItemHeight = 0;
  int64_t count = 0;
  int64_t textLeft = 0;
  int64_t markLeft = 0;
  int64_t rightMargin = 0;
  int64_t topMargin = 0;
  int64_t bottomMargin = 0;
  RefStruct keyCommands;
  int16_t commandCharWidth = 0;
  RefStruct typeSelectText;
  int64_t typeSelectTime = 0;
  int64_t typeSelectTimeOut = 0;
  bool pickPosted = false;

 private:
  void FreeItemArrays();
  void SetSelectionCell(long index, long column, long row, bool grid);
  void ScrollSelectionIntoView();
  void CloseList();
  void DirtyAndUpdate();
  bool fStyleMade = false;
};

// The first pickable item from start forward (or back), -1 when none.
long NextPickableItem(TPickView* view, long start);
long PrevPickableItem(TPickView* view, long start);

// Dispatches the pick command for the view's current selection (a pick by key).
void PostPick(TPickView* view);

void RegisterPickViewClass();
// Registers the pick-list and pop-up functions for scripts.
void RegisterPickNatives();
