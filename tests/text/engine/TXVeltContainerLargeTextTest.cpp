// The script form's text: more than 2,047 characters go to a compressed large binary of class 'string
// on the first store (after the busy indicator is shown), 2,047 or fewer to a plain string; either way
// the characters and their terminating 0 read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "soups/large-objects/LargeBinaries.h"
#include "tests/objects/ObjectTestSupport.h"
#include "tests/soups/large-objects/LargeObjectStoreFixture.h"
#include "text/engine/TXErrors.h"
#include "text/engine/TXVeltContainer.h"
#include "views/core/PenInput.h"

namespace tx_velt_container_large_text_test {

class TXVeltContainerLargeTextTest : public LargeObjectStoreFixture {
 protected:
  // The busy indicator's hook is a plain function pointer, so the function put there can capture
  // nothing; it reaches the recorded codes through this static list instead.
  static std::vector<long>& BusyCodes() {
    static std::vector<long> codes;
    return codes;
  }
  void SetUp() override {
    LargeObjectStoreFixture::SetUp();
    RemoveTStore(fStore.get());
    BusyCodes().clear();
    // The hook is shared by the whole process, so the old one is kept here for TearDown to put
    // back.
    fSavedBusyBox = gPenInputServices.busyBoxSend;
    gPenInputServices.busyBoxSend = [](long code) { BusyCodes().push_back(code); };
  }
  void TearDown() override {
    gPenInputServices.busyBoxSend = fSavedBusyBox;
    LargeObjectStoreFixture::TearDown();
  }
  void (*fSavedBusyBox)(long) = nullptr;
};

TEST_F(TXVeltContainerLargeTextTest, MoreThan2047CharactersGoToACompressedLargeBinary) {
  large_object_test::RunWithRegistry([&] {
    // The two counts stand on either side of the limit: 2,047 is the last that stays a plain
    // string, 2,048 the first that becomes a large binary.
    for (long count : {2047L, 2048L}) {
      BusyCodes().clear();
      RefVar frame(AllocateFrame());
      TXVeltContainer container(frame);
      LO_CHECK_EQ(container.AppendNewValue(kTXTextType, count), 0);
      std::vector<unsigned short> units(static_cast<size_t>(count));
      for (long i = 0; i < count; ++i)
        units[static_cast<size_t>(i)] = static_cast<unsigned short>('a' + i % 26);
      TXTextDescriptor source;
      source.Set(units.data(), count);
      LO_CHECK_EQ(container.WriteText(&source), 0);
      RefVar tag(Intern("text"));
      RefVar text(GetFrameSlotRef(frame.Get(), tag.Get()));
      // A character takes two bytes and the terminating 0 two more: 4,096 bytes for 2,047
      // characters, 4,098 for 2,048.
      LO_CHECK_EQ(Length(text), 2 * count + 2);
      LO_CHECK(IsLargeBinary(text) == (count > TXVeltContainer::kLargeTextChars));
      RefVar stringClass(Intern("string"));
      RefVar textClass(ClassOf(text));
      LO_CHECK(EQRef(textClass.Get(), stringClass.Get()));
      // The large text must report exactly one code and the plain one none; the list is cleared at
      // the top of the loop so that the first count cannot affect the second.
      LO_CHECK(BusyCodes() == (count > 2047 ? std::vector<long>{kTXBusyBoxWorking} : std::vector<long>{}));
      const auto* stored = reinterpret_cast<const unsigned short*>(BinaryData(text.Get()));
      LO_CHECK(std::equal(units.begin(), units.end(), stored));
      LO_CHECK_EQ(stored[count], 0);
      // The terminating 0 is stored but not counted.
      LO_CHECK_EQ(container.GetCountTextChars(), count);
    }
  });
}

}  // namespace tx_velt_container_large_text_test
