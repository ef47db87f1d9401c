// The host option layouts: every row's device and host sizes, the rewriting examples field by field,
// short data, tails, the labels passed unchanged, the warning once per label and its silencing, and a
// randomised round trip of every label through the host layout and back.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/Memory.h"
#include "comms/HostOptionLayouts.h"

namespace host_option_layouts_test {

using Bytes = std::vector<uint8_t>;

// A device-layout option record in `NewPtr` memory, as scripts' options are made.
TOption* MakeOption(const char (&label)[5], const Bytes& data, unsigned long kind = kPlainOption) {
  // One block holds the header and the data. The caller owns it and frees it with DisposPtr.
  auto* option = reinterpret_cast<TOption*>(NewPtrClear(static_cast<Size>(kOptionHeaderSize + data.size())));
  // Placement new sets up the header inside the NewPtr block, so the option must not be freed with
  // delete.
  new (option) TOption(kind);
  option->fLabel = OptionLabel(label);
  // The length counts the data only, without the header.
  option->fLength = data.size();
  // An empty vector may have a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (!data.empty()) std::memcpy(option->Data(), data.data(), data.size());
  return option;
}

TOption* MakeOption(unsigned long label, const Bytes& data) {
  // The other overload needs label text, so a dummy goes in and is replaced at once by the numeric
  // label.
  TOption* option = MakeOption("xxxx", data);
  option->fLabel = label;
  return option;
}

// A copy, so it can still be compared after the option has been converted or disposed.
Bytes DataOf(const TOption* option) {
  return Bytes(option->Data(), option->Data() + option->Length());
}

// Reads eight bytes in the machine's own byte order. memcpy is used because the data need not be
// aligned for an int64_t. The offset must leave eight bytes within the data.
int64_t HostWord(const TOption* option, size_t offset) {
  int64_t value;
  std::memcpy(&value, option->Data() + offset, 8);
  return value;
}

// The sizes the field codes give, worked out afresh: each field aligned to its own size.
void ExpectedSizes(const char* layout, unsigned long* device, unsigned long* host) {
  unsigned long d = 0, h = 0;
  // Stops at the tail mark or at "=", so only fixed fields count and "=" gives 0 for both sizes.
  for (const char* c = layout; *c != '\0' && *c != '*' && *c != '='; ++c) {
    unsigned long ds = *c == 'b' ? 1 : *c == 'h' ? 2 : 4;
    // Only l, w and u widen to 8 bytes on the host. An i stays at 4, and b and h keep their size.
    unsigned long hs = (*c == 'l' || *c == 'w' || *c == 'u') ? 8 : ds;
    // Rounds up to the field's alignment, then adds its size. For "iuw" the device total runs 4,
    // 8, 12, while the host total runs 4, 16, 24, because u skips four bytes of padding.
    d = (d + ds - 1) / ds * ds + ds;
    h = (h + hs - 1) / hs * hs + hs;
  }
  *device = (d + 3) / 4 * 4;
  *host = (h + 7) / 8 * 8;
}

TEST(HostOptionLayouts, EveryRowHasItsSizesAndOnlyKnownCodes) {
  // The count is fixed here, so adding or removing a row means changing this number too.
  ASSERT_EQ(kHostOptionLayoutCount, 70u);
  const HostOptionLayout* rows = HostOptionLayouts();
  for (size_t i = 0; i < kHostOptionLayoutCount; ++i) {
    const HostOptionLayout& row = rows[i];
    // The lookup must answer this very row, not just one with an equal label, so a duplicate label
    // would fail here as well as in the loop below.
    EXPECT_EQ(HostOptionLayoutFor(row.label), &row);
    std::string layout = row.layout;
    EXPECT_EQ(layout.find_first_not_of("bhilwu*="), std::string::npos) << layout;
    if (layout.find('*') != std::string::npos) {
      // A tail takes whatever follows the fixed fields, so its mark can only come last.
      EXPECT_EQ(layout.find('*'), layout.size() - 1);
    }
    if (layout.find('=') != std::string::npos) {
      // "=" applies to the whole option and cannot be mixed with field codes.
      EXPECT_EQ(layout, "=");
    }
    unsigned long device = 0, host = 0;
    ExpectedSizes(row.layout, &device, &host);
    // The second argument picks the layout: 0 for the device, 1 for the host.
    EXPECT_EQ(HostOptionLayoutSize(&row, 0), device) << layout;
    EXPECT_EQ(HostOptionLayoutSize(&row, 1), host) << layout;
    for (size_t j = 0; j < i; ++j)
      EXPECT_NE(rows[j].label, row.label);
  }
  // A few sizes written out.
  struct Case {
    // The array reference accepts only text of exactly four characters, so a short label needs its
    // trailing space, as in "scc ".
    const char (&label)[5];
    unsigned long device, host;
  };
  // Written out by hand, these catch a mistake that ExpectedSizes and the tested code might share.
  const Case cases[] = {{"sers", 20, 32}, {"scc ", 12, 24}, {"rout", 8, 16}, {"mnps", 64, 128},
                        {"frid", 0, 0},   {"mdct", 8, 16},  {"cpcm", 4, 8}};
  for (const Case& c : cases) {
    const HostOptionLayout* row = HostOptionLayoutFor(OptionLabel(c.label));
    ASSERT_NE(row, nullptr) << c.label;
    EXPECT_EQ(HostOptionLayoutSize(row, 0), c.device) << c.label;
    EXPECT_EQ(HostOptionLayoutSize(row, 1), c.host) << c.label;
  }
  EXPECT_EQ(HostOptionLayoutFor(OptionLabel("sid ")), nullptr);
}

TEST(HostOptionLayouts, SerialSettingsFieldByField) {
  Bytes device = {0, 0, 0x25, 0x80, 0xFF, 0xFF, 0xFF, 0xFE, 1, 2, 3, 4, 5, 6, 7, 8, 0x12, 0x34, 0xAB, 0xCD};
  // The result takes the place of the option passed in, so only the returned pointer is used and
  // disposed afterwards.
  TOption* option = HostOptionFromDevice(MakeOption("sers", device));
  ASSERT_NE(option, nullptr);
  // Two words of 8 bytes, eight single bytes and two halves of 2 make 28, which rounds up to 32.
  ASSERT_EQ(option->Length(), 32u);
  // The device bytes 00 00 25 80 are big-endian: 0x2580 is 9600.
  EXPECT_EQ(HostWord(option, 0), 9600);
  // FF FF FF FE is widened without its sign here, otherwise it would read -2.
  EXPECT_EQ(HostWord(option, 8), 4294967294LL);
  // Single bytes keep their order, as only the wider fields are swapped.
  EXPECT_EQ(Bytes(option->Data() + 16, option->Data() + 24), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
  uint16_t h1, h2;
  std::memcpy(&h1, option->Data() + 24, 2);
  std::memcpy(&h2, option->Data() + 26, 2);
  EXPECT_EQ(h1, 0x1234);
  EXPECT_EQ(h2, 0xABCD);
  unsigned char back[20];
  // The answer is the number of device bytes written, 20 and not the host's 32.
  EXPECT_EQ(HostOptionToDevice(option, back, sizeof back), 20);
  EXPECT_EQ(Bytes(back, back + 20), device);
  DisposPtr(reinterpret_cast<Ptr>(option));

  // Only 10 device bytes: the two longs and the first two bytes; the rest of the record is 0.
  option = HostOptionFromDevice(MakeOption("sers", Bytes(device.begin(), device.begin() + 10)));
  // Short data still gives a record of full host size, so host code can read each field.
  ASSERT_EQ(option->Length(), 32u);
  EXPECT_EQ(HostWord(option, 0), 9600);
  EXPECT_EQ(option->Data()[16], 1);
  EXPECT_EQ(option->Data()[17], 2);
  // The 14 bytes from 18 to 31 had no device data behind them.
  EXPECT_EQ(Bytes(option->Data() + 18, option->Data() + 32), Bytes(14, 0));
  DisposPtr(reinterpret_cast<Ptr>(option));
}

TEST(HostOptionLayouts, SignedUnsignedAndThirtyTwoBitFields) {
  // The same four bytes are used three times, so any difference in the results comes from the
  // field codes alone.
  Bytes device = {0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFE};
  TOption* option = HostOptionFromDevice(MakeOption("scc ", device));
  ASSERT_EQ(option->Length(), 24u);
  uint32_t i;
  // This field stays 4 bytes wide. The next one needs 8-byte alignment, so it starts at 8 and not
  // at 4.
  std::memcpy(&i, option->Data(), 4);
  EXPECT_EQ(i, 0xFFFFFFFEu);
  EXPECT_EQ(HostWord(option, 8), 4294967294LL);  // u
  EXPECT_EQ(HostWord(option, 16), -2);           // w
  unsigned char back[12];
  EXPECT_EQ(HostOptionToDevice(option, back, sizeof back), 12);
  EXPECT_EQ(Bytes(back, back + 12), device);
  DisposPtr(reinterpret_cast<Ptr>(option));

  // Eight bytes fill two fields, and l extends the sign just as w does above.
  option = HostOptionFromDevice(MakeOption("fsgp", Bytes(device.begin(), device.begin() + 8)));
  EXPECT_EQ(HostWord(option, 0), 4294967294LL);  // u
  EXPECT_EQ(HostWord(option, 8), -2);            // l
  DisposPtr(reinterpret_cast<Ptr>(option));
}

TEST(HostOptionLayouts, TailsAndLayoutsPassedUnchanged) {
  Bytes device(20);
  for (size_t k = 0; k < device.size(); ++k)
    device[k] = static_cast<uint8_t>(k + 1);
  TOption* option = HostOptionFromDevice(MakeOption("rout", device));
  // The 8 fixed bytes grow to 16 and the 12 tail bytes follow as they are. The total of 28 is not
  // rounded up to a multiple of 8.
  ASSERT_EQ(option->Length(), 28u);
  EXPECT_EQ(HostWord(option, 0), 0x01020304);
  EXPECT_EQ(HostWord(option, 8), 0x05060708);
  EXPECT_EQ(Bytes(option->Data() + 16, option->Data() + 28), Bytes(device.begin() + 8, device.end()));
  unsigned char back[32];
  EXPECT_EQ(HostOptionToDevice(option, back, sizeof back), 20);
  EXPECT_EQ(Bytes(back, back + 20), device);
  // A buffer that is too small cuts the result short instead of failing: 12 bytes hold the two
  // fixed words and the first 4 bytes of the tail.
  EXPECT_EQ(HostOptionToDevice(option, back, 12), 12);
  EXPECT_EQ(Bytes(back, back + 12), Bytes(device.begin(), device.begin() + 12));
  DisposPtr(reinterpret_cast<Ptr>(option));

  // This layout has no fixed fields, so all three bytes are tail and come through unchanged.
  TOption* frid = MakeOption("frid", {9, 8, 7});
  TOption* copied = HostOptionFromDevice(frid);
  ASSERT_NE(copied, nullptr);
  EXPECT_EQ(DataOf(copied), (Bytes{9, 8, 7}));
  DisposPtr(reinterpret_cast<Ptr>(copied));

  // Returned as they are: `=`, 'sid ', a service option, an empty option.
  TOption* same[] = {MakeOption("itrs", {1, 2, 3}), MakeOption("sid ", {1, 2, 3, 4}),
                     MakeOption("sers", {1, 2, 3, 4}, kServiceOption), MakeOption("sers", {})};
  // The pointer itself must come back, not an equal copy.
  for (TOption* o : same) {
    Bytes before = DataOf(o);
    EXPECT_EQ(HostOptionFromDevice(o), o);
    EXPECT_EQ(DataOf(o), before);
  }
  // -1 tells the caller that nothing was converted, which differs from a count of 0 bytes.
  EXPECT_EQ(HostOptionToDevice(same[0], back, sizeof back), -1);
  EXPECT_EQ(HostOptionToDevice(same[1], back, sizeof back), -1);
  // The label has a row, but the service kind rules out the conversion.
  EXPECT_EQ(HostOptionToDevice(same[2], back, sizeof back), -1);
  for (TOption* o : same)
    DisposPtr(reinterpret_cast<Ptr>(o));
  // Null passes straight through, so a caller may convert an option it does not have.
  EXPECT_EQ(HostOptionFromDevice(nullptr), nullptr);
}

TEST(HostOptionLayouts, ManyLongsIntoSmallBuffers) {
  Bytes device(64);
  for (size_t k = 0; k < 64; ++k)
    device[k] = static_cast<uint8_t>(k);
  TOption* option = HostOptionFromDevice(MakeOption("mnps", device));
  // Sixteen 4-byte fields double from 64 to 128 bytes.
  ASSERT_EQ(option->Length(), 128u);
  unsigned char back[64];
  EXPECT_EQ(HostOptionToDevice(option, back, 64), 64);
  EXPECT_EQ(Bytes(back, back + 64), device);
  // The filler makes a write beyond the given size visible.
  std::memset(back, 0xEE, sizeof back);
  // 40 bytes hold ten whole fields, and the other six are left out.
  EXPECT_EQ(HostOptionToDevice(option, back, 40), 40);
  EXPECT_EQ(Bytes(back, back + 40), Bytes(device.begin(), device.begin() + 40));
  EXPECT_EQ(back[40], 0xEE);  // nothing written past the buffer's size
  DisposPtr(reinterpret_cast<Ptr>(option));
}

TEST(HostOptionLayouts, AnUnknownLabelWarnsOnceUnlessQuiet) {
  // Warned labels are remembered across calls, so earlier tests could otherwise hide the warning
  // expected here. The environment variable is cleared for the same reason.
  ForgetHostOptionWarnings();
  unsetenv("VELTOR_QUIET_OPTIONS");
  TOption* option = MakeOption("zzzq", {1, 2, 3, 4});
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(HostOptionFromDevice(option), option);
  // The second call adds nothing to the captured text, which must hold the message exactly once.
  EXPECT_EQ(HostOptionFromDevice(option), option);
  EXPECT_EQ(
      ::testing::internal::GetCapturedStderr(),
      "[comms] option 'zzzq' from a script is passed on in the device's layout: comms/HostOptionLayouts "
      "does not list it\n");
  DisposPtr(reinterpret_cast<Ptr>(option));

  // The variable holds labels separated by commas, and the match here is the second entry. A new
  // label is used because 'zzzq' has already had its warning.
  setenv("VELTOR_QUIET_OPTIONS", "abcd,zzzr", 1);
  option = MakeOption("zzzr", {1});
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(HostOptionFromDevice(option), option);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  DisposPtr(reinterpret_cast<Ptr>(option));
  unsetenv("VELTOR_QUIET_OPTIONS");

  // Beyond 64 labels remembered, a new label warns each time.
  ForgetHostOptionWarnings();
  ::testing::internal::CaptureStderr();
  // Fills the memory with 64 different labels. Adding k changes only the last character, from 48
  // up to 111, so nothing carries into the next one.
  for (unsigned long k = 0; k < 64; ++k) {
    TOption* o = MakeOption(OptionLabel("qq00") + k, {1});
    HostOptionFromDevice(o);
    DisposPtr(reinterpret_cast<Ptr>(o));
  }
  ::testing::internal::GetCapturedStderr();
  option = MakeOption("zzzs", {1});
  ::testing::internal::CaptureStderr();
  HostOptionFromDevice(option);
  HostOptionFromDevice(option);
  std::string twice = ::testing::internal::GetCapturedStderr();
  // The first and last places differ only if the label was printed at least twice. With no warning
  // at all both searches give npos, and the check fails.
  EXPECT_NE(twice.find("'zzzs'"), twice.rfind("'zzzs'"));
  DisposPtr(reinterpret_cast<Ptr>(option));
  // Empties the full memory again, so that later tests get their usual single warning.
  ForgetHostOptionWarnings();
}

// Random device bytes of random lengths go to the host layout and back: the fixed fields come back
// equal within the given length, the tail unchanged.
TEST(HostOptionLayouts, RandomRoundTripOfEveryLabel) {
  // A fixed seed gives the same data on every run, so a failure can be repeated.
  std::mt19937 random(20261215);
  const HostOptionLayout* rows = HostOptionLayouts();
  for (size_t i = 0; i < kHostOptionLayoutCount; ++i) {
    const HostOptionLayout& row = rows[i];
    // These options are not converted, and HostOptionToDevice would answer -1.
    if (row.layout[0] == '=') continue;
    unsigned long deviceSize = HostOptionLayoutSize(&row, 0);
    bool hasTail = std::strchr(row.layout, '*') != nullptr;
    for (int round = 0; round < 40; ++round) {
      // Lengths run from 1 to 24 past the fixed size, so fields are cut short, filled exactly and
      // followed by extra bytes. 0 is left out because an empty option is returned unconverted.
      size_t length = 1 + random() % (deviceSize + 24);
      Bytes device(length);
      for (uint8_t& b : device)
        b = static_cast<uint8_t>(random());
      TOption* option = HostOptionFromDevice(MakeOption(row.label, device));
      ASSERT_NE(option, nullptr);
      // The output can be longer than the input, since missing fields are written as zeros: one
      // byte of 'mnps' comes back as 64. The spare 64 bytes leave room for that.
      Bytes back(length + 64, 0xEE);
      long written = HostOptionToDevice(option, back.data(), static_cast<long>(back.size()));
      // Bytes in fields that lie wholly within the given length come back; padding and partial fields
      // read 0. Check field by field.
      size_t offset = 0;
      for (const char* c = row.layout; *c != '\0' && *c != '*'; ++c) {
        size_t size = *c == 'b' ? 1 : *c == 'h' ? 2 : 4;
        // Follows the device alignment, so padding is stepped over and its bytes are not compared.
        offset = (offset + size - 1) / size * size;
        // A field cut by the end counts as missing: with 6 bytes given, a 4-byte field at 4 would
        // need 8 and so reads 0.
        Bytes expected = offset + size <= length
                             ? Bytes(device.begin() + offset, device.begin() + offset + size)
                             : Bytes(size, 0);
        EXPECT_EQ(Bytes(back.begin() + offset, back.begin() + offset + size), expected)
            << row.layout << " field at " << offset << " of " << length;
        offset += size;
      }
      if (hasTail) {
        // For 'rout' with 20 bytes the tail is 12. Data that ends within the fixed fields has
        // none, and the test avoids an unsigned subtraction below zero.
        size_t tail = length > deviceSize ? length - deviceSize : 0;
        EXPECT_EQ(written, static_cast<long>(deviceSize + tail));
        EXPECT_EQ(Bytes(back.begin() + deviceSize, back.begin() + deviceSize + tail),
                  Bytes(device.end() - static_cast<long>(tail), device.end()));
      } else {
        // Without a tail the count is always the fixed size: short data is filled up and extra
        // bytes are dropped.
        EXPECT_EQ(written, static_cast<long>(deviceSize));
      }
      DisposPtr(reinterpret_cast<Ptr>(option));
    }
  }
}

}  // namespace host_option_layouts_test
