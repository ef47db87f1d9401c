// The fax tool's options: each label's length, fields, defaults and host layout; every row of the
// opcode table; the identification field reversed and padded; and the edges of the table's checks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "comms/HostOptionLayouts.h"
#include "printing/fax/FaxOptions.h"

namespace FaxOptionsTest {

// Stands in for the session: it notes what it was asked and answers with results the test sets
// beforehand. EndPage and ConfirmPage share endResult.
struct FakePages : PFaxPageControl {
  long startResult = 0;
  long endResult = 0;
  bool receiving = false;
  int starts = 0;
  bool lastAsked = false;
  bool keptAsked = false;
  int confirms = 0;
  // -1 means that no scan time was reported, since 0 is a valid time.
  int32_t scanTime = -1;
  long StartPage() override {
    ++starts;
    return startResult;
  }
  long EndPage(bool last) override {
    lastAsked = last;
    return endResult;
  }
  long ConfirmPage(bool kept) override {
    ++confirms;
    keptAsked = kept;
    return endResult;
  }
  bool Receiving() const override { return receiving; }
  void MinScanLineTimeChanged(int32_t ms) override { scanTime = ms; }
};

// The option is taken by value because processing may write into it, such as an error in its
// result word. The caller's own option changes just when out points to it.
template <typename T>
long Set(TFaxOptionState& state, T option, FakePages* pages = nullptr, T* out = nullptr) {
  const long result = ProcessFaxOption(state, &option, kOptionOpSet, pages);
  if (out != nullptr) *out = option;
  return result;
}

template <typename T>
T Get(TFaxOptionState& state, unsigned long opCode) {
  T option;
  // The data is filled with 0xEE first, so a field that the get operation leaves unwritten cannot
  // pass for a zero or a default.
  std::memset(option.Data(), 0xEE, option.Length());
  EXPECT_EQ(ProcessFaxOption(state, &option, opCode, nullptr), 0);
  return option;
}

// Label, length, kind and layout of each of the eleven options, the layout's host size matching the
// option's length.
TEST(FaxOptions, TheElevenOptionsHaveTheirLabelsLengthsAndLayouts) {
  struct Row {
    TOption* option;
    const char* label;
    unsigned long length;
    const char* layout;
  };
  TCMOFaxPageSetUp fpsu;
  TCMOFaxPassThru fpt;
  TCMOFaxEnableProgressEvent fepe;
  TCMOFaxDirection fdir;
  TCMOFaxSessionInfo fsif;
  TCMOFaxRemoteId frid;
  TCMOFaxLocalId flid;
  TCMOFaxMinScanLineTime fmsl;
  TCMOFaxStartPage fsgp;
  TCMOFaxConfigSendBand fcsb;
  TCMOFaxEndMessage feom;
  const Row rows[] = {{&fpsu, "fpsu", 24, "uuu"}, {&fpt, "fpt ", 8, "b"},       {&fepe, "fepe", 8, "u"},
                      {&fdir, "fdir", 8, "bb"},   {&fsif, "fsif", 40, "uuuuu"}, {&frid, "frid", 24, "*"},
                      {&flid, "flid", 24, "*"},   {&fmsl, "fmsl", 8, "u"},      {&fsgp, "fsgp", 16, "ul"},
                      {&fcsb, "fcsb", 24, "uuu"}, {&feom, "feom", 24, "ulbb"}};
  for (const Row& row : rows) {
    unsigned long label = 0;
    // The label is packed with its first character in the highest byte: "fpsu" becomes 0x66707375.
    for (int i = 0; i < 4; ++i)
      label = label << 8 | static_cast<unsigned char>(row.label[i]);
    EXPECT_EQ(row.option->Label(), label) << row.label;
    EXPECT_EQ(row.option->Length(), row.length) << row.label;
    EXPECT_EQ(row.option->Kind(), kPlainOption) << row.label;
    EXPECT_EQ(row.option->OpCode(), kOptionOpSet) << row.label;
    const HostOptionLayout* layout = HostOptionLayoutFor(label);
    ASSERT_NE(layout, nullptr) << row.label;
    EXPECT_STREQ(layout->layout, row.layout) << row.label;
    // A layout with '*' is left out of the size comparison. For the others the size includes
    // padding: the two single bytes of 'fdir' still make 8.
    if (std::strchr(row.layout, '*') == nullptr) {
      EXPECT_EQ(HostOptionLayoutSize(layout, 1), row.length) << row.label;
    }
  }
  EXPECT_EQ(fpsu.verticalResolution, 3u);
  EXPECT_EQ(fdir.transmit, 1);
  EXPECT_EQ(fdir.receive, 0);
  EXPECT_EQ(fsif.pageLengthCode, 2u);
  EXPECT_EQ(fmsl.minScanLineTime, 1000u);
  EXPECT_EQ(feom.lastPage, 0);
  EXPECT_EQ(feom.pageKept, 1);
  EXPECT_EQ(frid.id[0], 0);
}

// 'fpsu' stores only the low two bits of each code; resolutions with bit 1 set (2, 3) are fine.
TEST(FaxOptions, PageSetUpFeedsTheCapabilityOctets) {
  // The last row has codes too large for two bits: 6 & 3 is 2 and 5 & 3 is 1. Its resolution 1
  // lacks bit 1, so it is not fine.
  struct Case {
    unsigned long length, width, resolution;
    int lengthCode, widthCode;
    bool fine;
  } cases[] = {{3, 3, 3, 3, 3, true}, {0, 1, 2, 0, 1, true}, {1, 2, 0, 1, 2, false}, {6, 5, 1, 2, 1, false}};
  for (const Case& c : cases) {
    TFaxOptionState state;
    TCMOFaxPageSetUp option;
    option.pageLengthCode = c.length;
    option.pageWidthCode = c.width;
    option.verticalResolution = c.resolution;
    EXPECT_EQ(Set(state, option), 0);
    EXPECT_EQ(state.station.capabilities.LengthCode(), c.lengthCode);
    EXPECT_EQ(state.station.capabilities.WidthCode(), c.widthCode);
    EXPECT_EQ(state.station.capabilities.Bit(15), c.fine);
    EXPECT_EQ(state.station.capabilities.ScanTimeCode(), 7) << "the other bits of octet 3 stay";
    auto current = Get<TCMOFaxPageSetUp>(state, kOptionOpGetCurrent);
    EXPECT_EQ(current.pageLengthCode, static_cast<unsigned long>(c.lengthCode));
    EXPECT_EQ(current.pageWidthCode, static_cast<unsigned long>(c.widthCode));
    // One bit is kept for the resolution, so the code set does not always come back: 2 reads as 3,
    // and 0 reads as 1.
    EXPECT_EQ(current.verticalResolution, c.fine ? 3u : 1u);
    // The defaults are fixed values, whatever has just been set.
    auto byDefault = Get<TCMOFaxPageSetUp>(state, kOptionOpGetDefault);
    EXPECT_EQ(byDefault.pageLengthCode, 0u);
    EXPECT_EQ(byDefault.pageWidthCode, 0u);
    EXPECT_EQ(byDefault.verticalResolution, 3u);
  }
}

TEST(FaxOptions, MinimumScanLineTimeUpTo5000) {
  // 5000 is the last time accepted. ~0ul guards the comparison: taken as a signed number it would
  // be -1 and slip under the limit.
  struct Case {
    unsigned long ms;
    long result;
  } cases[] = {{0, 0}, {20, 0}, {5000, 0}, {5001, -1}, {~0ul, -1}};
  for (const Case& c : cases) {
    TFaxOptionState state;
    // Starting from 7, a value in no row, shows that a refused time leaves the old one alone.
    state.station.minScanLineTime = 7;
    FakePages pages;
    TCMOFaxMinScanLineTime option;
    option.minScanLineTime = c.ms;
    EXPECT_EQ(Set(state, option, &pages), c.result) << c.ms;
    EXPECT_EQ(state.station.minScanLineTime, c.result == 0 ? static_cast<int32_t>(c.ms) : 7);
    // The session hears of a new time just when it is accepted; after a refusal the fake still
    // holds -1.
    EXPECT_EQ(pages.scanTime, c.result == 0 ? static_cast<int32_t>(c.ms) : -1);
  }
  TFaxOptionState state;
  EXPECT_EQ(state.station.minScanLineTime, 0) << "a new tool starts without pacing";
  // The advertised default, 1000, differs from the 0 a new state really starts with, so the two
  // get operations must not share a source.
  EXPECT_EQ(Get<TCMOFaxMinScanLineTime>(state, kOptionOpGetDefault).minScanLineTime, 1000u);
  EXPECT_EQ(Get<TCMOFaxMinScanLineTime>(state, kOptionOpGetCurrent).minScanLineTime, 0u);
}

TEST(FaxOptions, BandGeometryIsCheckedAfterItIsStored) {
  // No rows at all is refused, and so is a row of 217 bytes where 216 still passes.
  struct Case {
    unsigned long rows, bytes;
    long result;
  } cases[] = {{0, 100, -1}, {10, 216, 0}, {10, 217, -1}, {1, 1, 0}};
  for (const Case& c : cases) {
    TFaxOptionState state;
    TCMOFaxConfigSendBand option;
    option.rowsInBand = c.rows;
    option.bytesPerRow = c.bytes;
    option.leftOffset = 8;
    EXPECT_EQ(Set(state, option), c.result);
    // The refused values read back as well: the option is stored before it is checked, and an
    // error does not bring back the former geometry.
    auto current = Get<TCMOFaxConfigSendBand>(state, kOptionOpGetCurrent);
    EXPECT_EQ(current.rowsInBand, c.rows);
    EXPECT_EQ(current.bytesPerRow, c.bytes);
    EXPECT_EQ(current.leftOffset, 8u);
  }
}

TEST(FaxOptions, LocalIdIsKeptReversedAndPaddedAndReadBack) {
  TFaxOptionState state;
  TCMOFaxLocalId option;
  std::strcpy(option.id, "ABC");
  EXPECT_EQ(Set(state, option), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(state.station.identification), 20),
            "CBA" + std::string(17, ' '));
  EXPECT_STREQ(Get<TCMOFaxLocalId>(state, kOptionOpGetCurrent).id, "ABC");
  EXPECT_STREQ(Get<TCMOFaxLocalId>(state, kOptionOpGetDefault).id, "");
  // 25 characters keep their first 20; a field without its terminator is read only within its size.
  std::memcpy(option.id, "ABCDEFGHIJKLMNOPQRSTUVWXYZ", 24);
  EXPECT_EQ(Set(state, option), 0);
  EXPECT_STREQ(state.localId, "ABCDEFGHIJKLMNOPQRST");
  EXPECT_STREQ(Get<TCMOFaxLocalId>(state, kOptionOpGetCurrent).id, "ABCDEFGHIJKLMNOPQRST");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(state.station.identification), 20), "TSRQPONMLKJIHGFEDCBA");
}

