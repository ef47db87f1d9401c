// The layout functions: `LayoutColumn` over tables of item heights, collapsed items and views too short
// to hold anything; `LayoutTable` against a small model of the layout over random tables (cyclic
// arrays, indexes running on across rows, rows sharing a line, 1-based numbers for `tabSetup`) and its
// edge cases; `FormatVertical` with and without spreading, and its errors.
#include <gtest/gtest.h>

#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "objects/ArraySlots.h"
#include "objects/FrameMaps.h"
#include "tests/support/views/ViewFunctionsHost.h"

namespace layout_functions_test {

// The layout of a table as the model computes it: one cell a line, "proto value l,t,r,b column row".
struct Table {
  long across = 0;
  long down = 0;
  std::vector<long> protos;  // empty: the single value 100
  std::vector<long> values;  // empty: the single value 200
  std::vector<long> heights;
  std::vector<long> widths;
  long height = 0;  // single values when the vectors are empty
  long width = 0;
  long indentx = 0;
  long indenty = 0;
};

class LayoutFunctionsTest : public ViewFunctionsHostTest {
 protected:
  // A view of the size given, known to scripts as `vars.v`.
  TView* View(long width, long height, const std::string& slots = "") {
    TView* view =
        Open(("{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: " + std::to_string(width) +
              ", bottom: " + std::to_string(height) + "}" + slots + "}")
                 .c_str());
    SetSlot(RefVar(gVarFrame), "v", RefVar(Frame(view)));
    return view;
  }
  // The layout of the table made by `LayoutTable` in `vars.v`, in the model's text.
  static std::string ScriptLayout(const Table& t, long column, long row);
  // The integers of an array of integers, as text.
  static std::string Ints(const char* source) {
    RefVar array(Evaluate(source));
    std::string text;
    for (long k = 0; k < Length(array); ++k)
      text += (k > 0 ? " " : "") + std::to_string(Int(GetArraySlotRef(array.Get(), k)));
    return text;
  }
};

struct ColumnCase {
  long viewHeight;
  const char* slots;  // of the view
  const char* items;
  long first;
  const char* heights;  // the heights of the items returned
};

TEST_F(LayoutFunctionsTest, LayoutColumnTakesTheItemsThatFillTheHeight) {
  const ColumnCase cases[] = {
      {100, "", "[{height: 40}, {height: 40}, {height: 40}]", 0, "40 40 40"},  // the third overflows
      {100, "", "[{height: 40}, {height: 40}, {height: 40}]", 2, "40"},
      {100, "", "[{height: 40}, {height: 60}, {height: 40}]", 0, "40 60"},
      {100, "", "[{height: 40}, {height: 40}]", 2, ""},  // the first index past the end
      {0, "", "[{height: 40}]", 0, ""},                  // no height
      {100, ", collapsedHeight: 10",
       "[{height: 90, collapsed: true}, {height: 85}, {height: 5}, {height: 7}]", 0, "90 85 5"},
      {100, ", allCollapsed: true, collapsedHeight: 0", "[{height: 90}, {height: 90}, {height: 90}]", 1,
       "90 90"},
      {100, ", allCollapsed: true, collapsedHeight: 50", "[{height: 1}, {height: 2}, {height: 3}]", 0, "1 2"},
      {100, ", allCollapsed: true, collapsedHeight: 50", "[{height: 1}, {height: 2}, {height: 3}]", 2, "3"},
      // Heights are read along the `_proto` chain.
      {50, "", "[{_proto: {height: 30}}, {_proto: {height: 30}}, {height: 1}]", 0, "30 30"},
  };
  for (const ColumnCase& c : cases) {
    View(100, c.viewHeight, c.slots);
    std::string source = std::string("begin local r := vars.v:LayoutColumn(") + c.items + ", " +
                         std::to_string(c.first) + "); foreach x in r collect x.height end";
    EXPECT_EQ(Ints(source.c_str()), c.heights) << c.items << " from " << c.first << c.slots;
  }
  // The items returned are the items given, not copies.
  View(100, 100);
  EXPECT_EQ(Evaluate("begin local a := [{height: 5}]; vars.v:LayoutColumn(a, 0)[0] = a[0] end"), TRUEREF);
}

TEST_F(LayoutFunctionsTest, LayoutColumnRejectsHeightsThatAreNotIntegers) {
  View(100, 100);
  EXPECT_EQ(CatchView([] { Evaluate("vars.v:LayoutColumn([{height: 'tall}], 0)"); }).code, -48406);
  View(100, 100, ", allCollapsed: true, collapsedHeight: 10");
  EXPECT_EQ(CatchView([] { Evaluate("vars.v:LayoutColumn([{height: nil}], 0)"); }).code, -48406);
  View(100, 100, ", collapsedHeight: 'x");
  EXPECT_EQ(CatchView([] { Evaluate("vars.v:LayoutColumn([{height: 1}], 0)"); }).code, -48406);
  // A frame without a view.
  EXPECT_EQ(CatchView([] {
              Evaluate("{LayoutColumn: GetRoot().LayoutColumn}:LayoutColumn([{height: 1}], 0)");
            }).message,
            "nil view");
}

std::string ModelLayout(const Table& t, long viewWidth, long viewHeight, long column, long row) {
  if (t.across == 0 || t.down == 0) return "NIL";
  auto start = [](long value, size_t n) { return n == 0 ? 0 : value % static_cast<long>(n); };
  long pi = start(column + row * t.across, t.protos.size());
  long vi = start(column + row * t.across, t.values.size());
  long hi = start(row, t.heights.size());
  auto next = [](const std::vector<long>& a, long& i, long single) {
    if (a.empty()) return single;
    long v = a[static_cast<size_t>(i)];
    if (++i >= static_cast<long>(a.size())) i = 0;
    return v;
  };
  std::string text;
  long y = t.indenty;
  while (row < t.down) {
    long x = t.indentx;
    long wi = start(column, t.widths.size());
    long top = y;
    long bottom = y + next(t.heights, hi, t.height);
    if (viewHeight < bottom) break;
    ++row;
    y = bottom - 1;
    for (long c = column; c < t.across; ++c) {
      long left = x;
      long right = x + next(t.widths, wi, t.width);
      if (viewWidth < right) break;
      x = right;
      long proto = next(t.protos, pi, 100);
      long value = next(t.values, vi, 200);
      text += std::to_string(proto) + " " + std::to_string(value) + " " + std::to_string(left) + "," +
              std::to_string(top) + "," + std::to_string(right) + "," + std::to_string(bottom) + " " +
              std::to_string(c + 1) + " " + std::to_string(row) + "\n";
    }
  }
  return text;
}

std::string ArrayOr(const std::vector<long>& a, long single) {
  if (a.empty()) return std::to_string(single);
  std::string text = "[";
  for (size_t k = 0; k < a.size(); ++k)
    text += (k > 0 ? ", " : "") + std::to_string(a[k]);
  return text + "]";
}

// The same layout made by `LayoutTable`: protos are frames {n: k}, and `tabSetup` stores the numbers
// it gets in the cell.
std::string LayoutFunctionsTest::ScriptLayout(const Table& t, long column, long row) {
  std::string protos = "[";
  for (size_t k = 0; k < t.protos.size(); ++k)
    protos += (k > 0 ? ", " : "") + std::string("{n: ") + std::to_string(t.protos[k]) + "}";
  protos += "]";
  if (t.protos.empty()) protos = "{n: 100}";
  std::string source =
      "begin local t := {tabAcross: " + std::to_string(t.across) + ", tabDown: " + std::to_string(t.down) +
      ", tabProtos: " + protos + ", tabValueSlot: 'val, tabValues: " + ArrayOr(t.values, 200) +
      ", tabHeights: " + ArrayOr(t.heights, t.height) + ", tabWidths: " + ArrayOr(t.widths, t.width) +
      ", indentx: " + std::to_string(t.indentx) + ", indenty: " + std::to_string(t.indenty) +
      ", tabSetup: func(cell, c, r) begin cell.c := c; cell.r := r end};"
      " local cells := vars.v:LayoutTable(t, " +
      std::to_string(column) + ", " + std::to_string(row) + "); cells end";
  RefVar cells;
  ThrownView thrown = CatchView([&] { cells = Evaluate(source.c_str()); });
  if (thrown.thrown) return thrown.name + " " + std::to_string(thrown.code) + " " + thrown.message;
  if (ISNIL(cells.Get())) return "NIL";
  std::string result;
  auto slot = [](Ref frame, const char* name) {
    return std::to_string(Int(GetFrameSlotRef(frame, Intern(name))));
  };
  for (long k = 0; k < Length(cells); ++k) {
    Ref cell = GetArraySlotRef(cells.Get(), k);
    Ref bounds = GetFrameSlotRef(cell, Intern("viewBounds"));
    result += slot(GetFrameSlotRef(cell, Intern("_proto")), "n") + " " + slot(cell, "val") + " " +
              slot(bounds, "left") + "," + slot(bounds, "top") + "," + slot(bounds, "right") + "," +
              slot(bounds, "bottom") + " " + slot(cell, "c") + " " + slot(cell, "r") + "\n";
  }
  return result;
}

TEST_F(LayoutFunctionsTest, LayoutTableMatchesTheModelOverRandomTables) {
  std::mt19937 random(80122);
  auto pick = [&](long low, long high) { return std::uniform_int_distribution<long>(low, high)(random); };
  auto values = [&](long low, long high) {
    std::vector<long> a(static_cast<size_t>(pick(0, 4)));
    for (long& v : a)
      v = pick(low, high);
    return a;
  };
  for (int round = 0; round < 150; ++round) {
    Table t;
    t.across = pick(0, 5);
    t.down = pick(0, 5);
    t.protos = values(1, 9);
    t.values = values(10, 99);
    t.heights = values(1, 40);
    t.widths = values(1, 50);
    t.height = pick(1, 40);
    t.width = pick(1, 50);
    t.indentx = pick(0, 5);
    t.indenty = pick(0, 5);
    long viewWidth = pick(0, 160);
    long viewHeight = pick(0, 160);
    long column = pick(0, 5);
    long row = pick(0, 3);
    View(viewWidth, viewHeight);
    EXPECT_EQ(ScriptLayout(t, column, row), ModelLayout(t, viewWidth, viewHeight, column, row))
        << "round " << round;
  }
}

TEST_F(LayoutFunctionsTest, LayoutTableEdgeCases) {
  // Rows 20 high in a view 45 high: tops 0 and 19; the third would end at 58.
  Table rows;
  rows.across = 1;
  rows.down = 3;
  rows.height = 20;
  rows.width = 10;
  View(100, 45);
  EXPECT_EQ(ScriptLayout(rows, 0, 0), "100 200 0,0,10,20 1 1\n100 200 0,19,10,39 1 2\n");
  // Columns 30 wide in a view 100 wide: three cells a row.
  Table columns;
  columns.across = 4;
  columns.down = 1;
  columns.height = 10;
  columns.width = 30;
  View(100, 100);
  EXPECT_EQ(ScriptLayout(columns, 0, 0),
            "100 200 0,0,30,10 1 1\n100 200 30,0,60,10 2 1\n100 200 60,0,90,10 3 1\n");
  // Starting at column 2 lays out columns 2 and 3, numbered 3 and 4.
  EXPECT_EQ(ScriptLayout(columns, 2, 0), "100 200 0,0,30,10 3 1\n100 200 30,0,60,10 4 1\n");
  // No columns: NIL.
  columns.across = 0;
  EXPECT_EQ(ScriptLayout(columns, 0, 0), "NIL");
  // Sizes that are not integers, and a value slot that is not a symbol.
  EXPECT_EQ(CatchView([] { Evaluate("vars.v:LayoutTable({tabAcross: 'a, tabDown: 1}, 0, 0)"); }).code,
            -48406);
  EXPECT_EQ(
      CatchView([] {
        Evaluate("vars.v:LayoutTable({tabAcross: 1, tabDown: 1, tabHeights: [nil], tabWidths: 1}, 0, 0)");
      }).code,
      -48406);
  EXPECT_EQ(CatchView([] {
              Evaluate(
                  "vars.v:LayoutTable({tabAcross: 1, tabDown: 1, tabHeights: 1, tabWidths: 1, tabValueSlot: "
                  "\"val\"}, 0, 0)");
            }).code,
            -48410);
  // A throwing `tabSetup` ends the layout with its exception.
  ThrownView thrown = CatchView([] {
    Evaluate(
        "vars.v:LayoutTable({tabAcross: 1, tabDown: 1, tabHeights: 1, tabWidths: 1, "
        "tabSetup: func(cell, c, r) throw('|evt.ex.msg|, \"stop\")}, 0, 0)");
  });
  EXPECT_EQ(thrown.message, "stop");
}

TEST_F(LayoutFunctionsTest, FormatVerticalStacksTheChildren) {
  struct Case {
    const char* call;
    long answer;
    const char* tops;
  };
  const Case cases[] = {
      // Spread: the gap (100 - 60) / 4 is 10, the first child 10 below the top.
      {"FormatVertical(SetBounds(0, 0, 100, 100), true)", 100, "10 40 70"},
      // Not spread: one below the other from the top.
      {"FormatVertical(SetBounds(0, 0, 100, 100), nil)", 60, "0 20 40"},
      {"FormatVertical(SetBounds(0, 5, 100, 100), nil)", 65, "5 25 45"},
      // Children too tall for the rectangle: a negative gap, (40 - 60) / 4, which never moves a child up.
      {"FormatVertical(SetBounds(0, 0, 100, 40), true)", 45, "0 15 30"},
  };
  for (const Case& c : cases) {
    TView* parent = View(100, 100);
    for (int k = 0; k < 3; ++k)
      Open("{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 10, bottom: 20}}", parent);
    RefVar frame(Frame(parent));
    SetSlot(frame, "M", RefVar(Evaluate((std::string("func() ") + c.call).c_str())));
    EXPECT_EQ(Int(Evaluate("vars.v:M()")), c.answer) << c.call;
    EXPECT_EQ(Ints("foreach c in vars.v:ChildViewFrames() collect c:GlobalBox().top"), c.tops) << c.call;
  }
  TView* parent = View(100, 100);
  SetSlot(RefVar(Frame(parent)), "M", RefVar(Evaluate("func() FormatVertical(nil, true)")));
  EXPECT_TRUE(CatchView([] { Evaluate("vars.v:M()"); }).thrown);
  EXPECT_EQ(CatchView([] { Evaluate("FormatVertical(SetBounds(0, 0, 1, 1), nil)"); }).message, "nil view");
}

}  // namespace layout_functions_test
