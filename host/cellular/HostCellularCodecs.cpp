// The cellular module's text conversions. Every reader here takes text from the module (a line of at
// most a few hundred characters) and stops at its NUL; every writer checks its room before each write.
#include "host/cellular/HostCellularCodecs.h"

#include <climits>
#include <cstring>

namespace {

constexpr int kStampFieldChars = 39;  // the longest quoted field tried as a stamp
constexpr int kStampFieldsTried = 6;
constexpr int kStampNumbers = 6;  // yy MM dd hh mm ss
constexpr int kStampNumbersWithZone = 7;
constexpr int kZoneMinutesPerStep = 15;
constexpr int kCommasToCodingScheme = 4;
constexpr size_t kGSM7OneCharLimit = 637;    // a one-character replacement only up to this length
constexpr size_t kGSM7ThreeCharLimit = 635;  // the ellipsis only up to this length

int CellHexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// One UTF-16 unit from four hexadecimal digits; -1 when any of them is not a digit.
long CellReadUnit(const char* group) {
  long unit = 0;
  for (int i = 0; i < 4; ++i) {
    int digit = CellHexValue(group[i]);
    if (digit < 0) return -1;
    unit = (unit << 4) | digit;
  }
  return unit;
}

bool CellIsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Reads one decimal number as "%d" does (blanks skipped, an optional sign, at least one digit) and
// steps past it. A number beyond the range of int is held at INT_MAX or INT_MIN.
bool CellReadNumber(const char*& p, int& value) {
  const char* q = p;
  while (CellIsSpace(*q))
    ++q;
  bool negative = false;
  if (*q == '+' || *q == '-') negative = *q++ == '-';
  if (*q < '0' || *q > '9') return false;
  long long magnitude = 0;
  for (; *q >= '0' && *q <= '9'; ++q)
    if (magnitude <= INT_MAX) magnitude = magnitude * 10 + (*q - '0');
  if (negative)
    value = magnitude > static_cast<long long>(INT_MAX) + 1 ? INT_MIN : static_cast<int>(-magnitude);
  else
    value = magnitude > INT_MAX ? INT_MAX : static_cast<int>(magnitude);
  p = q;
  return true;
}

// Reads the numbers of "%d/%d/%d,%d:%d:%d%d" (the last only when wanted is 7) and answers how many.
int CellReadStampNumbers(const char* text, int (&numbers)[kStampNumbersWithZone], int wanted) {
  static constexpr char kSeparators[kStampNumbersWithZone] = {0, '/', '/', ',', ':', ':', 0};
  const char* p = text;
  int count = 0;
  for (; count < wanted; ++count) {
    if (kSeparators[count] != 0) {
      if (*p != kSeparators[count]) break;
      ++p;
    }
    if (!CellReadNumber(p, numbers[count])) break;
  }
  return count;
}

// Days since 1970-01-01 of a proleptic Gregorian date, counted in March-based years (so that the leap
// day ends a year) in 400-year cycles of 146,097 days. The day is taken as it is, so days beyond the
// month carry over; the month is 1 to 12.
int64_t CellDaysFromCivil(int64_t year, int month, int64_t day) {
  year -= month <= 2 ? 1 : 0;
  int64_t era = (year >= 0 ? year : year - 399) / 400;
  int64_t yearOfEra = year - era * 400;
  int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

// Copies at most size - 1 characters of text[0, length) and the NUL; nothing when size is 0.
void CellCopyOut(char* out, size_t size, const char* text, size_t length) {
  if (out == nullptr || size == 0) return;
  if (length > size - 1) length = size - 1;
  std::memcpy(out, text, length);
  out[length] = 0;
}

// The (n+1)-th double quote of the line (n counted from 0), or nullptr.
const char* CellNthQuote(const char* line, int n) {
  for (const char* p = line; *p != 0; ++p)
    if (*p == '"' && n-- == 0) return p;
  return nullptr;
}

// The length of the quoted field's contents that start at p: up to the next double quote or the end.
size_t CellFieldLength(const char* p) {
  size_t length = 0;
  while (p[length] != 0 && p[length] != '"')
    ++length;
  return length;
}

// The coding scheme four commas after the stamp text, or kHostCellNoCodingScheme.
int CellCodingSchemeAfter(const char* line, const char* stampText) {
  const char* p = std::strstr(line, stampText);
  if (p == nullptr) return kHostCellNoCodingScheme;
  p += std::strlen(stampText);
  if (*p == '"') ++p;
  for (int commas = 0; commas < kCommasToCodingScheme; ++p) {
    if (*p == 0 || *p == '"') return kHostCellNoCodingScheme;
    if (*p == ',') ++commas;
  }
  if (*p < '0' || *p > '9') return kHostCellNoCodingScheme;
  int dcs = kHostCellNoCodingScheme;
  CellReadNumber(p, dcs);
  return dcs;
}

// Appends one UTF-8 code point when it and a NUL fit; false when it does not.
bool CellPutUTF8(char* out, size_t outSize, size_t& pos, unsigned long codePoint) {
  unsigned char bytes[4];
  size_t count;
  if (codePoint < 0x80) {
    bytes[0] = static_cast<unsigned char>(codePoint);
    count = 1;
  } else if (codePoint < 0x800) {
    bytes[0] = static_cast<unsigned char>(0xC0 | (codePoint >> 6));
    bytes[1] = static_cast<unsigned char>(0x80 | (codePoint & 0x3F));
    count = 2;
  } else if (codePoint < 0x10000) {
    bytes[0] = static_cast<unsigned char>(0xE0 | (codePoint >> 12));
    bytes[1] = static_cast<unsigned char>(0x80 | ((codePoint >> 6) & 0x3F));
    bytes[2] = static_cast<unsigned char>(0x80 | (codePoint & 0x3F));
    count = 3;
  } else {
    bytes[0] = static_cast<unsigned char>(0xF0 | (codePoint >> 18));
    bytes[1] = static_cast<unsigned char>(0x80 | ((codePoint >> 12) & 0x3F));
    bytes[2] = static_cast<unsigned char>(0x80 | ((codePoint >> 6) & 0x3F));
    bytes[3] = static_cast<unsigned char>(0x80 | (codePoint & 0x3F));
    count = 4;
  }
  if (pos + count + 1 > outSize) return false;
  std::memcpy(out + pos, bytes, count);
  pos += count;
  return true;
}

// Writes one UTF-16 unit as four upper-case digits (as "%04lX" would) when they and a NUL fit.
bool CellPutUnit(char* out, size_t outSize, size_t& pos, unsigned long unit) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  if (pos + 5 > outSize) return false;
  for (int shift = 12; shift >= 0; shift -= 4)
    out[pos++] = kDigits[(unit >> shift) & 0xF];
  return true;
}

// The GSM 7-bit replacements of the typographic characters that texts carry most often.
struct CellFold {
  unsigned char utf8[3];
  const char* ascii;
};
constexpr CellFold kCellFolds[] = {
    {{0xE2, 0x80, 0x9C}, "\""},   // U+201C left double quotation mark
    {{0xE2, 0x80, 0x9D}, "\""},   // U+201D right double quotation mark
    {{0xE2, 0x80, 0x98}, "'"},    // U+2018 left single quotation mark
    {{0xE2, 0x80, 0x99}, "'"},    // U+2019 right single quotation mark
    {{0xE2, 0x80, 0xA6}, "..."},  // U+2026 horizontal ellipsis
    {{0xE2, 0x80, 0x93}, "-"},    // U+2013 en dash
    {{0xE2, 0x80, 0x94}, "-"},    // U+2014 em dash
};

}  // namespace

