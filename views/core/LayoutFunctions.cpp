// The layout functions. Sizes come from script slots: every integer slot that holds anything but an
// integer raises the not-an-integer error before a frame is returned, and indexes into the table's
// arrays are kept inside them, so a table can only fail with the object system's own errors.
#include "views/core/LayoutFunctions.h"

#include "base/RomBugs.h"
#include "interpreter/NativeArguments.h"
#include "interpreter/ScriptCalls.h"
#include "interpreter/VariableLookup.h"
#include "objects/ArraySlots.h"
#include "objects/FrameMaps.h"
#include "objects/ObjectErrors.h"
#include "objects/ObjectExceptions.h"
#include "objects/Symbols.h"
#include "views/core/ViewFunctions.h"
#include "views/core/ViewInternal.h"
#include "views/core/Views.h"

namespace {

// Native layout methods that scripts call on a view. FLayoutColumn and FLayoutTable read their
// sizes from script slots, measure against the bounds of the receiver's view and return new
// arrays; FFormatVertical has the view move its own children and returns a position. FLayoutTable
// walks the grid row by row and takes protos, values, heights and widths from CyclicValue cursors,
// so short arrays repeat over a large table. The two lookup helpers are not interchangeable: table
// settings may come from a parent, while an item's height and collapsed state come from its proto
// chain alone.
constexpr const char* kNotARectangleMessage = "not a rectangle";

// A slot by variable lookup (`_proto` and `_parent` inheritance) and along the `_proto` chain only.
Ref LayoutVariable(const RefVar& frame, const char* name) {
  RefVar tag(SymbolRef(name));
  return GetVariable(frame, tag, nullptr, false);
}
Ref LayoutProto(const RefVar& frame, const char* name) {
  RefVar tag(SymbolRef(name));
  return GetProtoVariable(frame, tag, nullptr);
}

// An integer value: anything else raises the not-an-integer error.
long LayoutInteger(Ref value) {
  return IntegerValueOf(value);
}

// One of the table's values: an array used cyclically, or a single value for every cell. The index
// starts inside the array (a negative start is brought into it) and wraps at its end.
class CyclicValue {
 public:
  CyclicValue(Ref value, long start) : fValue(value) {
    fCount = IsArray(fValue) ? Length(fValue) : 0;
    if (fCount > 0) {
      // The remainder in C++ keeps the sign of its left operand, so a negative one needs fCount
      // added: start -1 over 3 elements gives index 2, start 7 gives 1.
      fIndex = start % fCount;
      if (fIndex < 0) fIndex += fCount;
    }
  }
  Ref Next() {
    // An empty array takes this path too and is handed out whole, so a size read from it raises
    // the not-an-integer error.
    if (fCount == 0) return fValue.Get();
    Ref element = GetArraySlotRef(fValue.Get(), fIndex);
    if (++fIndex >= fCount) fIndex = 0;
    return element;
  }

 private:
  RefVar fValue;
  long fCount = 0;
  long fIndex = 0;
};

int16_t Height(const Rect& r) {
  return static_cast<int16_t>(r.bottom - r.top);
}
int16_t Width(const Rect& r) {
  return static_cast<int16_t>(r.right - r.left);
}

}  // namespace

// An item is added before the height is tested: in a view 100 high, items of 40 give totals of 40,
// 80 and 120, and three items come back.
Ref FLayoutColumn(const RefVar& rcvr, const RefVar& items, const RefVar& firstIndex) {
  TView* view = RequiredView(rcvr);
  long height = Height(view->viewBounds);
  long first = IntegerArgument(firstIndex);
  long n = Length(items);
  RefVar result(MakeArray(0));
  if (height < 1 || first >= n) return result.Get();
  bool allCollapsed = NOTNIL(LayoutProto(rcvr, "allCollapsed"));
  Ref collapsedValue = LayoutVariable(rcvr, "collapsedHeight");
  long collapsedHeight = ISNIL(collapsedValue) ? 0 : LayoutInteger(collapsedValue);
  long total = 0;
  long count = 0;
  for (long i = first; i < n; ++i) {
    RefVar item(GetArraySlotRef(items.Get(), i));
    // Read before the collapsed test, so even a collapsed item must have an integer height.
    long itemHeight = LayoutInteger(LayoutProto(item, "height"));
    if (allCollapsed) {
      AddArraySlot(result, item);
      ++count;
      // Here the count alone decides: a collapsedHeight of 30 in a height of 100 stops after four
      // items, and a collapsedHeight of 0 never ends the loop early.
      if (count * collapsedHeight >= height) break;
    } else {
      bool collapsed = NOTNIL(LayoutProto(item, "collapsed"));
      AddArraySlot(result, item);
      total += collapsed ? collapsedHeight : itemHeight;
      if (total >= height) break;
    }
  }
  return result.Get();
}

