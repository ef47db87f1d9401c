// The read-eval-print formatter. Each directive is rewritten into one that the host's formatter
// understands (integers widened to 64 bits, "%U" turned into "%s" of the converted text) and
// formatted into a scratch buffer, which a heap buffer replaces for texts of 512 bytes or more.
#include "tool/REPFormat.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "base/CharEncoding.h"
#include "base/Memory.h"
#include "base/UnicodeText.h"

namespace {

// The longest directive that is rewritten: "%", five flags, two "*" or up to 20 digits each for width
// and precision, "ll" and the conversion fit easily; longer ones are copied unchanged.
constexpr size_t kDirectiveLimit = 64;

// Where the text goes: as much as fits into the caller's buffer, and the count of the whole.
class TFormatSink {
 public:
  TFormatSink(char* buffer, long size) : fBuffer(buffer), fSize(size) {}

  void Put(const char* text, long length) {
    for (long k = 0; k < length; ++k) {
      if (fLength + 1 < fSize) fBuffer[fLength] = text[k];
      ++fLength;
    }
  }
  void Put(char c) { Put(&c, 1); }
  long Finish() {
    if (fSize >= 1) fBuffer[fLength < fSize ? fLength : fSize - 1] = 0;
    return fLength;
  }

 private:
  char* fBuffer;
  long fSize;
  long fLength = 0;
};

// One conversion's text, from the scratch buffer or, when that is too small, from a heap buffer of
// the size needed. `Format` may be called with any printf-style arguments.
class TConversion {
 public:
  ~TConversion() {
    if (fHeap != nullptr) DisposPtr(fHeap);
  }

  template <typename... Arguments>
  void Format(const char* directive, Arguments... arguments) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
    int needed = std::snprintf(fScratch, sizeof fScratch, directive, arguments...);
    if (needed < 0) {
      fText = fScratch;
      fLength = 0;
      return;
    }
    fText = fScratch;
    fLength = needed;
    if (needed < kREPFormatScratchSize) return;
    fHeap = NewPtr(static_cast<size_t>(needed) + 1);
    if (fHeap == nullptr) {
      // Without memory the conversion is cut to what the scratch buffer holds.
      fLength = kREPFormatScratchSize - 1;
      return;
    }
    std::snprintf(fHeap, static_cast<size_t>(needed) + 1, directive, arguments...);
    fText = fHeap;
#pragma GCC diagnostic pop
  }

  const char* Text() const {
    return fText;
  }
  long Length() const {
    return fLength;
  }

 private:
  char fScratch[kREPFormatScratchSize];
  char* fHeap = nullptr;
  const char* fText = fScratch;
  long fLength = 0;
};

// A directive as read from the format: its flags, width and precision as written, whether they were
// "*", whether an "l" appeared, and its conversion character.
struct SDirective {
  const char* start;  // the "%"
  const char* end;    // just after the conversion character (or where the format ended)
  char flags[8];
  char width[24];
  char precision[24];
  bool widthStar = false;
  bool hasPrecision = false;
  bool precisionStar = false;
  bool isLong = false;
  char conversion = 0;
};

// Reads a directive at p (the "%"). Answers false when the format ends inside it or a part is too long
// to rewrite; end then marks how far it went.
bool ReadDirective(const char* p, SDirective& d) {
  d.start = p++;
  size_t n = 0;
  while (*p == ' ' || *p == '#' || *p == '+' || *p == '-' || *p == '0') {
    if (n + 1 < sizeof d.flags) d.flags[n++] = *p;
    ++p;
  }
  d.flags[n] = 0;
  n = 0;
  bool tooLong = false;
  if (*p == '*') {
    d.widthStar = true;
    ++p;
  } else {
    while (*p >= '0' && *p <= '9') {
      if (n + 1 < sizeof d.width) {
        d.width[n++] = *p;
      } else {
        tooLong = true;
      }
      ++p;
    }
  }
  d.width[n] = 0;
  n = 0;
  if (*p == '.') {
    d.hasPrecision = true;
    ++p;
    if (*p == '*') {
      d.precisionStar = true;
      ++p;
    } else {
      while (*p >= '0' && *p <= '9') {
        if (n + 1 < sizeof d.precision) {
          d.precision[n++] = *p;
        } else {
          tooLong = true;
        }
        ++p;
      }
    }
  }
  d.precision[n] = 0;
  while (*p == 'l' || *p == 'h') {
    if (*p == 'l') d.isLong = true;
    ++p;
  }
  d.conversion = *p;
  d.end = *p != 0 ? p + 1 : p;
  return *p != 0 && !tooLong;
}

