// The parameter blocks' defaults, byte maps and commands. A command word:
//   bits 25-29  the operator (0 set, 1 or, 2 and, 3 xor, 4 add, 5 subtract, 6 subtract from, 7 multiply,
//               8 divide, 9 divide into; any other leaves the field)
//   bit 24      set: bits 0-15 a handheld byte offset, bits 16-23 the operand of a byte operator
//               clear: bits 16-23 a field index, bits 0-15 the operand
// Every field is reached through its handheld offset, so a command can never write a pointer slot.
#include "recognition/cursive-trajectory/CursiveParameters.h"

#include <cstring>

#include "base/BigEndian.h"
#include "recognition/cursive-trajectory/CursiveCharacters.h"

namespace cursive_parameters_cpp {
namespace {

constexpr uint32_t kByteAddressing = 1u << 24;
// The operator field has five bits and can hold 0 to 31, so both command functions compare with
// this limit before they touch a field.
constexpr int kLastOperator = 9;

// The control block stores the addresses of these sets and does not own them; they are static and
// must not be freed.
const unsigned char kNumCharset[] = "0123456789";
const unsigned char kMathCharset[] = "+-=()$%*/.,";
const unsigned char kLPunctCharset[] = "'\"-(";
const unsigned char kEPunctCharset[] = "'\".,!-?:)_;";
const unsigned char kOtherCharset[] = ":.-%,+*=$@#&\xA3_/";

// The operator on a value of a field; false for an unknown operator. Narrow fields compute in 64 bits,
// so nothing overflows before the result is cut to the field's width.
bool ApplyOperator(int op, int64_t f, int64_t v, bool isSigned, int64_t* result) {
  switch (op) {
    case 0:
      *result = v;
      return true;
    case 1:
      *result = f | v;
      return true;
    case 2:
      *result = f & v;
      return true;
    case 3:
      *result = f ^ v;
      return true;
    case 4:
      *result = f + v;
      return true;
    case 5:
      *result = f - v;
      return true;
    // Operators 6 and 9 swap the operands: with a field of 3 and an operand of 10, operator 6
    // gives 7 and operator 5 gives -7.
    case 6:
      *result = v - f;
      return true;
    case 7:
      *result = f * v;
      return true;
    // A zero divisor gives 0 instead of a fault, and a divisor of -1 becomes a negation. For a
    // 16-bit field, -32768 / -1 is 32768 here and is stored as 0x8000, which is -32768 again.
    case 8:
      *result = v == 0 ? 0 : (isSigned && v == -1) ? -f : f / v;
      return true;
    case 9:
      *result = f == 0 ? 0 : (isSigned && f == -1) ? -v : v / f;
      return true;
    default:
      // The result stays unset, so callers must test the return value before they store anything.
      return false;
  }
}

// The word 0x08170001 gives operator 4 (add); its bit 24 is clear, so it adds 1 to the field with
// index 0x17 = 23. Bits 30 and 31 are ignored.
int OperatorOf(uint32_t command) {
  return static_cast<int>((command >> 25) & 0x1F);
}

// ----- XRWORDPARAM's field indices -----

enum class EFieldKind { kS16, kU16, kS8, kU8, kBool, kPair };

// The kind decides both the width and the signedness with which the bytes at the offset are worked
// on; a kPair entry covers the byte at the offset and the one after it.
struct SFieldIndex {
  int index;
  unsigned long offset;  // the handheld offset in XRWORDPARAM
  EFieldKind kind;
};

// Holds the indices that follow no formula. Offsets from 268 up lie behind the control block, in
// the tail that XRWByte maps. Indices missing here and in the two computed ranges, such as 27 to
// 32, are unknown, and a command for them changes nothing.
constexpr SFieldIndex kXrWordIndices[] = {
    {23, 144, EFieldKind::kU16},  {24, 146, EFieldKind::kU16}, {25, 148, EFieldKind::kU16},
    {26, 150, EFieldKind::kS16},  {33, 234, EFieldKind::kS16}, {34, 236, EFieldKind::kS16},
    {35, 238, EFieldKind::kS16},  {36, 240, EFieldKind::kS16}, {37, 172, EFieldKind::kS16},
    {51, 184, EFieldKind::kU16},  {38, 174, EFieldKind::kU8},  {39, 175, EFieldKind::kU8},
    {40, 176, EFieldKind::kU8},   {43, 182, EFieldKind::kU8},  {44, 183, EFieldKind::kU8},
    {41, 178, EFieldKind::kU16},  {42, 180, EFieldKind::kU16}, {47, 268, EFieldKind::kS8},
    {48, 350, EFieldKind::kBool}, {49, 351, EFieldKind::kBool}};

bool FindXrWordIndex(int index, SFieldIndex* found) {
  if (index >= 0 && index <= 22) {
    // The first 23 indices count 16-bit fields from the start of the block, so index 20 is offset
    // 40.
    unsigned long offset = 2ul * static_cast<unsigned long>(index);
    // rec_mode (0) and multiword_gap (40) are the signed ones among the first fields.
    *found = {index, offset, offset == 0 || offset == 40 ? EFieldKind::kS16 : EFieldKind::kU16};
    return true;
  }
  // Twelve byte pairs at offsets 192 to 215: index 52 gives 2 * 52 + 88 = 192 and index 63 gives
  // 214.
  if (index >= 52 && index <= 63) {
    *found = {index, 2ul * static_cast<unsigned long>(index) + 88, EFieldKind::kPair};
    return true;
  }
  for (const SFieldIndex& entry : kXrWordIndices) {
    if (entry.index == index) {
      *found = entry;
      return true;
    }
  }
  return false;
}

void ApplyToField(int op, EFieldKind kind, uint8_t* field, uint8_t* next, long operand) {
  switch (kind) {
    case EFieldKind::kS16:
      RCShortOperator(op, field, operand);
      break;
    case EFieldKind::kU16:
      RCUShortOperator(op, field, operand);
      break;
    case EFieldKind::kS8:
      RCCharOperator(op, field, operand);
      break;
    case EFieldKind::kU8:
      RCUCharOperator(op, field, operand);
      break;
    case EFieldKind::kBool:
      RCBooleanOperator(op, field, operand);
      break;
    case EFieldKind::kPair:
      // The high half of the operand goes to the first byte and the low half to the second, each
      // computed alone with no carry between them. Adding 0x0102 to the bytes 00 FF gives 01 01,
      // not 02 01.
      RCUCharOperator(op, field, (operand >> 8) & 0xFF);
      if (next != nullptr) RCUCharOperator(op, next, operand & 0xFF);
      break;
  }
}

// ----- STRXRPARAM's handheld image -----

struct SStrXrField {
  // Describes one element, not a whole array. The host pointer leads into the caller's block, so
  // the record is valid no longer than that block.
  unsigned long start;  // handheld offset of the field's first byte
  int width;            // 2 or 4
  bool isSigned;
  void* host;
};

// The field that holds a handheld offset; false for the pointer slot (4-7) and beyond the block.
bool FindStrXrField(STRXRPARAM* p, unsigned long offset, SStrXrField* field) {
  // A run of equally wide elements. Each host element must have exactly this width, because the
  // lookup steps through host memory by it and the image functions copy that many bytes.
  struct SSpan {
    unsigned long start;
    int width;
    int count;
    bool isSigned;
    void* host;
  };
  const SSpan spans[] = {{0, 2, 1, false, &p->flags},
                         {2, 2, 1, false, &p->seg_mode},
                         {8, 4, 1, false, &p->field_type},
                         {12, 4, 1, false, &p->spacing_word},
                         {16, 4, 7, true, p->word_geom},
                         {44, 4, 4, true, p->grid_geom},
                         {60, 4, 1, false, &p->current_box},
                         {64, 2, 1, false, &p->letter_set},
                         {66, 2, 1, false, &p->language},
                         {68, 2, 1, false, &p->reserved68},
                         {70, 2, 1, false, &p->reserved70},
                         {72, 4, 1, false, &p->numbers_on},
                         {76, 4, 1, false, &p->numbers_enabled},
                         {80, 2, 4, true, p->prev_base}};
  for (const SSpan& span : spans) {
    unsigned long end = span.start + static_cast<unsigned long>(span.width * span.count);
    if (offset < span.start || offset >= end) continue;
    // For offset 22 the span at 16 has width 4, so k = (22 - 16) / 4 = 1: the field is
    // word_geom[1], which starts at handheld offset 20, and the wanted byte is its byte 2.
    unsigned long k = (offset - span.start) / static_cast<unsigned long>(span.width);
    field->start = span.start + k * static_cast<unsigned long>(span.width);
    field->width = span.width;
    field->isSigned = span.isSigned;
    field->host = static_cast<char*>(span.host) + k * static_cast<unsigned long>(span.width);
    return true;
  }
  return false;
}

// Lays the value out high byte first, whatever the host's byte order, so that a handheld byte
// offset picks the intended byte. A 2-byte field fills image[0] and image[1] and leaves the rest
// unset.
void ReadStrXrImage(const SStrXrField& field, uint8_t image[4]) {
  if (field.width == 2) {
    uint16_t value;
    std::memcpy(&value, field.host, 2);
    WriteBig16(image, value);
  } else {
    uint32_t value;
    std::memcpy(&value, field.host, 4);
    WriteBig32(image, value);
  }
}

void WriteStrXrImage(const SStrXrField& field, const uint8_t image[4]) {
  if (field.width == 2) {
    uint16_t value = static_cast<uint16_t>(ReadBig16(image));
    std::memcpy(field.host, &value, 2);
  } else {
    uint32_t value = ReadBig32(image);
    std::memcpy(field.host, &value, 4);
  }
}

// A 16-bit host field worked on through its big-endian image.
void ApplyToHost16(int op, void* host, bool isSigned, long operand) {
  uint16_t value;
  std::memcpy(&value, host, 2);
  uint8_t image[2];
  WriteBig16(image, value);
  // Signedness changes the stored bits for the two divisions alone; the other operators give the
  // same low 16 bits either way. -6 / 2 is -3 signed, while the same bits unsigned give 65530 / 2
  // = 32765.
  if (isSigned) {
    RCShortOperator(op, image, operand);
  } else {
    RCUShortOperator(op, image, operand);
  }
  value = static_cast<uint16_t>(ReadBig16(image));
  std::memcpy(host, &value, 2);
}

// Speed tables, indexed by 9 - speed.
constexpr uint16_t kBeamMode1Letters[] = {10, 10, 20, 20, 20, 20, 20, 30, 60, 90};
// Each speed table needs ten entries, since SetXrWordFieldSpeed indexes it with 0 to 9: speed 9
// takes the first entry and speed 0 the last.
constexpr uint16_t kTrimMode1Letters[] = {40, 60, 60, 70, 82, 90, 100, 120, 140, 150};
constexpr uint16_t kBeamMode1Other[] = {2, 2, 3, 3, 4, 5, 7, 9, 12, 16};
constexpr uint16_t kTrimMode1Other[] = {20, 40, 60, 80, 90, 100, 100, 120, 160, 200};
constexpr uint16_t kBeamMode2[] = {10, 20, 30, 40, 50, 60, 70, 80, 90, 99};
constexpr uint16_t kTrimMode2[] = {20, 40, 60, 80, 100, 110, 120, 130, 140, 150};
constexpr uint16_t kBeamOther[] = {5, 10, 10, 18, 20, 20, 25, 25, 25, 30};
constexpr uint16_t kTrimOther[] = {30, 40, 60, 60, 70, 80, 90, 100, 120, 150};

// The control block's 16-bit defaults by handheld offset.
struct SDefault {
  unsigned long offset;
  uint16_t value;
};
// Fields not listed stay 0 from the clearing in SetRCDefaults. InitXrWordParam goes on to
// overwrite several of these, among them offsets 2, 16, 20 and 30.
constexpr SDefault kRCDefaults[] = {{0, 2},      {2, 58},   {6, 1},   {8, 3},   {16, 20},   {20, 60},
                                    {22, 15},    {24, 85},  {26, 30}, {28, 12}, {30, 0x37}, {32, 1},
                                    {34, 1},     {36, 1},   {38, 92}, {40, 92}, {42, 2},    {44, 5},
                                    {178, 0x20}, {256, 60}, {258, 10}};
// The low byte of the big-endian 16-bit field at 184, which commands reach as index 51; that field
// therefore starts as 4.
constexpr unsigned long kOrthoFlagsOffset = 185;
constexpr uint8_t kOrthoFlagsDefault = 4;

}  // namespace
}  // namespace cursive_parameters_cpp

