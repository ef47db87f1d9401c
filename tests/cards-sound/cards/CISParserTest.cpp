// The tuple iterator and the parser over hand-written card images: chains, long links into common
// memory, multi-function cards, every decoded tuple, the limits, and chains that lead outside the
// memory windows or round in loops.
#include "cards-sound/cards/CISParser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "cards-sound/cards/CardErrors.h"

namespace cis_parser_test {
namespace {

// Runs the card information parser and its tuple iterator over small card images built in memory.
// A test writes tuple bytes into an SCardImage, whose helpers place them as the host would hold
// them, and passes its windows to the parser or the iterator. It then compares the result code
// with the fields decoded into a TCardPCMCIA. The parser reads the image through pointers, so the
// bytes must be in place before the parse, and the image must outlive the parser's or iterator's
// use of it. Join and Repeat assemble longer chains from parts.
constexpr unsigned long kAttributeSize = 262144;
constexpr unsigned long kCommonSize = 65536;

// A card's memory windows as the host holds them: card address a at host byte a XOR 3, attribute
// byte k at card address 2k. Common memory starts erased.
struct SCardImage {
  // Half of these bytes can hold attribute data, so indexes k up to 131071 fit. The others stay
  // 0xFF, because the writers touch just the even card addresses.
  std::vector<uint8_t> attribute = std::vector<uint8_t>(kAttributeSize, 0xFF);
  std::vector<uint8_t> common = std::vector<uint8_t>(kCommonSize, 0xFF);
  // Starts with the low eight bits set, so that a bit cleared through the pointer in Windows shows
  // up as a changed value.
  unsigned long control = 0xFF;

