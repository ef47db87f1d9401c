// Tabs and rulers: the tab array's order and duplicates, default stops, tab widths with and without
// stops in reach, pending tab widths, line spacing, the attributes' effect bits and clamping, the tab
// edit record (also after its source ruler is gone), the script forms both ways, and the ruler range:
// the pending ruler, widening to paragraphs, the repair of ranges, and a seeded random model of edits
// against per-paragraph rulers.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/RomBugs.h"
#include "tests/text/engine/EngineViewFixture.h"
#include "text/engine/TXChars.h"
#include "text/engine/TXRulerRange.h"

namespace tx_ruler_test {

using engine_view_fixture::EngineViewTest;

// Adds nothing to the fixture; it gives these tests a suite name of their own while keeping its
// setup.
class TXRulerTest : public EngineViewTest {};

// Goes through Set instead of filling the fields, because Set supplies the character of an aligned
// tab given none.
TXTab Tab(int position, signed char kind, unsigned char character = 0) {
  TXTab tab;
  tab.Set(position, kind, character);
  return tab;
}

// Writes "position:kind" with the alignment character, if any, and a space after each tab. The
// kind appears as a number: left 0, right -1, centre 1, aligned 2, so an aligned tab at 40 reads
// "40:2. ". No array gives an empty string.
std::string Describe(const TXTabsArray* tabs) {
  std::string out;
  for (long i = 0; tabs != nullptr && i < tabs->Count(); ++i) {
    TXTab tab = tabs->GetIndTab(i);
    out += std::to_string(tab.position) + ":" + std::to_string(tab.kind) +
           (tab.character ? std::string(1, static_cast<char>(tab.character)) : "") + " ";
  }
  return out;
}

// The array is local and gone at the return, while the tests read the ruler's tabs later, so they
// rely on SetTabs keeping a copy. The caller frees the ruler.
TXAdvancedRuler* RulerWithTabs(std::initializer_list<TXTab> tabs) {
  auto* ruler = new TXAdvancedRuler;
  TXTabsArray array;
  for (const TXTab& tab : tabs)
    array.InsertTab(tab);
  ruler->SetTabs(&array);
  return ruler;
}

TEST_F(TXRulerTest, AnAlignedTabWithoutACharacterAlignsOnAPoint) {
  EXPECT_EQ(Tab(100, kTXTabAligned).character, '.');
  EXPECT_EQ(Tab(100, kTXTabCenter).character, 0);
  EXPECT_EQ(Tab(100, kTXTabAligned, ',').character, ',');
}

TEST_F(TXRulerTest, TabsStaySortedWithOnePerPosition) {
  TXTabsArray tabs;
  tabs.InsertTab(Tab(50, kTXTabLeft));
  tabs.InsertTab(Tab(20, kTXTabLeft));
  // The second tab at 50 takes the place of the first, so the count stays two and the kind turns
  // from left to right.
  tabs.InsertTab(Tab(50, kTXTabRight));
  EXPECT_EQ(Describe(&tabs), "20:0 50:-1 ");
  long index = 0;
  EXPECT_EQ(tabs.SearchTab(50, &index), 1);
  EXPECT_EQ(index, 1);
  // When nothing is found, the index is where the position would be inserted: 30 goes between 20
  // and 50, and 90 goes after both.
  EXPECT_EQ(tabs.SearchTab(30, &index), 0);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(tabs.SearchTab(90, &index), 0);
  EXPECT_EQ(index, 2);
}

TEST_F(TXRulerTest, UnderTheROMsBehaviourADuplicatePositionIsInsertedBefore) {
  // The state is global to the process. It is saved here and put back before the check, so the
  // other tests see what they had.
  int32_t saved = RomBugFixedState();
  RomBugFixedState() = 0;
  TXTabsArray tabs;
  tabs.InsertTab(Tab(50, kTXTabLeft));
  tabs.InsertTab(Tab(50, kTXTabRight));
  RomBugFixedState() = saved;
  EXPECT_EQ(Describe(&tabs), "50:-1 50:0 ");
}

TEST_F(TXRulerTest, DefaultStopsRoundThePositionToPixels) {
  struct Case {
    Fixed position;
    long stop;
  };
  // Stops lie 30 pixels apart, and the answer is the first one beyond the rounded position. 29.6
  // rounds to 30, which is itself a stop, so the answer is 60, whereas 29 gives 30.
  for (Case c : {Case{0, 30}, Case{static_cast<Fixed>(29.6 * 65536), 60}, Case{45 << 16, 60},
                 Case{29 << 16, 30}, Case{30 << 16, 60}}) {
    EXPECT_EQ(TXNextDefaultTabStop(c.position), c.stop) << c.position;
  }
  // An interval of 0 gives the stop 0. The global is restored on the line after the check, since
  // later expectations use it.
  gTXDefaultTabVal = 0;
  EXPECT_EQ(TXNextDefaultTabStop(45 << 16), 0);
  gTXDefaultTabVal = kTXDefaultTabInterval;
  TXTabsArray tabs;
  tabs.InsertTab(Tab(40, kTXTabCenter));
  EXPECT_EQ(tabs.WidthToTab(10 << 16).position, 40);
  // A tab exactly at the position does not count as the next one. Nothing lies beyond 40, so the
  // default stop at 60 is answered as a left tab.
  TXTab beyond = tabs.WidthToTab(40 << 16);
  EXPECT_EQ(beyond.position, 60);
  EXPECT_EQ(beyond.kind, kTXTabLeft);
}

TEST_F(TXRulerTest, TabWidthsTakeTheNextStopWithinTheLimitElseTheDefault) {
  TXAdvancedRuler* ruler = RulerWithTabs({Tab(40, kTXTabRight), Tab(200, kTXTabLeft)});
  TXPendingTab pending;
  // Widths are fixed-point, tab positions whole pixels. From 10 the tab at 40 is 30 away; it is a
  // right tab, so it is reported as pending, to be settled by the text after it.
  EXPECT_EQ(ruler->GetTabWidth(10 << 16, 150 << 16, &pending), 30 << 16);
  EXPECT_EQ(pending.position, 40);
  EXPECT_EQ(pending.pending, 1);
  EXPECT_EQ(pending.kind, kTXTabRight);
  // The next tab, at 200, lies beyond the limit of 150, so the default stop at 90 is used, and
  // nothing is pending.
  EXPECT_EQ(ruler->GetTabWidth(60 << 16, 150 << 16, &pending), 30 << 16);
  EXPECT_EQ(pending.position, 90);
  EXPECT_EQ(pending.pending, 0);
  EXPECT_EQ(pending.kind, kTXTabLeft);
  // Neither stop within the limit: the default stop all the same.
  EXPECT_EQ(ruler->GetTabWidth(140 << 16, 145 << 16, &pending), 10 << 16);
  EXPECT_EQ(pending.position, 150);
  ruler->Free();
  TXBasicRuler basic;
  // A basic ruler has no tabs and goes by the default stops. The limit of 0 does not hold back the
  // stop at 30.
  EXPECT_EQ(basic.GetTabWidth(10 << 16, 0, &pending), 20 << 16);
  EXPECT_EQ(pending.pending, 0);
}

TEST_F(TXRulerTest, PendingTabWidthsOfCentreAndOtherTabs) {
  TXAdvancedRuler ruler;
  struct Case {
    signed char kind;
    long pendingWidth;
    long text;
    long available;
    long width;
  };
  // A centre tab gives up half the text's width, 40 - 20 / 2 = 30, and the others all of it, 40 -
  // 15 = 25. Neither goes below 0. With only 10 available the centre tab's 30 is cut to 10, while
  // the aligned tab keeps its 30 with nothing available.
  for (Case c : {Case{kTXTabCenter, 40, 20, 100, 30}, Case{kTXTabCenter, 40, 100, 100, 0},
                 Case{kTXTabCenter, 40, 20, 10, 10}, Case{kTXTabRight, 40, 50, 100, 0},
                 Case{kTXTabRight, 40, 15, 100, 25}, Case{kTXTabAligned, 40, 10, 0, 30}}) {
    TXPendingTab pending;
    pending.kind = c.kind;
    pending.width = c.pendingWidth << 16;
    EXPECT_EQ(ruler.CalcPendingTabWidth(pending, c.text << 16, c.available << 16), c.width << 16)
        << int(c.kind) << " " << c.text << " " << c.available;
  }
}

TEST_F(TXRulerTest, LineSpacingAddsHalfTheAscentPerStepAndStaysWithinOneToTwenty) {
  struct Case {
    unsigned char spacing;
    unsigned char stored;
    long added;
  };
  // The ascent is 10, so each step above one adds 5 to the height. 25 is stored as 20 and adds 19
  // * 5 = 95; 0 is stored as 1 and adds nothing.
  for (Case c : {Case{1, 1, 0}, Case{2, 2, 5}, Case{3, 3, 10}, Case{0, 1, 0}, Case{25, 20, 95}}) {
    TXAdvancedRuler ruler;
    ruler.SetAttributeValue(kTXSpacingAttr, &c.spacing);
    EXPECT_EQ(ruler.LineSpacing(), c.stored);
    TXLineHeightInfo info{12, 10};
    ruler.AdjustLineHeight(&info);
    EXPECT_EQ(info.height, 12 + c.added) << int(c.spacing);
    EXPECT_EQ(info.ascent, 10);
  }
}

TEST_F(TXRulerTest, AttributesCarryTheirEffectBitsAndBlanksFollowIndentAndMargins) {
  TXAdvancedRuler ruler;
  const struct {
    unsigned long code;
    unsigned long effects;
  } cases[] = {{kTXTabsAttr, 1},        {kTXIndentAttr, 1},  {kTXLeftMarginAttr, 1},
               {kTXRightMarginAttr, 1}, {kTXSpacingAttr, 2}, {kTXJustAttr, 0}};
  for (const auto& c : cases)
    EXPECT_EQ(ruler.GetAttributeFlags(c.code), c.effects);
  long indent = 12, left = 4, right = 7;
  ruler.SetAttributeValue(kTXIndentAttr, &indent);
  ruler.SetAttributeValue(kTXLeftMarginAttr, &left);
  ruler.SetAttributeValue(kTXRightMarginAttr, &right);
  // Argument 1 gives the indent and 0 the left margin. The indent replaces the margin and is not
  // added to it: 12, not 16.
  EXPECT_EQ(ruler.GetLineLeftBlanks(1), 12 << 16);
  EXPECT_EQ(ruler.GetLineLeftBlanks(0), 4 << 16);
  EXPECT_EQ(ruler.GetLineRightBlanks(), 7 << 16);
  // A value list of all six applies to another ruler and makes it equal.
  TXAttrValues values;
  ruler.GetAttributesValues(&values);
  EXPECT_EQ(values.Count(), 6);
  TXAdvancedRuler other;
  // The answer combines the effect bits of all applied attributes, 1 for tabs, indent and margins
  // and 2 for the spacing.
  EXPECT_EQ(other.Update(&values, 0), 3u);
  EXPECT_TRUE(other.IsEqual(&ruler));
  // The common values of the two survive; a differing one goes.
  long otherIndent = 3;
  other.SetAttributeValue(kTXIndentAttr, &otherIndent);
  // Narrows the list to what this ruler shares with it. The indent is 3 here and 12 in the list,
  // so one of the six values goes.
  other.GetCommonAttrValues(&values);
  EXPECT_EQ(values.Count(), 5);
}

TEST_F(TXRulerTest, ARulerWithTabsIsCopiedForEveryHolder) {
  TXAdvancedRuler* plain = new TXAdvancedRuler;
  EXPECT_EQ(plain->Reference(), plain);
  EXPECT_EQ(plain->GetCountReferences(), 2);
  // Two references were held on the one object, so it takes two calls to release it.
  plain->Free();
  plain->Free();
  TXAdvancedRuler* tabbed = RulerWithTabs({Tab(30, kTXTabLeft)});
  // With tabs the answer is another object, so a holder must keep what Reference returns and not
  // the ruler it asked. The original's count stays 1, and each of the two is freed once.
  TXAttrObject* copy = tabbed->Reference();
  ASSERT_NE(copy, tabbed);
  EXPECT_EQ(tabbed->GetCountReferences(), 1);
  EXPECT_TRUE(copy->IsEqual(tabbed));
  EXPECT_NE(static_cast<TXAdvancedRuler*>(copy)->Tabs(), tabbed->Tabs());
  copy->Free();
  tabbed->Free();
}

TEST_F(TXRulerTest, TabEditsMoveAddAndRemoveTabsFromTheSourceRulersTabs) {
  TXAdvancedRuler* source = RulerWithTabs({Tab(20, kTXTabLeft), Tab(60, kTXTabRight)});
  struct Case {
    // The kind of edit is passed to Update and is not part of the record.
    long how;
    TXTab oldTab;
    TXTab newTab;
    const char* result;
  };
  // Each result starts from the source's tabs, although the target begins with none. A move whose
  // old tab is not found changes nothing, so the new tab at 80 does not appear. The value 3 is
  // none of the three edits and leaves the tabs as they were.
  const Case cases[] = {
      {kTXTabEditMove, Tab(20, kTXTabLeft), Tab(80, kTXTabCenter), "60:-1 80:1 "},
      {kTXTabEditMove, Tab(30, kTXTabLeft), Tab(80, kTXTabCenter), "20:0 60:-1 "},
      {kTXTabEditAdd, Tab(0, 0), Tab(40, kTXTabAligned), "20:0 40:2. 60:-1 "},
      {kTXTabEditRemove, Tab(60, 0), Tab(0, 0), "20:0 "},
      {3, Tab(20, 0), Tab(0, 0), "20:0 60:-1 "},
  };
  for (const Case& c : cases) {
    TXAttrValues values;
    ASSERT_EQ(TXAddTabEdit(&values, c.oldTab, c.newTab, source), 0);
    TXAdvancedRuler target;
    EXPECT_EQ(target.Update(&values, c.how), 1u);
    EXPECT_EQ(Describe(target.Tabs()), c.result) << c.how;
  }
  // Removing the last tab leaves no array; adding to none makes one.
  TXAdvancedRuler* single = RulerWithTabs({Tab(20, kTXTabLeft)});
  TXAttrValues removal;
  TXAddTabEdit(&removal, Tab(20, 0), Tab(0, 0), single);
  TXAdvancedRuler target;
  target.Update(&removal, kTXTabEditRemove);
  // The array itself goes with its last tab, so code reading Tabs must expect null.
  EXPECT_EQ(target.Tabs(), nullptr);
  single->Free();
  // The record keeps its own copy of the source's tabs: it applies again after the source is gone.
  auto* held = new TXAttrValues;
  TXAddTabEdit(held, Tab(0, 0), Tab(100, kTXTabLeft), source);
  // Freed before the record is applied, which is the point of this part: the tabs at 20 and 60
  // below can only come from the record.
  source->Free();
  TXAdvancedRuler redo;
  redo.Update(held, kTXTabEditAdd);
  EXPECT_EQ(Describe(redo.Tabs()), "20:0 60:-1 100:0 ");
  delete held;
}

TEST_F(TXRulerTest, TheScriptFormRoundTripsAndClampsTheLineSpacing) {
  // The last tab has the kind 7, which is none of the known ones, to see what the script form
  // makes of it.
  TXAdvancedRuler* ruler = RulerWithTabs({Tab(36, kTXTabAligned), Tab(80, kTXTabRight), Tab(90, 7)});
  long indent = 10;
  unsigned char just = kTXJustCenter;
  unsigned char spacing = 3;
  ruler->SetAttributeValue(kTXIndentAttr, &indent);
  ruler->SetAttributeValue(kTXJustAttr, &just);
  ruler->SetAttributeValue(kTXSpacingAttr, &spacing);
  RefVar frame(ruler->GetVSObject());
  EXPECT_EQ(Int(Slot(frame, "indent")), 10);
  EXPECT_EQ(Int(Slot(frame, "lineSpacing")), 3);
  EXPECT_EQ(Slot(frame, "justification"), Intern("center"));
  RefVar tabs(Slot(frame, "tabs"));
  // Must end the test on failure, since the slots are read by index below.
  ASSERT_TRUE(IsArray(tabs));
  ASSERT_EQ(Length(tabs), 3);
  RefVar first(GetArraySlotRef(tabs.Get(), 0));
  EXPECT_EQ(Slot(first, "kind"), Intern("decimalpoint"));
  EXPECT_EQ(Int(Slot(first, "value")), 36);
  RefVar third(GetArraySlotRef(tabs.Get(), 2));
  EXPECT_EQ(Slot(third, "kind"), Intern("left"));  // an unknown kind reads as left
  TXAdvancedRuler back;
  back.SetVSObject(frame);
  EXPECT_EQ(back.Indent(), 10);
  EXPECT_EQ(back.Justification(), kTXJustCenter);
  // The tab with the unknown kind comes back as a plain left tab, so this one value does not
  // survive the round trip.
  EXPECT_EQ(Describe(back.Tabs()), "36:2. 80:-1 90:0 ");
  ruler->Free();
  struct Case {
    long given;
    unsigned char stored;
  };
  // The limits have to be applied to the full integer before it is narrowed to a byte. 256 cut to
  // a byte would be 0 and end up as 1, and -4 would be 252 and end up as 20.
  for (Case c : {Case{0, 1}, Case{-4, 1}, Case{7, 7}, Case{20, 20}, Case{21, 20}, Case{256, 20}}) {
    RefVar spec(Evaluate(("{lineSpacing: " + std::to_string(c.given) + "}").c_str()));
    TXAdvancedRuler clamped;
    clamped.SetVSObject(spec);
    EXPECT_EQ(clamped.LineSpacing(), c.stored) << c.given;
  }
}

TEST_F(TXRulerTest, AScriptRulerFrameGivesItsValuesAndABadTabPositionThrows) {
  RefVar frame(Evaluate("{justification: 'center, tabs: [{value: 36, kind: 'decimalpoint}], indent: 4}"));
  TXAttrValues* values = TXGetRulerAttrValues(frame);
  unsigned char just = 0;
  EXPECT_EQ(values->GetValue(kTXJustAttr, &just), 1);
  EXPECT_EQ(just, kTXJustCenter);
  long indent = 0;
  EXPECT_EQ(values->GetValue(kTXIndentAttr, &indent), 1);
  EXPECT_EQ(indent, 4);
  // GetValue gives out the pointer to the list's own array, not a copy, so it must not be deleted
  // here or used after the list is gone.
  TXTabsArray* tabs = nullptr;
  EXPECT_EQ(values->GetValue(kTXTabsAttr, &tabs), 1);
  EXPECT_EQ(Describe(tabs), "36:2. ");
  // An attribute the frame does not mention is left out of the list instead of getting a default.
  EXPECT_EQ(values->GetValue(kTXSpacingAttr, &just), 0);
  delete values;  // deletes the tab array it owns
  // The position is a string here, and only a number will do.
  RefVar bad(Evaluate("{tabs: [{value: \"36\", kind: 'left}]}"));
  // Deletes the result inside the lambda, so nothing is left over should the call return after
  // all.
  ThrownView thrown = CatchView([&] { delete TXGetRulerAttrValues(bad); });
  EXPECT_TRUE(thrown.thrown);
  EXPECT_EQ(thrown.code, -48406);
  TXAdvancedRuler ruler;
  EXPECT_TRUE(CatchView([&] { ruler.SetVSObject(bad); }).thrown);
  // A tab without a position is skipped; no tab at all gives none.
  RefVar none(Evaluate("{tabs: [{value: nil}]}"));
  values = TXGetRulerAttrValues(none);
  EXPECT_EQ(values->GetValue(kTXTabsAttr, &tabs), 0);
  delete values;
}

// ----- The ruler range -----

// A text in a binary with its ruler range, edited as the engine edits: the rulers first (with the
// extra characters that keep them paragraph-aligned), then the characters, then the pending ruler is
// marked stale as the formatter does.
class RulerDocument {
 public:
  // Starts with an empty text and a default ruler, which serves as the pending one until there are
  // characters.
  RulerDocument() : fChars(RefVar()), fRulers(&fChars, new TXAdvancedRuler) {}
  ~RulerDocument() = default;