using namespace cursive_parameters_cpp;

uint8_t* XRWByte(XRWORDPARAM* param, unsigned long offset) {
  if (param == nullptr) return nullptr;
  // RCByte applies its own map below 268 and returns null for the pointer slots, so callers must
  // check the result.
  if (offset < kRCHandheldSize) return RCByte(&param->rc, offset);
  bool mapped = offset <= 279 || (offset >= 292 && offset <= 295) || (offset >= 308 && offset <= 351);
  if (!mapped) return nullptr;
  // The tail is indexed from the end of the control block: offset 268 is tail[0] and offset 351 is
  // tail[83].
  return param->tail + (offset - kRCHandheldSize);
}

// Selections 2 and 3 share code 4; InitStrXrParam tells them apart with flag 0x0800. Values
// outside 1 to 4 fall back to code 2.
uint16_t LetterSetCode(long selection) {
  switch (selection) {
    case 1:
      return 8;
    case 2:
    case 3:
      return 4;
    case 4:
      return 1;
    default:
      return 2;
  }
}

// The field holds two bytes, high byte first. The operand is cut to 16 signed bits before the
// operation and the result wraps after it: 32767 plus 1 is stored as 0x8000, or -32768.
void RCShortOperator(int op, uint8_t* field, long operand) {
  int64_t result;
  if (ApplyOperator(op, static_cast<int16_t>(ReadBig16(field)), static_cast<int16_t>(operand), true,
                    &result)) {
    WriteBig16(field, static_cast<long>(result & 0xFFFF));
  }
}