  SCardImage() {
    // Attribute memory past the information reads as 0xFF end tuples.
  }
  // Writes attribute bytes from attribute byte index k.
  void Attribute(unsigned long k, std::initializer_list<int> bytes) {
    // Index 0 goes to host byte 3, index 1 to host byte 1 (2 XOR 3) and index 2 to host byte 7 (4
    // XOR 3). Nothing checks the range.
    for (int b : bytes)
      attribute[(2 * k++) ^ 3] = static_cast<uint8_t>(b);
  }
  // Takes the vectors that Join and the case tables produce. A plain braced list of ints still
  // picks the initializer_list overload.
  void Attribute(unsigned long k, const std::vector<int>& bytes) {
    for (int b : bytes)
      attribute[(2 * k++) ^ 3] = static_cast<uint8_t>(b);
  }
  // Common memory has no gaps: consecutive addresses 0, 1, 2, 3 land on host bytes 3, 2, 1, 0, and
  // address 4 on host byte 7.
  void Common(unsigned long a, std::initializer_list<int> bytes) {
    for (int b : bytes)
      common[a++ ^ 3] = static_cast<uint8_t>(b);
  }
  // Hands out pointers into this image, not copies, so bytes written later are seen through
  // windows taken earlier. The vectors must not be resized while such windows are in use.
  SCardWindows Windows() {
    return SCardWindows{attribute.data(), attribute.size(), common.data(), common.size(), &control};
  }
  // Uses a new parser for the call, so no link or status state carries over from one parse to the
  // next.
  long Parse(TCardPCMCIA& card) {
    TPCMCIA20Parser parser;
    return parser.ParsePCCardCIS(Windows(), &card);
  }
};

// Repeats the whole group, not single values: {0x90, 0} sixteen times gives 32 bytes, that is
// sixteen empty tuples.
std::vector<int> Repeat(std::initializer_list<int> bytes, int times) {
  std::vector<int> all;
  for (int i = 0; i < times; ++i)
    all.insert(all.end(), bytes);
  return all;
}

// A braced part such as {0xFF} becomes a vector holding that one value, while std::vector<int>(29,
// 0) is 29 zeros. Mixing up the two forms changes the length of the chain and shifts the tuples
// behind it.
std::vector<int> Join(std::initializer_list<std::vector<int>> parts) {
  std::vector<int> all;
  for (const auto& part : parts)
    all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The tuple body is 0x53, 0x06, 0xFF: the high nibble of 0x53 is type 5, its low nibble 3 gives
// 150 ns, and 0x06 gives 2 MB. The first 0xFF closes the device list inside the tuple, the second
// is the end tuple. Voltages are kept in microvolts.
TEST(CISParser, TwoMegabyteFlashDevice) {
  SCardImage image;
  image.Attribute(0, {0x01, 0x03, 0x53, 0x06, 0xFF, 0xFF});
  TCardPCMCIA card;
  EXPECT_EQ(image.Parse(card), 0);
  ASSERT_EQ(card.GetNumberOfDevices(), 1u);
  const TCardDevice* device = card.GetCardDevice(0);
  EXPECT_EQ(device->fDeviceType, 5);
  EXPECT_EQ(device->fAccessTime, 150u);
  EXPECT_EQ(device->fSize, 2ul << 20);
  EXPECT_EQ(device->fVcc, 5000000u);
  EXPECT_EQ(card.fCommonSize, 2ul << 20);
  EXPECT_EQ(card.fNumDevices, 1);
}

// Pins which first tuple is accepted. A device tuple may have a link of 1 to 32; the accepted 32
// is made of three device bytes and 29 zeros. Two leading zeros are passed over, but eight give
// kCISErrNoFirstTuple even though the 0xFF fill follows them. An end tuple sends the parser to
// common memory, which is erased here and so holds no link target.
TEST(CISParser, FirstTuples) {
  struct Case {
    const char* name;
    std::vector<int> bytes;
    long result;
  };
  const Case cases[] = {
      {"all zero", {0, 0, 0, 0, 0, 0, 0, 0}, kCISErrNoFirstTuple},
      {"device link 33", {0x01, 33}, kCISErrBadFirstTuple},
      {"device link 32", Join({{0x01, 32, 0x53, 0x06, 0xFF}, std::vector<int>(29, 0), {0xFF}}), 0},
      {"device link 0", {0x01, 0}, kCISErrBadFirstTuple},
      {"version tuple first", {0x15, 4, 4, 1, 0, 0}, kCISErrBadFirstTuple},
      {"end tuple without a common CIS", {0xFF}, kCISErrNoCIS},
      {"zeros, then a device tuple", {0, 0, 0x01, 0x03, 0x53, 0x06, 0xFF, 0xFF}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SCardImage image;
    image.Attribute(0, c.bytes);
    TCardPCMCIA card;
    EXPECT_EQ(image.Parse(card), c.result);
    // The failure flag on the card must agree with the returned code in both directions, as a
    // caller may look at either.
    EXPECT_EQ((card.fFlags & TCardPCMCIA::kCISFailed) != 0, c.result != 0);
  }
}

// The link of 1 leaves 0x53 as the whole body, so the 0xFF after it is the end tuple and not a
// size byte. With no size given, the device counts as 64 MB.
TEST(CISParser, DeviceEndingAfterItsIdIsSixtyFourMegabytes) {
  SCardImage image;
  image.Attribute(0, {0x01, 0x01, 0x53, 0xFF});
  TCardPCMCIA card;
  EXPECT_EQ(image.Parse(card), 0);
  ASSERT_NE(card.GetCardDevice(0), nullptr);
  EXPECT_EQ(card.GetCardDevice(0)->fSize, 64ul << 20);
}

// Several devices are described within one tuple, as in JedecGeometryAndIdentification. Had the
// second tuple been taken, the count would be 2 and the common size larger.
TEST(CISParser, SecondDeviceTupleChangesNothing) {
  SCardImage image;
  image.Attribute(0, {0x01, 0x03, 0x53, 0x06, 0xFF, 0x01, 0x03, 0x23, 0x0E, 0xFF, 0xFF});
  TCardPCMCIA card;
  EXPECT_EQ(image.Parse(card), 0);
  EXPECT_EQ(card.GetNumberOfDevices(), 1u);
  EXPECT_EQ(card.fCommonSize, 2ul << 20);
}

// The end tuple at attribute byte 0 makes the parser try common address 0, where the chain must
// open with the link target "CIS". The version tuple's body is 4, 1 and then the two strings, each
// ended by a zero.
TEST(CISParser, InformationInCommonMemory) {
  SCardImage image;
  image.Attribute(0, {0xFF});
  image.Common(0, {0x13, 0x03, 'C', 'I', 'S', 0x15, 0x06, 4, 1, 'A', 0, 'B', 0, 0xFF});
  TCardPCMCIA card;
  EXPECT_EQ(image.Parse(card), 0);
  EXPECT_NE(card.fFlags & TCardPCMCIA::kMirroredInformation, 0);
  EXPECT_STREQ(card.GetCardManufacturer(), "A");
  EXPECT_STREQ(card.GetCardProduct(), "B");
}

TEST(CISParser, LongLinks) {
  struct Case {
    const char* name;
    // The four body bytes are an address, low byte first: 0x00, 0x01, 0, 0 is common address
    // 0x100. For an attribute link the number counts attribute bytes, so 0x80 matches the index
    // given to Attribute. The last two cases link to 0x40000000, beyond either window.
    std::vector<int> link;
    bool targetInCommon;
    long result;
    const char* manufacturer;
  };
  // The target: a link target and a version-1 tuple, at common address 0x100 or attribute byte 0x80.
  const Case cases[] = {
      {"into common memory", {0x12, 4, 0x00, 0x01, 0, 0}, true, 0, "Far"},
      {"into attribute memory", {0x11, 4, 0x80, 0, 0, 0}, false, 0, "Far"},
      {"past the common window", {0x12, 4, 0, 0, 0, 0x40}, true, 0, ""},
      {"past the attribute window", {0x11, 4, 0, 0, 0, 0x40}, false, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SCardImage image;
    image.Attribute(0, Join({{0x01, 0x03, 0x53, 0x06, 0xFF}, c.link, {0xFF}}));
    // The target is written even when the link misses it, so an empty manufacturer proves that the
    // chain was not followed. "Far" has no zero behind it; the tuple's link of 5 ends the string.
    if (c.targetInCommon)
      image.Common(0x100, {0x13, 0x03, 'C', 'I', 'S', 0x15, 0x05, 4, 1, 'F', 'a', 'r', 0xFF});
    else
      image.Attribute(0x80, {0x13, 0x03, 'C', 'I', 'S', 0x15, 0x05, 4, 1, 'F', 'a', 'r', 0xFF});
    TCardPCMCIA card;
    EXPECT_EQ(image.Parse(card), c.result);
    EXPECT_STREQ(card.GetCardManufacturer(), c.manufacturer);
  }
}

// The main point is that Parse returns at all: following the link without a bound would hang here.
// The loop is no error, and the device read before it is kept.
TEST(CISParser, ALoopOfLinksEnds) {
  SCardImage image;
  // Attribute byte 0x40 links to itself through its own link target.
  image.Attribute(0, {0x01, 0x03, 0x53, 0x06, 0xFF, 0x11, 4, 0x40, 0, 0, 0, 0xFF});
  image.Attribute(0x40, {0x13, 0x03, 'C', 'I', 'S', 0x11, 4, 0x40, 0, 0, 0, 0xFF});
  TCardPCMCIA card;
  EXPECT_EQ(image.Parse(card), 0);
  EXPECT_EQ(card.GetNumberOfDevices(), 1u);
}

// A card with the given functions, each chain at attribute byte 0x100 + 0x40 i.
void MultiFunctionCard(SCardImage& image, int functions, bool sameTarget) {
  // The body is a count byte and five bytes for each function: a zero for attribute memory, then
  // the address, low byte first. Two functions give a link of 11 and the targets 0x140 and 0x180.
  std::vector<int> link = {0x06, 1 + 5 * functions, functions};
  for (int i = 1; i <= functions; ++i) {
    const int target = sameTarget ? 0x100 : 0x100 + 0x40 * i;
    link.insert(link.end(), {0, target & 0xFF, target >> 8, 0, 0});
  }
  image.Attribute(0, Join({{0x01, 0x03, 0x53, 0x06, 0xFF, 0x15, 0x04, 4, 1, 'M', 0}, link, {0xFF}}));
  for (int i = 1; i <= functions; ++i) {
    // With a shared target each pass overwrites the same bytes, so the chain of the last function
    // is what remains. Separate chains are 0x40 apart, room enough for the 18 bytes written below.
    const unsigned long at = sameTarget ? 0x100 : 0x100 + 0x40 * i;
    image.Attribute(at, {0x13, 0x03, 'C', 'I', 'S', 0x21, 0x02, i, 0, 0x1B, 0x02, 0x01 + i, 0x00, 0x1B, 0x02,
                         0x10 + i, 0x00, 0xFF});
  }
}

// Record 0 is the card itself and records 1 and 2 are its functions. The configuration entries
// stand in the function chains, so the card's own record has none of them.
TEST(CISParser, MultiFunctionCard) {
  SCardImage image;
  MultiFunctionCard(image, 2, false);
  TCardPCMCIA card;
  EXPECT_EQ(image.Parse(card), 0);
  ASSERT_EQ(card.GetNumOfCISs(), 3u);
  EXPECT_EQ(card.GetNumOfCardConfigurations(), 0u);
  for (unsigned long i = 1; i <= 2; ++i) {
    SCOPED_TRACE(i);
    TCardPCMCIA* function = card.GetCardCIS(i);
    ASSERT_NE(function, nullptr);
    EXPECT_NE(function->fFlags & TCardPCMCIA::kFunctionRecord, 0);
    // This compares pointers, not text: the function record must share the card's string.
    EXPECT_EQ(function->GetCardManufacturer(), card.GetCardManufacturer());
    EXPECT_EQ(function->fFunctionCode, i);
    ASSERT_EQ(function->GetNumOfCardConfigurations(), 2u);
    EXPECT_EQ(function->GetCardConfiguration(0)->fIndex, 1 + i);
    EXPECT_EQ(function->GetCardConfiguration(1)->fIndex, 0x10 + i);
    ASSERT_EQ(function->GetNumOfCardFunctions(), 1u);
    EXPECT_EQ(function->GetCardFunction(0)->fFirstConfiguration, 0);
    EXPECT_EQ(function->GetCardFunction(0)->fLastConfiguration, 1);
  }
  EXPECT_STREQ(card.GetCardManufacturer(), "M");
}

// Eight functions are listed but seven are kept; with the card's own record that makes 8. The
// surplus one is dropped without an error.
TEST(CISParser, MultiFunctionCardKeepsSevenFunctions) {
  SCardImage image;
  MultiFunctionCard(image, 8, true);
  TCardPCMCIA card;
  EXPECT_EQ(image.Parse(card), 0);
  EXPECT_EQ(card.GetNumOfCISs(), 8u);
}

TEST(CISParser, SecondaryChainWithoutLinkTargetEndsTheParse) {
  SCardImage image;
  MultiFunctionCard(image, 1, false);
  // Overwrites the link target code at the start of function 1's chain. Unlike a long link that
  // leads outside the windows, which is tolerated, this makes the whole parse fail.
  image.Attribute(0x140, {0x15});
  TCardPCMCIA card;
  EXPECT_EQ(image.Parse(card), kCISErrNoCIS);
}

// Attribute information: a device tuple, then a checksum tuple at attribute byte 5 over the first
// five attribute bytes (offset -5 bytes from the tuple).
TEST(CISParser, Checksums) {
  // The sum is 0x15C, of which the low byte 0x5C is kept.
  const int sum = (0x01 + 0x03 + 0x53 + 0x06 + 0xFF) & 0xFF;
  struct Case {
    const char* name;
    std::vector<int> tuple;
    long result;
  };
  // The body is a signed 16-bit offset, a 16-bit length, both low byte first, and the expected
  // sum. 0xFB, 0xFF is -5, which leads from the tuple at byte 5 back to byte 0. In the last case
  // the offset is -32768, so the region starts before the window and fails although the stored sum
  // is 0.
  const Case cases[] = {
      {"right", {0x10, 5, 0xFB, 0xFF, 5, 0, sum}, 0},
      {"wrong", {0x10, 5, 0xFB, 0xFF, 5, 0, sum ^ 1}, kCISErrChecksum},
      {"empty region, zero sum", {0x10, 5, 0, 0, 0, 0, 0}, 0},
      {"empty region, sum 1", {0x10, 5, 0, 0, 0, 0, 1}, kCISErrChecksum},
      {"before the window", {0x10, 5, 0x00, 0x80, 0xFF, 0xFF, 0}, kCISErrChecksum},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SCardImage image;
    image.Attribute(0, Join({{0x01, 0x03, 0x53, 0x06, 0xFF}, c.tuple, {0xFF}}));
    TCardPCMCIA card;
    EXPECT_EQ(image.Parse(card), c.result);
  }
}

TEST(CISParser, ChecksumInCommonMemoryReadsBytesAsTheyStand) {
  SCardImage image;
  image.Attribute(0, {0xFF});
  image.Common(0, {0x13, 0x03, 'C', 'I', 'S', 0x10, 5, 0xFB, 0xFF, 5, 0, 0, 0xFF});
  // The region's bytes are read without the word swap: host bytes 0-4.
  int sum = 0;
  // Host bytes 0-4 hold 'I', 'C', 0x03, 0x13 and 0xFB, the last from card address 7, and sum to
  // 0x9D. Summing card addresses 0-4 would take 'S' instead of 0xFB and give 0xF5, so the two
  // readings can be told apart.
  for (int i = 0; i < 5; ++i)
    sum += image.common[i];
  // Address 11 is the tuple's sum byte. It lies at host byte 8, outside the summed region, so
  // filling it in afterwards does not change the sum.
  image.Common(11, {sum & 0xFF});
  TCardPCMCIA card;
  EXPECT_EQ(image.Parse(card), 0);
}

// Fifteen unknown tuples are tolerated. The sixteenth sets the flag and stops decoding, so the
// manufacturer tuple behind it is not read, yet the parse still returns 0.
TEST(CISParser, UnrecognizedTuples) {
  for (int count : {15, 16}) {
    SCOPED_TRACE(count);
    SCardImage image;
    image.Attribute(
        0, Join({{0x01, 0x03, 0x53, 0x06, 0xFF}, Repeat({0x90, 0}, count), {0x20, 4, 1, 2, 3, 4, 0xFF}}));
    TCardPCMCIA card;
    EXPECT_EQ(image.Parse(card), 0);
    EXPECT_EQ((card.fFlags & TCardPCMCIA::kTooManyUnrecognized) != 0, count == 16);
    EXPECT_EQ(card.fManufacturerCode, count == 16 ? 0 : 0x0201);
  }
}

// The device tuple is the first of the 41, which leaves room for 40 of the 50 function tuples.
// Reaching the limit is not an error.
TEST(CISParser, ChainEndsAfterFortyOneTuples) {
  SCardImage image;
  image.Attribute(0, Join({{0x01, 0x03, 0x53, 0x06, 0xFF}, Repeat({0x21, 2, 0, 0}, 50), {0xFF}}));
  TCardPCMCIA card;
  EXPECT_EQ(image.Parse(card), 0);
  EXPECT_EQ(card.GetNumOfCardFunctions(), 40u);
}

// A null tuple is a single byte without a link. These 200 must not count towards the limit of 41
// tuples, or the manufacturer tuple would be missed.
TEST(CISParser, NullTuplesArePassedOver) {
  SCardImage image;
  image.Attribute(
      0, Join({{0x01, 0x03, 0x53, 0x06, 0xFF}, std::vector<int>(200, 0), {0x20, 4, 1, 2, 3, 4, 0xFF}}));
  TCardPCMCIA card;
  EXPECT_EQ(image.Parse(card), 0);
  EXPECT_EQ(card.fManufacturerCode, 0x0201);
}

// Links and no-link tuples handed to the parser one by one (the iterator follows them itself).
TEST(CISParser, LinkTuplesContradictingEachOther) {
  struct Case {
    const char* name;
    std::vector<unsigned char> first;
    std::vector<unsigned char> second;
    long result;
  };
  const Case cases[] = {
      {"long link after a no-link", {0x14, 0}, {0x12, 4, 0, 1, 0, 0}, kCISErrLongLinkAfterNoLink},
      {"no-link after a long link", {0x11, 4, 0, 1, 0, 0}, {0x14, 0}, kCISErrNoLinkAfterLongLink},
      {"two long links", {0x11, 4, 0, 1, 0, 0}, {0x12, 4, 0, 1, 0, 0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SCardImage image;
    image.Attribute(0, {0x01, 0x03, 0x53, 0x06, 0xFF, 0xFF});
    TCardPCMCIA card;
    TPCMCIA20Parser parser;
    // Parsing a card without link tuples first gives the parser its windows and card, and a status
    // of 0 from which the two tuples start.
    ASSERT_EQ(parser.ParsePCCardCIS(image.Windows(), &card), 0);
    unsigned char tuple[256] = {};
    std::memcpy(tuple, c.first.data(), c.first.size());
    parser.ProcessTuple(tuple, SCardAddress{10, true, true});
    EXPECT_EQ(parser.Status(), 0);
    // Clears what the first tuple left, so that the second is judged by its own bytes.
    std::memset(tuple, 0, sizeof(tuple));
    std::memcpy(tuple, c.second.data(), c.second.size());
    parser.ProcessTuple(tuple, SCardAddress{22, true, true});
    EXPECT_EQ(parser.Status(), c.result);
  }
}

TEST(CISParser, JedecGeometryAndIdentification) {
  SCardImage image;
  image.Attribute(
      0, {0x01, 0x05, 0x53, 0x06, 0x53, 0x06, 0xFF,                                            // two devices
          0x18, 0x04, 0x89, 0xA0, 0x01, 0xA2,                                                  // JEDEC ids
          0x1E, 0x06, 0x02, 0x11, 0x01, 0x01, 0x01, 0x01, 0x20, 0x04, 0x34, 0x12, 0x78, 0x56,  // manufacturer
          0x21, 0x02, 0x01, 0x00,     // function: memory
          0x22, 0x03, 7,    8,    9,  // extension
          0x40, 0x0E, 0,    0,    0x00, 0x02, 0,    0,    0xAA, 0xBB, 1,    'V',  0,    'I',  'n', 0, 0xFF});
  TCardPCMCIA card;
  EXPECT_EQ(image.Parse(card), 0);
  ASSERT_EQ(card.GetNumberOfDevices(), 2u);
  // The identifier pairs belong to the devices in order, with the first byte as the high one. The
  // manufacturer codes further down are the other way round: 0x34, 0x12 is 0x1234.
  EXPECT_EQ(card.GetCardDevice(0)->VendorId(), 0x89A0u);
  EXPECT_EQ(card.GetCardDevice(1)->VendorId(), 0x01A2u);
  // A device begins where the one before it ends, and the common size is the sum of both.
  EXPECT_EQ(card.GetCardDevice(1)->fBase, 2ul << 20);
  EXPECT_EQ(card.fCommonSize, 4ul << 20);
  EXPECT_EQ(card.GetCardDevice(0)->fGeometry[1], 0x11);
  // The geometry tuple has six bytes, enough for one device, so the second device's geometry stays
  // zero.
  EXPECT_EQ(card.GetCardDevice(1)->fGeometry[1], 0);
  // The flash driver reads the erase-block, partition and interleave codes.
  EXPECT_EQ(card.GetCardDevice(0)->fSizeCode, 0x11u);
  EXPECT_EQ(card.GetCardDevice(0)->fPartitionCode, 1u);
  EXPECT_EQ(card.GetCardDevice(0)->fChipCount, 1u);
  EXPECT_EQ(card.GetCardDevice(1)->fSizeCode, 0u);
  EXPECT_EQ(card.fManufacturerCode, 0x1234);
  EXPECT_EQ(card.fManufacturerInfo, 0x5678);
  EXPECT_NE(card.fFlags & TCardPCMCIA::kFunctionIdSeen, 0);
  EXPECT_EQ(card.fFunctionCode, 1);
  ASSERT_EQ(card.GetNumOfCardFunctions(), 1u);
  // The two copies of the extension start at different places: the function's copy begins with the
  // link byte 3, the card's copy with the body, so its index 2 is the 9.
  EXPECT_EQ(card.GetCardFunction(0)->GetFuncExt(0)[0], 3);
  EXPECT_EQ(card.fNumFunctionExtensions, 1);
  EXPECT_EQ(card.fFunctionExtension[0][2], 9);
  EXPECT_EQ(card.fDataStart, 0x200u);
  EXPECT_EQ(card.fV2VendorSpecific[0], 0xAA);
  EXPECT_STREQ(card.GetCardV2Vendor(), "V");
  EXPECT_STREQ(card.GetCardV2Info(), "In");
}

TEST(CISParser, TupleErrors) {
  struct Case {
    const char* name;
    std::vector<int> tuple;
    long result;
  };
  // The first case has a device tuple, but for common memory, which does not serve an attribute
  // JEDEC tuple. The last has one body byte where the manufacturer tuple holds four, and the parse
  // goes on.
  const Case cases[] = {
      {"JEDEC of attribute memory without a device", {0x19, 2, 0x89, 0xA0}, kCISErrJedecWithoutDevice},
      {"bad link target inside a chain", {0x13, 3, 'X', 'I', 'S'}, kCISErrBadLinkTarget},
      {"field past the tuple is tolerated", {0x20, 1, 0x34}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SCardImage image;
    image.Attribute(0, Join({{0x01, 0x03, 0x53, 0x06, 0xFF}, c.tuple, {0xFF}}));
    TCardPCMCIA card;
    EXPECT_EQ(image.Parse(card), c.result);
  }
}

TEST(CISParser, ConfigurationAndDefaultEntries) {
  SCardImage image;
  image.Attribute(0, Join({{0x01, 0x03, 0x53, 0x06, 0xFF},
                           // Configuration: one base byte 0x00 0x02 (two base bytes), mask 0x0F.
                           {0x1A, 0x05, 0x01, 0x03, 0x00, 0x02, 0x0F},
                           // Default entry 1 with interface 4: Vcc nominal 5 V, peak current 0.5 A + ext.
                           {0x1B, 0x07, 0xC1, 0x04, 0x01, 0x41, 0x55, 0xCD, 0x32},
                           // Entry 2: I/O with 12 ranges of one-byte start and length, an interrupt.
                           {0x1B, 0x1D, 0x02, 0x18, 0xE0, 0x5B},
                           Repeat({0x10, 0x07}, 12),
                           {0x30},
                           {0x20, 4, 1, 2, 3, 4, 0xFF}}));
  TCardPCMCIA card;
  EXPECT_EQ(image.Parse(card), 0);
  EXPECT_EQ(card.fConfigurationBase, 0x200u);
  EXPECT_EQ(card.fRegisterMask, 0x0Fu);
  EXPECT_EQ(card.fLastConfigurationIndex, 3);
  ASSERT_EQ(card.GetNumOfCardConfigurations(), 2u);
  const TCardConfiguration* first = card.GetCardConfiguration(0);
  EXPECT_EQ(first->fIndex, 1);
  EXPECT_EQ(first->fInterfaceType, 4);
  EXPECT_EQ(first->fVcc[0], 5000000u);
  // 0xCD: 10^5 x 45, and the extension byte 50 adds 50 x 10^4; currents are kept x 10.
  EXPECT_EQ(first->fVcc[6], (4500000u + 500000u) * 10);
  const TCardConfiguration* second = card.GetCardConfiguration(1);
  EXPECT_EQ(second->fIndex, 2);
  // Entry 2 has neither an interface byte nor a voltage of its own; both come from entry 1, which
  // is marked as the default by bit 6 of 0xC1.
  EXPECT_EQ(second->fInterfaceType, 4);
  EXPECT_EQ(second->fVcc[0], 5000000u);
  // The entry's own feature byte 0x18 is combined with the default's 0x01.
  EXPECT_EQ(second->fFeatures, 0x19);
  // The low nibble 0xB of 0x5B means 12 ranges, of which the first 8 are stored. The other four
  // must still be read past, or the interrupt byte would be taken as 0x10 instead of 0x30.
  EXPECT_EQ(second->fIORanges, 8);
  EXPECT_EQ(second->fIOStart[7], 0x10u);
  // The length byte holds one less than the length, so 7 becomes 8.
  EXPECT_EQ(second->fIOLength[7], 8u);
  EXPECT_EQ(second->fIOAddressLines, 0);
  EXPECT_EQ(second->fIO16Bit, 1);
  EXPECT_EQ(second->fInterrupt, 0x30);
  // Every range was read: the tuple after the entry is decoded.
  EXPECT_EQ(card.fManufacturerCode, 0x0201);
}

std::vector<int> PackageTuple(const char* cpu) {
  // The 22 fixed bytes hold the numbers low byte first: 0x1000 from byte 8, 0x1234 from byte 12
  // and 9 from byte 16. The zero in byte 1 is a placeholder for the link, which depends on the
  // strings.
  std::vector<int> tuple = {0x8E, 0,    200,  0, 0x00, 0x20, 1, 0, 0x00, 0x10, 0,
                            0,    0x34, 0x12, 0, 0,    9,    0, 0, 0,    5,    6};
  for (const char* text : {"Pkg", cpu, "VeltOS"}) {
    for (const char* c = text; *c != 0; ++c)
      tuple.push_back(static_cast<unsigned char>(*c));
    tuple.push_back(0);
  }
  // The link leaves out the code and the link byte itself: with "Arm610" the tuple has 40 bytes
  // and the link is 38.
  tuple[1] = static_cast<int>(tuple.size()) - 2;
  return tuple;
}

// The processor name is matched with regard to case. A package with another name is left out, and
// the parse still succeeds.
TEST(CISParser, PackagesOnTheCard) {
  for (const char* cpu : {"Arm610", "ARM610"}) {
    SCOPED_TRACE(cpu);
    SCardImage image;
    image.Attribute(0, Join({{0x01, 0x03, 0x53, 0x06, 0xFF}, PackageTuple(cpu), {0xFF}}));
    TCardPCMCIA card;
    EXPECT_EQ(image.Parse(card), 0);
    const bool kept = std::string(cpu) == "Arm610";
    ASSERT_EQ(card.GetNumOfCardPackages(), kept ? 1u : 0u);
    if (kept) {
      const TCardPackage* package = card.GetCardPackage(0);
      EXPECT_EQ(package->fOffset, 0x1000u);
      EXPECT_EQ(package->fSize, 0x1234u);
      EXPECT_EQ(package->fThird, 9u);
      EXPECT_EQ(package->fFirst, 1);
      EXPECT_EQ(package->fFourthByte, 6);
      EXPECT_STREQ(package->GetName(), "Pkg");
      EXPECT_EQ(card.fNumPackages, 1);
    }
  }
}

TEST(CISIterator, GetPackageStopsUnterminatedStringsAtItsBuffer) {
  SCardImage image;
  std::vector<int> tuple = {0x8E, 200, 200, 0, 0x00, 0x20};
  // Code, link and 200 body bytes, with no zero to end any of the strings.
  tuple.resize(202, 'x');
  image.Attribute(0, Join({{0x01, 0x03, 0x53, 0x06, 0xFF}, tuple, {0xFF}}));
  TCardCISIterator iterator;
  ASSERT_EQ(iterator.Init(image.Windows()), 0);
  TCardPackage package;
  EXPECT_EQ(iterator.GetPackage(&package, 1), 0);
  // Of an 80-byte buffer, 22 bytes go to the fixed part, so the name stops after 58 characters.
  // Nothing is left for the strings after it, and they come out empty.
  EXPECT_EQ(std::string(package.GetName()), std::string(80 - 22, 'x'));
  EXPECT_STREQ(package.GetOSType(), "");
  EXPECT_EQ(iterator.GetPackage(nullptr, 1), kCardErrBadParameter);
}

TEST(CISIterator, WalksTuplesAndChains) {
  SCardImage image;
  image.Attribute(0, {0x01, 0x03, 0x53, 0x06, 0xFF, 0x00, 0x13, 0x03, 'C', 'I', 'S', 0x15, 0x02, 4, 1, 0xFF});
  TCardCISIterator iterator;
  ASSERT_EQ(iterator.Init(image.Windows()), 0);
  std::vector<int> codes;
  unsigned char data[4] = {};
  // The argument 1 starts with the first tuple and 0 moves on to the next; a nonzero result ends
  // the walk.
  for (long result = iterator.GetTuple(1); result == 0; result = iterator.GetTuple(0)) {
    codes.push_back(iterator.CurrentCode());
    if (iterator.CurrentCode() == 0x15) {
      EXPECT_EQ(iterator.GetTupleData(data, sizeof(data)), 0);
    }
  }
  // The null tuple is passed over; a link target inside a chain is returned like any tuple.
  EXPECT_EQ(codes, (std::vector<int>{0x01, 0x13, 0x15}));
  // The data starts with the tuple's code and link, so the four bytes are 0x15, 2, 4, 1.
  EXPECT_EQ(data[0], 0x15);
  EXPECT_EQ(data[3], 1);
  // This card has a single chain, number 0. Selecting it again rewinds the iterator, which lets
  // the search below begin at the device tuple.
  EXPECT_EQ(iterator.SelectCIS(1), kCardErrBadParameter);
  EXPECT_EQ(iterator.SelectCIS(0), 0);
  EXPECT_NE(iterator.GetStatus() & TCardCISIterator::kStatusRewound, 0u);
  // With a sought code set, GetTuple passes over the tuples 0x01 and 0x13 and stops at the first
  // match.
  iterator.SetSoughtCode(0x15);
  EXPECT_EQ(iterator.GetTuple(1), 0);
  EXPECT_EQ(iterator.CurrentCode(), 0x15);
}

TEST(CISIterator, ClearsTheControlBitForTheCommonMemorySignature) {
  SCardImage image;
  image.Attribute(0, {0x01, 0x03, 0x53, 0x06, 0xFF});
  image.common[0] = 3;
  image.common[1] = 3;
  image.common[2] = 1;
  image.common[3] = 1;
  // Host bytes 3 and 1 are attribute bytes 0 and 1, so these two lines write the device tuple's
  // code 1 and link 3 again and leave the chain intact.
  image.attribute[1] = 3;
  image.attribute[3] = 1;
  TCardPCMCIA card;
  image.Parse(card);
  EXPECT_NE(card.fFlags & TCardPCMCIA::kCommonMemorySignature, 0);
  // 0xFF with bit 4 cleared; the other bits must stay as they were.
  EXPECT_EQ(image.control, 0xEFul);
}

}  // namespace
}  // namespace cis_parser_test
