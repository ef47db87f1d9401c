// The store driver of battery-backed memory: offsets in the linear and the byte-lane region, reads and
// writes one word apart in a plane, and copies (plain and persistent) that overlap.
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "stores/flash/StoreDriver.h"

namespace {

constexpr unsigned long kSplit = 512 * 1024;  // four planes of 128 KB below, linear memory above

struct Driver {
  std::vector<char> lanes = std::vector<char>(4 * 131072, 0);
  std::vector<char> linear = std::vector<char>(4096, 0);
  TStoreDriver driver;
  Driver() { driver.Init(linear.data(), linear.size(), lanes.data(), kSplit); }
};

}  // namespace

TEST(StoreDriver, ALaneWriteTouchesOneByteOfConsecutiveWords) {
  Driver d;
  unsigned long offset = 2 * 131072 + 10;  // plane 2
  d.driver.Write("abc", offset, 3);
  for (unsigned long word = 0; word < 3; ++word) {
    for (unsigned long byte = 0; byte < 4; ++byte) {
      char expected = byte == 1 ? "abc"[word] : 0;
      EXPECT_EQ(d.lanes[(10 + word) * 4 + byte], expected) << word << "." << byte;
    }
  }
  char back[3] = {};
  d.driver.Read(back, offset, 3);
  EXPECT_EQ(std::string(back, 3), "abc");
  bool linear = true;
  EXPECT_EQ(d.driver.AddressOf(offset, linear), d.lanes.data() + 10 * 4 + 1);
  EXPECT_FALSE(linear);
  EXPECT_EQ(d.driver.AddressOfAligned(offset, linear), d.lanes.data() + 10 * 4);
  EXPECT_EQ(d.driver.AddressOf(kSplit + 5, linear), d.linear.data() + 5);
  EXPECT_EQ(d.driver.End(), kSplit + 4096);
  EXPECT_TRUE(linear);
  d.driver.Set(kSplit + 100, 4, 0x1FF);
  EXPECT_EQ(std::string(d.linear.data() + 100, 4), std::string(4, '\xFF'));
  d.driver.Set(3 * 131072, 2, 0x41);  // plane 3 is byte 0
  EXPECT_EQ(d.lanes[0], 'A');
  EXPECT_EQ(d.lanes[4], 'A');
  // A range across the end of a plane goes on at the start of the next, never past the region.
  d.driver.Write("xyz", 131072 - 1, 3);
  EXPECT_EQ(d.lanes[0x1FFFF * 4 + 3], 'x');
  EXPECT_EQ(d.lanes[0 * 4 + 2], 'y');
  EXPECT_EQ(d.lanes[1 * 4 + 2], 'z');
}

TEST(StoreDriver, OverlappingCopiesMoveAsMemmoveDoes) {
  for (unsigned long base : {kSplit + 64, 131072UL + 64}) {
    for (long shift : {-3L, 3L, 8L}) {
      for (bool persistent : {false, true}) {
        Driver d;
        std::string data(40, '\0');
        std::iota(data.begin(), data.end(), 'A');
        d.driver.Write(data.data(), base, data.size());
        std::string expected(200, '\0');
        d.driver.Read(expected.data(), base - 80, expected.size());
        std::memmove(expected.data() + 80 + shift, expected.data() + 80, data.size());
        unsigned long to = static_cast<unsigned long>(static_cast<long>(base) + shift);
        if (persistent)
          d.driver.PersistentCopy(base, to, data.size());
        else
          d.driver.Copy(base, to, data.size());
        std::string seen(200, '\0');
        d.driver.Read(seen.data(), base - 80, seen.size());
        EXPECT_EQ(seen, expected) << base << " " << shift << " " << persistent;
        if (persistent) {
          EXPECT_TRUE(d.driver.CopyInProgress());  // the flag stays for its owner to clear
          d.driver.ContinuePersistentCopy();       // a finished copy is not repeated
          d.driver.Read(seen.data(), base - 80, seen.size());
          EXPECT_EQ(seen, expected);
        }
      }
    }
  }
}