Ref FLayoutTable(const RefVar& rcvr, const RefVar& table, const RefVar& column, const RefVar& row) {
  TView* view = RequiredView(rcvr);
  long across = LayoutInteger(LayoutVariable(table, "tabAcross"));
  long down = LayoutInteger(LayoutVariable(table, "tabDown"));
  long c0 = IntegerArgument(column);
  long r = IntegerArgument(row);
  if (across == 0 || down == 0) return NILREF;
  // Cells are numbered row by row: column 1 of row 2 in a table 3 across is cell 7, which starts a
  // tabProtos array of 4 at element 3.
  long start = c0 + r * across;
  CyclicValue protos(LayoutVariable(table, "tabProtos"), start);
  CyclicValue values(LayoutVariable(table, "tabValues"), start);
  CyclicValue heights(LayoutVariable(table, "tabHeights"), r);
  RefVar widthsValue(LayoutVariable(table, "tabWidths"));
  RefVar valueSlot(LayoutVariable(table, "tabValueSlot"));
  Ref indentxValue = LayoutVariable(table, "indentx");
  Ref indentyValue = LayoutVariable(table, "indenty");
  long indentx = ISNIL(indentxValue) ? 0 : LayoutInteger(indentxValue);
  long indenty = ISNIL(indentyValue) ? 0 : LayoutInteger(indentyValue);
  if (NOTNIL(valueSlot.Get()) && !IsSymbol(valueSlot.Get()))
    ThrowBadTypeWithFrameData(kFramesErrNotASymbol, valueSlot);
  long availableHeight = Height(view->viewBounds);
  long availableWidth = Width(view->viewBounds);
  RefVar setupTag(SymbolRef("tabSetup"));
  bool hasSetup = NOTNIL(LayoutVariable(table, "tabSetup"));
  RefVar protoTag(SymbolRef("_proto"));
  RefVar boundsTag(SymbolRef("viewBounds"));
  RefVar result(MakeArray(0));
  long y = indenty;
  while (r < down) {
    long x = indentx;
    // Made anew for each row so that the row starts with the width of column c0; heights lives
    // outside the loop because it advances once per row.
    CyclicValue widths(widthsValue.Get(), c0);
    Rect cell{};
    cell.top = static_cast<int16_t>(y);
    cell.bottom = static_cast<int16_t>(y + LayoutInteger(heights.Next()));
    // A row that would pass the bottom ends the table; one that ends exactly at the height still
    // fits.
    if (availableHeight < cell.bottom) break;
    // Raised before the cells are built, so tabSetup gets the row counted from 1, like c + 1.
    ++r;
    y = cell.bottom - 1;  // adjacent rows share one pixel line
    for (long c = c0; c < across; ++c) {
      long width = LayoutInteger(widths.Next());
      cell.left = static_cast<int16_t>(x);
      cell.right = static_cast<int16_t>(x + width);
      // Ends this row alone; the rows below are still tried.
      if (availableWidth < cell.right) break;
      x = cell.right;
      RefVar frame(AllocateFrame());
      RefVar proto(protos.Next());
      SetFrameSlot(frame, protoTag, proto);
      if (NOTNIL(valueSlot.Get())) {
        RefVar value(values.Next());
        SetFrameSlot(frame, valueSlot, value);
      }
      RefVar bounds(ToObject(cell));
      SetFrameSlot(frame, boundsTag, bounds);
      // Sent once proto, value and bounds are in place, so the script can read or replace them in
      // the frame that goes into the result.
      if (hasSetup) {
        RefVar args(MakeArray(3));
        SetArraySlotRef(args.Get(), 0, frame.Get());
        SetArraySlotRef(args.Get(), 1, MAKEINT(c + 1));
        SetArraySlotRef(args.Get(), 2, MAKEINT(r));
        DoMessage(table, setupTag, args);
      }
      AddArraySlot(result, frame);
    }
  }
  return result.Get();
}

Ref FFormatVertical(const RefVar& rcvr, const RefVar& bounds, const RefVar& spread) {
  TView* view = RequiredView(rcvr);
  Rect r{};
  if (!FromObject(bounds, r)) ThrowMsg(kNotARectangleMessage);
  long gap = 0;
  if (NOTNIL(spread.Get())) {
    long count = 0;
    long sum = view->ChildrenHeight(&count);
    long height = long{r.bottom} - r.top;
    // For a height of 100 and four children 60 high in total, the first form gives (100 - 60) / 4
    // = 10 and the second 100 - 60 / 4 = 85.
    if (count != 0) gap = RomBugFixed() ? (height - sum) / count : height - sum / count;
  }
  return MAKEINT(view->SetChildrenVertical(r.top + gap, gap));
}
