// Parameter strings, numbers as text, hexadecimal dumps and the character tests. `ParamStr` edits a
// copy of its template through `TRichString`, so parameters that are rich strings keep their ink; the
// view is made afresh after every edit, since an edit may move the object.
#include "interpreter/StringParams.h"

#include <cmath>
#include <string>
#include <vector>

#include "base/CharCase.h"
#include "base/CharEncoding.h"
#include "interpreter/NumberFormatting.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/Objects.h"
#include "objects/ROMConstants.h"
#include "objects/RichStrings.h"

ObjectTextProc gObjectTextHook = nullptr;

namespace {

constexpr UniChar kCaret = '^';
constexpr UniChar kBar = '|';
constexpr UniChar kQuestion = '?';

bool IsDigitCode(UniChar c) {
  return c >= '0' && c <= '9';
}

UniChar CharAt(const RefVar& text, long i) {
  TRichString view(text);
  return i < view.TextCount() ? view.GetChar(i) : 0;
}

long TextLength(const RefVar& text) {
  TRichString view(text);
  return view.TextCount();
}

void Delete(const RefVar& text, long start, long count) {
  TRichString view(text);
  view.DeleteRange(start, count);
}

// A parameter is empty when it is nil or a string of no characters.
bool IsEmptyParameter(const RefVar& value) {
  if (ISNIL(value.Get())) return true;
  return IsString(value) && TextLength(value) == 0;
}

// The printer's text of an object as a new string; empty when it has none.
Ref ObjectText(const RefVar& object, long limit) {
  long count = 0;
  if (gObjectTextHook == nullptr || !gObjectTextHook(object, nullptr, &count, limit)) count = 0;
  std::vector<UniChar> text(static_cast<size_t>(count) + 1, 0);
  if (count > 0) gObjectTextHook(object, text.data(), &count, count);
  return MakeString(text.data(), count);
}

// Replaces the two characters of a parameter code at position by parameter n; answers the length of
// what was inserted.
long InsertParameter(const RefVar& text, long position, long n, const RefVar& parameters) {
  RefVar value(GetArraySlotRef(parameters.Get(), n));
  RefVar inserted(IsString(value) ? value.Get() : ObjectText(value, -1));
  TRichString source(inserted);
  long count = source.TextCount();
  TRichString target(text);
  target.MungeRange(position, 2, &source, 0, count);
  return count;
}

}  // namespace

long ParamStrParse(const RefVar& text, long position, bool skip, bool final, const RefVar& parameters) {
  while (true) {
    long n = TextLength(text);
    if (position >= n) return n;
    UniChar c = CharAt(text, position);
    if (c == kBar) return position;
    if (c != kCaret) {
      ++position;
      continue;
    }
    if (position + 1 >= n) return n;  // a caret that is the last character
    UniChar next = CharAt(text, position + 1);
    if (IsDigitCode(next)) {
      if (skip) {
        position += 2;
      } else if (!final) {
        position += InsertParameter(text, position, next - '0', parameters);
      } else {
        Delete(text, position, 2);
      }
    } else if (next == kQuestion) {
      UniChar digit = CharAt(text, position + 2);
      Delete(text, position, 3);
      if (!IsDigitCode(digit)) {
        // Two parts that are kept as they stand, their bars included; the scan ends at the second.
        long first = ParamStrParse(text, position, true, final, parameters);
        if (first >= TextLength(text)) return first;
        return ParamStrParse(text, first + 1, true, final, parameters);
      }
      RefVar value(GetArraySlotRef(parameters.Get(), digit - '0'));
      if (!IsEmptyParameter(value)) {
        long first = ParamStrParse(text, position, false, final, parameters);
        if (first < TextLength(text)) {
          long second = ParamStrParse(text, first + 1, true, final, parameters);
          Delete(text, first, second - first + 1);
        }
        position = first;
      } else {
        long first = ParamStrParse(text, position, true, final, parameters);
        Delete(text, position, first - position + 1);
        long second = ParamStrParse(text, position, false, final, parameters);
        Delete(text, second, 1);
        position = second;
      }
    } else if (next == kCaret || next == kBar) {
      // An escaped caret or bar; the escape goes in the final pass.
      if (final) {
        Delete(text, position, 1);
        position += 1;
      } else {
        position += 2;
      }
    } else {
      position += 2;
    }
  }
}

Ref FParamStr(const RefVar&, const RefVar& templateString, const RefVar& parameters) {
  if (!IsString(templateString)) ThrowBadTypeWithFrameData(kFramesErrNotAString, templateString);
  RefVar text(Clone(templateString));
  // Three passes resolve parameters whose values hold codes themselves, up to three levels deep; the
  // fourth removes the codes still left.
  constexpr int kPasses = 4;
  for (int pass = 0; pass < kPasses; ++pass) {
    bool final = pass == kPasses - 1;
    long position = 0;
    while (position < TextLength(text))
      position = ParamStrParse(text, position, false, final, parameters) + 1;
  }
  return text;
}

Ref ErrorString(Ref& constant, const char* fallback) {
  if (ISNIL(constant)) {
    RefVar text(MakeString(fallback));
    RemoveGCRoot(constant);
    constant = text.Get();
    AddGCRoot(constant);
  }
  RefVar held(constant);
  return Clone(held);
}