  void Insert(long at, const std::u16string& text) { Replace(at, at, text); }
  void Delete(long start, long end) { Replace(start, end, u""); }
  // The text is taken by value because the descriptor wants a pointer to characters that may be
  // written.
  void Replace(long start, long end, std::u16string text) {
    TXAttrObject* ruler = nullptr;
    // Asked before anything changes, because the answer depends on the paragraphs as they are now.
    long extra = fRulers.GetReplaceExtraChars(start, end, &ruler);
    long length = static_cast<long>(text.size());
    // The extra characters are added to the old and the new length alike, so they are restyled but
    // do not change the count. The ranges therefore still grow by exactly the inserted less the
    // deleted characters, in step with the edit of the text that follows.
    ASSERT_EQ(fRulers.ReplaceRange(start, end - start + extra, length + extra, ruler, 1), 0);
    TXTextDescriptor source;
    source.Set(reinterpret_cast<unsigned short*>(text.data()), length);
    ASSERT_EQ(fChars.Replace(start, end - start, &source), 0);
    fRulers.NukePendingRuler();
  }
  void SetIndent(long start, long end, long indent) {
    TXOffsetPos first{start, 0};
    TXOffsetPos last{end, 0};
    // Rulers apply to whole paragraphs, so the span is widened first. For the empty last paragraph
    // it stays empty, and the update then goes to the pending ruler.
    fRulers.CharRangeToParagRange(&first, &last);
    TXAttrValues values;
    values.Add(kTXIndentAttr, &indent, sizeof indent, 0);
    fRulers.UpdateRangeObjects(first.offset, last.offset - first.offset, &values, 0);
  }
  // Also answers for the end of the text when the pending ruler applies there; -1 means no ruler
  // at all.
  long IndentAt(long offset) {
    auto* ruler = static_cast<TXAdvancedRuler*>(fRulers.OffsetToObject(offset, 0));
    return ruler != nullptr ? ruler->Indent() : -1;
  }
  std::u16string Text() {
    std::u16string text;
    for (long i = 0; i < fChars.Count(); ++i)
      text.push_back(static_cast<char16_t>(fChars.GetChar(i)));
    return text;
  }

