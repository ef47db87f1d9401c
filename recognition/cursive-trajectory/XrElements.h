// The xr element format's tables and accessors: the per-type flag words (`xr_type_merits`), the
// default penalties by type (`penlDefX`) and by height class (`penlDefH`), and the big-endian fields
// of an element. The type numbers, flag words and penalties are a contract with the word matcher.
#pragma once

#include "recognition/cursive-trajectory/LowTypes.h"

// Flag bits of `xr_type_merits`.
constexpr uint16_t kXrLower = 1;
constexpr uint16_t kXrUpper = 2;
constexpr uint16_t kXrMovable = 32;
constexpr uint16_t kXrLink = 64;

// Type codes the analysis makes by name.
constexpr uint8_t X_NONE = 0;
constexpr uint8_t X_BRK = 1;
constexpr uint8_t X_BRK_GAP = 2;
constexpr uint8_t X_BRK_JOIN = 3;
constexpr uint8_t X_BRK_HIGH = 4;
constexpr uint8_t X_LINK = 5;
constexpr int kXrTypeCount = 64;

// `attrib` bits.
constexpr uint8_t kXrLastInLetter = 1;
constexpr uint8_t kXrDelayedBreak = 2;
constexpr uint8_t kXrNextToBreak = 128;

extern const uint16_t xr_type_merits[kXrTypeCount];
extern const uint8_t penlDefX[kXrTypeCount];
extern const uint8_t penlDefH[16];

bool X_IsBreak(const xrd_el_type* xr);
int GetXrHT(const xrd_el_type* xr);
bool GetXrMovable(const xrd_el_type* xr);
bool IsXrLink(const xrd_el_type* xr);
uint16_t GetXrMetrics(const xrd_el_type* xr);
bool IsStrongElem(const SPEC_TYPE* e);

// The big-endian 16-bit fields.
int16_t XrIPoint(const xrd_el_type* xr);
int16_t XrIBeg(const xrd_el_type* xr);
int16_t XrIEnd(const xrd_el_type* xr);
_RECT XrBox(const xrd_el_type* xr);
void SetXrIPoint(xrd_el_type* xr, int16_t value);
void SetXrIBeg(xrd_el_type* xr, int16_t value);
void SetXrIEnd(xrd_el_type* xr, int16_t value);
void SetXrBox(xrd_el_type* xr, const _RECT& box);
