// The card reinsertion reason without the ROM's objects: a copy of the text, or the package alert.
#include <gtest/gtest.h>

#include <string>

#include "cards-sound/cards/CardReinsertReason.h"

namespace card_reinsert_reason_test {

std::u16string Reason() {
  const unsigned short* text = CardReinsertReason();
  std::u16string out;
  for (; text != nullptr && *text != 0; ++text)
    out.push_back(static_cast<char16_t>(*text));
  return out;
}

TEST(CardReinsertReason, TheReinsertReasonIsACopyOrThePackageAlertAndNullClearsIt) {
  EXPECT_EQ(CardReinsertReason(), nullptr);
  unsigned short name[] = {'M', 'a', 'p', 's', 0x00E9, 0};
  SetCardReinsertReason(name, 0);
  name[0] = 'X';  // the reason is a copy
  EXPECT_EQ(Reason(), u"Maps\u00E9");
  SetCardReinsertReason(name, 1);
  EXPECT_EQ(Reason(), u"The package \"Xaps\u00E9\" still needs this card. Please insert it again.");
  SetCardReinsertReason(nullptr, 1);
  EXPECT_EQ(CardReinsertReason(), nullptr);
  const unsigned short empty[] = {0};
  SetCardReinsertReason(empty, 0);
  ASSERT_NE(CardReinsertReason(), nullptr);
  EXPECT_EQ(Reason(), u"");
  SetCardReinsertReason(nullptr, 0);
  EXPECT_EQ(CardReinsertReason(), nullptr);
}

}  // namespace card_reinsert_reason_test