extern "C" {

// Four hexadecimal digits a unit, most significant first:
//   0048 0069             "Hi"
//   D83D DE00             U+1F600 as a surrogate pair: high D800-DBFF, then low DC00-DFFF
bool HostCellularUCS2ToUTF8(const char* hex, char* out, size_t outSize) {
  if (hex == nullptr || out == nullptr || outSize == 0) return false;
  size_t length = std::strlen(hex);
  if (length < 4 || length % 4 != 0) return false;
  size_t pos = 0;
  for (size_t at = 0; at + 4 <= length; at += 4) {
    long unit = CellReadUnit(hex + at);
    if (unit < 0) return false;
    unsigned long codePoint = static_cast<unsigned long>(unit);
    if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (at + 8 > length) return false;
      long low = CellReadUnit(hex + at + 4);
      if (low < 0xDC00 || low > 0xDFFF) return false;
      codePoint = 0x10000 + ((static_cast<unsigned long>(unit) - 0xD800) << 10) +
                  (static_cast<unsigned long>(low) - 0xDC00);
      at += 4;
    }
    // A short buffer keeps what fits, cut before the character that does not.
    if (!CellPutUTF8(out, outSize, pos, codePoint)) break;
  }
  out[pos] = 0;
  return true;
}

bool HostCellularUTF8ToUCS2(const char* text, char* out, size_t outSize) {
  if (out == nullptr || outSize == 0) return false;
  out[0] = 0;
  if (text == nullptr) return false;
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  size_t pos = 0;
  bool ok = true;
  while (*p != 0) {
    unsigned long codePoint;
    int continuation;
    if (*p < 0x80) {
      codePoint = *p;
      continuation = 0;
    } else if ((*p & 0xE0) == 0xC0) {
      codePoint = *p & 0x1F;
      continuation = 1;
    } else if ((*p & 0xF0) == 0xE0) {
      codePoint = *p & 0x0F;
      continuation = 2;
    } else if ((*p & 0xF8) == 0xF0) {
      codePoint = *p & 0x07;
      continuation = 3;
    } else {
      ok = false;
      break;
    }
    ++p;
    // The NUL is no continuation byte, so a sequence cut by the end of the text stops here.
    for (; continuation > 0; --continuation, ++p) {
      if ((*p & 0xC0) != 0x80) break;
      codePoint = (codePoint << 6) | (*p & 0x3F);
    }
    if (continuation > 0) {
      ok = false;
      break;
    }
    if (codePoint <= 0xFFFF) {
      if (!CellPutUnit(out, outSize, pos, codePoint)) {
        ok = false;
        break;
      }
    } else {
      unsigned long v = codePoint - 0x10000;
      if (!CellPutUnit(out, outSize, pos, 0xD800 + (v >> 10)) ||
          !CellPutUnit(out, outSize, pos, 0xDC00 + (v & 0x3FF))) {
        ok = false;
        break;
      }
    }
  }
  out[pos] = 0;
  return ok && pos > 0;
}