TEST(FaxOptions, IdentificationFieldsAreReadOnlyFrom20Or22Bytes) {
  // Lengths other than 20 and 22 give an empty text, as 21 and 3 show. Reading backwards drops the
  // padding at the field's end but keeps spaces inside the text and at its other end, so " 1 2"
  // comes back as "2 1 " with its last space.
  struct Case {
    std::string field;
    int32_t length;
    const char* text;
  } cases[] = {{std::string(20, ' '), 20, ""},
               {"CBA" + std::string(17, ' '), 20, "ABC"},
               {"CBA" + std::string(19, ' '), 22, "ABC"},
               // The check sequence after the 20 characters is no part of the identification.
               {"DNE RAF" + std::string(13, ' ') + "\x0C\x53", 22, "FAR END"},
               {"CBA" + std::string(18, ' '), 21, ""},
               {"CBA", 3, ""},
               {" 1 2" + std::string(16, ' '), 20, "2 1 "}};
  for (const Case& c : cases) {
    // Room for 20 characters and the terminator, the longest result possible.
    char text[21];
    GetIdentification(reinterpret_cast<const uint8_t*>(c.field.data()), c.length, text);
    EXPECT_STREQ(text, c.text) << c.field.size();
  }
  uint8_t field[20];
  // An empty identification still fills the whole field with spaces.
  SetIdentification("", field);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(field), 20), std::string(20, ' '));
}