  // Declared before the ranges, which are given its address: members are built in this order and
  // destroyed in reverse, so the characters outlive the ranges.
  TXBinaryChars fChars;
  TXRulerRange fRulers;
};

TEST_F(TXRulerTest, DeletingAParagraphEndJoinsTheSecondParagraphToTheFirstsRuler) {
  RulerDocument doc;
  doc.Insert(0, u"ab\rcd");
  // The second paragraph, [3, 5), gets a ruler of its own, so there are two ranges ending at 3 and
  // 5.
  doc.SetIndent(3, 3, 7);
  ASSERT_EQ(doc.fRulers.Count(), 2);
  TXAttrObject* first = doc.fRulers.RangeIndexToObject(0);
  // The characters go, then the ranges are repaired.
  doc.fRulers.ClearRange(2, 1);
  TXTextDescriptor none;
  ASSERT_EQ(doc.fChars.Replace(2, 1, &none), 0);
  // After the deletion the border lies at 2, inside "abcd", where no paragraph ends. The call
  // compares ranges with characters, so both must have been edited by now. It removes the border,
  // and the first paragraph's ruler covers all four characters.
  EXPECT_EQ(doc.fRulers.ValidateRulerRange(2, 0), 0);
  ASSERT_EQ(doc.fRulers.Count(), 1);
  EXPECT_EQ(doc.fRulers.RangeIndexToObject(0), first);
  EXPECT_EQ(doc.fRulers.GetLastRangeEnd(), 4);
}

TEST_F(TXRulerTest, ThePendingRulerFollowsTheLastParagraph) {
  RulerDocument doc;
  EXPECT_TRUE(doc.fRulers.IsPendingRulerPosition(0));
  // There is no range in an empty text, yet offset 0 has a ruler: the pending one.
  TXAttrObject* pending = doc.fRulers.OffsetToObject(0, 0);
  ASSERT_NE(pending, nullptr);
  EXPECT_EQ(doc.fRulers.Count(), 0);
  doc.Insert(0, u"a\r");
  doc.SetIndent(0, 0, 9);
  EXPECT_TRUE(doc.fRulers.IsPendingRulerPosition(2));
  TXAttrObject* atEnd = doc.fRulers.OffsetToObject(2, 0);
  // The pending ruler is an object apart from the range's, though it carries the same indent. That
  // is what allows the last paragraph to change without touching the one before.
  EXPECT_NE(atEnd, doc.fRulers.RangeIndexToObject(0));
  EXPECT_EQ(static_cast<TXAdvancedRuler*>(atEnd)->Indent(), 9);
  // The empty last paragraph can have a format of its own, which typing there takes.
  doc.SetIndent(2, 2, 3);
  EXPECT_EQ(doc.IndentAt(0), 9);
  EXPECT_EQ(doc.IndentAt(2), 3);
  // The new character takes the pending ruler, so the ranges are now [0, 2) with indent 9 and [2,
  // 3) with indent 3.
  doc.Insert(2, u"b");
  EXPECT_EQ(doc.IndentAt(2), 3);
  EXPECT_EQ(doc.fRulers.Count(), 2);
  // Emptied, the text starts again with a default ruler.
  doc.Delete(0, 3);
  EXPECT_EQ(doc.fRulers.Count(), 0);
  EXPECT_EQ(doc.IndentAt(0), 0);
}

TEST_F(TXRulerTest, WideningToParagraphsAndTheExtraCharactersOfAJoin) {
  RulerDocument doc;
  doc.Insert(0, u"ab\rcd\ref");
  // Offset 4 is the "d" of the second paragraph, which runs from 3 up to and including the break
  // at 5. Both positions widen to it, giving 3 and 6, whatever flags they came with.
  TXOffsetPos start{4, 1};
  TXOffsetPos end{4, 0};
  doc.fRulers.CharRangeToParagRange(&start, &end);
  EXPECT_EQ(start, (TXOffsetPos{3, 0}));
  EXPECT_EQ(end, (TXOffsetPos{6, 1}));
  // An end that already ends a paragraph stays.
  start = {1, 0};
  // The flag 1 ties offset 3 to the paragraph before it. With 0, as RulerDocument passes it, the
  // same offset would belong to the second paragraph.
  end = {3, 1};
  doc.fRulers.CharRangeToParagRange(&start, &end);
  EXPECT_EQ(start.offset, 0);
  EXPECT_EQ(end.offset, 3);
  // A join of two ranges reaches on to the end of the second paragraph.
  doc.SetIndent(3, 3, 5);
  ASSERT_EQ(doc.fRulers.Count(), 3);
  TXAttrObject* ruler = nullptr;
  // Replacing [1, 4) removes the first break, so the rest of the second paragraph, offsets 4 and
  // 5, falls to the first. Those two characters must be restyled along with the edit.
  EXPECT_EQ(doc.fRulers.GetReplaceExtraChars(1, 4, &ruler), 2);  // "d\r"
  EXPECT_EQ(ruler, nullptr);
  // A replacement within one paragraph, or an insertion, needs no extra characters.
  EXPECT_EQ(doc.fRulers.GetReplaceExtraChars(0, 1, &ruler), 0);
  EXPECT_EQ(doc.fRulers.GetReplaceExtraChars(4, 4, &ruler), 0);
  EXPECT_EQ(ruler, nullptr);
}

// The model: the text and, for every character, the indent of its paragraph's ruler; the pending
// paragraph's own indent while one was set since the last edit.
struct RulerModel {
  std::u16string text;
  // One entry per character, so each edit must change it together with the text.
  std::vector<long> indents;
  // -1 means none was set. The indents used in the test are positive, so they cannot be mistaken
  // for it.
  long pendingOverride = -1;

