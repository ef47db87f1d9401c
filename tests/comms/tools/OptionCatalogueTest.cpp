// Every generic option class and every modem option against a table written out field by field: label,
// flags, length, the bytes it occupies in an array and its default data. Then the modem profile's
// strings, including a profile whose strings lack their terminators.
#include "comms/tools/OptionCatalogue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "comms/tools/ModemOptions.h"
#include "comms/tools/OptionArray.h"

namespace option_catalogue_test {

using Bytes = std::vector<unsigned char>;

// The whole object of a class as its constructor leaves it.
template <typename T, typename... Arguments>
Bytes Built(Arguments... arguments) {
  // Called with no arguments, this default-constructs the object. Rows whose class needs a size or
  // type wrap the call in a lambda, because Row::build takes none.
  T object(arguments...);
  // The copy spans sizeof object, so it can be longer than header plus data. Callers must use the
  // length in the header to find where the data ends.
  Bytes bytes(sizeof object);
  std::memcpy(bytes.data(), static_cast<void*>(&object), sizeof object);
  return bytes;
}

// Expected data bytes, written field by field in host order.
struct Fields {
  // Bytes that a row does not set are expected to be zero, and the table test compares them too.
  // Gaps between an option's fields must therefore be cleared by its constructor, not left as they
  // were.
  explicit Fields(size_t length) : bytes(length, 0) {}
  // Copies eight bytes out of value, so it relies on unsigned long being 64 bits wide, as do the
  // offsets throughout the table.
  Fields& W(size_t offset, unsigned long value) { return Put(offset, &value, 8); }
  Fields& I(size_t offset, int32_t value) { return Put(offset, &value, 4); }
  Fields& H(size_t offset, uint16_t value) { return Put(offset, &value, 2); }
  Fields& B(size_t offset, unsigned char value) { return Put(offset, &value, 1); }
  // The terminator is copied along with the text, so an 18-character name occupies 19 bytes from
  // its offset.
  Fields& S(size_t offset, const char* text) { return Put(offset, text, std::strlen(text) + 1); }
  // There is no range check here: offset plus size must stay within the length given to the
  // constructor. Returning *this lets a row chain its fields and take the bytes at the end of the
  // same expression.
  Fields& Put(size_t offset, const void* value, size_t size) {
    std::memcpy(bytes.data() + offset, value, size);
    return *this;
  }
  Bytes bytes;
};

// One expected option. The numbers are written independently of the class, so a changed layout or
// default shows up as a mismatch instead of moving the expectation with it.
struct Row {
  const char* name;
  std::function<Bytes()> build;
  unsigned long label;
  unsigned long flags;
  unsigned long length;
  // The 24-byte header plus the length rounded up to 8. A length of 26 rounds to 32 and gives 56;
  // a length of 62 rounds to 64 and gives 88; a length of 0 gives the bare 24.
  unsigned long occupied;
  Bytes data;
  // A half-open range of offsets within the data, not the whole object. The defaults of 0 and 0
  // skip nothing; the serial hardware row skips bytes 8 to 15, whose value can differ from run to
  // run.
  size_t skipFrom = 0, skipTo = 0;  // data bytes not compared (an address)
};

constexpr unsigned long kPlain = 0x0C000100;
// Minus two converted to unsigned long, which in 64 bits is 0xFFFFFFFFFFFFFFFE. Row data is
// compared byte by byte, so the expected word must have the full width of the field.
constexpr unsigned long kMinusTwo = static_cast<unsigned long>(-2l);

std::vector<Row> Rows() {
  // The array reference accepts exactly four characters and a terminator, so a label of another
  // length does not compile. Shorter codes are padded with a space, as in "scc ".
  auto L = [](const char(&code)[5]) { return OptionLabel(code); };
  // Labels are not unique keys: the route address and the phone number share "rout", and both
  // modem preference classes share "mpre" with lengths 48 and 40. Variable-sized rows add their
  // argument to a fixed part: 16 + 10 = 26 for the phone number, 56 + 6 = 62 for the modem
  // profile.
  return {
      {"TCMOServiceIdentifier", Built<TCMOServiceIdentifier>, L("sid "), 0x04000100, 16, 40,
       Fields(16).bytes},
      {"TCMARouteAddress", [] { return Built<TCMARouteAddress>(5ul); }, L("rout"), 0x08000100, 0, 24,
       Fields(0).bytes},
      {"TCMAPhoneNumber", [] { return Built<TCMAPhoneNumber>(10ul); }, L("rout"), 0x08000100, 26, 56,
       Fields(26).W(0, 3).W(8, 10).bytes},
      {"TCMOSerialChipSpec", Built<TCMOSerialChipSpec>, L("sers"), kPlain, 32, 56, Fields(32).B(21, 1).bytes},
      {"TCMOSerialHWChipLoc", Built<TCMOSerialHWChipLoc>, L("schp"), kPlain, 16, 40,
       Fields(16).W(0, L("extr")).bytes},
      {"TCMOSerialMiscConfig", Built<TCMOSerialMiscConfig>, L("smsc"), kPlain, 16, 40,
       Fields(16).W(0, 73720).bytes},
      {"TCMOBreakFraming", Built<TCMOBreakFraming>, L("sbkf"), kPlain, 32, 56, Fields(32).bytes},
      {"TCMOSerialEventEnables", Built<TCMOSerialEventEnables>, L("sevt"), kPlain, 16, 40, Fields(16).bytes},
      {"TCMOSerialIOStats", Built<TCMOSerialIOStats>, L("sios"), kPlain, 40, 64, Fields(40).bytes},
      {"TCMOFlowControlParms", Built<TCMOFlowControlParms>, 0, kPlain, 8, 32,
       Fields(8).B(0, 0x11).B(1, 0x13).bytes},
      {"TCMOInputFlowControlParms", Built<TCMOInputFlowControlParms>, L("iflc"), kPlain, 8, 32,
       Fields(8).B(0, 0x11).B(1, 0x13).bytes},
      {"TCMOOutputFlowControlParms", Built<TCMOOutputFlowControlParms>, L("oflc"), kPlain, 8, 32,
       Fields(8).B(0, 0x11).B(1, 0x13).bytes},
      {"TCMOSerialHardware", Built<TCMOSerialHardware>, L("scc "), kPlain, 24, 48, Fields(24).I(0, 1).bytes,
       8, 16},
      {"TCMOSerialBuffers", Built<TCMOSerialBuffers>, L("sbuf"), kPlain, 24, 48,
       Fields(24).W(0, 512).W(8, 512).W(16, 8).bytes},
      {"TCMOSerialIOParms", Built<TCMOSerialIOParms>, L("siop"), kPlain, 32, 56,
       Fields(32).W(16, 8).W(24, 9600).bytes},
      {"TCMOSerialBitRate", Built<TCMOSerialBitRate>, L("sbps"), kPlain, 8, 32, Fields(8).W(0, 9600).bytes},
      {"TCMOSerialHalfDuplex", Built<TCMOSerialHalfDuplex>, L("1way"), kPlain, 8, 32, Fields(8).bytes},
      {"TCMOSerialDTRControl", Built<TCMOSerialDTRControl>, L("sdtr"), kPlain, 8, 32,
       Fields(8).B(0, 1).bytes},
      {"THMOHiSpeedClockOption", Built<THMOHiSpeedClockOption>, L("hclk"), kPlain, 8, 32,
       Fields(8).B(0, 1).bytes},
      {"THMOSerIRLinkConfig", Built<THMOSerIRLinkConfig>, L("irlk"), kPlain, 8, 32, Fields(8).bytes},
      {"TCMOSerialBytesAvailable", Built<TCMOSerialBytesAvailable>, L("sbav"), kPlain, 8, 32,
       Fields(8).bytes},
      {"TCMOPCMCIAModemSound", Built<TCMOPCMCIAModemSound>, L("msnd"), kPlain, 8, 32,
       Fields(8).B(0, 1).bytes},
      {"TCMOSlowIRProtocolType", Built<TCMOSlowIRProtocolType>, L("irpt"), kPlain, 16, 40,
       Fields(16).W(8, 1).bytes},
      {"TCMOSlowIRStats", Built<TCMOSlowIRStats>, L("irst"), kPlain, 56, 80, Fields(56).bytes},
      {"TCMOSlowIRSniff", Built<TCMOSlowIRSniff>, L("irsn"), kPlain, 8, 32, Fields(8).B(0, 1).bytes},
      {"TCMOSlowIRBitBang", Built<TCMOSlowIRBitBang>, L("irtv"), kPlain, 24, 48,
       Fields(24).W(0, 1000).W(8, 1).bytes},
      {"TCMOSlowIRConnect", Built<TCMOSlowIRConnect>, L("irco"), kPlain, 8, 32, Fields(8).bytes},
      {"TCMOIrDADiscovery", Built<TCMOIrDADiscovery>, L("irdi"), kPlain, 40, 64,
       Fields(40).W(0, 8).W(8, 2).W(16, 0xFFFFFFFF).W(24, 0).W(32, 1).bytes},
      {"TCMOIrDAReceiveBuffers", Built<TCMOIrDAReceiveBuffers>, L("irrb"), kPlain, 16, 40,
       Fields(16).W(0, 512).W(8, 1).bytes},
      {"TCMOIrDALinkDisconnect", Built<TCMOIrDALinkDisconnect>, L("irld"), kPlain, 8, 32,
       Fields(8).W(0, 40).bytes},
      {"TCMOIrDAConnectionInfo", Built<TCMOIrDAConnectionInfo>, L("irci"), kPlain, 96, 120,
       Fields(96).W(16, 1).W(24, 1).H(32, 88).H(36, 88).bytes},
      {"TCMOIrDAConnectUserData", Built<TCMOIrDAConnectUserData>, L("ircd"), kPlain, 72, 96,
       Fields(72).bytes},
      {"TCMOIrDAConnectAttrName", Built<TCMOIrDAConnectAttrName>, L("irca"), kPlain, 72, 96,
       Fields(72).W(0, 18).S(8, "IrDA:IrLMP:LsapSel").bytes},
      {"TCMOIdleTimer", Built<TCMOIdleTimer>, L("citr"), kPlain, 8, 32, Fields(8).W(0, 120).bytes},
      {"TCMOListenTimer", Built<TCMOListenTimer>, L("cltr"), kPlain, 8, 32, Fields(8).W(0, 120).bytes},
      {"TCMOCTConnectInfo", Built<TCMOCTConnectInfo>, L("ctci"), kPlain, 24, 48, Fields(24).bytes},
      {"TCMOToolSpecificOptions", Built<TCMOToolSpecificOptions>, L("ctso"), kPlain, 8, 32, Fields(8).bytes},
      {"TCMOPassiveClaim", Built<TCMOPassiveClaim>, L("cpcm"), kPlain, 8, 32, Fields(8).bytes},
      {"TCMOPassiveState", Built<TCMOPassiveState>, L("cpst"), kPlain, 8, 32, Fields(8).bytes},
      {"TCMOTransportInfo", Built<TCMOTransportInfo>, L("tinf"), kPlain, 64, 88,
       Fields(64)
           .W(16, kMinusTwo)
           .W(24, kMinusTwo)
           .W(32, kMinusTwo)
           .W(40, kMinusTwo)
           .W(48, kMinusTwo)
           .W(56, kMinusTwo)
           .bytes},
      // Modem options.
      {"TCMOModemECType", Built<TCMOModemECType>, L("mecp"), kPlain, 8, 32, Fields(8).W(0, 7).bytes},
      {"TCMOModemConnectSpeed", Built<TCMOModemConnectSpeed>, L("mspd"), kPlain, 8, 32, Fields(8).bytes},
      {"TCMOModemPrefs", Built<TCMOModemPrefs>, L("mpre"), kPlain, 48, 72,
       Fields(48).B(1, 1).B(3, 1).B(5, 1).B(6, 1).B(7, 1).W(16, 19200).W(24, 3).W(32, 15).B(40, 1).bytes},
      {"TCMOModemPrefs_Ver_1", Built<TCMOModemPrefs_Ver_1>, L("mpre"), kPlain, 40, 64,
       Fields(40).B(1, 1).B(3, 1).B(5, 1).B(6, 1).B(7, 1).W(16, 19200).W(24, 3).W(32, 15).bytes},
      {"TCMOModemProfile", [] { return Built<TCMOModemProfile>(6ul); }, L("mpro"), kPlain, 62, 88,
       Fields(62).B(3, 1).W(8, 255).W(16, 19200).W(24, 2000).W(32, 40).W(40, 25).W(48, 6).bytes},
      {"TCMOModemFaxCapabilities", Built<TCMOModemFaxCapabilities>, L("mfax"), kPlain, 56, 80,
       Fields(56).W(16, 7).W(24, 8190).W(32, 1).W(40, 8190).W(48, 1).bytes},
      {"TCMOModemFaxEnabledCaps", Built<TCMOModemFaxEnabledCaps>, L("mfec"), kPlain, 56, 80,
       Fields(56).W(16, 7).W(24, 8190).W(32, 1).W(40, 8190).W(48, 1).bytes},
      {"TCMOModemFaxClassesSupported", Built<TCMOModemFaxClassesSupported>, L("mfsq"), kPlain, 24, 48,
       Fields(24).bytes},
      {"TCMOModemFaxClass", Built<TCMOModemFaxClass>, L("mfsc"), kPlain, 24, 48, Fields(24).W(16, 7).bytes},
      {"TCMOModemFaxClass1Cap", Built<TCMOModemFaxClass1Cap>, L("mf1c"), kPlain, 48, 72,
       Fields(48).W(16, 8190).W(24, 1).W(32, 8190).W(40, 1).bytes},
      {"TCMOModemVoiceSupport", Built<TCMOModemVoiceSupport>, L("mvso"), kPlain, 8, 32, Fields(8).bytes},
      {"TCMOModemConnectType", Built<TCMOModemConnectType>, L("mcto"), kPlain, 8, 32,
       Fields(8).B(2, 1).bytes},
      {"TCMOModemDialing", Built<TCMOModemDialing>, L("mdo "), kPlain, 32, 56,
       Fields(32)
           .B(0, 1)
           .B(1, 1)
           .B(2, 1)
           .B(3, 1)
           .B(4, 0)
           .B(5, '2')
           .B(6, 55)
           .B(7, 4)
           .B(8, 1)
           .B(9, 2)
           .W(16, 1)
           .bytes},
      {"TCMOTAPISpeaker", Built<TCMOTAPISpeaker>, L("tasp"), kPlain, 8, 32, Fields(8).B(0, 1).bytes},
      {"TCMOHandsetManagement", Built<TCMOHandsetManagement>, L("hsmn"), kPlain, 8, 32,
       Fields(8).B(0, 1).bytes},
      {"TCMOTAPIService", Built<TCMOTAPIService>, L("taps"), kPlain, 8, 32, Fields(8).B(3, 1).bytes},
  };
}

// Reads a header word from raw bytes. The memcpy avoids any alignment demand on the offset, but
// the eight bytes from there must exist.
unsigned long Word(const Bytes& bytes, size_t offset) {
  unsigned long word = 0;
  std::memcpy(&word, bytes.data() + offset, sizeof word);
  return word;
}

// A profile of `size` string bytes, its strings as given.
TCMOModemProfile Profile(unsigned long size, const char* s0, const char* s1, const char* s2, const char* s3,
                         const char* s4, const char* s5) {
  // The size must be set before the strings, since it fixes how many bytes SetModemStrings may
  // fill. The strings lie in the object itself, so returning it by value carries them along.
  TCMOModemProfile profile(size);
  profile.SetModemStrings(s0, s1, s2, s3, s4, s5);
  return profile;
}

}  // namespace option_catalogue_test

