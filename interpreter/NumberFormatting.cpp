// Number formatting and parsing. Locale strings are script data of any length, so every text built
// here is measured before it is written and every write is bounded by the caller's max; the printed
// digits of the C library go through fixed buffers whose overflow is a result code.
#include "interpreter/NumberFormatting.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/Memory.h"
#include "interpreter/DateParsing.h"
#include "interpreter/LexicalDictionaries.h"
#include "interpreter/Locale.h"

namespace {

using Text = std::vector<UniChar>;

// The limit is on the whole printed text, the decimal point included, not on the digits alone.
constexpr long kMaxDigits = 20;         // digits that `_IntlNumberMunge` assembles
constexpr long kPrintBufferSize = 400;  // `NumberStringSpec`'s printed text
constexpr long kFormatBufferSize = 64;  // `NumberString`'s printed text
constexpr long kMaxNumberPart = 31;     // `NumberString`'s integer text and fraction
constexpr long kMaxParamMarkers = 10;
// Just below the largest finite double, so that value and both infinities are refused before
// printing. A NaN compares false on both sides and goes on to be printed.
constexpr double kLargestFormatted = 1.7976931348623155e308;
constexpr int kDefaultPrecision = 6;

// Each pattern is built on first use from the locale of that moment and kept, so a change of
// locale shows only after the patterns are disposed. The blocks belong to these variables: a
// pointer handed out by the accessors dies with the disposal.
UniChar* sPositiveIntProto = nullptr;
UniChar* sNegativeIntProto = nullptr;
UniChar* sPositiveNumberProto = nullptr;
UniChar* sNegativeNumberProto = nullptr;

void Append(Text& text, const char* ascii) {
  for (; *ascii != 0; ++ascii)
    text.push_back(static_cast<unsigned char>(*ascii));
}

void Append(Text& text, const Text& more) {
  text.insert(text.end(), more.begin(), more.end());
}

// A cached locale string, or its default while no locale has been cached; NIL counts as empty.
Text LocaleText(long entry, const char* fallback) {
  Text text;
  // One entry, the long day names, stands for the whole cache: while it is NIL, every entry takes
  // its default.
  if (gLocaleCache == nullptr || ISNIL(gLocaleCache->Get(kLocaleLongDayNames))) {
    Append(text, fallback);
    return text;
  }
  long count = 0;
  const UniChar* chars = LocaleStringText(gLocaleCache->Get(entry), &count);
  // Once the cache is filled, an entry without text gives an empty string and not the fallback.
  if (chars != nullptr) text.assign(chars, chars + count);
  return text;
}

Text DecimalPoint() {
  return LocaleText(kLocaleDecimalPoint, ".");
}
Text GroupSeparator() {
  return LocaleText(kLocaleGroupSeparator, ",");
}
Text MinusPrefix() {
  return LocaleText(kLocaleMinusPrefix, "-");
}
Text MinusSuffix() {
  return LocaleText(kLocaleMinusSuffix, "");
}

// A pattern in a pointer block, terminated; null when the memory cannot be had.
UniChar* MakePattern(const Text& text) {
  auto* pattern = reinterpret_cast<UniChar*>(NewPtr(static_cast<Size>((text.size() + 1) * sizeof(UniChar))));
  // The caller's variable then stays null, so its next request tries the allocation again.
  if (pattern == nullptr) return nullptr;
  std::copy(text.begin(), text.end(), pattern);
  pattern[text.size()] = 0;
  return pattern;
}

// Takes the variable by reference to clear it, which lets a second disposal do nothing and makes
// the next accessor call build the pattern afresh.
void DisposePattern(UniChar*& pattern) {
  if (pattern != nullptr) DisposPtr(reinterpret_cast<Ptr>(pattern));
  pattern = nullptr;
}

Text PositiveNumberText() {
  Text text;
  Append(text, "^0");
  Append(text, DecimalPoint());
  Append(text, "^1");
  return text;
}

// The text written to out, at most max characters and a 0.
void WriteBounded(const Text& text, UniChar* out, long max) {
  long count = static_cast<long>(text.size());
  if (count > max) count = max;
  std::copy(text.begin(), text.begin() + count, out);
  out[count] = 0;
}

Text GroupedDigits(const char* digits, long count) {
  Text separator = GroupSeparator();
  long width = NumberGroupWidth();
  Text text;
  // first is the length of the leading group, which may be shorter than the rest. With width 3, 7
  // digits give first = 1 and separators before positions 1 and 4 (1,234,567); 6 digits have
  // remainder 0, so first becomes 3 and no separator leads. A width of 0 leaves first = count,
  // which k never reaches, so nothing is grouped and no remainder by 0 is taken.
  long first = count;
  if (width > 0) {
    first = count % width;
    if (first == 0) first = width;
  }
  for (long k = 0; k < count; ++k) {
    if (k > 0 && (k == first || (k > first && (k - first) % width == 0))) Append(text, separator);
    text.push_back(static_cast<unsigned char>(digits[k]));
  }
  return text;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// One floating conversion (flags, width, precision, one of e E f F g G a A) among "%%" literals.
bool IsFloatFormat(const char* format) {
  int conversions = 0;
  for (const char* p = format; *p != 0; ++p) {
    if (*p != '%') continue;
    ++p;
    if (*p == '%') continue;
    while (*p != 0 && std::strchr("-+ #0", *p) != nullptr)
      ++p;
    while (IsDigit(*p))
      ++p;
    if (*p == '.') {
      ++p;
      while (IsDigit(*p))
        ++p;
    }
    // The end of the text is tested first because strchr also finds the terminating 0, which would
    // let a format ending in a bare "%" pass.
    if (*p == 0 || std::strchr("eEfFgGaA", *p) == nullptr) return false;
    ++conversions;
  }
  return conversions == 1;
}

}  // namespace

const UniChar* PositiveIntProtoStr() {
  if (sPositiveIntProto == nullptr) {
    Text text;
    Append(text, "^0");
    sPositiveIntProto = MakePattern(text);
  }
  return sPositiveIntProto;
}

const UniChar* NegativeIntProtoStr() {
  if (sNegativeIntProto == nullptr) {
    Text text = MinusPrefix();
    Append(text, "^0");
    Append(text, MinusSuffix());
    sNegativeIntProto = MakePattern(text);
  }
  return sNegativeIntProto;
}

// With the default locale this is "^0.^1": ^0 stands for the integer text, ^1 for the fraction.
const UniChar* PositiveNumberProtoStr() {
  if (sPositiveNumberProto == nullptr) sPositiveNumberProto = MakePattern(PositiveNumberText());
  return sPositiveNumberProto;
}

const UniChar* NegativeNumberProtoStr() {
  if (sNegativeNumberProto == nullptr) {
    Text text = MinusPrefix();
    Append(text, PositiveNumberText());
    Append(text, MinusSuffix());
    sNegativeNumberProto = MakePattern(text);
  }
  return sNegativeNumberProto;
}

// Drops only the two patterns that hold a decimal point; the integer patterns stay until
// `DisposeNumberPatterns`.
void DisposeNumberProtoStrs() {
  DisposePattern(sPositiveNumberProto);
  DisposePattern(sNegativeNumberProto);
}

void DisposeNumberPatterns() {
  DisposeNumberProtoStrs();
  DisposePattern(sPositiveIntProto);
  DisposePattern(sNegativeIntProto);
}

// Replaces the markers ^0 to ^9 in pattern by the string arguments and returns where the last
// replaced argument starts in out, or out itself when there was none. Text beyond max is cut, and
// out needs room for max + 1 characters.
UniChar* ParamString(UniChar* out, long max, const UniChar* pattern, long argCount, ...) {
  const UniChar* arguments[kMaxParamMarkers] = {};
  long taken = 0;
  va_list list;
  va_start(list, argCount);
  // The first pass only decides how many arguments to take: one per marker found, at most argCount
  // and at most 10. They are stored in the order passed, whatever digit the marker has, so "^1 ^0"
  // still puts the first argument at ^0.
  for (const UniChar* p = pattern; *p != 0 && p[1] != 0; ++p) {
    if (*p != '^' || p[1] < '0' || p[1] > '9') continue;
    if (taken < kMaxParamMarkers && taken < argCount) arguments[taken++] = va_arg(list, const UniChar*);
    ++p;
  }
  va_end(list);

  UniChar* last = out;
  long written = 0;
  if (max > 0) {
    for (const UniChar* p = pattern; *p != 0 && written < max; ++p) {
      if (*p == '^' && p[1] >= '0' && p[1] <= '9') {
        long d = p[1] - '0';
        ++p;
        // A marker whose argument was not taken or is null vanishes from the text.
        if (d >= taken || arguments[d] == nullptr) continue;
        last = out + written;
        for (const UniChar* a = arguments[d]; *a != 0 && written < max; ++a)
          out[written++] = *a;
        continue;
      }
      out[written++] = *p;
    }
  }
  out[written] = 0;
  return last;
}

UniChar* GroupDigits(const char* digits, long count, UniChar* out, long max) {
  Text text = GroupedDigits(digits, count);
  WriteBounded(text, out, max);
  return out + Ustrlen(out);
}

// Assembles the final text from printed digits without a sign; negative carries the sign. Both
// errors return before out is touched.
long _IntlNumberMunge(const char* digits, UniChar* out, unsigned char negative, unsigned long integerLength,
                      unsigned long max, unsigned long options) {
  long length = static_cast<long>(std::strlen(digits));
  if (length > kMaxDigits) return kNumberErrTooLong;
  // An integerLength of 0, or one beyond the text, means that all of digits is the integer part.
  long integerCount = integerLength == 0 || static_cast<long>(integerLength) > length
                          ? length
                          : static_cast<long>(integerLength);
  // The character at integerCount is the printed point and is skipped, to be replaced by the
  // locale's. For "1234.5" with integerLength 4 the fraction is "5".
  const char* fraction =
      integerCount + 1 <= length && integerCount < length ? digits + integerCount + 1 : nullptr;

  Text integerText;
  if (options & kNumberGrouped)
    integerText = GroupedDigits(digits, integerCount);
  else
    for (long k = 0; k < integerCount; ++k)
      integerText.push_back(static_cast<unsigned char>(digits[k]));

  // The negative mark goes outermost on both sides: before the currency prefix here, and after the
  // currency suffix and percent sign below. With "$" as currency prefix, -1234.5 in parentheses
  // and groups of 3 becomes ($1,234.5).
  Text prefix;
  if (negative) {
    if (options & kNumberParentheses)
      Append(prefix, "(");
    else
      prefix = MinusPrefix();
  }
  if (options & kNumberCurrency) Append(prefix, LocaleText(kLocaleCurrencyPrefix, ""));
  Text suffix;
  if (options & kNumberCurrency) Append(suffix, LocaleText(kLocaleCurrencySuffix, ""));
  if (options & kNumberPercent) Append(suffix, "%");
  if (negative) {
    if (options & kNumberParentheses)
      Append(suffix, ")");
    else
      Append(suffix, MinusSuffix());
  }

  Text result = prefix;
  Append(result, integerText);
  if (fraction != nullptr) {
    Append(result, DecimalPoint());
    Append(result, fraction);
  }
  Append(result, suffix);
  // Tested before writing because `WriteBounded` would cut the text silently.
  if (result.size() > max) return kNumberErrNoRoom;
  WriteBounded(result, out, static_cast<long>(max));
  return 0;
}

// Fixed decimals go through a double, which cannot hold every large integer exactly; otherwise the
// digits are printed from the integer itself.
long IntegerStringSpec(long value, UniChar* out, unsigned long max, unsigned long options) {
  if (options & kNumberFixedDecimals)
    return NumberStringSpec(static_cast<double>(value), out, max, static_cast<long>(options));
  // The product and the magnitude are taken in unsigned arithmetic, so no value overflows.
  unsigned long v = static_cast<unsigned long>(value);
  if (options & kNumberPercent) v *= 100;
  bool negative = static_cast<long>(v) < 0;
  // Subtracting from 0 in unsigned arithmetic also gives the magnitude of the most negative long,
  // which no long can hold.
  unsigned long magnitude = negative ? 0 - v : v;
  char digits[32];
  std::snprintf(digits, sizeof digits, "%lu", magnitude);
  return _IntlNumberMunge(digits, out, negative, 0, max, options);
}

long NumberStringSpec(double value, UniChar* out, unsigned long max, long options) {
  double v = (options & kNumberPercent) ? value * 100 : value;
  bool negative = v < 0;
  int precision =
      (options & kNumberFixedDecimals) ? static_cast<int>(options & kNumberDecimalsMask) : kDefaultPrecision;
  char text[kPrintBufferSize];
  int printed = std::snprintf(text, sizeof text, "%.*f", precision, std::fabs(v));
  if (printed < 0 || printed > kPrintBufferSize - 1) return kNumberErrTooLong;
  // Decimals keep their trailing zeros only when a fixed number is asked for and dropping zeros is
  // not.
  bool keepZeros = (options & kNumberFixedDecimals) && !(options & kNumberDropZeros);
  char* point = std::strchr(text, '.');
  // Without the test for a point, a text printed with no decimals, such as "100", would lose zeros
  // of its integer part. With one, the loop stops at the point at the latest: "100.000000" becomes
  // "100." and then "100", and "1234.500000" becomes "1234.5".
  if (!keepZeros && point != nullptr) {
    long end = printed;
    while (end > 0 && text[end - 1] == '0')
      --end;
    if (end > 0 && text[end - 1] == '.') --end;
    text[end] = 0;
    // Searched again because the point itself may have just been removed.
    point = std::strchr(text, '.');
  }
  unsigned long integerLength =
      point != nullptr ? static_cast<unsigned long>(point - text) : std::strlen(text);
  return _IntlNumberMunge(text, out, negative, integerLength, max, static_cast<unsigned long>(options));
}

long NumberString(double value, UniChar* out, unsigned long max, const char* format) {
  // Every error below returns before anything else is written, so a failure leaves out empty. This
  // needs room for one character even when max is 0.
  out[0] = 0;
  if (format == nullptr || !IsFloatFormat(format)) return kNumberErrBadFormat;
  bool negative = value < 0;
  long tooLong = negative ? kNumberErrNegativeTooLong : kNumberErrTooLong;
  if (value > kLargestFormatted) return kNumberErrTooLong;
  if (value < -kLargestFormatted) return kNumberErrNegativeTooLong;

  char text[kFormatBufferSize];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  // The magnitude is printed so that the sign can come from the locale's patterns.
  int printed = std::snprintf(text, sizeof text, format, std::fabs(value));
#pragma GCC diagnostic pop
  if (printed < 0 || printed >= kFormatBufferSize) return tooLong;

  // Exponent form: the text as it is, signed, with only its point localised.
  if (std::strpbrk(text, "eEpP") != nullptr) {
    if (negative) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
      // This form uses no pattern, so the value is printed again with the C library's own sign.
      // The text may now be one character longer, hence the second length check.
      printed = std::snprintf(text, sizeof text, format, value);
#pragma GCC diagnostic pop
      if (printed < 0 || printed >= kFormatBufferSize) return tooLong;
    }
    Text result;
    Text decimalPoint = DecimalPoint();
    for (const char* p = text; *p != 0; ++p) {
      if (*p == '.')
        Append(result, decimalPoint);
      else
        result.push_back(static_cast<unsigned char>(*p));
    }
    if (result.size() > max) return tooLong;
    WriteBounded(result, out, static_cast<long>(max));
    return 0;
  }

