// Key iterators over keyboard definitions: the layout of keys and rows from the format bits checked
// against a plain model for random definitions, hit tests, skipping rows, copies, and the edge cases:
// one key, frames, hidden keys, an empty definition and a row without keys ending the iteration.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "graphics/Rectangles.h"
#include "objects/ArraySlots.h"
#include "tests/support/views/ViewTestHost.h"
#include "views/classes/KeyIterators.h"

namespace key_iterators_test {

// Checks the key iterators against a second, simpler computation of the same layout. Rows of plain
// numbers go two ways: Definitions turns them into the array the iterators read, and Layout turns
// them into the rectangles the iterators should report. The fixed tests pin single cases with
// pixel values worked out by hand, and the random test walks both results in step before probing
// hit tests. Distances in the rows are in eighths of a key unit, so 8 is one whole unit.
struct ModelRow {
  long advance;
  long height;
  std::vector<long> formats;
};

// One expected stop of the iterator. Hidden keys get an entry too, since the iterator stops on
// them; row and key lead back to the format in the rows.
struct ModelKey {
  long row;
  long key;
  Rect keyRect;
  Rect frameRect;
  Rect innerRect;
  Rect rowRect;
};

Rect MakeRect(long left, long top, long right, long bottom) {
  Rect r;
  SetRect(&r, left, top, right, bottom);
  return r;
}

// The keys in order, laid out with a unit of width w and height u from (x, y), up to a row without keys.
std::vector<ModelKey> Layout(const std::vector<ModelRow>& rows, long w, long u, long x, long y) {
  std::vector<ModelKey> keys;
  long v = y;
  long previousAdvance = 0;
  for (size_t r = 0; r < rows.size(); ++r) {
    // A row is placed by the advance of the row before it, not by its height, so rows may overlap
    // or leave gaps.
    if (r > 0) v += previousAdvance;
    previousAdvance = rows[r].advance * u / 8;
    long height = rows[r].height * u / 8;
    long widths = 0;
    for (long f : rows[r].formats)
      widths += (f >> 8) & 0xFF;
    // The widths are summed before scaling, while the keys below are each rounded down. With w = 5
    // and two keys of 4 eighths, the keys end at x + 4 but the row at x + 5 + 1.
    Rect rowRect = MakeRect(x, v, x + widths * w / 8 + 1, v + height + 1);
    // Rows after one without keys are dropped as well, as the iterator ends there.
    if (rows[r].formats.empty()) break;
    long h = x;
    for (size_t k = 0; k < rows[r].formats.size(); ++k) {
      long f = rows[r].formats[k];
      long right = h + ((((f >> 8) & 0xFF) * w) >> 3);
      Rect key = MakeRect(h, v, right, v + (((f & 0xFF) * u) >> 3));
      // Taken before the inset, so an inset key leaves a gap and does not shift the next one.
      h = right;
      long inset = (f >> 25) & 7;
      InsetRect(&key, inset, inset);
      Rect frame = key;
      Rect inner = key;
      long fw = (f >> 23) & 3;
      // The frame width grows the frame down and right and trims the inner rectangle at top and
      // left. A 20 x 20 key with width 2 has a frame to 22 and an inner rectangle from 2, so
      // frames reach into the following key.
      frame.bottom = static_cast<int16_t>(frame.bottom + fw);
      frame.right = static_cast<int16_t>(frame.right + fw);
      inner.top = static_cast<int16_t>(inner.top + fw);
      inner.left = static_cast<int16_t>(inner.left + fw);
      keys.push_back(ModelKey{static_cast<long>(r), static_cast<long>(k), key, frame, inner, rowRect});
    }
  }
  return keys;
}

class KeyIteratorsTest : public ViewTest {
 protected:
  // A definition array of the rows: legend the key's number as a string, result the number.
  static Ref Definitions(const std::vector<ModelRow>& rows) {
    RefVar definitions(MakeArray(static_cast<long>(rows.size())));
    long number = 0;
    for (size_t r = 0; r < rows.size(); ++r) {
      // Two slots for advance and height, then three for each key: legend, result, format. The
      // number runs on across rows, so each result is unique in the definition.
      RefVar row(MakeArray(2 + 3 * static_cast<long>(rows[r].formats.size())));
      SetArraySlotRef(row, 0, RefVar(MAKEINT(rows[r].advance)));
      SetArraySlotRef(row, 1, RefVar(MAKEINT(rows[r].height)));
      for (size_t k = 0; k < rows[r].formats.size(); ++k, ++number) {
        long at = 2 + 3 * static_cast<long>(k);
        SetArraySlotRef(row, at, RefVar(MakeString(std::to_string(number).c_str())));
        SetArraySlotRef(row, at + 1, RefVar(MAKEINT(number)));
        // Stored as a 30-bit script integer: bit 29 makes it negative.
        SetArraySlotRef(row, at + 2, RefVar(MAKEINT(rows[r].formats[k])));
      }
      SetArraySlotRef(definitions, static_cast<long>(r), row);
    }
    return definitions.Get();
  }
  static Rect Unit(long w, long u) { return MakeRect(0, 0, w, u); }
};

TEST_F(KeyIteratorsTest, OneKeyOfAWholeUnit) {
  RefVar definitions(Definitions({{8, 8, {0x0808}}}));
  TVisKeyIterator it(definitions, Unit(20, 20), Point{0, 0});
  EXPECT_FALSE(it.done);
  EXPECT_EQ(RectText(it.keyRect), RectText(MakeRect(0, 0, 20, 20)));
  EXPECT_EQ(it.rowRect.bottom, 21);
  EXPECT_EQ(it.rowRect.right, 21);
  EXPECT_EQ(RINT(it.result.Get()), 0);
  EXPECT_EQ(it.keyCount, 1);
  // Next answers whether the iteration has ended, so true here means there was no further key.
  EXPECT_TRUE(it.Next());
  EXPECT_TRUE(it.done);
  EXPECT_TRUE(ISNIL(it.legend.Get()));
  EXPECT_EQ(it.format, 2);
  EXPECT_TRUE(EmptyRect(&it.keyRect));
}

TEST_F(KeyIteratorsTest, FramesHiddenKeysAndInsets) {
  constexpr long kFrame2 = 2L << 23;
  RefVar definitions(Definitions({{8, 8, {0x0808 | kFrame2, 0x0808 | kKeyHidden, 0x0808 | (1L << 25)}}}));
  TVisKeyIterator it(definitions, Unit(20, 20), Point{0, 0});
  EXPECT_EQ(RectText(it.frameRect), RectText(MakeRect(0, 0, 22, 22)));
  EXPECT_EQ(RectText(it.innerRect), RectText(MakeRect(2, 2, 20, 20)));
  EXPECT_EQ(it.rowRect.right, 61);  // the hidden key counts in the row's width
  EXPECT_EQ(it.firstVisibleKey, 0);
  EXPECT_EQ(it.lastVisibleKey, 2);
  it.Next();
  // The hidden flag is bit 29, the sign bit of a 30-bit integer, so a hidden key's format reads
  // back negative.
  EXPECT_LT(it.format, 0);
  EXPECT_EQ(RectText(it.keyRect), RectText(MakeRect(20, 0, 40, 20)));
  it.Next();
  EXPECT_EQ(RectText(it.keyRect), RectText(MakeRect(41, 1, 59, 19)));  // after the hidden key, inset 1
  EXPECT_FALSE(it.FindEnclosingKey(Point{10, 30}));                    // on the hidden key
  // Points are given as v, h. Here h = 21 lies in the hidden key's rectangle (20 to 40) but also
  // in the first key's frame, which ends at 22.
  EXPECT_TRUE(it.FindEnclosingKey(Point{10, 21}));                     // in the first key's frame
  // The iterator stood on key 2, so the search also finds keys before the current one.
  EXPECT_EQ(it.keyIndex, 0);
  EXPECT_TRUE(it.FindEnclosingKey(Point{10, 45}));
  EXPECT_EQ(it.keyIndex, 2);
}

TEST_F(KeyIteratorsTest, EmptyDefinitionsAndRowsWithoutKeys) {
  RefVar empty(MakeArray(0));
  TVisKeyIterator none(empty, Unit(20, 20), Point{0, 0});
  EXPECT_TRUE(none.done);
  EXPECT_FALSE(none.FindEnclosingKey(Point{0, 0}));
  RefVar nothing(NILREF);
  TRawKeyIterator notAnArray(nothing);
  EXPECT_TRUE(notAnArray.done);

  RefVar definitions(Definitions({{8, 8, {0x0808}}, {8, 8, {}}, {8, 8, {0x0808}}}));
  TVisKeyIterator it(definitions, Unit(20, 20), Point{0, 0});
  // Both keys are counted, although the iteration never reaches the second.
  EXPECT_EQ(it.keyCount, 2);
  EXPECT_TRUE(it.Next());  // the row without keys ends it
  // With two advances of 20, the third row's key would cover v 40 to 60 and hold this point.
  EXPECT_FALSE(it.FindEnclosingKey(Point{45, 5}));
  TRawKeyIterator raw(definitions);
  EXPECT_FALSE(raw.done);
  EXPECT_TRUE(raw.Next());
}

TEST_F(KeyIteratorsTest, SkippingRowsAndCopying) {
  RefVar definitions(
      Definitions({{8, 8, {0x0808, 0x0808}}, {8, 8, {0x0808 | kKeyHidden}}, {4, 4, {0x0404, 0x0808}}}));
  TVisKeyIterator it(definitions, Unit(16, 16), Point{10, 5});
  EXPECT_FALSE(it.SkipToStartOfNextRow());
  EXPECT_EQ(it.rowIndex, 2);  // the row of only a hidden key is passed over
  // The top is 10 + 16 + 16 = 42: the skipped row still takes up its advance. The key is 4 eighths
  // of 16, so 8 pixels square.
  EXPECT_EQ(RectText(it.keyRect), RectText(MakeRect(5, 42, 13, 50)));
  // Starts with another definition and unit, so the checks below hold only if CopyInto replaces
  // both.
  TVisKeyIterator copy(RefVar(MakeArray(0)), Unit(1, 1), Point{0, 0});
  it.CopyInto(&copy);
  EXPECT_FALSE(copy.Next());
  EXPECT_EQ(RectText(copy.keyRect), RectText(MakeRect(13, 42, 29, 58)));
  EXPECT_TRUE(copy.Next());
  EXPECT_EQ(it.keyIndex, 0);  // the original is left where it was
  EXPECT_TRUE(it.Next() == false);
  EXPECT_TRUE(it.Next());
  EXPECT_TRUE(it.SkipToStartOfNextRow());
}

TEST_F(KeyIteratorsTest, RandomDefinitionsMatchThePlainModel) {
  // A fixed seed gives the same definitions in each run, so a reported round can be repeated.
  std::mt19937 random(78);
  for (int round = 0; round < 200; ++round) {
    std::vector<ModelRow> rows(random() % 5);
    for (ModelRow& row : rows) {
      row.advance = static_cast<long>(random() % 17);
      row.height = static_cast<long>(random() % 17);
      size_t keys = random() % 6;
      if (random() % 8 == 0) keys = 0;
      for (size_t k = 0; k < keys; ++k) {
        long format = static_cast<long>(random() % 17) | (static_cast<long>(random() % 25) << 8);
        // Layout ignores the open sides, roundness and hilite bits, so the comparison also shows
        // that they leave the rectangles alone.
        format |= static_cast<long>(random() & 0xF) << 16;  // open sides
        format |= static_cast<long>(random() % 8) << 20;    // roundness
        format |= static_cast<long>(random() % 4) << 23;    // frame
        format |= static_cast<long>(random() % 3) << 25;    // inset
        if (random() % 5 == 0) format |= kKeyHilites;
        if (random() % 6 == 0) format |= kKeyHidden;
        row.formats.push_back(format);
      }
    }
    long w = 4 + static_cast<long>(random() % 30);
    long u = 4 + static_cast<long>(random() % 30);
    long x = static_cast<long>(random() % 20);
    long y = static_cast<long>(random() % 20);
    RefVar definitions(Definitions(rows));
    std::vector<ModelKey> expected = Layout(rows, w, u, x, y);
    TVisKeyIterator it(definitions, Unit(w, u), Point{static_cast<int16_t>(y), static_cast<int16_t>(x)});
    size_t n = 0;
    for (; !it.done; it.Next(), ++n) {
      // Keeps expected[n] in range if the iterator runs on too long; the check after the loop
      // catches one that stops early.
      ASSERT_LT(n, expected.size()) << round;
      const ModelKey& m = expected[n];
      ASSERT_EQ(it.rowIndex, m.row) << round;
      ASSERT_EQ(it.keyIndex, m.key) << round;
      ASSERT_EQ(RectText(it.keyRect), RectText(m.keyRect)) << round << " key " << n;
      ASSERT_EQ(RectText(it.frameRect), RectText(m.frameRect)) << round << " key " << n;
      ASSERT_EQ(RectText(it.innerRect), RectText(m.innerRect)) << round << " key " << n;
      ASSERT_EQ(RectText(it.rowRect), RectText(m.rowRect)) << round << " key " << n;
    }
    ASSERT_EQ(n, expected.size()) << round;
    // Hit tests: the first visible key in order whose frame holds the point.
    for (int probe = 0; probe < 30; ++probe) {
      Point p{static_cast<int16_t>(random() % 200), static_cast<int16_t>(random() % 200)};
      long want = -1;
      // Frames overlap, so a point can lie in two of them, and the loop stops at the first match.
      for (size_t k = 0; k < expected.size() && want < 0; ++k) {
        long f = rows[expected[k].row].formats[expected[k].key];
        if ((f & kKeyHidden) == 0 && PtInRect(p, &expected[k].frameRect)) want = static_cast<long>(k);
      }
      // The iterator is at its end on the first probe and wherever the last probe left it after
      // that, so the answer must not depend on its position.
      bool found = it.FindEnclosingKey(p);
      ASSERT_EQ(found, want >= 0) << round;
      if (found) {
        ASSERT_EQ(it.rowIndex, expected[want].row) << round;
        ASSERT_EQ(it.keyIndex, expected[want].key) << round;
      }
    }
  }
}

}  // namespace key_iterators_test