namespace {

using option_catalogue_test::Bytes;
using option_catalogue_test::Profile;
using option_catalogue_test::Row;
using option_catalogue_test::Word;

// Each object is built once and checked twice: as raw bytes against its row, then as an option
// inserted into an array.
TEST(OptionCatalogueTest, EveryClassAgainstTheTable) {
  for (const Row& row : option_catalogue_test::Rows()) {
    SCOPED_TRACE(row.name);
    Bytes object = row.build();
    // The header is three eight-byte words in the order label, length, flags, which is not the
    // order of the members in Row.
    EXPECT_EQ(Word(object, 0), row.label);
    EXPECT_EQ(Word(object, 8), row.length);
    EXPECT_EQ(Word(object, 16), row.flags);
    // Checks the table itself: the loop below indexes row.data up to row.length, so a row whose
    // Fields size disagrees with its length has to stop here.
    ASSERT_EQ(row.data.size(), row.length);
    // At least, not equal: an object may have trailing padding or spare room for strings beyond
    // its current length. It also keeps the byte loop inside the copied object.
    ASSERT_GE(object.size(), kOptionHeaderSize + row.length);
    for (size_t k = 0; k < row.length; ++k) {
      if (k >= row.skipFrom && k < row.skipTo) continue;
      EXPECT_EQ(object[kOptionHeaderSize + k], row.data[k]) << "data byte " << k;
    }
    // In an array it occupies the header and the data rounded up to 8.
    TOptionArray array;
    // The array is new for each row, so the packed size afterwards is that of this one option.
    ASSERT_EQ(array.InsertOptionAt(0, reinterpret_cast<const TOption*>(object.data())), 0);
    EXPECT_EQ(array.PackedSize(), row.occupied);
  }
}

TEST(OptionCatalogueTest, AddressesAndNames) {
  // The table gives this class a length of 0 and so compares no data; the constructor's argument
  // is checked here instead.
  TCMARouteAddress route(7);
  EXPECT_EQ(route.fType, 7u);
  TCMOSerialHardware hardware;
  // The table leaves out the address in this class, so the text it points to is compared here.
  EXPECT_STREQ(hardware.fHardwareName, "1");
  TCMOIrDAConnectAttrName name;
  // "IrDA:IrLMP:LsapSel" fills indexes 0 to 17, so its terminator belongs at 18, the count stored
  // in front of it.
  EXPECT_EQ(name.fName[18], '\0');
  // A phone number longer than the option holds is cut to what it holds.
  TCMAPhoneNumber longest(1000);
  // The stored count and the length must both follow the reduced number, not the 1000 asked for;
  // the 16 is the fixed data before the digits.
  EXPECT_EQ(longest.fCount, kMaxPhoneNumberLength);
  EXPECT_EQ(longest.fLength, 16 + kMaxPhoneNumberLength);
}

// A tool answers a default request by building the class and copying its data.
TEST(OptionCatalogueTest, DefaultRequestForSerialParameters) {
  TOptionArray array;
  TOption request;
  request.SetAsOption(OptionLabel("siop"));
  // The same length as the data of TCMOSerialIOParms in the table, so the request has room for all
  // its defaults.
  request.fLength = 32;
  request.SetOpCode(kOptionOpGetDefault);
  // The request starts with 32 zero bytes. The 8 data bits and the speed of 9600 found below can
  // then only have come from the copied defaults.
  ASSERT_EQ(array.InsertVarOptionAt(0, &request, Bytes(32).data(), 32), 0);
  TOption* option = array.OptionAt(0);
  TCMOSerialIOParms defaults;
  EXPECT_EQ(option->CopyDataFrom(&defaults), 0);
  auto* parms = reinterpret_cast<TCMOSerialIOParms*>(option);
  EXPECT_EQ(parms->fStopBits, 0);
  EXPECT_EQ(parms->fParity, 0);
  EXPECT_EQ(parms->fDataBits, 8);
  EXPECT_EQ(parms->fSpeed, 9600u);
}

TEST(ModemProfileTest, EmptyStringsAndTheirTerminators) {
  // Six bytes hold six empty strings, one terminator each, so string i starts at offset i. The
  // length is 56 fixed bytes plus 6.
  TCMOModemProfile profile(6);
  EXPECT_EQ(profile.fLength, 62u);
  for (long i = 0; i < 6; ++i) {
    ASSERT_NE(profile.GetModemString(i), nullptr) << i;
    EXPECT_EQ(profile.GetModemString(i), profile.strings + i) << i;
    EXPECT_STREQ(profile.GetModemString(i), "") << i;
  }
  // Indexes past the last string give null, while negative ones are treated as 0.
  EXPECT_EQ(profile.GetModemString(6), nullptr);
  EXPECT_EQ(profile.GetModemString(-3), profile.strings);
}

TEST(ModemProfileTest, StringsByIndex) {
  // With terminators the strings take 2 + 1 + 2 + 1 + 1 + 2 = 9 of the 12 bytes and start at
  // offsets 0, 2, 3, 5, 6 and 7. Empty strings still count, otherwise "B" would move to index 1.
  TCMOModemProfile profile = Profile(12, "A", "", "B", "", "", "C");
  struct Case {
    long index;
    const char* want;
  };
  const Case cases[] = {{0, "A"}, {1, ""}, {2, "B"}, {3, ""}, {4, ""}, {5, "C"}, {-1, "A"}};
  for (const Case& c : cases) {
    // The null check comes first and ends the test, so that a missing string is reported as such
    // before its text is compared.
    ASSERT_NE(profile.GetModemString(c.index), nullptr) << c.index;
    EXPECT_STREQ(profile.GetModemString(c.index), c.want) << c.index;
  }
}

TEST(ModemProfileTest, SetStopsAtTheFirstStringThatDoesNotFit) {
  // Nine bytes: "ab", "cd" and "ef" fit (nine bytes with terminators); "gh" does not.
  TCMOModemProfile profile(9);
  // Fills the whole array, beyond the nine bytes in use, so that a write past the option's own
  // area can be seen.
  std::memset(profile.strings, 'x', sizeof profile.strings);
  profile.SetModemStrings("ab", "cd", "ef", "gh", "", "");
  // The explicit length is needed on both sides, because a string built from a plain pointer would
  // end at the first terminator.
  EXPECT_EQ(std::string(profile.strings, 9), std::string("ab\0cd\0ef\0", 9));
  EXPECT_EQ(profile.strings[9], 'x');
  // The third terminator is the ninth and last byte, so no byte is left in which a fourth string
  // could begin.
  EXPECT_EQ(profile.GetModemString(3), nullptr);
  // A later string that would fit is not copied either.
  TCMOModemProfile rest = Profile(8, "abc", "", "", "too long", "", "");
  EXPECT_EQ(std::string(rest.strings, 8), std::string("abc\0\0\0\0\0", 8));
  EXPECT_STREQ(rest.GetModemString(2), "");
}

// Strings without terminators, as a script can build them, are never read past the option.
TEST(ModemProfileTest, UnterminatedStringsStayInsideTheArea) {
  TCMOModemProfile profile(8);
  // The filler also covers the bytes behind the eight in use, so no terminator there can end a
  // string by chance.
  std::memset(profile.strings, 'x', sizeof profile.strings);
  for (long i = 0; i < 6; ++i)
    EXPECT_EQ(profile.GetModemString(i), nullptr) << i;
  // A terminator at offset 3 ends string 0 and makes string 1 start at offset 4, with four bytes
  // left before the end of the area.
  profile.strings[3] = '\0';
  EXPECT_STREQ(profile.GetModemString(0), "xxx");
  EXPECT_EQ(profile.GetModemString(1), nullptr);  // "xxxx" runs to the area's end unterminated
  // The string area is what fLength leaves after the 56 fixed bytes. At 40 there is none, so
  // string 0 is refused although its terminator is still in place, and the set below writes
  // nothing.
  profile.fLength = 40;                           // shorter than the fixed part
  EXPECT_EQ(profile.GetModemString(0), nullptr);
  profile.SetModemStrings("a", "b", "c", "d", "e", "f");
  EXPECT_EQ(profile.strings[0], 'x');
  // SetDefault keeps the string area.
  profile.SetDefault(8);
  // SetDefault derives the length again as 56 + 8, replacing the 40 set by hand, and restores the
  // header flags and the fixed fields.
  EXPECT_EQ(profile.fLength, 64u);
  EXPECT_EQ(profile.strings[0], 'x');
  EXPECT_EQ(profile.fFlags, 0x0C000100u);
  EXPECT_EQ(profile.capabilityMask, 255u);
}

}  // namespace