  // prefix | integer digits | point (a run of points counts as one) | fraction digits | suffix
  long length = printed;
  // Splits off the literal text that the format puts around the number: "~1234.5 kg" gives prefix
  // "~", integer digits "1234", fraction "5" and suffix " kg".
  long k = 0;
  while (k < length && !IsDigit(text[k]) && text[k] != '.')
    ++k;
  std::string prefix(text, static_cast<size_t>(k));
  long integerStart = k;
  while (k < length && IsDigit(text[k]))
    ++k;
  std::string integerDigits(text + integerStart, static_cast<size_t>(k - integerStart));
  bool hasPoint = k < length && text[k] == '.';
  while (k < length && text[k] == '.')
    ++k;
  long fractionStart = k;
  if (hasPoint)
    while (k < length && IsDigit(text[k]))
      ++k;
  std::string fraction(text + fractionStart, static_cast<size_t>(k - fractionStart));
  std::string suffix(text + k);

  // The integer patterns have neither point nor ^1, so a number printed without a point gets none.
  const UniChar* pattern = negative ? (hasPoint ? NegativeNumberProtoStr() : NegativeIntProtoStr())
                                    : (hasPoint ? PositiveNumberProtoStr() : PositiveIntProtoStr());
  if (pattern == nullptr) return tooLong;
  long width = NumberGroupWidth();
  long digits = static_cast<long>(integerDigits.size());
  // The number of separators that `GroupedDigits` will insert: with width 3, 2 for 7 digits and 1
  // for 6. The two must agree for the room check to hold.
  long groups = width == 0 || digits == 0 ? 0 : (digits - 1) / width;
  long separatorLength = static_cast<long>(GroupSeparator().size());
  long integerTextLength = digits + groups * separatorLength;
  // The pattern's length includes its markers, two characters each, so this exceeds the real
  // length. "1,234.50" has 8 characters but counts as 5 + 5 + 2 = 12, and max must be at least 13.
  // What passes is therefore written below without being cut.
  long needed = static_cast<long>(suffix.size() + prefix.size() + fraction.size()) + Ustrlen(pattern) +
                integerTextLength;
  if (needed >= static_cast<long>(max)) return tooLong;
  if (integerTextLength > kMaxNumberPart || static_cast<long>(fraction.size()) > kMaxNumberPart)
    return tooLong;