void RCUShortOperator(int op, uint8_t* field, long operand) {
  int64_t result;
  if (ApplyOperator(op, ReadBig16(field) & 0xFFFF, operand & 0xFFFF, false, &result)) {
    WriteBig16(field, static_cast<long>(result & 0xFFFF));
  }
}

void RCCharOperator(int op, uint8_t* field, long operand) {
  int64_t result;
  if (ApplyOperator(op, static_cast<int8_t>(*field), static_cast<int8_t>(operand & 0xFF), true, &result)) {
    *field = static_cast<uint8_t>(result & 0xFF);
  }
}

void RCUCharOperator(int op, uint8_t* field, long operand) {
  int64_t result;
  if (ApplyOperator(op, *field, operand & 0xFF, false, &result)) *field = static_cast<uint8_t>(result & 0xFF);
}

// The byte is not reduced to 0 or 1: setting 5 stores 5, and an operand of 0x100 is cut to 0.
void RCBooleanOperator(int op, uint8_t* field, long operand) {
  RCUCharOperator(op, field, operand);
}

void LongOperator(int op, int64_t* field, long operand) {
  // Wrapping arithmetic in unsigned 64 bits; the division's edge cases as for the narrow fields.
  uint64_t f = static_cast<uint64_t>(*field);
  // Widening to signed 64 bits first keeps a negative operand negative where long has 32 bits.
  uint64_t v = static_cast<uint64_t>(static_cast<int64_t>(operand));
  int64_t sf = *field;
  int64_t sv = operand;
  uint64_t result;
  switch (op) {
    case 0:
      result = v;
      break;
    case 1:
      result = f | v;
      break;
    case 2:
      result = f & v;
      break;
    case 3:
      result = f ^ v;
      break;
    case 4:
      result = f + v;
      break;
    case 5:
      result = f - v;
      break;
    case 6:
      result = v - f;
      break;
    case 7:
      result = f * v;
      break;
    case 8:
      // Dividing the smallest 64-bit value by -1 overflows in signed arithmetic, so that divisor
      // is handled as an unsigned negation, which wraps.
      result = sv == 0 ? 0 : sv == -1 ? 0 - f : static_cast<uint64_t>(sf / sv);
      break;
    case 9:
      result = sf == 0 ? 0 : sf == -1 ? 0 - v : static_cast<uint64_t>(sv / sf);
      break;
    default:
      return;
  }
  *field = static_cast<int64_t>(result);
}