TEST(FaxOptions, RemoteIdCannotBeSet) {
  TFaxOptionState state;
  std::strcpy(state.remoteId, "FAR");
  TCMOFaxRemoteId option;
  std::strcpy(option.id, "MINE");
  // The refusal leaves the stored remote identification as it was, which the next get shows.
  EXPECT_EQ(Set(state, option), -1);
  EXPECT_STREQ(Get<TCMOFaxRemoteId>(state, kOptionOpGetCurrent).id, "FAR");
  EXPECT_STREQ(Get<TCMOFaxRemoteId>(state, kOptionOpGetDefault).id, "");
}

TEST(FaxOptions, DirectionSetsCapabilityBits9And10) {
  // The two flags are independent: both together, or neither, are accepted too.
  struct Case {
    uint8_t transmit, receive;
  } cases[] = {{1, 0}, {0, 1}, {1, 1}, {0, 0}};
  for (const Case& c : cases) {
    TFaxOptionState state;
    TCMOFaxDirection option;
    option.transmit = c.transmit;
    option.receive = c.receive;
    EXPECT_EQ(Set(state, option), 0);
    EXPECT_EQ(state.station.capabilities.Bit(9), c.transmit != 0);
    EXPECT_EQ(state.station.capabilities.Bit(10), c.receive != 0);
    EXPECT_EQ(state.station.transmit, c.transmit != 0);
    EXPECT_EQ(state.station.receive, c.receive != 0);
    auto current = Get<TCMOFaxDirection>(state, kOptionOpGetCurrent);
    EXPECT_EQ(current.transmit, c.transmit);
    EXPECT_EQ(current.receive, c.receive);
  }
}