  Text grouped = GroupedDigits(integerDigits.c_str(), digits);
  // `ParamString` reads its arguments up to a 0, which the vectors do not add themselves.
  grouped.push_back(0);
  Text fractionText;
  Append(fractionText, fraction.c_str());
  fractionText.push_back(0);
  long written = 0;
  for (char c : prefix)
    out[written++] = static_cast<unsigned char>(c);
  ParamString(out + written, static_cast<long>(max) - written, pattern, 2, grouped.data(),
              fractionText.data());
  // Measured anew because `ParamString` returns the start of its last argument, not the end of the
  // text.
  written += Ustrlen(out + written);
  for (char c : suffix)
    if (written < static_cast<long>(max)) out[written++] = static_cast<unsigned char>(c);
  out[written] = 0;
  return 0;
}

// Reads digits as the decimals after a point, working from the last to the first: "25" gives 5 /
// 10 = 0.5, then (0.5 + 2) / 10 = 0.25. Trailing zeros are skipped, as they add nothing; an empty
// text gives 0. The characters are not checked, so they must all be digits.
double DecimalStrToDouble(const char* digits) {
  long last = static_cast<long>(std::strlen(digits)) - 1;
  while (last >= 0 && digits[last] == '0')
    --last;
  double v = 0.0;
  for (long k = last; k >= 0; --k)
    v = (v + (digits[k] - '0')) / 10;
  return v;
}