// The return value is the operator number, not a success code: it comes back the same when the
// block is null or the command names no field.
int SetXrWordRC(uint32_t command, XRWORDPARAM* param) {
  int op = OperatorOf(command);
  if (param == nullptr || op > kLastOperator) return op;
  if ((command & kByteAddressing) != 0) {
    unsigned long offset = command & 0xFFFF;
    uint8_t* byte = offset < kXRWordParamHandheldSize ? XRWByte(param, offset) : nullptr;
    // Byte addressing ignores the field's type and changes one byte. 0x01050003 sets byte 3, the
    // low byte of the 16-bit field at offset 2, to 5; an addition there would not carry into byte
    // 2.
    if (byte != nullptr) RCUCharOperator(op, byte, (command >> 16) & 0xFF);
    return op;
  }
  SFieldIndex field;
  if (!FindXrWordIndex(static_cast<int>((command >> 16) & 0xFF), &field)) return op;
  uint8_t* at = XRWByte(param, field.offset);
  if (at == nullptr) return op;
  // The byte after the field matters to a pair alone; the other kinds ignore it.
  ApplyToField(op, field.kind, at, XRWByte(param, field.offset + 1), static_cast<long>(command & 0xFFFF));
  return op;
}

int SetStrXrRC(uint32_t command, STRXRPARAM* param) {
  int op = OperatorOf(command);
  if (param == nullptr || op > kLastOperator) return op;
  if ((command & kByteAddressing) != 0) {
    SStrXrField field;
    unsigned long offset = command & 0xFFFF;
    if (offset >= kStrXrParamHandheldSize || !FindStrXrField(param, offset, &field)) return op;
    uint8_t image[4];
    // The field goes through its big-endian image: read whole, changed in one byte, written back
    // whole. Offset 15, for example, changes the lowest byte of spacing_word, which starts at 12.
    ReadStrXrImage(field, image);
    RCUCharOperator(op, image + (offset - field.start), (command >> 16) & 0xFF);
    WriteStrXrImage(field, image);
    return op;
  }
  long operand = static_cast<long>(command & 0xFFFF);
  int index = static_cast<int>((command >> 16) & 0xFF);
  switch (index) {
    case 2:
      ApplyToHost16(op, &param->letter_set, false, operand);
      break;
    case 3:
      ApplyToHost16(op, &param->language, false, operand);
      break;
    case 23:
      ApplyToHost16(op, &param->flags, false, operand);
      break;
    case 24:
      ApplyToHost16(op, &param->seg_mode, false, operand);
      break;
    case 42:
      ApplyToHost16(op, &param->reserved68, false, operand);
      break;
    case 27:
    case 29:
    case 31:
    case 32:
    case 28:
    case 30:
    case 37: {
      // The seven word-geometry values by index, worked on as their low 16 bits, stored sign-extended.
      constexpr int kGeometryIndices[] = {27, 29, 31, 32, 28, 30, 37};
      // The position in kGeometryIndices is the position in word_geom, so index 28 is
      // word_geom[4]. The search has no bound and ends because the case labels and the array hold
      // the same seven values; a new label needs an array entry too.
      int k = 0;
      while (kGeometryIndices[k] != index)
        ++k;
      int16_t low = static_cast<int16_t>(param->word_geom[k] & 0xFFFF);
      ApplyToHost16(op, &low, true, operand);
      param->word_geom[k] = low;
      break;
    }
    case 64: {
      // spacing_word packs three values, reached by indices 64 to 66: bits 0-15, the flag in bit
      // 16, and a 15-bit value in bits 17-31. Each case must put back the bits of the other two.
      uint16_t low = static_cast<uint16_t>(param->spacing_word & 0xFFFF);
      ApplyToHost16(op, &low, false, operand);
      param->spacing_word = (param->spacing_word & 0xFFFF0000u) | low;
      break;
    }
    case 65: {
      uint8_t flag = (param->spacing_word >> 16) & 1;
      RCBooleanOperator(op, &flag, operand);
      // Any nonzero result of the byte operator becomes a single 1, so it cannot spill into bit
      // 17.
      param->spacing_word = (param->spacing_word & ~(1u << 16)) | (flag != 0 ? 1u << 16 : 0);
      break;
    }
    case 66: {
      uint16_t open = static_cast<uint16_t>(param->spacing_word >> 17);
      ApplyToHost16(op, &open, false, operand);
      // The operator works in 16 bits but 15 are kept: setting 0x8001 stores 1.
      param->spacing_word = (param->spacing_word & 0x1FFFFu) | (static_cast<uint32_t>(open & 0x7FFF) << 17);
      break;
    }
    case 67:
    case 68:
    case 69:
    case 70:
      ApplyToHost16(op, &param->prev_base[index - 67], true, operand);
      break;
    default:
      break;
  }
  return op;
}