TEST(FaxOptions, ProgressIntervalAndModemCapabilities) {
  TFaxOptionState state;
  TCMOFaxEnableProgressEvent progress;
  progress.interval = 100;
  EXPECT_EQ(Set(state, progress), 0);
  EXPECT_EQ(state.station.progressInterval, 100);
  EXPECT_EQ(Get<TCMOFaxEnableProgressEvent>(state, kOptionOpGetCurrent).interval, 100u);
  EXPECT_EQ(Get<TCMOFaxEnableProgressEvent>(state, kOptionOpGetDefault).interval, 0u);

  TCMOModemFaxCapabilities caps;
  // The two data modulation masks end up in different station fields, so different values are used
  // to reveal a swap.
  caps.transmitDataMods = 0x46;
  caps.receiveDataMods = 0x6;
  EXPECT_EQ(Set(state, caps), 0);
  EXPECT_EQ(state.station.enabledTransmit, 0x46u);
  EXPECT_EQ(state.station.enabledReceive, 0x6u);
  EXPECT_EQ(Get<TCMOModemFaxCapabilities>(state, kOptionOpGetCurrent).transmitDataMods, 0x46u);
  // Read after the set, the defaults still give the full modulation mask, not the 0x46 just
  // stored.
  auto byDefault = Get<TCMOModemFaxCapabilities>(state, kOptionOpGetDefault);
  EXPECT_EQ(byDefault.serviceClasses, 7u);
  EXPECT_EQ(byDefault.transmitDataMods, 0x1FFEu);
  EXPECT_EQ(byDefault.transmitHDLCMods, 1u);
}