// The host directive for d: its flags, width and precision ("*" kept), then length and conversion.
void HostDirective(const SDirective& d, const char* length, char conversion, char* out) {
  std::snprintf(out, kDirectiveLimit, "%%%s%s%s%s%s%c", d.flags, d.widthStar ? "*" : d.width,
                d.hasPrecision ? "." : "", d.precisionStar ? "*" : d.precision, length, conversion);
}

// Formats one value with the "*" arguments that the directive takes before it.
template <typename Value>
void FormatWithStars(TConversion& conversion, const char* directive, const SDirective& d, int width,
                     int precision, Value value) {
  if (d.widthStar && d.precisionStar) {
    conversion.Format(directive, width, precision, value);
  } else if (d.widthStar) {
    conversion.Format(directive, width, value);
  } else if (d.precisionStar) {
    conversion.Format(directive, precision, value);
  } else {
    conversion.Format(directive, value);
  }
}

// The 8-bit form of a UTF-16 text in encoding 1, in a block from `NewPtr` (null without memory).
char* EightBitText(const UniChar* text) {
  long length = Ustrlen(text);
  char* bytes = NewPtr(static_cast<size_t>(length) + 1);
  if (bytes == nullptr) return nullptr;
  ConvertFromUnicode(text, bytes, kSystemEncoding, length);
  return bytes;
}

}  // namespace

long REPFormat(char* buffer, long size, const char* format, va_list arguments) {
  TFormatSink sink(buffer, size);
  va_list args;
  va_copy(args, arguments);
  const char* p = format;
  while (*p != 0) {
    if (*p != '%') {
      sink.Put(*p++);
      continue;
    }
    if (p[1] == '%') {
      sink.Put('%');
      p += 2;
      continue;
    }
    SDirective d;
    if (!ReadDirective(p, d) || std::strchr("diuoxXcpeEfgGsU", d.conversion) == nullptr) {
      // Copied unchanged, and without taking any argument.
      sink.Put(d.start, d.end - d.start);
      p = d.end;
      continue;
    }
    // The "*" arguments come first, in the order they were written.
    int width = d.widthStar ? va_arg(args, int) : 0;
    int precision = d.precisionStar ? va_arg(args, int) : 0;
    char directive[kDirectiveLimit];
    TConversion conversion;
    switch (d.conversion) {
      case 'd':
      case 'i': {
        long long value = d.isLong ? va_arg(args, long long) : static_cast<long long>(va_arg(args, int));
        HostDirective(d, "ll", d.conversion, directive);
        FormatWithStars(conversion, directive, d, width, precision, value);
        break;
      }
      case 'u':
      case 'o':
      case 'x':
      case 'X': {
        unsigned long long value = d.isLong ? va_arg(args, unsigned long long)
                                            : static_cast<unsigned long long>(va_arg(args, unsigned int));
        HostDirective(d, "ll", d.conversion, directive);
        FormatWithStars(conversion, directive, d, width, precision, value);
        break;
      }
      case 'c': {
        int value = va_arg(args, int);
        HostDirective(d, "", 'c', directive);
        FormatWithStars(conversion, directive, d, width, precision, value);
        break;
      }
      case 'p': {
        void* value = va_arg(args, void*);
        HostDirective(d, "", 'p', directive);
        FormatWithStars(conversion, directive, d, width, precision, value);
        break;
      }
      case 'e':
      case 'E':
      case 'f':
      case 'g':
      case 'G': {
        double value = va_arg(args, double);
        HostDirective(d, "", d.conversion, directive);
        FormatWithStars(conversion, directive, d, width, precision, value);
        break;
      }
      case 's': {
        const char* value = va_arg(args, const char*);
        HostDirective(d, "", 's', directive);
        FormatWithStars(conversion, directive, d, width, precision, value != nullptr ? value : "(null)");
        break;
      }
      case 'U': {
        const UniChar* value = va_arg(args, const UniChar*);
        if (value == nullptr) break;
        char* text = EightBitText(value);
        if (text == nullptr) break;
        HostDirective(d, "", 's', directive);
        FormatWithStars(conversion, directive, d, width, precision, static_cast<const char*>(text));
        DisposPtr(text);
        break;
      }
      default:
        break;
    }
    sink.Put(conversion.Text(), conversion.Length());
    p = d.end;
  }
  va_end(args);
  return sink.Finish();
}
