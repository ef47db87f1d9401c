// The card reinsertion reason that the package manager sets while it walks a package: with the ROM's
// objects the ROM's package alert text with the package's name for its "^0", formatted in a buffer of
// both texts' length; without them the card layer's own text.
#include <string>

#include "cards-sound/cards/CardReinsertReason.h"
#include "tests/interpreter/StartupTestSupport.h"

namespace reinsert_reason_test {

std::u16string Reason() {
  std::u16string out;
  for (const unsigned short* text = CardReinsertReason(); text != nullptr && *text != 0; ++text)
    out.push_back(static_cast<char16_t>(*text));
  return out;
}

class ReinsertReasonTest : public ObjectSystemTest {
 protected:
  void TearDown() override {
    SetCardReinsertReason(nullptr, 0);
    ObjectSystemTest::TearDown();
  }
};

TEST_F(ReinsertReasonTest, PackageFormUsesTheROMTextWhenLoaded) {
  const unsigned short name[] = {'M', 'a', 'p', 's', 0};
  InitObjects();
  SetCardReinsertReason(name, 1);
  EXPECT_EQ(Reason(), u"The package \"Maps\" still needs this card. Please insert it again.");
  ShutDownObjectSystem();
  ASSERT_EQ(ImportBuiltObjectsFromFile(VELTOR_ROMSRC_OBJECTS_FILE), 0) << VELTOR_ROMSRC_OBJECTS_FILE;
  InitObjects();
  SetCardReinsertReason(name, 1);
  EXPECT_EQ(Reason(), u"Package \"Maps\" is still using this card. Please insert the card again.");
  // Set twice, the second stays; the plain form is a copy.
  SetCardReinsertReason(name, 0);
  EXPECT_EQ(Reason(), u"Maps");
  SetCardReinsertReason(nullptr, 1);
  EXPECT_EQ(CardReinsertReason(), nullptr);
}

}  // namespace reinsert_reason_test
