// The parameter blocks: the byte maps of the control block and the xrs-to-word block against one table
// of their fields, the defaults, the parameter commands with their operators, the field types and the
// speed tables.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/BigEndian.h"
#include "recognition/cursive-trajectory/CursiveCharacters.h"
#include "recognition/cursive-trajectory/CursiveParameters.h"

namespace CursiveParametersTest {

// Every scalar field of XRWORDPARAM (the control block first): handheld offset, width in bytes, and the
// control block's default (-1: none, set elsewhere). Unused bytes inside a mapped run (the padding
// after score_letters, the byte 177, 186-187) belong to the run and are listed as 1-byte fields.
struct SField {
  unsigned long offset;
  unsigned width;
  long defaultValue;
};
// A default can be nonzero only for widths 1 and 2. For wider entries the defaults test ORs the
// bytes together, so 0 there means that every byte is zero.
const SField kFields[] = {{0, 2, 2},
                          {2, 2, 58},
                          {4, 2, -1},
                          {6, 2, 1},
                          {8, 2, 3},
                          {10, 2, 0},
                          {12, 2, 0},
                          {14, 2, 0},
                          {16, 2, 20},
                          {18, 2, 0},
                          {20, 2, 60},
                          {22, 2, 15},
                          {24, 2, 85},
                          {26, 2, 30},
                          {28, 2, 12},
                          {30, 2, 0x37},
                          {32, 2, 1},
                          {34, 2, 1},
                          {36, 2, 1},
                          {38, 2, 92},
                          {40, 2, 92},
                          {42, 2, 2},
                          {44, 2, 5},
                          {46, 2, 0},
                          {144, 2, 0},
                          {146, 2, 0},
                          {148, 2, 0},
                          {150, 2, -1},
                          {152, 20, -1},
                          {172, 2, -1},
                          {174, 1, 0},
                          {175, 1, -1},
                          {176, 1, 0},
                          {177, 1, 0},
                          {178, 2, 0x20},
                          {180, 2, 0},
                          {182, 1, -1},
                          {183, 1, 0},
                          {184, 1, 0},
                          {185, 1, 4},
                          {186, 2, 0},
                          {192, 24, 0},
                          {216, 8, -1},
                          {224, 2, -1},
                          {226, 2, -1},
                          {228, 2, -1},
                          {230, 2, -1},
                          {232, 2, -1},
                          {234, 8, -1},
                          {242, 2, -1},
                          {244, 2, -1},
                          {246, 2, -1},
                          {252, 4, 0},
                          {256, 2, 60},
                          {258, 2, 10},
                          {260, 4, 0},
                          // XRWORDPARAM's own: score_letters and its padding, field_type, speed, removed_pos,
                          // the punctuation buffers and the two booleans.
                          {268, 4, -1},
                          {272, 4, -1},
                          {276, 4, -1},
                          {292, 4, -1},
                          {308, 21, -1},
                          {329, 21, -1},
                          {350, 1, -1},
                          {351, 1, -1}};

// The limit lets one table serve both blocks: with kRCHandheldSize the entries that belong to
// XRWORDPARAM alone are skipped. Ranges are half open, so the entry at 308 with width 21 covers
// 308 to 328 and the next one starts at 329.
bool InTable(unsigned long offset, unsigned long limit) {
  for (const SField& field : kFields) {
    if (field.offset >= limit) continue;
    if (offset >= field.offset && offset < field.offset + field.width) return true;
  }
  return false;
}

TEST(CursiveParameterMaps, EveryFieldRoundTripsBigEndianAndEveryGapIsNil) {
  XRWORDPARAM param{};
  // Runs past 351, the last mapped byte, so offsets beyond the end of the blocks must give null as
  // well.
  for (unsigned long offset = 0; offset < 400; ++offset) {
    EXPECT_EQ(RCByte(&param.rc, offset) != nullptr, InTable(offset, kRCHandheldSize)) << offset;
    EXPECT_EQ(XRWByte(&param, offset) != nullptr, InTable(offset, kXRWordParamHandheldSize)) << offset;
  }
  // A value per 2-byte step of each field, written high byte first through the map and read back
  // through RCGetH; the bytes land at the handheld offsets.
  for (const SField& field : kFields) {
    // The added term lets a 1-byte field through exactly once. Wider fields advance in whole
    // pairs: width 20 gives ten steps, and width 21 also gives ten, because at = offset + 20 would
    // need a second byte outside the field.
    for (unsigned long at = field.offset; at + 1 < field.offset + field.width + (field.width == 1); at += 2) {
      uint8_t* byte = XRWByte(&param, at);
      ASSERT_NE(byte, nullptr) << at;
      // Since 37 is odd, each offset gets a different 16-bit value, so a write landing in the
      // wrong field is noticed. Offset 2, for example, gives 0x1234 + 74 = 0x127E.
      long value = static_cast<long>((at * 37 + 0x1234) & 0xFFFF);
      byte[0] = static_cast<uint8_t>(value >> 8);
      if (field.width > 1) byte[1] = static_cast<uint8_t>(value);
      if (at < kRCHandheldSize && field.width > 1) {
        EXPECT_EQ(RCGetH(&param.rc, at), value) << at;
        // Flipping all 16 bits forces RCSetH to change both bytes. The result is then read through
        // the raw pointer, so the setter is checked without relying on RCGetH.
        RCSetH(&param.rc, at, value ^ 0xFFFF);
        EXPECT_EQ(ReadBig16(byte) & 0xFFFF, (value ^ 0xFFFF)) << at;
      }
    }
  }
  // No write reached a pointer member.
  EXPECT_EQ(param.rc.dte, nullptr);
  EXPECT_EQ(param.rc.trace, nullptr);
  EXPECT_EQ(param.main_chain, nullptr);
}

// These offsets are literals and do not pass through kFields, so a wrong table entry cannot make
// this test agree with a wrong map.
TEST(CursiveParameterMaps, DocumentedOffsetsMapOrNot) {
  rc_type rc{};
  for (unsigned long offset : {47ul, 144ul, 187ul, 192ul, 247ul, 252ul, 263ul}) {
    EXPECT_NE(RCByte(&rc, offset), nullptr) << offset;
  }
  for (unsigned long offset : {48ul, 143ul, 188ul, 248ul, 264ul})
    EXPECT_EQ(RCByte(&rc, offset), nullptr) << offset;
}

TEST(CursiveParameterDefaults, TheControlBlockTakesEveryDefault) {
  // Left uninitialised, so SetRCDefaults itself has to write each value checked below.
  rc_type rc;
  SetRCDefaults(&rc, 2);
  for (const SField& field : kFields) {
    if (field.offset >= kRCHandheldSize || field.defaultValue < 0) continue;
    long value = 0;
    for (unsigned k = 0; k < field.width; ++k) {
      // One or two bytes are assembled high byte first. Longer fields are only ORed together,
      // which is enough to prove that they are all zero.
      value = field.width <= 2 ? (value << 8) | *RCByte(&rc, field.offset + k)
                               : value | *RCByte(&rc, field.offset + k);
    }
    EXPECT_EQ(value, field.defaultValue) << field.offset;
  }
  // Offset 4 has no fixed default in the table because it takes the argument as passed: 2 here,
  // not the 4 that LetterSetCode(2) returns.
  EXPECT_EQ(RCGetH(&rc, 4), 2);
  EXPECT_STREQ(reinterpret_cast<const char*>(rc.alpha_charset), "abcdefghijklmnopqrstuvwxyz'");
  EXPECT_STREQ(reinterpret_cast<const char*>(rc.num_charset), "0123456789");
  EXPECT_STREQ(reinterpret_cast<const char*>(rc.math_charset), "+-=()$%*/.,");
  EXPECT_STREQ(reinterpret_cast<const char*>(rc.lpunct_charset), "'\"-(");
  EXPECT_STREQ(reinterpret_cast<const char*>(rc.epunct_charset), "'\".,!-?:)_;");
  // \xA3 is a single byte. The hex escape ends at the underscore; a character from 0-9 or a-f in
  // that place would be read as part of the escape.
  EXPECT_STREQ(reinterpret_cast<const char*>(rc.other_charset), ":.-%,+*=$@#&\xA3_/");
  EXPECT_EQ(rc.dte, nullptr);
  EXPECT_EQ(rc.voc[0], nullptr);
}

TEST(CursiveParameterDefaults, LetterSetCodesFollowTheSelection) {
  struct Case {
    long selection;
    uint16_t code;
  };
  // The mapping is not one to one: selections 2 and 3 share code 4, and 5 gives the same code 2 as
  // selection 0.
  for (Case c : {Case{0, 2}, Case{1, 8}, Case{2, 4}, Case{3, 4}, Case{4, 1}, Case{5, 2}}) {
    EXPECT_EQ(LetterSetCode(c.selection), c.code) << c.selection;
  }
}

TEST(CursiveParameterDefaults, TheXrWordBlockIsBroughtToFieldTypeOneAndSpeedZero) {
  XRWORDPARAM param;
  InitXrWordParam(&param, 0);
  rc_type* rc = &param.rc;
  EXPECT_EQ(RCGetH(rc, 2), 0);
  EXPECT_EQ(RCGetH(rc, 8), 3);
  EXPECT_EQ(RCGetH(rc, 10), 0);
  EXPECT_EQ(RCGetH(rc, 30), 0x3F);
  // 99 and 150 replace the control block defaults 20 and 60. They are the pair that SpeedTables
  // expects for mode 2, field type 1 and speed 0, mode 2 being the default at offset 0.
  EXPECT_EQ(RCGetH(rc, 16), 99);
  EXPECT_EQ(RCGetH(rc, 20), 150);
  EXPECT_EQ(*XRWByte(&param, 268), 1);
  EXPECT_EQ(ReadBig32(XRWByte(&param, 272)), 1u);
  EXPECT_EQ(ReadBig32(XRWByte(&param, 276)), 0u);
  EXPECT_EQ(*XRWByte(&param, 350), 0);
  EXPECT_EQ(*XRWByte(&param, 351), 1);
  // Letter-set code 1 (selection 4) adds the search bits 6 and 7 and both match bits.
  InitXrWordParam(&param, 4);
  // The search word is 0x03 as before, plus 0x40 and 0x80 for bits 6 and 7, which makes 0xC3.
  EXPECT_EQ(RCGetH(rc, 8), 0xC3);
  EXPECT_EQ(RCGetH(rc, 10), 3);
}

TEST(CursiveParameterDefaults, TheStrokesBlockDefaults) {
  STRXRPARAM param;
  InitStrXrParam(&param, 0, false);
  EXPECT_EQ(param.flags, 50);
  EXPECT_EQ(param.seg_mode, 1);
  EXPECT_EQ(param.field_type, 1u);
  EXPECT_EQ(param.spacing_word, 5u);
  EXPECT_EQ(param.current_box, 0xFFFFFFFFu);
  EXPECT_EQ(param.language, 1);
  EXPECT_EQ(param.numbers_enabled, 1u);
  EXPECT_EQ(param.numbers_on, 0u);
  InitStrXrParam(&param, 4, true);
  // 1074 is the earlier 50 plus 0x400. spacing_word likewise gains only 0x80000 and keeps 5 in its
  // low half.
  EXPECT_EQ(param.flags, 1074);
  EXPECT_EQ(param.spacing_word, 0x80005u);
}

// Packs a field command: operator from bit 25 up, index from bit 16, operand in the low 16 bits.
// Command(1, 8, 2) is 0x02080002. Masking the operand stops the sign bits of a negative one from
// spilling into the index. The index must stay below 256, because bit 24 marks a byte-addressed
// command, where bits 16 to 23 hold the value and the low half the offset.
uint32_t Command(int op, int index, int operand) {
  return static_cast<uint32_t>(op) << 25 | static_cast<uint32_t>(index) << 16 |
         static_cast<uint32_t>(operand & 0xFFFF);
}

TEST(CursiveParameterCommands, OperatorsOnSignedAndUnsignedFields) {
  struct Case {
    int op;
    long before;
    long operand;
    long signedAfter;    // on rec_mode (signed)
    long unsignedAfter;  // on beam_width (unsigned)
  };
  // Operators 0 to 5 are set, OR, AND, XOR, add and subtract; 6 is operand minus field, 7
  // multiplies, 8 divides the field by the operand and 9 the operand by the field. A zero divisor
  // gives 0, and 10 and 31 leave the field alone. On the unsigned field -35 counts as 65501, so
  // dividing by 7 gives 9357, which is 0x248D, and dividing by -1, taken as 65535, gives 0.
  const Case cases[] = {{0, 5, 7, 7, 7},  {1, 5, 2, 7, 7},     {2, 6, 3, 2, 2},
                        {3, 6, 3, 5, 5},  {4, 5, 7, 12, 12},   {5, 5, 7, -2, 0xFFFE},
                        {6, 5, 7, 2, 2},  {7, 5, 7, 35, 35},   {8, 35, 7, 5, 5},
                        {8, 35, 0, 0, 0}, {8, -35, -1, 35, 0}, {8, -35, 7, -5, 0x248D},
                        {9, 7, 35, 5, 5}, {9, 0, 35, 0, 0},    {9, -1, 35, -35, 0},
                        {10, 5, 7, 5, 5}, {31, 5, 7, 5, 5}};
  for (const Case& c : cases) {
    XRWORDPARAM param{};
    RCSetH(&param.rc, 0, c.before);
    RCSetH(&param.rc, 16, c.before);
    // The operator number is returned even for 10 and 31, which change nothing, so the return
    // value does not tell whether a field was written.
    EXPECT_EQ(SetXrWordRC(Command(c.op, 0, static_cast<int>(c.operand)), &param), c.op);
    EXPECT_EQ(SetXrWordRC(Command(c.op, 8, static_cast<int>(c.operand)), &param), c.op);
    EXPECT_EQ(static_cast<int16_t>(RCGetH(&param.rc, 0)), c.signedAfter) << c.op << " " << c.before;
    EXPECT_EQ(RCGetH(&param.rc, 16), c.unsignedAfter) << c.op << " " << c.before;
  }
}

TEST(CursiveParameterCommands, FieldIndicesReachTheirFields) {
  struct Case {
    int index;
    unsigned long offset;
    unsigned width;
  };
  const Case cases[] = {{20, 40, 2},  {22, 44, 2},  {23, 144, 2}, {24, 146, 2}, {25, 148, 2},
                        {26, 150, 2}, {33, 234, 2}, {36, 240, 2}, {37, 172, 2}, {51, 184, 2},
                        {38, 174, 1}, {39, 175, 1}, {40, 176, 1}, {43, 182, 1}, {44, 183, 1},
                        {41, 178, 2}, {42, 180, 2}, {47, 268, 1}, {48, 350, 1}, {49, 351, 1}};
  for (const Case& c : cases) {
    XRWORDPARAM param{};
    // The operand has two different nonzero bytes: a 2-byte field must receive 0x0107 whole, a
    // 1-byte field only the low 0x07.
    SetXrWordRC(Command(0, c.index, 0x0107), &param);
    uint8_t* at = XRWByte(&param, c.offset);
    if (c.width == 2) {
      EXPECT_EQ(ReadBig16(at), 0x0107) << c.index;
    } else {
      EXPECT_EQ(*at, 0x07) << c.index;
    }
  }
  // The compare word's byte pairs: the high byte of the operand to the first byte.
  XRWORDPARAM param{};
  // Indices 52 to 63 cover the 24 bytes from 192 in pairs, at 192 + 2 * (index - 52); 63 therefore
  // lands on 214 and 215.
  SetXrWordRC(Command(0, 52, 0x4142), &param);
  SetXrWordRC(Command(0, 63, 0x595A), &param);
  EXPECT_EQ(*XRWByte(&param, 192), 0x41);
  EXPECT_EQ(*XRWByte(&param, 193), 0x42);
  EXPECT_EQ(*XRWByte(&param, 214), 0x59);
  EXPECT_EQ(*XRWByte(&param, 215), 0x5A);
}

TEST(CursiveParameterCommands, SetAndDivideByZeroAtIndexTwenty) {
  XRWORDPARAM param{};
  SetXrWordRC(Command(0, 20, 7), &param);
  EXPECT_EQ(RCGetH(&param.rc, 40), 7);
  // Division by zero stores 0; it neither traps nor keeps the 7.
  SetXrWordRC(Command(8, 20, 0), &param);
  EXPECT_EQ(RCGetH(&param.rc, 40), 0);
}

TEST(CursiveParameterCommands, CommandsOffTheFieldsChangeNothing) {
  XRWORDPARAM param;
  InitXrWordParam(&param, 0);
  int sentinel = 0;
  // With non-null pointers in place, a command that strays into a pointer member shows up in the
  // comparison.
  param.rc.dte = &sentinel;
  param.main_chain = &sentinel;
  XRWORDPARAM before;
  // memcpy duplicates padding bytes too, so the later memcmp can differ only where a command
  // wrote.
  std::memcpy(&before, &param, sizeof param);
  // The first seven are byte-addressed, writing 0x55 to gaps, to 352 just past the last mapped
  // byte, and to 0xFFFF. The next three name indices without a field, and the last applies an
  // operator without effect to a valid index.
  const uint32_t commands[] = {1u << 24 | 0x55u << 16 | 48,
                               1u << 24 | 0x55u << 16 | 143,
                               1u << 24 | 0x55u << 16 | 264,
                               1u << 24 | 0x55u << 16 | 280,
                               1u << 24 | 0x55u << 16 | 300,
                               1u << 24 | 0x55u << 16 | 352,
                               1u << 24 | 0x55u << 16 | 0xFFFF,
                               Command(0, 27, 9),
                               Command(0, 45, 9),
                               Command(0, 200, 9),
                               Command(12, 0, 9)};
  for (uint32_t command : commands)
    SetXrWordRC(command, &param);
  EXPECT_EQ(std::memcmp(&before, &param, sizeof param), 0);
  // A byte-addressed command on a mapped byte works.
  SetXrWordRC(1u << 24 | 0x09u << 16 | 309, &param);
  EXPECT_EQ(*XRWByte(&param, 309), 9);
}

TEST(CursiveParameterCommands, StrokesBlockByteCommandsKeepSignExtension) {
  STRXRPARAM param;
  InitStrXrParam(&param, 0, false);
  param.word_geom[0] = -2;  // FF FF FF FE
  // Byte 18 is the third byte of the first geometry value: FF becomes 0x7F.
  SetStrXrRC(1u << 24 | 0x7Fu << 16 | 18, &param);
  // Byte offsets count from the high byte whatever the host's order: the value occupies 16 to 19,
  // so offset 18 is bits 8 to 15 and FF FF FF FE becomes FF FF 7F FE.
  EXPECT_EQ(param.word_geom[0], static_cast<int32_t>(0xFFFF7FFE));
  // Offsets 4-7 (the pointer) and beyond the block are ignored.
  STRXRPARAM before = param;
  SetStrXrRC(1u << 24 | 0x7Fu << 16 | 5, &param);
  SetStrXrRC(1u << 24 | 0x7Fu << 16 | 88, &param);
  EXPECT_EQ(std::memcmp(&before, &param, sizeof param), 0);
  // A byte of a 16-bit field.
  SetStrXrRC(1u << 24 | 0x01u << 16 | 0, &param);
  // Offset 0 is the high byte of flags, so 50, or 0x0032, becomes 0x0132.
  EXPECT_EQ(param.flags, 0x0132);
}

TEST(CursiveParameterCommands, StrokesBlockFieldIndices) {
  STRXRPARAM param;
  InitStrXrParam(&param, 0, false);
  SetStrXrRC(Command(0, 70, 44), &param);
  SetStrXrRC(Command(0, 69, -3), &param);
  EXPECT_EQ(param.prev_base[3], 44);
  EXPECT_EQ(param.prev_base[2], -3);
  // The indices do not follow the order of the array: 28 and 30 reach elements 4 and 5, after 31
  // and 32. Distinct negative values reveal both a swapped pair and an operand that was not
  // sign-extended from 16 to 32 bits.
  const int geometry[] = {27, 29, 31, 32, 28, 30, 37};
  for (int k = 0; k < 7; ++k)
    SetStrXrRC(Command(0, geometry[k], -(k + 1)), &param);
  for (int k = 0; k < 7; ++k)
    EXPECT_EQ(param.word_geom[k], -(k + 1)) << k;
  SetStrXrRC(Command(0, 2, 8), &param);
  SetStrXrRC(Command(0, 3, 9), &param);
  SetStrXrRC(Command(0, 24, 3), &param);
  SetStrXrRC(Command(0, 42, 11), &param);
  EXPECT_EQ(param.letter_set, 8);
  EXPECT_EQ(param.language, 9);
  EXPECT_EQ(param.seg_mode, 3);
  EXPECT_EQ(param.reserved68, 11);
  // Three indices share this word, and each must leave the others' bits alone. Index 64 sets the
  // low half, 65 sets bit 16, and 66 sets the bits from 17 up: the earlier 0x80000 (4 << 17) is
  // replaced by 2 << 17 = 0x40000, so 0x90007 becomes 0x50007.
  param.spacing_word = 0x80005;
  SetStrXrRC(Command(0, 64, 7), &param);
  EXPECT_EQ(param.spacing_word, 0x80007u);
  SetStrXrRC(Command(0, 65, 1), &param);
  EXPECT_EQ(param.spacing_word, 0x90007u);
  SetStrXrRC(Command(0, 66, 2), &param);
  EXPECT_EQ(param.spacing_word, 0x50007u);
}

TEST(CursiveFieldTypes, XrWordFieldTypes) {
  struct Case {
    uint32_t fieldType;
    uint16_t classes;
    uint16_t searchLow;
    uint16_t locations;
  };
  const Case cases[] = {{32, 0, 0x02, 1},   {4, 1, 0x06, 0},     {1, 0, 0x03, 0},    {2, 0x22, 0x02, 0},
                        {8, 0x18, 0x02, 0}, {16, 0x06, 0x02, 0}, {64, 0x23, 0x06, 0}};
  for (const Case& c : cases) {
    XRWORDPARAM param;
    InitXrWordParam(&param, 0);
    // Offsets 12 and 144 are filled with other values first, so the checks for 0 and 0x0800 prove
    // that the call resets them.
    RCSetH(&param.rc, 12, 9);
    RCSetH(&param.rc, 144, 0xFFFF);
    ASSERT_EQ(SetXrWordFieldType(c.fieldType, &param.rc), 0);
    EXPECT_EQ(RCGetH(&param.rc, 2), c.classes) << c.fieldType;
    // Only the low byte of the search word is compared here.
    EXPECT_EQ(RCGetH(&param.rc, 8) & 0xFF, c.searchLow) << c.fieldType;
    EXPECT_EQ(RCGetH(&param.rc, 14), c.locations) << c.fieldType;
    EXPECT_EQ(RCGetH(&param.rc, 12), 0);
    EXPECT_EQ(RCGetH(&param.rc, 144), 0x0800);
  }
  XRWORDPARAM param;
  InitXrWordParam(&param, 0);
  XRWORDPARAM before = param;
  // An unknown type is refused before anything is written, so the caller keeps its previous
  // settings.
  EXPECT_EQ(SetXrWordFieldType(128, &param.rc), -1);
  EXPECT_EQ(std::memcmp(&before, &param, sizeof param), 0);
}

TEST(CursiveFieldTypes, StrokesFieldTypes) {
  STRXRPARAM param;
  InitStrXrParam(&param, 0, false);
  // The calls below work on one block in sequence, so each also shows that the settings of the
  // type before it are replaced.
  EXPECT_EQ(SetStrXrFieldType(1, &param), 0);
  EXPECT_EQ(param.flags, 50);
  EXPECT_EQ(SetStrXrFieldType(32, &param), 0);
  EXPECT_EQ(param.flags, 1);
  EXPECT_EQ(param.seg_mode, 1);
  EXPECT_EQ(SetStrXrFieldType(16, &param), 0);
  EXPECT_EQ(param.seg_mode, 2);
  EXPECT_EQ(param.numbers_on, 1u);
  EXPECT_EQ(param.flags & 0x8000, 0x8000);
  // 17 combines types 16 and 1, and seg_mode becomes 3, where 1 gave 1 and 16 gave 2.
  EXPECT_EQ(SetStrXrFieldType(17, &param), 0);
  EXPECT_EQ(param.seg_mode, 3);
  // numbers_enabled gates numbers_on: type 16 switched it on while the gate was 1, but with the
  // gate at 0 type 2 ends with it off.
  param.numbers_enabled = 0;
  EXPECT_EQ(SetStrXrFieldType(2, &param), 0);
  EXPECT_EQ(param.numbers_on, 0u);
  EXPECT_EQ(SetStrXrFieldType(0, &param), -1);
}

TEST(CursiveFieldTypes, SpeedTables) {
  struct Case {
    int16_t mode;
    uint32_t fieldType;
    uint32_t speed;
    uint16_t beam;
    uint16_t trim;
  };
  // Within one mode and field type a higher speed means a narrower search: mode 2, type 1 goes
  // from 99 and 150 at speed 0 to 10 and 20 at speed 9.
  const Case cases[] = {{2, 1, 0, 99, 150}, {2, 1, 9, 10, 20}, {1, 1, 0, 90, 150}, {1, 1, 5, 20, 82},
                        {1, 2, 0, 16, 200}, {1, 16, 4, 3, 10}, {3, 1, 0, 30, 150}, {5, 1, 9, 5, 30}};
  for (const Case& c : cases) {
    rc_type rc{};
    // The mode is not an argument; it is read from offset 0 of the block, so it must be set before
    // the call.
    RCSetH(&rc, 0, c.mode);
    ASSERT_EQ(SetXrWordFieldSpeed(c.speed, &rc, c.fieldType), 0);
    EXPECT_EQ(RCGetH(&rc, 16), c.beam) << c.mode << " " << c.speed;
    EXPECT_EQ(RCGetH(&rc, 20), c.trim) << c.mode << " " << c.speed;
  }
  rc_type rc{};
  // Speeds end at 9, so 10 is the first value refused.
  EXPECT_EQ(SetXrWordFieldSpeed(10, &rc, 1), -1);
}

TEST(CursiveParameterCommands, LongOperatorWrapsAndDividesSafely) {
  int64_t field = INT64_MIN;
  // The true quotient, 2^63, does not fit in int64_t, and the plain C++ division would be
  // undefined. The operator wraps instead and leaves INT64_MIN.
  LongOperator(8, &field, -1);
  EXPECT_EQ(field, INT64_MIN);
  field = 10;
  // Operator 9 divides the operand by the field: 100 / 10 = 10.
  LongOperator(9, &field, 100);
  EXPECT_EQ(field, 10);
  LongOperator(8, &field, 0);
  EXPECT_EQ(field, 0);
}

}  // namespace CursiveParametersTest
