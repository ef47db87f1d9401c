// Bitmap ranks and the walk down the rule tree: character, variant, neighbour character, neighbour
// variant. Each level tests its key's bit before it counts, so a clear bit never reads the offsets.
#include "recognition/cursive-words/PostRules.h"

#include "base/BigEndian.h"

const uint8_t pdfMaskArray[8] = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};

namespace post_rules_cpp {
namespace {

constexpr long kCharacterBits = 256;
constexpr long kVariantBits = 32;

bool BitSet(const uint8_t* bytes, long bit) {
  // Bit 10 is in byte 1 under mask 0x20.
  return (bytes[bit / 8] & pdfMaskArray[bit % 8]) != 0;
}

// The offset table has entries only for set bits, so a key's place in it is its rank. With bits 2,
// 5 and 9 set, key 9 has rank 2 and its offset lies at table + 8. Offsets count from the record
// that holds them, not from the root.
const uint8_t* Child(const uint8_t* record, const uint8_t* bitmap, const uint8_t* table, long key,
                     long bits) {
  if (key < 0 || key >= bits || !BitSet(bitmap, key)) return nullptr;
  return record + ReadBig32(table + 4 * PDFReturnIndex(bitmap, key));
}

}  // namespace
}  // namespace post_rules_cpp

using namespace post_rules_cpp;

long PDFReturnNumberOfBits(const uint8_t* bytes, long n) {
  long count = 0;
  for (long k = 0; k < n; ++k)
    count += __builtin_popcount(bytes[k]);
  return count;
}

long PDFReturnIndex(const uint8_t* bytes, long bit) {
  // Whole bytes are counted first, then the bits before it in its own byte.
  long count = PDFReturnNumberOfBits(bytes, bit / 8);
  for (long k = 0; k < bit % 8; ++k)
    if ((bytes[bit / 8] & pdfMaskArray[k]) != 0) ++count;
  return count;
}

long PDFReturnBitNumber(const uint8_t* bytes, long bit) {
  return BitSet(bytes, bit) ? PDFReturnIndex(bytes, bit) : -1;
}

const uint8_t* PDFGetCharAddress(const uint8_t* root, long c) {
  // The 256 character bits take the 32 bytes from 16 to 47, so the offsets start at 48.
  return Child(root, root + 16, root + 48, c, kCharacterBits);
}

const uint8_t* PDFGetVarAddress(const uint8_t* charRecord, long v) {
  return Child(charRecord, charRecord + 4, charRecord + 8, v, kVariantBits);
}

const uint8_t* PDFGetConnectionAddress(const uint8_t* variantRecord, long c) {
  // The bitmap ends at byte 35; bytes 36-39 belong to the letter's own rule, which moves the
  // offsets to 40.
  return Child(variantRecord, variantRecord + 4, variantRecord + 40, c, kCharacterBits);
}

const uint8_t* PDFGetRuleAddress(const uint8_t* connectionRecord, long w) {
  return Child(connectionRecord, connectionRecord + 4, connectionRecord + 8, w, kVariantBits);
}

bool PDFGetRule(const uint8_t* root, long c, long v, long neighbour, long neighbourVariant,
                const uint8_t** rule) {
  *rule = nullptr;
  if (root == nullptr) return false;
  const uint8_t* character = PDFGetCharAddress(root, c);
  const uint8_t* variant = character != nullptr ? PDFGetVarAddress(character, v) : nullptr;
  if (variant == nullptr) return false;
  if (neighbour == -1) {
    // Zero here means the variant has no rule of its own. Otherwise that rule follows the
    // neighbour offsets: with 3 neighbours it starts at variant + 40 + 12.
    if (ReadBig32(variant + 36) == 0) return false;
    *rule = variant + 40 + 4 * PDFReturnNumberOfBits(variant + 4, 32);
    return true;
  }
  const uint8_t* connection = PDFGetConnectionAddress(variant, neighbour);
  *rule = connection != nullptr ? PDFGetRuleAddress(connection, neighbourVariant) : nullptr;
  return *rule != nullptr;
}