// Fields 0 and 4 of the block are inputs here, so the mode and the letter set must be stored
// before the call, and a change to either needs another call. With none of the low seven type bits
// set, nothing is written.
int SetXrWordFieldType(uint32_t ft, rc_type* rc) {
  if ((ft & 0x7F) == 0) return -1;
  uint16_t classes = RCGetH(rc, 2);
  uint16_t search = RCGetH(rc, 8);
  // Holds when 32 is the sole bit. None of the bit tests below then match, so the classes stay 0.
  if (ft == 32) {
    classes = 0;
    search = 0x0002;
    RCSetH(rc, 14, 1);
  } else {
    // Clears exactly the bits that the tests below may set, so the result does not build up over
    // repeated calls. Type 0x12, for example, yields 0x02 | 0x04 | 0x20 = 0x26 in the low six
    // bits.
    classes &= 0xFFC0;
    search = static_cast<uint16_t>((search & 0xFFF8) | 0x0002);
    RCSetH(rc, 14, 0);
  }
  if ((ft & 0x04) != 0) classes |= 0x01;
  if ((ft & 0x12) != 0) classes |= 0x02;
  if ((ft & 0x10) != 0) classes |= 0x04;
  if ((ft & 0x08) != 0) classes |= 0x18;
  if ((ft & 0x02) != 0) classes |= 0x20;
  if ((ft & 0x40) != 0) classes |= 0x23;
  if ((ft & 0x01) != 0) search |= 0x01;
  if ((ft & 0x44) != 0) search |= 0x04;
  uint16_t match = RCGetH(rc, 10);
  uint16_t symbols;
  if (RCGetH(rc, 4) == 1) {
    search |= 0xC0;
    match |= 0x03;
    symbols = 0x003F;
  } else {
    search &= static_cast<uint16_t>(~0xC0u);
    match &= static_cast<uint16_t>(~0x03u);
    symbols = 0x0037;
  }
  int16_t mode = static_cast<int16_t>(RCGetH(rc, 0));
  if (mode == 2 || mode == 4 || mode == 5) symbols = 0x003F;
  // Must follow the branch above, which would otherwise clear this bit again when the letter set
  // is not 1.
  if (mode == 5) match |= 0x02;
  RCSetH(rc, 2, classes);
  RCSetH(rc, 8, search);
  RCSetH(rc, 10, match);
  RCSetH(rc, 30, symbols);
  RCSetH(rc, 12, 0);
  // Drops every flag but 0x0800, the one flag that SetStrXrFieldType also carries over.
  RCSetH(rc, 144, RCGetH(rc, 144) & 0x0800);
  return 0;
}

