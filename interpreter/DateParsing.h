// The glue between the dictionary-driven parser and the date and number code: the token buffer the
// parser fills, and the converter it calls for each completed token, which stores the token in a
// `TDate` (time and date dictionaries) or a `TNumberParser` (number dictionary) by its kind.
#pragma once

#include <cstdint>

#include "base/Memory.h"
#include "base/UnicodeText.h"

// Token kinds that `ConvertBuffer` acts on.
enum EParseTokenKind : uint8_t {
  kTokenYear = 5,
  kTokenMonth = 6,
  kTokenDate = 7,
  kTokenHour = 9,
  kTokenMinute = 10,
  kTokenSecond = 11,
  kTokenMorning = 12,
  kTokenEvening = 13,
  kTokenInteger = 14,
  kTokenDecimal = 15,
  kTokenMinus = 16,
  kTokenFirstMonthName = 21,  // to 32: January to December
  kTokenLastMonthName = 32,
  kTokenTomorrow = 39,
  kTokenFirstWeekday = 40,  // to 46: Sunday to Saturday
  kTokenLastWeekday = 46,
  kTokenNumberPrefix = 51,
  kTokenNumberSuffix = 52,
};

// One token's characters as the parser gathers them.
constexpr long kParseBufferSize = 64;  // at most 63 characters and a 0
struct TParseBuffer {
  char text[kParseBufferSize];
  uint8_t count;
  uint8_t kind;
};

void InitParseBuffer(TParseBuffer* buffer);
// Stores a completed token in the target; 1 to go on, 0 to reject the token. The target must be a
// `TDate` for date and time kinds and a `TNumberParser` for number kinds.
long ConvertBuffer(TParseBuffer* buffer, void* target);
// Runs the installed parser; without one, consumed 0 and -1.
long CallParseString(Handle dictionary, void* target, const UniChar* text, unsigned long* consumed,
                     unsigned long length);