// "24/05/15,10:20:30+08": 2024-05-15 10:20:30 local time, 8 quarter hours east of UTC.
bool HostCellularParseStamp(const char* text, int64_t* utcSeconds, int* offsetMinutes, bool* hasZone) {
  if (text == nullptr) return false;
  int numbers[kStampNumbersWithZone] = {};
  int count = CellReadStampNumbers(text, numbers, kStampNumbersWithZone);
  if (count < kStampNumbers || numbers[1] < 1 || numbers[1] > 12) return false;
  bool zone = count == kStampNumbersWithZone;
  int64_t offset = zone ? static_cast<int64_t>(numbers[6]) * kZoneMinutesPerStep : 0;
  int64_t days = CellDaysFromCivil(2000 + static_cast<int64_t>(numbers[0]), numbers[1], numbers[2]);
  int64_t seconds = days * 86400 + static_cast<int64_t>(numbers[3]) * 3600 +
                    (static_cast<int64_t>(numbers[4]) - offset) * 60 + numbers[5];
  if (utcSeconds != nullptr) *utcSeconds = seconds;
  // A zone beyond the range of int in minutes is no zone any module writes; it is held at the limit.
  if (offsetMinutes != nullptr)
    *offsetMinutes = offset > INT_MAX ? INT_MAX : offset < INT_MIN ? INT_MIN : static_cast<int>(offset);
  if (hasZone != nullptr) *hasZone = zone;
  return true;
}