int SetStrXrFieldType(uint32_t ft, STRXRPARAM* param) {
  if ((ft & 0x7F) == 0) return -1;
  bool singleLetters = (ft & 0x20) != 0;
  // The flags are rebuilt from 0x0800 alone. Type 1 gives 2 + 32 + 16 = 50, and with letter set 1
  // a further 0x0400, so 1074: the same two values InitStrXrParam stores directly.
  uint16_t flags = param->flags & 0x0800;
  flags |= singleLetters ? 1 : 2;
  if (ft != 32) flags |= static_cast<uint16_t>(32 | ((ft & 0x05) != 0 ? 16 : 0));
  if ((param->letter_set == 1 || (ft & 0x40) != 0) && ft != 16 && ft != 32) flags |= 0x0400;
  if ((ft & 0x1A) != 0 && !singleLetters) flags |= 0x8000;
  param->flags = flags;
  // Type 16 alone selects 2; bit 0x10 together with other bits selects 3, unless bit 0x20 is also
  // present, which leads to 1.
  if (ft == 16) {
    param->seg_mode = 2;
  } else if ((ft & 0x10) != 0 && !singleLetters) {
    param->seg_mode = 3;
  } else {
    param->seg_mode = 1;
  }
  param->numbers_on = ((ft & 0x12) != 0 && !singleLetters && param->numbers_enabled != 0) ? 1 : 0;
  return 0;
}

