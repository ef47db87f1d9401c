// What the placement and overwrite tests share: paragraphs of the test font (every character 5 pixels
// wide, lines 10 pixels apart) that size themselves to their text, word units with chosen guesses, and
// the text of a paragraph with its returns shown as '|' and ink words as '@'.
#pragma once

#include <string>
#include <vector>

#include "recognition/framework/Domains.h"
#include "recognition/framework/RecognitionManager.h"
#include "recognition/framework/TryString.h"
#include "recognition/framework/UnitPublic.h"
#include "recognition/framework/Units.h"
#include "recognition/framework/WordUnits.h"
#include "tests/views/paragraph/ParagraphTestFixture.h"
#include "views/paragraph/ParagraphView.h"

namespace paragraph_placement_support {

struct Guess {
  const char* word;
  long label;
  long score;
};

class ParagraphPlacementFixture : public paragraph_test_fixture::ParagraphViewTest {
 protected:
  void SetUp() override {
    ParagraphViewTest::SetUp();
    ForgetRecord();
    fDomain.fUnitType = kWRecUnitType;
    fSavedWordID = gWordID;
    gWordID = kWRecUnitType;
    ClearTryString();
    gLastReplacedWord.clear();
    gLastReplacedIndex = 100;
  }
  void TearDown() override {
    for (TUnitPublic* face : fFaces)
      delete face;
    for (TUnit* unit : fUnits)
      unit->Dispose();
    gWordID = fSavedWordID;
    gParagraphSplitInkAt = nullptr;
    gParagraphAdjustInkWordXHeight = nullptr;
    ClearTryString();
    ForgetRecord();
    ParagraphViewTest::TearDown();
  }
  static void ForgetRecord() {
    gLastAddedWordView = nullptr;
    gLastAddedWordBox = Rect{-32768, 0, -32768, 0};
    gLastAddedWordBase = Point{-32768, 0};
    gLastAddedWordInkEndTime = 0;
    gLastAddedWordAddTime = 0;
    gLastAddedWordEndOffset = 0;
  }
  // A paragraph at (left, top), 200 pixels wide, that takes the height of its text; the text is
  // VeltorScript string source ("\\n" is a return).
  TParagraphView* Paragraph(const std::string& text, long left = 10, long top = 20, long width = 200,
                            const std::string& extra = "") {
    std::string source = "{viewClass: 81, viewFlags: 9, text: \"" + text +
                         "\", viewFont: {family: 'vesk, face: 0, size: 10}, viewBounds: " +
                         paragraph_test_fixture::Bounds(left, top, left + width, top + 80) + extra + "}";
    auto* view = static_cast<TParagraphView*>(Open(source.c_str()));
    view->CreateAllCaches();
    return view;
  }
  static std::string Text(TParagraphView* view) {
    std::string out;
    Ref text = view->Text();
    int64_t count = StringCharCount(text);
    for (int64_t i = 0; i < count; ++i) {
      UniChar c = StringCharAt(text, i);
      out += c == 13 ? '|' : c == 0xF701 ? '@' : c == 9 ? '>' : static_cast<char>(c);
    }
    return out;
  }
  static std::vector<UniChar> U(const std::string& s) { return std::vector<UniChar>(s.begin(), s.end()); }
  // A live word unit whose guesses are given best first.
  TUnitPublic* WordUnit(const std::vector<Guess>& guesses, const Rect& bounds) {
    TWRecUnit* unit = TWRecUnit::Make(&fDomain, 3, nullptr);
    for (const Guess& g : guesses) {
      long index = unit->AddWordInterpretation();
      unit->SetCharWordString(index, g.word);
      unit->SetLabel(index, g.label);
      unit->SetScore(index, g.score);
    }
    unit->fBounds = bounds;
    fUnits.push_back(unit);
    auto* face = new TUnitPublic(unit);
    fFaces.push_back(face);
    return face;
  }

  TDomain fDomain;
  unsigned long fSavedWordID = 0;
  std::vector<TUnit*> fUnits;
  std::vector<TUnitPublic*> fFaces;
};

}  // namespace paragraph_placement_support
