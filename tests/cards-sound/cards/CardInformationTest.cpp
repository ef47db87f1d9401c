// The card information records: the sharing of strings and records between the functions of a
// multi-function card, the lists, configuration defaults and the measuring of version-1 string blocks.
#include "cards-sound/cards/CardInformation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "cards-sound/cards/CardErrors.h"

namespace card_information_test {
namespace {

TEST(CardInformation, NewCardIsEmpty) {
  TCardPCMCIA card;
  EXPECT_EQ(card.fSocket, 0xFFFFFFFFul);
  EXPECT_STREQ(card.GetCardManufacturer(), "");
  EXPECT_STREQ(card.GetCardV2Info(), "");
  EXPECT_EQ(card.GetCardDevice(0), nullptr);
  EXPECT_EQ(card.GetNumOfCISs(), 1u);
  EXPECT_EQ(TCardPCMCIA::Version(), 0x20200u);
}

TEST(CardInformation, ClearFieldsKeepsTheHighFlagBits) {
  TCardPCMCIA card;
  card.fFlags = 0xFFFF;
  card.ClearFields();
  EXPECT_EQ(card.fFlags, 0xFC00);
}

TEST(CardInformation, GetCardCISOfASingleCardIsTheCardItself) {
  TCardPCMCIA card;
  EXPECT_EQ(card.GetCardCIS(5), &card);
  EXPECT_EQ(card.fSelectedCIS, 0);
}

TEST(CardInformation, GetCardCISPastTheListIsNullAndRecordsNothing) {
  TCardPCMCIA card;
  card.AddFuncSpecificCIS();
  ASSERT_EQ(card.GetNumOfCISs(), 2u);
  EXPECT_EQ(card.GetCardCIS(5), nullptr);
  EXPECT_EQ(card.fSelectedCIS, 0);
  TCardPCMCIA* function = card.GetCardCIS(1);
  ASSERT_NE(function, nullptr);
  EXPECT_EQ(card.fSelectedCIS, 1);
  EXPECT_EQ(card.GetCardCIS(0), &card);
}

TEST(CardInformation, FunctionRecordsShareTheVersionOneStrings) {
  auto card = std::make_unique<TCardPCMCIA>();
  card->SetCardManufacturer("Maker");
  card->SetCardProduct("Product");
  card->fFlags = 0x00FF | (1u << 8);
  card->fSocket = 1;
  card->fManufacturerCode = 0x1234;
  card->fV1Major = 4;
  card->AddFuncSpecificCIS();
  card->AddFuncSpecificCIS();
  ASSERT_EQ(card->GetNumOfCISs(), 3u);
  TCardPCMCIA* second = card->GetCardCIS(2);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->GetCardManufacturer(), card->GetCardManufacturer());
  EXPECT_EQ(second->fSelectedCIS, 2);
  EXPECT_EQ(second->fSocket, 1u);
  EXPECT_EQ(second->fManufacturerCode, 0x1234);
  EXPECT_EQ(second->fV1Major, 4);
  // The primary's bits 0-2 and 5-7, not its bits 3, 4 and 8; bit 9 marks the function record.
  EXPECT_EQ(second->fFlags, (0x01E7 & ~0x100) | 0x200);
  // A function record's own string is its own to free.
  TCardPCMCIA* first = card->GetCardCIS(1);
  first->SetCardV1String3("own");
  // Deleting the primary frees the shared strings once and the function records (checked by the
  // address sanitizer).
  card.reset();
}

// Version-1 strings set again on either side after the function records were made (as a card whose
// functions carry their own version-1 tuples gives them) are each freed once, and a function record
// that still shares the primary's string follows it.
TEST(CardInformation, SharedVersionOneStringsSetAgainAreFreedOnce) {
  auto card = std::make_unique<TCardPCMCIA>();
  card->SetCardManufacturer("Maker");
  card->SetCardProduct("Product");
  card->AddFuncSpecificCIS();
  card->AddFuncSpecificCIS();
  TCardPCMCIA* first = card->GetCardCIS(1);
  TCardPCMCIA* second = card->GetCardCIS(2);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  first->SetCardManufacturer("First maker");
  EXPECT_STREQ(card->GetCardManufacturer(), "Maker");
  card->SetCardManufacturer("New maker");
  EXPECT_STREQ(second->GetCardManufacturer(), "New maker");
  EXPECT_STREQ(first->GetCardManufacturer(), "First maker");
  card->SetCardProduct(card->GetCardProduct());  // a string set to itself
  EXPECT_STREQ(second->GetCardProduct(), "Product");
  first->SetCardProduct("First product");
  first->SetCardProduct(nullptr);
  EXPECT_STREQ(card->GetCardProduct(), "Product");
  card.reset();
}

TEST(CardInformation, OtherConditionListsAreCheckedByIndex) {
  TCardPCMCIA card;
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(card.AddCardOtherCondDeviceList(0), i);
  EXPECT_EQ(card.AddCardOtherCondDeviceList(1), 0);
  auto device = std::make_unique<TCardDevice>();
  EXPECT_EQ(card.AddCardOtherCondDevice(0, 3, device.get()), kCardErrBadParameter);
  EXPECT_EQ(card.AddCardOtherCondDevice(0, 2, device.release()), 0);
  EXPECT_NE(card.GetCardOtherCondDevice(0, 2, 0), nullptr);
  EXPECT_EQ(card.GetCardOtherCondDevice(1, 0, 0), nullptr);
}

TEST(CardInformation, NewConfigurationHasInterfaceTypeSeventyHex) {
  TCardConfiguration configuration;
  EXPECT_EQ(configuration.fInterfaceType, 0x70);
  EXPECT_EQ(configuration.fIndex, 0);
  configuration.fVcc[0] = 5;
  configuration.fIndex = 3;
  TCardConfiguration copy;
  copy = configuration;
  EXPECT_EQ(copy.fVcc[0], 5u);
  copy.Clear();
  EXPECT_EQ(copy.fVcc[0], 0u);
  EXPECT_EQ(copy.fInterfaceType, 0x70);
}

TEST(CardInformation, FullDeviceConstructorSetsItsFlags) {
  TCardDevice device(150, 2 << 20, 5000000, 1, 1, 1, 5, 512);
  EXPECT_EQ(device.fAccessTime, 150u);
  EXPECT_EQ(device.fSize, 2ul << 20);
  EXPECT_EQ(device.fBase, 512u);
  EXPECT_EQ(device.fFlags, 7);
  EXPECT_EQ(device.fDeviceType, 5);
  EXPECT_EQ(device.fVendorCode[0], 0);
}

TEST(CardInformation, FunctionExtensionsAreCopiedWithTheirLength) {
  TCardFunction function;
  EXPECT_EQ(function.fCode, 0xFF);
  const unsigned char data[] = {1, 2, 3};
  EXPECT_EQ(function.AddFuncExt(3, data), 0);
  ASSERT_EQ(function.GetNumOfFuncExts(), 1u);
  EXPECT_EQ(function.GetFuncExt(0)[0], 3);
  EXPECT_EQ(function.GetFuncExt(0)[3], 3);
  EXPECT_EQ(function.GetFuncExt(1), nullptr);
}

TEST(CardInformation, LongLinkClearKeepsTheUpperNibble) {
  TCardLongLink link;
  EXPECT_EQ(link.fFlags, 2);
  link.fFlags = 0xF5;
  link.fTarget = 9;
  link.Clear();
  EXPECT_EQ(link.fFlags, 0xF2);
  EXPECT_EQ(link.fTarget, 0u);
}

// Sets a block from exactly `max` heap bytes, so that a look past them is caught by the sanitizer.
std::vector<unsigned char> StringsBlock(const std::vector<unsigned char>& source, unsigned long max) {
  auto bytes = std::make_unique<char[]>(source.size());
  std::memcpy(bytes.get(), source.data(), source.size());
  char* field = nullptr;
  SetStringsBlock(field, bytes.get(), max);
  std::vector<unsigned char> result;
  if (field != nullptr) {
    unsigned long size = 0;
    while (static_cast<unsigned char>(field[size]) != 0xFF)
      ++size;
    result.assign(field, field + size + 1);
  }
  delete[] field;
  return result;
}

TEST(CardInformation, StringsBlockMeasuresAndClamps) {
  struct Case {
    const char* name;
    std::vector<unsigned char> source;
    unsigned long max;
    std::vector<unsigned char> expected;
  };
  const Case cases[] = {
      {"max 1", {'a'}, 1, {0, 0xFF}},
      {"two strings filling max", {'a', 'b', 0, 'c', 'd', 0, 0xFF}, 7, {'a', 'b', 0, 'c', 'd', 0, 0xFF}},
      {"unterminated within max", {'a', 'b', 'c', 'd'}, 4, {'a', 'b', 0, 0xFF}},
      {"end string first", {0xFF, 0, 0, 0}, 4, {0xFF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(StringsBlock(c.source, c.max), c.expected);
  }
  char* field = nullptr;
  EXPECT_EQ(SetStringsBlock(field, "x", 0), nullptr);
  EXPECT_EQ(field, nullptr);
}

}  // namespace
}  // namespace card_information_test