int SetXrWordFieldSpeed(uint32_t speed, rc_type* rc, uint32_t ft) {
  if (speed > 9) return -1;
  unsigned k = 9 - speed;
  // The mode in field 0 picks the tables, so it must be stored first. The type matters in mode 1
  // alone, where type 16 by itself uses fixed values for every speed.
  int16_t mode = static_cast<int16_t>(RCGetH(rc, 0));
  uint16_t beam;
  uint16_t trim;
  if (mode == 1 && ft == 16) {
    beam = 3;
    trim = 10;
  } else if (mode == 1 && (ft & 0x01) != 0) {
    beam = kBeamMode1Letters[k];
    trim = kTrimMode1Letters[k];
  } else if (mode == 1) {
    beam = kBeamMode1Other[k];
    trim = kTrimMode1Other[k];
  } else if (mode == 2) {
    beam = kBeamMode2[k];
    trim = kTrimMode2[k];
  } else {
    beam = kBeamOther[k];
    trim = kTrimOther[k];
  }
  RCSetH(rc, 16, beam);
  RCSetH(rc, 20, trim);
  return 0;
}

// The clearing also drops the block's pointers without freeing what they lead to, so a block that
// owns anything must be released before this call.
void SetRCDefaults(rc_type* rc, uint16_t letterSet) {
  *rc = rc_type{};
  for (const SDefault& entry : kRCDefaults)
    RCSetH(rc, entry.offset, entry.value);
  RCSetH(rc, 4, letterSet);
  *RCByte(rc, kOrthoFlagsOffset) = kOrthoFlagsDefault;
  // Starts with the English alphabet whatever the process-wide selection is;
  // GCSetUpRecTableAndCharset can replace it later.
  rc->alpha_charset = alpha_charset_eng;
  rc->num_charset = kNumCharset;
  rc->math_charset = kMathCharset;
  rc->lpunct_charset = kLPunctCharset;
  rc->epunct_charset = kEPunctCharset;
  rc->other_charset = kOtherCharset;
}

void InitXrWordParam(XRWORDPARAM* param, long letterSetSelection) {
  *param = XRWORDPARAM{};
  rc_type* rc = &param->rc;
  // Must come before the next two calls, which read the mode and letter set it stores. The default
  // mode is 2, so speed 0 then takes the last mode 2 entries, 99 and 150, in place of the defaults
  // 20 and 60.
  SetRCDefaults(rc, LetterSetCode(letterSetSelection));
  // Field type 1 and speed 0, in part: the character classes keep none of their default bits.
  SetXrWordFieldType(1, rc);
  SetXrWordFieldSpeed(0, rc, 1);
  *XRWByte(param, 268) = 1;
  WriteBig32(XRWByte(param, 272), 1);
  WriteBig32(XRWByte(param, 276), 0);
  *XRWByte(param, 351) = 1;
}

void InitStrXrParam(STRXRPARAM* param, long letterSetSelection, bool groupAndClassify) {
  *param = STRXRPARAM{};
  param->letter_set = LetterSetCode(letterSetSelection);
  param->flags = param->letter_set == 1 ? 1074 : 50;
  // Set once here; SetStrXrFieldType preserves it when the type changes.
  if (letterSetSelection == 3) param->flags |= 0x0800;
  param->seg_mode = 1;
  param->field_type = 1;
  // 0x80005 holds 5 in the low 16 bits, a clear flag in bit 16 and 0x80005 >> 17 = 4 above it; the
  // other choice leaves the upper value 0.
  param->spacing_word = groupAndClassify ? 0x80005u : 5u;
  param->current_box = 0xFFFFFFFFu;
  param->language = 1;
  // numbers_on stays 0 for now; SetStrXrFieldType turns it on for types with bit 0x02 or 0x10 and
  // without 0x20, as long as this is nonzero.
  param->numbers_enabled = 1;
}
