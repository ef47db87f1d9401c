// The recognition parameter blocks of the cursive recognizer's two domains, `XRWORDPARAM` (which
// begins with the recognition-control block) and `STRXRPARAM`, their defaults, the parameter commands
// that views and scripts send to change single fields, the field types and the speed tables. Fields are
// addressed by their handheld offsets; a command aimed at a pointer slot, a gap or beyond a block
// changes nothing.
#pragma once

#include <cstdint>

#include "recognition/cursive-trajectory/CursiveMemory.h"

// The xrs-to-word domain's block: the control block at handheld offsets 0-267, then
//   268 score_letters (u8)  272 field_type (u32)  276 speed (u32)  280 main_chain  284 user_chain
//   288 removed_dict  292 removed_pos (u16)  296 lex_chain and two further pointer slots
//   308 lpunct_buf (21 chars)  329 epunct_buf (21 chars)  350 keep_modes  351 carried for scripts
// `tail` holds the scalar bytes 268-351 big-endian at offset - 268; the pointer slots are the members.
constexpr unsigned long kXRWordParamHandheldSize = 352;

struct XRWORDPARAM {
  rc_type rc;
  uint8_t tail[kXRWordParamHandheldSize - kRCHandheldSize];
  void* main_chain;
  void* user_chain;
  void* removed_dict;
  void* lex_chain;
  void* script_slots[2];
};

// The strokes-to-xrs domain's block, host-order integers in memory. The handheld image (88 bytes,
// big-endian) places them at:
//   0 flags (u16)  2 seg_mode (u16)  4 dte (pointer)  8 field_type (u32)  12 spacing_word (u32)
//   16 word_geom (7 x i32)  44 grid_geom (4 x i32)  60 current_box (u32)  64 letter_set (u16)
//   66 language (u16)  68, 70 reserved (u16)  72 numbers_on (u32)  76 numbers_enabled (u32)
//   80 prev_base (4 x i16)
constexpr unsigned long kStrXrParamHandheldSize = 88;

struct STRXRPARAM {
  uint16_t flags;
  uint16_t seg_mode;
  void* dte;
  uint32_t field_type;
  uint32_t spacing_word;
  int32_t word_geom[7];
  int32_t grid_geom[4];
  uint32_t current_box;
  uint16_t letter_set;
  uint16_t language;
  uint16_t reserved68;
  uint16_t reserved70;
  uint32_t numbers_on;
  uint32_t numbers_enabled;
  int16_t prev_base[4];
};

// The byte at a handheld offset of `XRWORDPARAM`: up to 267 as `RCByte`; 268-279, 292-295 and 308-351
// map to their fields; anything else gives null.
uint8_t* XRWByte(XRWORDPARAM* param, unsigned long offset);

// The letter-set code of a letter-set selection: 1 gives 8, 2 and 3 give 4, 4 gives 1, any other 2.
uint16_t LetterSetCode(long selection);

// The control block's defaults for a letter-set code: every field of the table, the character sets of
// the English alphabet and the post-processing parameters; the pointers other than the character sets
// are null.
void SetRCDefaults(rc_type* rc, uint16_t letterSet);
// The xrs-to-word domain's block as its initialisation makes it: the control block's defaults brought
// to field type 1 and speed 0, then the block's own defaults.
void InitXrWordParam(XRWORDPARAM* param, long letterSetSelection);
// The strokes-to-xrs domain's block with its defaults.
void InitStrXrParam(STRXRPARAM* param, long letterSetSelection, bool groupAndClassify);

// Operators, bits 25-29 of a command word.
enum class ERCOperator : int {
  kSet,
  kOr,
  kAnd,
  kXor,
  kAdd,
  kSubtract,
  kSubtractFrom,
  kMultiply,
  kDivide,
  kDivideInto
};

// Each applies one operator to one field at the given address (big-endian for the 16-bit fields) and
// truncates the result to the field's width; an unknown operator leaves the field.
void RCShortOperator(int op, uint8_t* field, long operand);
void RCUShortOperator(int op, uint8_t* field, long operand);
void RCCharOperator(int op, uint8_t* field, long operand);
void RCUCharOperator(int op, uint8_t* field, long operand);
void RCBooleanOperator(int op, uint8_t* field, long operand);
void LongOperator(int op, int64_t* field, long operand);

// Apply one parameter command; both return the command's operator code.
int SetXrWordRC(uint32_t command, XRWORDPARAM* param);
int SetStrXrRC(uint32_t command, STRXRPARAM* param);

// The fields that follow from a field type; -1 (nothing changed) when it has none of bits 0-6, else 0.
int SetXrWordFieldType(uint32_t fieldType, rc_type* rc);
int SetStrXrFieldType(uint32_t fieldType, STRXRPARAM* param);
// Beam width and trim distance from the speed tables; -1 for a speed above 9.
int SetXrWordFieldSpeed(uint32_t speed, rc_type* rc, uint32_t fieldType);