void TNumberParser::Reset() {
  fInteger = 0.0;
  fDecimal = 0.0;
  fDecimalDigits = 0;
  std::memset(fPrefix, 0, sizeof fPrefix);
  std::memset(fSuffix, 0, sizeof fSuffix);
  fNumberType = kNumberTypeNone;
  // 1 means not negative; `StringToNumber` negates the value when this is 0.
  fSign = 1;
}

// Returns 0.0 both for a parsed zero and for a failure; only consumed, which is 0 on failure,
// tells them apart.
double TNumberParser::StringToNumber(const UniChar* text, unsigned long* consumed, unsigned long length) {
  *consumed = 0;
  if (text == nullptr || length == 0) return 0.0;
  Reset();
  if (CallParseString(gNumberLexDictionary, this, text, consumed, length) < 0 || *consumed == 0) {
    *consumed = 0;
    return 0.0;
  }
  // `Reset` cleared both parts, so this sums only what the present parse left in the object.
  double value = fInteger + fDecimal;
  // The test for a positive value keeps a zero from turning into negative zero.
  if (value > 0 && fSign == 0) value = -value;
  return value;
}

void TNumberParser::SetInteger(const char* text) {
  fInteger = std::strtod(text, nullptr);
}

void TNumberParser::SetDecimal(const char* text) {
  // Counts trailing zeros as well, though they do not affect fDecimal: "250" gives 3 digits and
  // 0.25.
  fDecimalDigits = std::strlen(text);
  fDecimal = DecimalStrToDouble(text);
}

void TNumberParser::SetPrefix(const char* text) {
  std::strncpy(fPrefix, text, sizeof fPrefix - 1);
  // strncpy writes no ending 0 when the text fills the space, so a longer prefix is cut and ended
  // here.
  fPrefix[sizeof fPrefix - 1] = 0;
}

// Cuts and ends the text just as `SetPrefix` does.
void TNumberParser::SetSuffix(const char* text) {
  std::strncpy(fSuffix, text, sizeof fSuffix - 1);
  fSuffix[sizeof fSuffix - 1] = 0;
}
