// The styled-text view's script functions as a table: each with good arguments and each check of its
// arguments, called as the view's methods (the ROM's `txviewmethods` as its template's proto), and the
// finder functions on external forms without a view.
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "tests/text/view/TXViewFixture.h"
#include "text/view/TXViewNatives.h"
#include "views/classes/Clipboard.h"
#include "views/core/Application.h"
#include "views/core/CommandFrames.h"
#include "views/core/PenInput.h"
#include "views/core/RootView.h"

using txview_fixture::TXViewTest;

namespace txview_natives_test {

class TXViewNativesTest : public TXViewTest {
 protected:
  void SetUp() override {
    TXViewTest::SetUp();
    RegisterTXViewNatives();
    fView = TextView(200, ", _proto: @3202");
    SetFrameSlot(RefVar(gVarFrame), RefVar(Intern("v")), RefVar(fView->context.Get()));
  }
  // The printed result of source, or "evt.ex <code>" / "msg <text>" for what it threw.
  std::string Run(const std::string& source) {
    RefVar result;
    TExceptionHandler handler;
    if (Exception* failure = handler.Run([&] { result = Evaluate(source.c_str()); })) {
      std::string name = failure->name != nullptr ? failure->name : "?";
      if (name.rfind("evt.ex.msg", 0) == 0)
        return "msg " + std::string(failure->data != nullptr ? static_cast<const char*>(failure->data) : "");
      return name + " " + std::to_string(reinterpret_cast<intptr_t>(failure->data));
    }
    return PrintedText(result);
  }
  static std::string PrintedText(const RefVar& value) {
    if (IsString(value)) {
      std::u16string units = StringChars(value.Get());
      return std::string(units.begin(), units.end());
    }
    if (IsSymbol(value)) return SymbolName(value.Get());
    if (ISINT(value.Get())) return std::to_string(RINT(value.Get()));
    if (ISNIL(value.Get())) return "nil";
    if (value.Get() == TRUEREF) return "true";
    if (IsFrame(value)) {
      std::string text = "{";
      for (const char* slot : {"first", "last", "x", "y", "lineHeight", "family", "size", "face", "left",
                               "top", "right", "bottom"}) {
        RefVar tag(Intern(slot));
        if (!FrameHasSlotRef(value.Get(), tag.Get())) continue;
        text +=
            std::string(slot) + ": " + PrintedText(RefVar(GetFrameSlotRef(value.Get(), tag.Get()))) + ", ";
      }
      return text + "}";
    }
    return "?";
  }
  // A key-down command of the key (with its modifier bits) sent to view; the command's result.
  static long Key(TXView* view, unsigned long parameter) {
    RefVar command(MakeCommand(kCmdKeyDown, view, static_cast<long>(parameter)));
    view->RealDoCommand(command);
    return CommandResult(command);
  }
  TXView* fView = nullptr;
};

TEST_F(TXViewNativesTest, EachNativeWithGoodArgumentsAndEachCheck) {
  ASSERT_EQ(InsertText(fView, 0, u"Hello world, hello again\rsecond line here"), 0);
  struct Case {
    const char* source;
    const char* expected;
  } cases[] = {
      {"v:GetCountCharacters()", "41"},
      {"v:SetHiliteRange({first: 6, last: 11}, nil, nil)", "nil"},
      {"v:GetHiliteRange()", "{first: 6, last: 11, }"},
      {"v:SetHiliteRange({first: 5, last: 2}, nil, nil)", "evt.ex -8703"},
      {"v:GetHiliteRange()", "{first: 6, last: 11, }"},  // unchanged by the refused range
      {"v:SetHiliteRange({first: 0, last: 42}, nil, nil)", "evt.ex -8703"},
      {"v:GetContinuousRun()", "{family: vesk, size: 10, face: 0, }"},
      {"v:IsRulerShown()", "nil"},
      {"v:ShowRuler(nil)", "nil"},
      {"v:IsRulerShown()", "true"},
      {"v:HideRuler()", "nil"},
      {"v:IsRulerShown()", "nil"},
      {"v:GetWordRange(2)", "{first: 0, last: 6, }"},
      {"v:GetWordRange(41)", "nil"},
      {"v:GetWordRange(42)", "evt.ex -8704"},
      {"v:GetWordRange(-1)", "evt.ex -8704"},
      {"v:GetLineRange(30)", "{first: 25, last: 41, }"},
      {"v:GetParagraphRange(3)", "{first: 0, last: 25, }"},
      {"v:GetParagraphRange(99)", "evt.ex -8704"},
      {"v:CharToPoint(0)", "{x: 0, y: 0, lineHeight: 10, }"},
      {"v:CharToPoint(25)", "{x: 0, y: 10, lineHeight: 10, }"},
      {"v:CharToPoint(99)", "evt.ex -8704"},
      {"v:PointToChar({x: 1, y: 14})", "{first: 25, last: 25, }"},
      {"v:ViewFindString(\"HELLO\", 1, nil)", "13"},
      {"v:ViewFindString(\"hello\", 14, nil)", "nil"},
      {"v:ViewFindString(\"line\", 42, nil)", "evt.ex -8704"},
      {"v:GetTotalHeight()", "200"},  // the frame is as tall as the view
      {"v:GetTextViewRect()", "{left: 0, top: 0, right: 200, bottom: 200, }"},
      {"v:GetCountPages()", "0"},
      {"v:GetScrollValues()", "{x: 0, y: 0, }"},
      {"v:SetGeometry(nil, 150, -1, {left: 0, top: 0, right: 150, bottom: 200})", "nil"},
      {"v:SetGeometry(nil, 150, -1, 12)", "evt.ex -8705"},
      {"v:SetDrawOrigin({x: 0, y: 0})", "nil"},
      {"v:GetRangeData({first: 0, last: 5}, 'text)", "Hello"},
      {"v:GetRangeData({first: 0, last: 50}, 'text)", "evt.ex -8703"},
      {"v:ChangeRangeRuns({first: 0, last: 5}, {family: 'vesk, face: 1, size: 12}, nil, nil)", "nil"},
      {"v:SetHiliteRange({first: 0, last: 5}, nil, nil)", "nil"},
      {"v:GetContinuousRun()", "{family: vesk, size: 12, face: 1, }"},
      {"v:ChangeRangeRuns({first: 0, last: 5}, {face: 1}, true, nil)", "nil"},  // the face is toggled off
      {"v:GetContinuousRun().face", "0"},
      {"v:ChangeRangeRulers({first: 0, last: 3}, {justification: 'right}, nil)", "nil"},
      {"v:GetRangeData({first: 0, last: 25}, 'rulers)[1].justification", "right"},
      {"v:ChangeRangeRulers({first: 0, last: 50}, {justification: 'right}, nil)", "evt.ex -8703"},
      {"v:IsModified()", "true"},
      {"v:SetReadOnly(true)", "nil"},
      {"v:ChangeRangeRuns({first: 0, last: 5}, {family: 'vesk, face: 0, size: 9}, nil, nil)", "nil"},
      {"v:GetContinuousRun().size", "12"},  // read-only: nothing changed
      {"v:SetReadOnly(nil)", "nil"},
      {"w:GetCountCharacters()", "msg not a TX view"},
      {"v:Internalize({text: \"abc def\"})", "nil"},
      {"v:GetCountCharacters()", "7"},
      {"v:Externalize().text", "abc def"},
      {"begin local f := {text: \"kept\"}; v:Internalize(f); f.text end", "kept"},
      {"v:GetRangeData({first: 0, last: 4}, 'styles)[0]", "4"},
      {"v:GetRangeData({first: 0, last: 4}, 'rulers)[0]", "4"},
  };
  TView* other = Open(
      "{_proto: @3202, viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 9, bottom: 9}}");
  ASSERT_NE(other, nullptr);
  SetFrameSlot(RefVar(gVarFrame), RefVar(Intern("w")), RefVar(other->context.Get()));
  for (const Case& c : cases)
    EXPECT_EQ(Run(c.source), c.expected) << c.source;
}

// Replacing ranges by script forms, their checks (negative style lengths refused even when the sum comes
// out), replace-all starting after each insertion, clearing and page breaks, undone through the
// application's history.
TEST_F(TXViewNativesTest, ReplacingByFormsWithTheirChecksReplaceAllClearAndPageBreaks) {
  ASSERT_EQ(InsertText(fView, 0, u"one two one two"), 0);
  Evaluate(
      "begin vars.userConfiguration.undoRedo := true; "
      "DefGlobalFn('GetUserConfig, func(key) GetVariable(vars.userConfiguration, key)) end");
  gApplication->ClearUndo();
  struct Case {
    const char* source;
    const char* expected;
  } cases[] = {
      {"v:Replace({first: 0, last: 3}, {text: \"ONE\"}, nil)", "nil"},
      {"v:Externalize().text", "ONE two one two"},
      {"try v:Replace({first: 0, last: 3}, 12, nil) onexception |evt.ex.fr.type| do "
       "CurrentException().data.errorCode",
       "-48400"},
      {"try v:Replace({first: 0, last: 3}, {text: 12}, nil) onexception |evt.ex.fr.type| do "
       "CurrentException().data.errorCode",
       "-48402"},
      {"try v:Replace({first: 0, last: 3}, {text: \"abc\", styles: 3}, nil) onexception |evt.ex.fr.type| do "
       "CurrentException().data.errorCode",
       "-48401"},
      {"v:Replace({first: 0, last: 3}, {text: \"abc\", styles: [3]}, nil)", "evt.ex -8701"},
      {"v:Replace({first: 0, last: 3}, {text: \"abc\", styles: [2, nil]}, nil)", "evt.ex -8701"},
      {"v:Replace({first: 0, last: 3}, {text: \"abc\", styles: [5, {family: 'vesk, face: 0, size: 10}, -2, "
       "{family: 'vesk, face: 1, size: 10}]}, nil)",
       "evt.ex -8701"},
      {"v:Replace({first: 0, last: 20}, {text: \"x\"}, nil)", "evt.ex -8703"},
      {"v:Externalize().text", "ONE two one two"},  // nothing refused changed the text
      {"v:Replace({first: 4, last: 7}, {text: \"2\", styles: [1, {family: 'vesk, face: 1, size: 12}]}, true)",
       "nil"},
      {"v:Externalize().text", "ONE 2 one two"},
      {"v:GetRangeData({first: 4, last: 5}, 'styles)[0]", "1"},
      {"v:ReplaceAll(\"one\", 0, nil, {text: \"one one\"})", "2"},
      {"v:Externalize().text", "one one 2 one one two"},
      {"v:ReplaceAll(\"\", 0, nil, {text: \"x\"})", "0"},
      {"v:ReplaceAll(\"two\", 30, nil, {text: \"x\"})", "evt.ex -8704"},
      {"begin v:SetHiliteRange({first: 0, last: 8}, nil, nil); v:Clear(); v:Externalize().text end",
       "2 one one two"},
      {"v:InsertPageBreak({first: 1, last: 1})", "nil"},
      {"StrLen(v:Externalize().text)", "14"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Run(c.source), c.expected) << c.source;
  // The clear and the page break went into one undo group: one undo takes both back.
  gApplication->Undo();
  EXPECT_EQ(Run("v:Externalize().text"), "one one 2 one one two");
  gApplication->ClearUndo();
  Evaluate("GC()");
}

// Replace-all reformats once at the end: the lines are those of laying the whole text out afresh.
TEST_F(TXViewNativesTest, ReplaceAllLeavesTheLinesOfAFullLayout) {
  std::u16string text;
  for (int i = 0; i < 40; ++i)
    text += u"a bb ccc dddd a bb\r";
  ASSERT_EQ(InsertText(fView, 0, text), 0);
  EXPECT_EQ(Run("v:ReplaceAll(\"bb\", 0, nil, {text: \"bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb\"})"), "80");
  std::vector<long> ends = LineEnds(fView);
  TXMonoFrame frame;
  TXDisplayChanges changes;
  TXLongPoint size;
  fView->Engine()->Frames()->GetTextBoundsSize(&size, 0);
  frame.SetTextBoundsSize(size, &changes, 0);
  TXFormatter full(1);
  full.SetHandlers(fView->Engine(), &frame, fView->Engine()->Rulers(), 1);
  ASSERT_EQ(full.Format(0, -1, nullptr, nullptr), 0);
  std::vector<long> fullEnds;
  for (long i = 0; i <= full.GetLastLineIndex(); ++i)
    fullEnds.push_back(full.Lines().GetRangeEnd(i));
  EXPECT_EQ(ends, fullEnds);
  EXPECT_GT(ends.size(), 80u);
}

// Keys reach the view as command frames: characters typed into one growing typing command, which one
// undo takes back whole; a key string; backspace; arrows move the selection; the set-font command
// restyles the selection.
TEST_F(TXViewNativesTest, KeysAreTypedAsOneUndoableCommandAndArrowsMoveTheSelection) {
  Evaluate(
      "begin vars.userConfiguration.undoRedo := true; "
      "DefGlobalFn('GetUserConfig, func(key) GetVariable(vars.userConfiguration, key)) end");
  gApplication->ClearUndo();
  auto key = [&](unsigned long parameter) { return Key(fView, parameter); };
  fView->SetHiliteRange(TXOffsetRange(0, 0, 0, 0), false, false);
  for (char16_t c : std::u16string(u"abc"))
    EXPECT_EQ(key(c), 1);
  EXPECT_EQ(Chars(fView), u"abc");
  RefVar string(Evaluate("\" de\""));
  RefVar keys(MakeCommand(kCmdKeyString, fView, 0));
  CommandSetFrameParameter(keys, string);
  fView->RealDoCommand(keys);
  EXPECT_EQ(Chars(fView), u"abc de");
  key(8);  // backspace
  EXPECT_EQ(Chars(fView), u"abc d");
  key(28);  // left arrow
  EXPECT_EQ(fView->Engine()->Hilite()->Range().start.offset, 4);
  key('X' | (1UL << 25));  // a command key types nothing
  EXPECT_EQ(Chars(fView), u"abc d");
  gApplication->Undo();
  EXPECT_EQ(Chars(fView), u"");
  gApplication->Undo();
  EXPECT_EQ(Chars(fView), u"abc d");
  // Command 73: a font frame for the selection.
  fView->SetHiliteRange(TXOffsetRange(0, 3, 0, 0), false, false);
  RefVar font(MakeCommand(73, fView, 0));
  CommandSetFrameParameter(font, RefVar(Evaluate("{family: 'vesk, face: 1, size: 14}")));
  fView->RealDoCommand(font);
  EXPECT_EQ(Run("v:GetContinuousRun().size"), "14");
  gApplication->ClearUndo();
  Evaluate("GC()");
}

// With single-level undo (no `undoRedo`), typing taken back by an undo leaves the history, and typing
// again starts a new command. The undone command still holds the first typing's run in its redo data
// until the collector deletes it; then it gives the run back, as the command typed last does with its own.
TEST_F(TXViewNativesTest, AnUndoneTypingCommandGivesItsRunsBackWhenCollected) {
  Evaluate("vars.userConfiguration := {}");
  gApplication->ClearUndo();
  TXView* view = TextView(200, ", _proto: @3202");
  auto key = [&](unsigned long parameter) { Key(view, parameter); };
  view->SetHiliteRange(TXOffsetRange(0, 0, 0, 0), false, false);
  key('t');
  key('e');
  ASSERT_EQ(view->Engine()->GetRuns()->Count(), 1);
  TXAttrObject* first = view->Engine()->GetRuns()->Run(0)->Reference();
  gApplication->Undo();
  EXPECT_EQ(Chars(view), u"");
  EXPECT_EQ(first->GetCountReferences(), 2);  // ours and the undone command's redo data
  key('s');
  EXPECT_EQ(Chars(view), u"s");
  Evaluate("GC()");
  EXPECT_EQ(first->GetCountReferences(), 1);
  first->Free();
  gApplication->ClearUndo();
  view->RemoveView();
  Evaluate("GC()");
}

// Two keys typed, undone and typed again, then the process ends before any collection: the undone
// command's redo data still holds the first typing's run, and the local containers' table, which
// records that reference, outlives the static objects destroyed at exit. Under the leak checker (run at
// exit, after those destructors) the run must still read as held: the process ends with status 0, not
// with the checker's status for a leak.
TEST_F(TXViewNativesTest, AnUndoneTypingCommandLeftAtExitLosesNoRun) {
  Evaluate("vars.userConfiguration := {}");
  gApplication->ClearUndo();
  auto typeUndoTypeAndExit = [&] {
    auto key = [&](unsigned long parameter) { Key(fView, parameter); };
    fView->SetHiliteRange(TXOffsetRange(0, 0, 0, 0), false, false);
    key('t');
    key('e');
    gApplication->Undo();
    key('s');
    bool typed = Chars(fView) == u"s" && fView->Engine()->GetRuns()->Count() == 1;
    std::exit(typed ? 0 : 1);
  };
  EXPECT_EXIT(typeUndoTypeAndExit(), ::testing::ExitedWithCode(0), "");
}

// Copying makes a clipboard of the selection's text with its styles; pasting inserts it, undoably; cut
// copies and deletes; a view hands out its dragged text as a clipboard frame.
TEST_F(TXViewNativesTest, CopyCutAndPasteGoThroughTheRootViewsClipboard) {
  ASSERT_EQ(InsertText(fView, 0, u"copy this text"), 0);
  Evaluate(
      "begin vars.userConfiguration.undoRedo := true; "
      "DefGlobalFn('GetUserConfig, func(key) GetVariable(vars.userConfiguration, key)) end");
  gApplication->ClearUndo();
  EXPECT_EQ(Run("v:ChangeRangeRuns({first: 5, last: 9}, {family: 'vesk, face: 1, size: 12}, nil, nil)"),
            "nil");
  RefVar reference(Evaluate("[5, 4, {left: 0, top: 0, right: 10, bottom: 10}]"));
  RefVar dragged(fView->GetDropData(RefVar(Intern("text")), reference));
  ASSERT_TRUE(IsFrame(dragged));
  EXPECT_EQ(StringChars(GetFrameSlotRef(dragged.Get(), RefVar(Intern("text")).Get())), u"this");
  RefVar styles(GetFrameSlotRef(dragged.Get(), RefVar(Intern("styles")).Get()));
  ASSERT_TRUE(IsArray(styles));
  EXPECT_EQ(GetArraySlotRef(styles.Get(), 0), MAKEINT(4));
  EXPECT_TRUE(IsFrame(RefVar(GetFrameSlotRef(dragged.Get(), RefVar(Intern("viewBounds")).Get()))));
  EXPECT_EQ(fView->GetDropData(RefVar(Intern("shape")), reference), NILREF);  // no picture there
  EXPECT_EQ(Run("begin v:SetHiliteRange({first: 5, last: 9}, nil, nil); v:Copy() end"), "nil");
  ASSERT_NE(gRootView->GetClipboard(), nullptr);
  EXPECT_EQ(Run("begin v:SetHiliteRange({first: 0, last: 0}, nil, nil); v:Paste() end"), "nil");
  EXPECT_EQ(Chars(fView), u"thiscopy this text");
  EXPECT_EQ(Run("v:GetRangeData({first: 0, last: 4}, 'styles)[0]"), "4");
  EXPECT_EQ(Run("begin v:SetHiliteRange({first: 0, last: 4}, nil, nil); v:GetContinuousRun().size end"),
            "12");
  gApplication->Undo();
  EXPECT_EQ(Chars(fView), u"copy this text");
  EXPECT_EQ(Run("begin v:SetHiliteRange({first: 0, last: 5}, nil, nil); v:Cut() end"), "nil");
  EXPECT_EQ(Chars(fView), u"this text");
  gRootView->RemoveClipboard();
  EXPECT_EQ(Run("begin v:SetHiliteRange({first: 0, last: 0}, nil, nil); v:Paste() end"), "nil");  // none
  EXPECT_EQ(Chars(fView), u"this text");
  gApplication->ClearUndo();
  Evaluate("GC()");
}

// The clipboard's picture of a selection shows its first 128 characters with their styles and an
// ellipsis after them, drawn at most two thirds of the screen wide and as tall as those lines.
TEST_F(TXViewNativesTest, TheClipboardPictureShows128CharactersAndAnEllipsis) {
  std::u16string text;
  for (int i = 0; i < 40; ++i)
    text += u"word ";
  ASSERT_EQ(InsertText(fView, 0, text), 0);
  EXPECT_EQ(Run("v:ChangeRangeRuns({first: 0, last: 4}, {family: 'vesk, face: 1, size: 12}, nil, nil)"),
            "nil");
  for (long length : {10L, 200L}) {
    SCOPED_TRACE(length);
    fView->SetHiliteRange(TXOffsetRange(0, length, 0, 0), false, false);
    std::unique_ptr<Dazidizivi> picture(fView->GetClipboardDataText());
    std::u16string shown;
    for (long i = 0; i < picture->TextLength(); ++i)
      shown.push_back(static_cast<char16_t>(picture->GetChars()->GetChar(i)));
    EXPECT_EQ(shown, length > 128 ? text.substr(0, 128) + u"\u2026" : text.substr(0, length));
    long size = 0;
    EXPECT_EQ(picture->GetRuns()->Run(0)->GetAttributeValue(kTXSizeAttr, &size), 1);
    EXPECT_EQ(size, 12);
    EXPECT_EQ(picture->GetRuns()->GetRangeEnd(0), 4);
    Rect place = R(30, 40, 230, 60);
    RefVar bits(fView->GetClipboardDataBits(&place));
    ASSERT_TRUE(IsBinary(bits));
    EXPECT_EQ(place.left, 30);
    EXPECT_EQ(place.top, 40);
    EXPECT_EQ(place.right - place.left, 2 * kScreenWidth / 3);
    EXPECT_EQ(place.bottom - place.top, picture->Frames()->GetTotalHeight());
    long ink = 0;
    for (long i = 0; i < Length(bits); ++i)
      ink += reinterpret_cast<const unsigned char*>(BinaryData(bits.Get()))[i] != 0;
    EXPECT_GT(ink, 10);
  }
}

// A view made paged before its engine exists (its setup script sets the geometry) lays its text out on
// pages that scripts can count.
TEST_F(TXViewNativesTest, AViewPagedByItsSetupScriptCountsItsPages) {
  TXView* paged = TextView(200,
                           ", _proto: @3202, viewSetupFormScript: func() :SetGeometry(true, 120, 40, "
                           "{left: 0, top: 0, right: 0, bottom: 0})");
  ASSERT_NE(paged, nullptr);
  EXPECT_TRUE(paged->IsPaged());
  std::u16string text;
  for (int i = 0; i < 20; ++i)
    text += u"a line of text\r";
  ASSERT_EQ(InsertText(paged, 0, text), 0);
  SetFrameSlot(RefVar(gVarFrame), RefVar(Intern("p")), RefVar(paged->context.Get()));
  long pages = std::stol(Run("p:GetCountPages()"));
  EXPECT_GT(pages, 3);
  EXPECT_EQ(Run("v:GetCountPages()"), "0");  // not paged
}

// A range frame's trailing flags: trailingfirst only when set, trailinglast unless present and NIL.
TEST_F(TXViewNativesTest, RangeFramesReadTheirTrailingFlags) {
  struct Case {
    const char* frame;
    unsigned char first, last;
  } cases[] = {
      {"{first: 1, last: 2}", 0, 1},
      {"{first: 1, last: 2, trailinglast: nil}", 0, 0},
      {"{first: 1, last: 2, trailinglast: true, trailingfirst: true}", 1, 1},
      {"{first: 1, last: 2, trailingfirst: nil}", 0, 1},
  };
  for (const Case& c : cases) {
    TXOffsetRange range;
    FromObject(RefVar(Evaluate(c.frame)), &range, nullptr);
    EXPECT_EQ(range.start.trailing, c.first) << c.frame;
    EXPECT_EQ(range.end.trailing, c.last) << c.frame;
  }
}

// The finder functions search an external form without a view, make its characters once per form, and
// refuse a receiver whose cache they did not make.
TEST_F(TXViewNativesTest, TheFinderSearchesAFormAndKeepsItsCharacters) {
  Evaluate("vars.finder := {_proto: @3202}; vars.form := {text: \"One two THREE two\"}");
  struct Case {
    const char* source;
    const char* expected;
  } cases[] = {
      {"finder:FinderGetCountCharacters()", "evt.ex -8701"},
      {"finder:FinderFindString(form, \"two\", 0, nil)", "4"},
      {"finder:FinderFindString(form, \"TWO\", 5, nil)", "14"},
      {"finder:FinderFindString(form, \"four\", 0, nil)", "nil"},
      {"finder:FinderFindString(form, \"two\", 18, nil)", "evt.ex -8704"},
      {"finder:FinderGetCountCharacters()", "17"},
      {"finder:FinderGetRangeText({first: 8, last: 13})", "THREE"},
      {"finder:FinderGetRangeText({first: 8, last: 18})", "evt.ex -8703"},
      {"finder:FinderFindString({txData: nil}, \"x\", 0, nil)", "evt.ex -8701"},
      {"begin finder.txCharsObj := MakeBinary(8, 'binary); finder:FinderGetCountCharacters() end",
       "evt.ex -8701"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Run(c.source), c.expected) << c.source;
  // The same form twice: one characters object.
  Run("finder:FinderFindString(form, \"one\", 0, nil)");
  Ref cached = Evaluate("finder.txCharsObj");
  Run("finder:FinderFindString(form, \"three\", 0, nil)");
  EXPECT_EQ(Evaluate("finder.txCharsObj"), cached);
  // The characters go with their holder when it is collected.
  Evaluate("begin vars.finder := nil; GC() end");
}

// An undoable change of runs goes to the application's undo history: undo takes it back and, with
// undo and redo on, the next undo puts it back again.
// Command 73 with no frame parameter reads its integer parameter as a packed font (face from bit 20,
// size from bit 10, the family's number below, kept as a number): the selection takes that size, face and
// family without undo, and the undo stack is emptied.
TEST_F(TXViewNativesTest, SetFontWithAPackedFontRestylesTheSelectionWithoutUndo) {
  ASSERT_EQ(InsertText(fView, 0, u"Hello world"), 0);
  gApplication->PostUndoCommand(kCmdKeyDown, fView, 'x');
  ASSERT_EQ(Length(gApplication->GetUndoStack(0)), 1);
  fView->SetHiliteRange(TXOffsetRange(0, 5, 0, 0), false, false);
  RefVar font(MakeCommand(73, fView, (1L << 20) | (14L << 10)));
  fView->RealDoCommand(font);
  EXPECT_EQ(CommandResult(font), 1);
  EXPECT_EQ(Run("v:GetContinuousRun()"), "{family: 0, size: 14, face: 1, }");
  EXPECT_EQ(Run("v:GetRangeData({first: 0, last: 11}, 'styles)[0]"), "5");
  EXPECT_EQ(Length(gApplication->GetUndoStack(0)), 0);
  EXPECT_TRUE(fView->IsModified());
}

// A style change over a selection of 513 characters or more shows the busy box (command 51); one of 512
// does not.
TEST_F(TXViewNativesTest, AStyleChangeOf513CharactersOrMoreShowsTheBusyBox) {
  static std::vector<long> sent;
  sent.clear();
  auto saved = gPenInputServices.busyBoxSend;
  gPenInputServices.busyBoxSend = [](long code) { sent.push_back(code); };
  ASSERT_EQ(InsertText(fView, 0, std::u16string(600, u'a')), 0);
  for (long span : {512L, 513L}) {
    SCOPED_TRACE(span);
    sent.clear();
    gApplication->ClearUndo();
    fView->SetHiliteRange(TXOffsetRange(0, span, 0, 0), false, false);
    Run("v:ChangeRangeRuns(v:GetHiliteRange(), {face: 1}, true, true)");
    EXPECT_EQ(Run("v:GetContinuousRun().face"), "1");
    EXPECT_EQ(std::count(sent.begin(), sent.end(), 51L), span >= 513 ? 1 : 0);
    Run("v:ChangeRangeRuns(v:GetHiliteRange(), {face: 1}, true, nil)");
  }
  gPenInputServices.busyBoxSend = saved;
  gApplication->ClearUndo();
  Evaluate("GC()");
}

TEST_F(TXViewNativesTest, AnUndoableRestyleIsUndoneAndRedone) {
  ASSERT_EQ(InsertText(fView, 0, u"Hello world"), 0);
  ASSERT_NE(gApplication, nullptr);
  Evaluate(
      "begin vars.userConfiguration.undoRedo := true; "
      "DefGlobalFn('GetUserConfig, func(key) GetVariable(vars.userConfiguration, key)) end");
  gApplication->ClearUndo();
  EXPECT_EQ(Run("v:ChangeRangeRuns({first: 0, last: 5}, {family: 'vesk, face: 1, size: 12}, nil, true)"),
            "nil");
  auto size = [&] {
    return Run("begin v:SetHiliteRange({first: 1, last: 4}, nil, nil); v:GetContinuousRun().size end");
  };
  EXPECT_EQ(size(), "12");
  gApplication->Undo();
  EXPECT_EQ(size(), "10");
  gApplication->Undo();
  EXPECT_EQ(size(), "12");
  EXPECT_EQ(Run("v:ChangeRangeRulers({first: 0, last: 2}, {justification: 'center}, true)"), "nil");
  EXPECT_EQ(Run("v:GetRangeData({first: 0, last: 11}, 'rulers)[1].justification"), "center");
  gApplication->Undo();
  EXPECT_EQ(Run("v:GetRangeData({first: 0, last: 11}, 'rulers)[1].justification"), "left");
  // The history's commands hold their undo data until it lets them go.
  gApplication->ClearUndo();
  Evaluate("GC()");
}

}  // namespace txview_natives_test
