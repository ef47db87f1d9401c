// A flash store on a flash card in a stand-in socket, through the card flash: formatted, written,
// read again by a fresh store, recognised on a card put back, and balanced in its use of the socket's
// voltages.
#include <gtest/gtest.h>

#include <string>

#include "stores/flash/CardPower.h"
#include "tests/stores/flash/CardFlashRig.h"

namespace {

unsigned long NewObjectWith(TFlashStore& store, const std::string& data) {
  unsigned long id = 0;
  std::string copy = data;
  EXPECT_EQ(store.NewObject(copy.data(), static_cast<long>(copy.size()), &id), 0);
  return id;
}

std::string ReadObject(TFlashStore& store, unsigned long id) {
  long size = -1;
  if (store.GetObjectSize(id, &size) != 0) return "<none>";
  std::string data(static_cast<size_t>(size), '\0');
  EXPECT_EQ(store.Read(id, 0, data.data(), size), 0);
  return data;
}

TEST(CardFlashStore, ABlankCardIsFormattedWrittenAndReadAgain) {
  CardFlashRig rig(1);
  ASSERT_EQ(rig.InsertBlank(), 0);
  ASSERT_EQ(rig.Attach(), 0);  // a blank card mounts as an empty store
  EXPECT_EQ(rig.store.BlockSize(), 131072u);
  EXPECT_EQ(rig.store.BlockCount(), 16u);
  EXPECT_TRUE(rig.store.IsCardStore());
  EXPECT_STREQ(rig.store.StoreKind(), "Flash storage card");
  ASSERT_EQ(rig.store.Format(), 0);
  unsigned long first = NewObjectWith(rig.store, "kept on the card");
  unsigned long second = NewObjectWith(rig.store, std::string(5000, 'x'));
  EXPECT_EQ(VccUsers(1), 0u);
  EXPECT_EQ(VppUsers(1), 0u);
  // The card image holds the store: a fresh store over the same card finds both objects.
  TFlashStore again;
  ASSERT_EQ(again.AttachDriver(&rig.flash, rig.socket, TFlashStore::kCardStoreFlag, rig.Base()), 0);
  ASSERT_EQ(again.Mount(), 0);
  EXPECT_EQ(ReadObject(again, first), "kept on the card");
  EXPECT_EQ(ReadObject(again, second), std::string(5000, 'x'));
  EXPECT_EQ(VccUsers(1), 0u);
}

TEST(CardFlashStore, TheSameCardPutBackIsRecognisedAndAnotherIsNot) {
  CardFlashRig rig(0);
  ASSERT_EQ(rig.InsertBlank(), 0);
  ASSERT_EQ(rig.Attach(), 0);  // a blank card mounts as an empty store
  ASSERT_EQ(rig.store.Format(), 0);
  unsigned long id = NewObjectWith(rig.store, "survives the pull");
  std::vector<uint8_t> image = rig.Image();
  HostCardRemove(0);
  // Put back: the same bytes are the same store, and read again through a new identification.
  ASSERT_EQ(rig.Insert(image), 0);
  std::vector<uint8_t> seen = rig.Image();
  EXPECT_TRUE(rig.store.IsSameStore(seen.data(), seen.size()));
  TFlashStore again;
  ASSERT_EQ(again.AttachDriver(&rig.flash, rig.socket, TFlashStore::kCardStoreFlag, rig.Base()), 0);
  ASSERT_EQ(again.Mount(), 0);
  EXPECT_EQ(ReadObject(again, id), "survives the pull");
  // A blank card and another store's card are not this store.
  std::vector<uint8_t> blank(CardFlashRig::kCardSize, 0xFF);
  EXPECT_FALSE(rig.store.IsSameStore(blank.data(), blank.size()));
  TCardPCMCIA* blankCard = rig.files.Insert(1, blank);
  ASSERT_NE(blankCard, nullptr);
  TFlashSeries2 otherFlash;
  ASSERT_EQ(otherFlash.Initialize(gCardSockets[1], blankCard, 0, 0), 0);
  TFlashStore other;
  ASSERT_EQ(other.AttachDriver(&otherFlash, 1, TFlashStore::kCardStoreFlag,
                               reinterpret_cast<char*>(otherFlash.FlashStart())),
            0);
  ASSERT_EQ(other.Format(), 0);
  std::vector<uint8_t> otherImage = host_card_files::HostCardFiles::Window(1);
  EXPECT_FALSE(rig.store.IsSameStore(otherImage.data(), otherImage.size()));
  EXPECT_EQ(VccUsers(0), 0u);
}

TEST(CardFlashStore, AWriteProtectedCardIsReadOnly) {
  CardFlashRig rig(0);
  ASSERT_EQ(rig.InsertBlank(), 0);
  ASSERT_EQ(rig.Attach(), 0);  // a blank card mounts as an empty store
  ASSERT_EQ(rig.store.Format(), 0);
  unsigned long id = NewObjectWith(rig.store, "read only");
  unsigned char readOnly = 1;
  EXPECT_EQ(rig.store.IsReadOnly(&readOnly), 0);
  EXPECT_EQ(readOnly, 0);
  ASSERT_EQ(rig.SetWriteProtected(true), 0);
  EXPECT_TRUE(rig.store.IsWriteProtected());
  // The store says so when asked whether it is read-only, as the card's mounting asks it.
  EXPECT_EQ(rig.store.IsReadOnly(&readOnly), 0);
  EXPECT_EQ(readOnly, 1);
  std::vector<uint8_t> before = rig.Image();
  unsigned long refused = 0;
  char data[4] = {1, 2, 3, 4};
  EXPECT_NE(rig.store.NewObject(data, 4, &refused), 0);
  EXPECT_EQ(rig.Image(), before);
  EXPECT_EQ(ReadObject(rig.store, id), "read only");
  EXPECT_EQ(VccUsers(0), 0u);
  EXPECT_EQ(VppUsers(0), 0u);
}

}  // namespace