// A header in text mode with the details shown (the alpha field may be quoted, empty or absent):
//   +CMGR: "REC UNREAD","+4917012345678",,"24/05/15,10:20:30+08",145,4,0,8,"+4917...",145,12
//          stat         sender             stamp                  toa fo pid dcs
void HostCellularParseCMGR(const char* line, char* number, size_t numberSize, char* stamp, size_t stampSize,
                           int* dcs) {
  CellCopyOut(number, numberSize, "", 0);
  CellCopyOut(stamp, stampSize, "", 0);
  if (dcs != nullptr) *dcs = kHostCellNoCodingScheme;
  if (line == nullptr) return;

  if (const char* quote = CellNthQuote(line, 2))
    CellCopyOut(number, numberSize, quote + 1, CellFieldLength(quote + 1));

  for (int k = 0; k < kStampFieldsTried; ++k) {
    const char* quote = CellNthQuote(line, 2 * k);
    if (quote == nullptr) return;
    char field[kStampFieldChars + 1];
    size_t length = CellFieldLength(quote + 1);
    if (length > kStampFieldChars) length = kStampFieldChars;
    std::memcpy(field, quote + 1, length);
    field[length] = 0;
    int numbers[kStampNumbersWithZone];
    if (CellReadStampNumbers(field, numbers, kStampNumbers) < kStampNumbers) continue;
    CellCopyOut(stamp, stampSize, field, length);
    if (dcs != nullptr) *dcs = CellCodingSchemeAfter(line, field);
    return;
  }
}

}  // extern "C"

bool HostCellularCodingIsUCS2(int dcs) {
  return dcs >= 0 && (dcs & 12) == 8;
}

bool HostCellularBodyLooksUCS2(const char* body) {
  if (body == nullptr) return false;
  size_t length = 0;
  bool letter = false;
  for (; body[length] != 0; ++length) {
    char c = body[length];
    if (CellHexValue(c) < 0) return false;
    if (c > '9') letter = true;
  }
  return length >= 4 && length % 4 == 0 && letter;
}

void HostCellularFoldToGSM7(const char* text, char (&out)[kHostCellGSM7Size]) {
  constexpr size_t kLongest = kHostCellGSM7Size - 1;
  size_t pos = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(text != nullptr ? text : "");
  while (*p != 0 && pos < kLongest) {
    if (*p < 0x80) {
      out[pos++] = static_cast<char>(*p++);
      continue;
    }
    const CellFold* fold = nullptr;
    for (const CellFold& candidate : kCellFolds)
      if (p[0] == candidate.utf8[0] && p[1] == candidate.utf8[1] && p[2] == candidate.utf8[2])
        fold = &candidate;
    if (fold != nullptr) {
      size_t length = std::strlen(fold->ascii);
      if (pos <= (length == 1 ? kGSM7OneCharLimit : kGSM7ThreeCharLimit)) {
        std::memcpy(out + pos, fold->ascii, length);
        pos += length;
      } else {
        out[pos++] = '?';
      }
      p += 3;
      continue;
    }
    // Any other character: one "?", its sequence skipped by the length its lead byte gives.
    size_t skip = (*p & 0xE0) == 0xC0 ? 2 : (*p & 0xF0) == 0xE0 ? 3 : (*p & 0xF8) == 0xF0 ? 4 : 1;
    out[pos++] = '?';
    for (; skip > 0 && *p != 0; --skip)
      ++p;
  }
  out[pos] = 0;
}