// 'fsgp' and 'feom' continue asynchronously when the page operation begins; a refusal fails the option
// with the error in its result word. 'feom' confirms a received page while one waits.
TEST(FaxOptions, StartAndEndOfPageGoToTheSession) {
  TFaxOptionState state;
  FakePages pages;
  TCMOFaxStartPage start;
  EXPECT_EQ(Set(state, start, &pages), kFaxOptionAsync);
  pages.startResult = kFaxErrPageStarted;
  // Passing start as the out argument as well copies the processed option back, which is how the
  // error in fExtensionError becomes visible.
  EXPECT_EQ(Set(state, start, &pages, &start), -1);
  EXPECT_EQ(static_cast<long>(start.fExtensionError), kFaxErrPageStarted);
  // Without a page control there is no session to start a page in, and the option fails as not
  // connected instead of going asynchronous.
  EXPECT_EQ(Set(state, TCMOFaxStartPage{}, nullptr, &start), -1);
  EXPECT_EQ(static_cast<long>(start.fExtensionError), kFaxErrNotConnected);

  TCMOFaxEndMessage end;
  end.lastPage = 1;
  EXPECT_EQ(Set(state, end, &pages), kFaxOptionAsync);
  EXPECT_TRUE(pages.lastAsked);
  // From here the same option takes the other path: while the fake reports receiving, ConfirmPage
  // is called with pageKept. The call count matters because keptAsked is false from the start.
  pages.receiving = true;
  end.pageKept = 0;
  EXPECT_EQ(Set(state, end, &pages), kFaxOptionAsync);
  EXPECT_EQ(pages.confirms, 1);
  EXPECT_FALSE(pages.keptAsked);
  // The error of a refused confirmation comes back the same way as that of a refused start.
  pages.endResult = kFaxErrNoPage;
  EXPECT_EQ(Set(state, end, &pages, &end), -1);
  EXPECT_EQ(static_cast<long>(end.fExtensionError), kFaxErrNoPage);
  auto byDefault = Get<TCMOFaxEndMessage>(state, kOptionOpGetDefault);
  EXPECT_EQ(byDefault.lastPage, 0);
  EXPECT_EQ(byDefault.pageKept, 1);
}

// Options that are not the fax tool's, 'fpt ' among them, and opcodes outside the table pass on to the
// generic comm tool.
TEST(FaxOptions, OtherLabelsAndOpcodesPassOn) {
  TFaxOptionState state;
  TCMOFaxPassThru passThru;
  // This label has a record and a layout, yet processing leaves it to the next handler.
  EXPECT_EQ(ProcessFaxOption(state, &passThru, kOptionOpSet, nullptr), kFaxOptionPassOn);
  TCMOFaxDirection direction;
  EXPECT_EQ(ProcessFaxOption(state, &direction, kOptionOpProcess, nullptr), kFaxOptionPassOn);
  // A required set is handled like a plain set. The null page control does no harm, as the
  // direction touches the station alone.
  EXPECT_EQ(ProcessFaxOption(state, &direction, kOptionOpSetRequired, nullptr), 0);
}

// A client's option shorter than its label's record is read and written only within its own length.
TEST(FaxOptions, AShortOptionIsReadAndWrittenOnlyWithinItsLength) {
  TFaxOptionState state;
  struct Short {
    TCMOFaxConfigSendBand option;
    unsigned char guard[8];
  } s;
  // Eight bytes cover rowsInBand alone; the two fields after it now lie outside the option.
  s.option.fLength = 8;
  s.option.rowsInBand = 4;
  s.option.bytesPerRow = 999;  // beyond the option's length: the default 0 is read instead
  // Had the 999 been read, the row limit would have refused the option; success shows that the
  // default was used.
  EXPECT_EQ(ProcessFaxOption(state, &s.option, kOptionOpSet, nullptr), 0);
  EXPECT_EQ(state.bandRows, 4u);
  EXPECT_EQ(state.bandBytesPerRow, 0u);
  // A fresh value beyond the length must survive the get operation, which may write rowsInBand and
  // nothing after it.
  s.option.bytesPerRow = 0x1234;
  EXPECT_EQ(ProcessFaxOption(state, &s.option, kOptionOpGetCurrent, nullptr), 0);
  EXPECT_EQ(s.option.rowsInBand, 4u);
  EXPECT_EQ(s.option.bytesPerRow, 0x1234u);
}

}  // namespace FaxOptionsTest
