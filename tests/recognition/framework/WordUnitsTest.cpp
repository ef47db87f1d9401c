// Word units: word interpretations with their texts, deletion, 8-bit and UTF-16 words, and copies of
// the interpretations set aside and put back.
#include <gtest/gtest.h>

#include <string>

#include "recognition/framework/WordUnits.h"

namespace word_units_test {
namespace {

// A missing handle reads as "(none)", which keeps it apart from an empty text in the comparisons.
std::string Text(Handle handle) {
  std::string out;
  if (handle == nullptr) return "(none)";
  for (auto* text = reinterpret_cast<const UniChar*>(*handle); *text != 0; ++text)
    out += static_cast<char>(*text);
  return out;
}

TEST(WordUnits, WordInterpretationsStartEmptyWithTheTemplate) {
  TDomain domain;
  // The unit takes its type from the domain, so this must be set before Make.
  domain.fUnitType = kWRecUnitType;
  TWRecUnit* unit = TWRecUnit::Make(&domain, 3, nullptr);
  ASSERT_NE(unit, nullptr);
  EXPECT_EQ(unit->fType, kWRecUnitType);
  EXPECT_EQ(unit->fLevel, 3);
  EXPECT_EQ(unit->AddWordInterpretation(), 0);
  // A new interpretation has no label, no score and no parameter, but already owns an empty text
  // of the template's size.
  EXPECT_EQ(unit->GetLabel(0), -1);
  EXPECT_EQ(unit->GetScore(0), kNoScore);
  EXPECT_EQ(SizeOfHandle(unit->GetString(0)), kWordTextHandleSize);
  EXPECT_EQ(Text(unit->GetString(0)), "");
  EXPECT_EQ(unit->GetParam(0), nullptr);
  unit->SetCharWordString(0, "cat");
  EXPECT_EQ(Text(unit->GetString(0)), "cat");
  // Setting a word resizes the handle to fit: 4 units with the terminator, 8 bytes.
  EXPECT_EQ(SizeOfHandle(unit->GetString(0)), 8);
  // Inserting at 0 moves "cat" up to index 1, and its text goes with it.
  EXPECT_EQ(unit->InsertWordInterpretation(0), 0);
  const UniChar dog[] = {'d', 'o', 'g', 0};
  unit->SetWordString(0, dog);
  EXPECT_EQ(Text(unit->GetString(1)), "cat");
  EXPECT_EQ(Text(unit->GetString(0)), "dog");
  EXPECT_EQ(unit->InsertWordInterpretation(99), 2);  // past the end appends
  // The result tells whether something was deleted: 0 for an index out of range, 1 for a hit.
  EXPECT_EQ(unit->DeleteInterpretation(5), 0);
  EXPECT_EQ(unit->DeleteInterpretation(0), 1);
  EXPECT_EQ(Text(unit->GetString(0)), "cat");
  EXPECT_EQ(unit->GetString(7), nullptr);
  // With no interpretation at index 7, the call must simply return.
  unit->SetCharWordString(7, "nothing");
  unit->Dispose();  // frees the remaining texts
}

TEST(WordUnits, CopiesSetAsideAndPutBack) {
  TWRecUnit* unit = TWRecUnit::Make(nullptr, 3, nullptr);
  // Gives labels 10, 11, 12 and scores 0, 100, 200, so that mixed-up entries would show after the
  // copy is put back.
  for (const char* word : {"one", "two", "six"}) {
    long index = unit->AddWordInterpretation();
    unit->SetCharWordString(index, word);
    unit->SetLabel(index, index + 10);
    unit->SetScore(index, index * 100);
  }
  TDArray* copy = GetInterpretationsCopy(unit);
  ASSERT_EQ(copy->Count(), 3u);
  // The unit is changed in both its list and a text, since a copy that shared the text handles
  // would now read "zzz".
  unit->DeleteInterpretation(1);
  unit->SetCharWordString(0, "zzz");
  EXPECT_EQ(SetInterpretationsCopy(unit, copy), 0);
  ASSERT_EQ(unit->InterpretationCount(), 3);
  EXPECT_EQ(Text(unit->GetString(0)), "one");
  EXPECT_EQ(Text(unit->GetString(1)), "two");
  EXPECT_EQ(unit->GetLabel(2), 12);
  EXPECT_EQ(unit->GetScore(2), 200);
  // The copy stays intact and the caller's.
  EXPECT_EQ(copy->Count(), 3u);
  DeleteInterpretationsCopy(copy);
  // Null is accepted, so a caller without a copy needs no test of its own.
  DeleteInterpretationsCopy(nullptr);
  FPoint left;
  FPoint right;
  // The rectangle is top, left, bottom, right. The base line runs along the bottom edge, from (20,
  // 30) to x = 40, in fixed point.
  unit->fBounds = Rect{10, 20, 30, 40};
  unit->GetWordBase(&left, &right, 0);
  EXPECT_EQ(left.x, 20 * kFixedOne);
  EXPECT_EQ(left.y, 30 * kFixedOne);
  EXPECT_EQ(right.x, 40 * kFixedOne);
  unit->Dispose();
}

}  // namespace
}  // namespace word_units_test