Ref FNumberStr(const RefVar&, const RefVar& number) {
  if (!ISINT(number.Get()) && !IsReal(number)) return NILREF;
  if (gObjectTextHook == nullptr) return NILREF;
  return ObjectText(number, kNumberStrLimit);
}

Ref FStringToNumber(const RefVar&, const RefVar& str) {
  if (!IsString(str)) return NILREF;
  TRichString view(str);
  long count = view.TextCount();
  if (count < 1) return NILREF;
  std::vector<UniChar> text(view.Data(), view.Data() + count);
  text.push_back(0);
  TNumberParser parser;
  unsigned long consumed = 0;
  double value = parser.StringToNumber(text.data(), &consumed, static_cast<unsigned long>(count));
  if (consumed == 0 || !std::isfinite(value)) return NILREF;
  return MakeReal(value);
}

// The localised text of a number by a printf format (a string: its first 15 characters) or by option
// bits (an integer). A bad number and a result too large or too small answer the error texts; a
// format the formatter refuses answers nil. The script's format never reaches printf unchecked:
// `NumberString` accepts exactly one floating conversion.
Ref FFormattedNumberStr(const RefVar&, const RefVar& number, const RefVar& format) {
  bool isInteger = ISINT(number.Get());
  if (!isInteger && !(IsReal(number) && std::isfinite(CDouble(number))))
    return ErrorString(Rerrnotanumber, "Keine Zahl");
  double value = isInteger ? static_cast<double>(RINT(number.Get())) : CDouble(number);
  UniChar out[kFormattedNumberLimit + 1] = {};
  long result = 0;
  if (IsString(format)) {
    TRichString view(format);
    std::string text;
    for (long k = 0; k < view.TextCount() && k < kFormattedNumberFormatLimit && view.GetChar(k) != 0; ++k)
      text.push_back(static_cast<char>(A_CONST_CHAR(view.GetChar(k))));
    result = NumberString(value, out, kFormattedNumberLimit, text.c_str());
  } else {
    if (!ISINT(format.Get())) _RINTError(format.Get());
    long options = static_cast<long>(RINT(format.Get()));
    result = isInteger ? IntegerStringSpec(static_cast<long>(RINT(number.Get())), out, kFormattedNumberLimit,
                                           static_cast<unsigned long>(options))
                       : NumberStringSpec(value, out, kFormattedNumberLimit, options);
  }
  if (result == 0) return MakeString(out);
  if (result == kNumberErrTooLong) return ErrorString(Rerrnumbertoolarge, "Zahl zu gro\xDF");
  if (result == kNumberErrNegativeTooLong) return ErrorString(Rerrnumbertoosmall, "Zahl zu klein");
  return NILREF;
}

Ref FStrHexDump(const RefVar&, const RefVar& object, const RefVar& groupSize) {
  long group = 0;
  if (NOTNIL(groupSize.Get())) {
    if (!ISINT(groupSize.Get())) _RINTError(groupSize.Get());
    group = static_cast<long>(RINT(groupSize.Get()));
  }
  if (group < 0) group = 0;
  if (!IsBinary(object)) ThrowBadTypeWithFrameData(kFramesErrNotABinary, object);
  static constexpr char kDigits[] = "0123456789ABCDEF";
  long length = Length(object);
  std::vector<UniChar> text;
  text.reserve(static_cast<size_t>(3 * length));
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(BinaryData(object.Get()));
  for (long i = 0; i < length; ++i) {
    text.push_back(static_cast<UniChar>(kDigits[bytes[i] >> 4]));
    text.push_back(static_cast<UniChar>(kDigits[bytes[i] & 0xF]));
    if (group > 0 && (i + 1) % group == 0) text.push_back(' ');
  }
  return MakeString(text.data(), static_cast<long>(text.size()));
}

// The format bits of the string's last unit, as the object holds them.
Ref FStringFormat(const RefVar&, const RefVar& str) {
  if (!IsString(str)) ThrowBadTypeWithFrameData(kFramesErrNotAString, str);
  long length = Length(str);
  if (length < static_cast<long>(sizeof(UniChar))) return MAKEINT(0);
  const UniChar* units = reinterpret_cast<const UniChar*>(BinaryData(str.Get()));
  return MAKEINT(units[length / 2 - 1] & kStringFormatMask);
}

Ref FIsRichString(const RefVar& rcvr, const RefVar& value) {
  if (!IsString(value)) return NILREF;
  return MAKEBOOLEAN(RINT(FStringFormat(rcvr, value)) != 0);
}

namespace {

UniChar CharacterArgument(const RefVar& value) {
  if (!ISCHAR(value.Get())) ThrowBadTypeWithFrameData(kFramesErrNotACharacter, value);
  return RCHAR(value.Get());
}

}  // namespace

Ref FIsInkChar(const RefVar&, const RefVar& value) {
  return MAKEBOOLEAN(CharacterArgument(value) == kRichInkChar);
}

Ref FIsAlphaNumeric(const RefVar&, const RefVar& value) {
  return MAKEBOOLEAN(IsAlphaNumeric(CharacterArgument(value)));
}

Ref FIsWhiteSpace(const RefVar&, const RefVar& value) {
  return MAKEBOOLEAN(IsWhiteSpace(CharacterArgument(value)));
}
