// The post-processing rules binary's lookups: the rule of a letter, its variant and a neighbour found
// through the bitmaps and offset tables of the rule tree, and the evaluation context that the rule
// interpreter and the answer evaluation share. The binary has been checked whole when its header was
// made (`RulesBinaryIsSound`); keys outside a bitmap read as absent.
#pragma once

#include <cstdint>

#include "recognition/cursive-trajectory/LowTypes.h"
#include "recognition/cursive-words/WordGraphRecords.h"
#include "recognition/dictionaries/CursiveResources.h"

struct rc_type;

// Bit n of a bitmap is byte n / 8 under this mask (bit 0 the most significant bit of the first byte).
extern const uint8_t pdfMaskArray[8];

long PDFReturnNumberOfBits(const uint8_t* bytes, long n);
// The number of set bits before the bit, whether it is set or not.
long PDFReturnIndex(const uint8_t* bytes, long bit);
// The rank of the bit when it is set, -1 when it is clear.
long PDFReturnBitNumber(const uint8_t* bytes, long bit);

const uint8_t* PDFGetCharAddress(const uint8_t* root, long c);
const uint8_t* PDFGetVarAddress(const uint8_t* charRecord, long v);
const uint8_t* PDFGetConnectionAddress(const uint8_t* variantRecord, long c);
const uint8_t* PDFGetRuleAddress(const uint8_t* connectionRecord, long w);
// The rule of letter c in variant v next to the neighbour character in its variant; with neighbour -1
// the letter's own rule. False (rule null) when there is none.
bool PDFGetRule(const uint8_t* root, long c, long v, long neighbour, long neighbourVariant,
                const uint8_t** rule);

constexpr int kPostStackValues = 14;
constexpr int kPostNeighbours = 10;
constexpr int kPostVariables = 10;
constexpr uint16_t kPostNoLetter = 0xFFFF;

// The evaluation context of the post-processing, zeroed before use.
struct POST_PARAMS {
  PDFHeader* pdf;
  rc_type* rc;
  const xrdata_type* xrdata;
  PS_point_type* trace;
  int16_t* x;  // n_points entries, then a pen lift (y = -1)
  int16_t* y;
  RWG_type* graph;
  RWS_type* symbols;
  const RWGAliasList* ppd;
  uint16_t prev_letters[kPostNeighbours + 1];
  uint16_t next_letters[kPostNeighbours + 1];
  int64_t stack[kPostStackValues + 1];
  int64_t prev_context;
  int64_t next_context;
  int64_t first_char;
  int64_t last_char;
  int16_t letter;
  int16_t n_points;
  int16_t stack_bytes;  // 60: the stack holds 60 / 4 - 1 = 14 values
  uint16_t queue_count;
  int64_t vars[kPostVariables];
  int64_t mode;
  uint8_t change_letter;
  int64_t change_priority;
  int64_t competition_on;
  uint8_t own_char;
  uint8_t prev_char;
  uint8_t next_char;
};