  // The end of the text counts only when a break stands before it; otherwise the last paragraph
  // has characters and a range of its own.
  bool IsPendingPosition(long p) const {
    return text.empty() ||
           (p == static_cast<long>(text.size()) && (text.back() == u'\r' || text.back() == u'\n'));
  }
  long ParagraphStart(long p) const {
    while (p > 0 && text[p - 1] != u'\r' && text[p - 1] != u'\n')
      --p;
    return p;
  }
  // The break belongs to the paragraph it ends, so the answer is one past it, or the text's length
  // for a last paragraph without one.
  long ParagraphEnd(long p) const {
    long n = static_cast<long>(text.size());
    while (p < n && text[p] != u'\r' && text[p] != u'\n')
      ++p;
    return p < n ? p + 1 : n;
  }
  // Without an indent of its own the empty last paragraph follows the last character, and an empty
  // text has the default, 0.
  long Pending() const {
    if (pendingOverride >= 0) return pendingOverride;
    return text.empty() ? 0 : indents.back();
  }
  void Insert(long p, const std::u16string& t) {
    // Read before the text changes. Inside the text the character at p decides; at the end of an
    // unfinished paragraph there is none, so the one before does. All inserted characters get this
    // indent, also when the piece contains a break.
    long indent = IsPendingPosition(p) ? Pending() : indents[p < static_cast<long>(text.size()) ? p : p - 1];
    text.insert(p, t);
    indents.insert(indents.begin() + p, t.size(), indent);
    // An edit anywhere drops the pending paragraph's own indent, matching the NukePendingRuler
    // call after each replacement in RulerDocument.
    pendingOverride = -1;
  }
  void Delete(long s, long e) {
    // The first deleted character's paragraph wins. Deleting the break in "ab\rcd" gives "cd" the
    // indent of "ab", so the value must be read before the erase.
    long indent = indents[s];
    text.erase(s, e - s);
    indents.erase(indents.begin() + s, indents.begin() + e);
    // At the end of the text there is nothing behind the gap to restyle, and the characters before
    // it already have this indent.
    if (s < static_cast<long>(text.size()))
      for (long i = ParagraphStart(s); i < ParagraphEnd(s); ++i)
        indents[i] = indent;
    pendingOverride = -1;
  }
  void SetIndent(long s, long e, long indent) {
    long first = ParagraphStart(s);
    // An end on the first character of a paragraph takes in that whole paragraph, as in
    // RulerDocument's SetIndent.
    long last = ParagraphEnd(e);
    // The span is empty only in an empty last paragraph, where no character can hold the indent.
    if (first == last && IsPendingPosition(first)) {
      pendingOverride = indent;
      return;
    }
    for (long i = first; i < last; ++i)
      indents[i] = indent;
    pendingOverride = -1;
  }
};

TEST_F(TXRulerTest, RandomEditsKeepRulersOnParagraphsAndThePendingRulerOnTheLast) {
  std::mt19937 random(20261217);
  RulerDocument doc;
  RulerModel model;
  // Breaks of both kinds, alone and in the middle of a piece, so that insertions split paragraphs
  // as well as lengthen them.
  const std::u16string pieces[] = {u"a", u"bc", u"\r", u"d\re", u"\n", u"fgh"};
  // Remembers how many ranges existed at once, so that a run that never built up different
  // paragraphs fails at the end.
  long mostRanges = 0;
  for (int step = 0; step < 600; ++step) {
    long n = static_cast<long>(model.text.size());
    int op = static_cast<int>(random() % 10);
    std::string what;
    // An empty text can only be inserted into; the other branches would compute a remainder by
    // zero.
    if (op < 5 || n == 0) {
      long at = static_cast<long>(random() % (n + 1));
      const std::u16string& piece = pieces[random() % 6];
      doc.Insert(at, piece);
      model.Insert(at, piece);
      what = "insert at " + std::to_string(at);
    } else if (op < 8) {
      long s = static_cast<long>(random() % n);
      long e = std::min(n, s + 1 + static_cast<long>(random() % 4));
      doc.Delete(s, e);
      model.Delete(s, e);
      what = "delete " + std::to_string(s) + ".." + std::to_string(e);
    } else {
      long s = static_cast<long>(random() % (n + 1));
      long e = std::min(n, s + static_cast<long>(random() % 5));
      // From 1 to 4, so a set indent differs from the default of 0 and from the model's -1.
      long indent = 1 + static_cast<long>(random() % 4);
      doc.SetIndent(s, e, indent);
      model.SetIndent(s, e, indent);
      what = "indent " + std::to_string(s) + ".." + std::to_string(e);
    }
    SCOPED_TRACE("step " + std::to_string(step) + ": " + what);
    // The text comes first, because the checks below look up the model's characters by the ranges'
    // offsets.
    ASSERT_EQ(doc.Text(), model.text);
    const TXRulerRange& rulers = doc.fRulers;
    ASSERT_EQ(rulers.GetLastRangeEnd(), static_cast<long>(model.text.size()));
    for (long i = 1; i < rulers.Count(); ++i) {
      long start = rulers.GetRangeStart(i);
      // Each range after the first must start right behind a break; two paragraphs may share a
      // range, but none may be divided.
      ASSERT_TRUE(model.text[start - 1] == u'\r' || model.text[start - 1] == u'\n') << "range " << i;
      // Neighbouring ranges with the same ruler object should have been merged.
      ASSERT_NE(rulers.RangeIndexToObject(i), rulers.RangeIndexToObject(i - 1));
    }
    for (long i = 0; i < static_cast<long>(model.text.size()); ++i)
      ASSERT_EQ(doc.IndentAt(i), model.indents[i]) << "at " << i;
    // At the end of the text a ruler is compared only when the last paragraph is empty; otherwise
    // the loop above has covered it.
    if (model.IsPendingPosition(static_cast<long>(model.text.size()))) {
      ASSERT_EQ(doc.IndentAt(static_cast<long>(model.text.size())), model.Pending());
    }
    mostRanges = std::max(mostRanges, rulers.Count());
  }
  EXPECT_GE(mostRanges, 4);
  // Every ruler in use survives its script form.
  for (long i = 0; i < doc.fRulers.Count(); ++i) {
    TXAttrObject* ruler = doc.fRulers.RangeIndexToObject(i);
    RefVar form(ruler->GetVSObject());
    TXAdvancedRuler back;
    back.SetVSObject(form);
    EXPECT_TRUE(back.IsEqual(ruler));
  }
}

}  // namespace tx_ruler_test
