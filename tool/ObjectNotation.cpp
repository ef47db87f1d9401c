// The object notation. Objects are held in `RefVar`s and their bytes read only between calls that
// cannot allocate, so a collection (possible only while a frame's tags are gathered) moves nothing
// under a raw pointer.
#include "tool/ObjectNotation.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/Exceptions.h"
#include "interpreter/Functions.h"
#include "interpreter/NativeBinding.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/ObjectErrors.h"
#include "objects/ObjectExceptions.h"
#include "objects/Objects.h"

namespace {

constexpr const char* kCyclicRefusal = "the value is cyclic";
constexpr const char* kTooDeepRefusal = "the value is nested deeper than 64";
constexpr const char* kUnboundNativeRefusal = "the value holds a native function bound to no row";

// One writing of an object: the stream, the objects being written that hold the current one (their
// handles follow the collector, so the comparison holds across a collection), and where a refusal
// says why before it throws.
struct SNotationWriter {
  std::FILE* stream;
  std::vector<const RefVar*> holders;
  const char** refusal = nullptr;

  [[noreturn]] void Refuse(const char* reason, const RefVar& value) {
    if (refusal != nullptr) *refusal = reason;
    ThrowExFramesWithBadValue(kFramesErrSizeTooLarge, value);
  }
};

// Keeps an object among the holders while its contents are written.
class THolding {
 public:
  THolding(SNotationWriter& writer, const RefVar& object) : fWriter(writer) {
    for (const RefVar* holder : writer.holders) {
      if (holder->Get() == object.Get()) writer.Refuse(kCyclicRefusal, object);
    }
    writer.holders.push_back(&object);
  }
  ~THolding() { fWriter.holders.pop_back(); }
  THolding(const THolding&) = delete;
  THolding& operator=(const THolding&) = delete;

 private:
  SNotationWriter& fWriter;
};

void Write(SNotationWriter& writer, const RefVar& object, long depth);
void WriteBinaryOf(SNotationWriter& writer, const RefVar& object, long depth);

constexpr const char* kReservedNames[] = {"nil", "true", "real", "string", "binary", "array", "map", "bytes"};
// Shapes held in host byte order, written in the handheld's big-endian order.
constexpr const char* kSwappedShapeClasses[] = {"boundsRect",   "line",      "oval",       "polygonData",
                                                "polygonShape", "rectangle", "regionData", "roundRectangle"};
constexpr long kRealLength = 8;
constexpr uint16_t kFirstPlainUnicode = 160;
constexpr uint16_t kLastPlainUnicode = 65533;
constexpr uint16_t kFirstSurrogate = 0xD800;
constexpr uint16_t kLastSurrogate = 0xDFFF;

bool IsIdentifierStart(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool IsIdentifierPart(unsigned char c) {
  return IsIdentifierStart(c) || (c >= '0' && c <= '9');
}

bool IsIdentifier(const char* name) {
  if (!IsIdentifierStart(static_cast<unsigned char>(name[0]))) return false;
  for (const char* p = name + 1; *p != 0; ++p) {
    if (!IsIdentifierPart(static_cast<unsigned char>(*p))) return false;
  }
  for (const char* reserved : kReservedNames) {
    if (symcmp(name, reserved) == 0) return false;
  }
  return true;
}

// True when the class is a symbol whose name is one of names, without regard to case.
template <size_t N>
bool ClassNamed(Ref objectClass, const char* const (&names)[N]) {
  if (!IsSymbol(objectClass)) return false;
  for (const char* name : names) {
    if (symcmp(SymbolName(objectClass), name) == 0) return true;
  }
  return false;
}

void WriteCharacter(std::FILE* stream, uint16_t c) {
  if (c == '\\' || c == '"') {
    std::fputc('\\', stream);
    std::fputc(c, stream);
  } else if (c >= 32 && c <= 126) {
    std::fputc(c, stream);
  } else if (c >= kFirstPlainUnicode && c <= kLastPlainUnicode &&
             (c < kFirstSurrogate || c > kLastSurrogate)) {
    if (c < 0x800) {
      std::fputc(0xC0 | c >> 6, stream);
    } else {
      std::fputc(0xE0 | c >> 12, stream);
      std::fputc(0x80 | ((c >> 6) & 0x3F), stream);
    }
    std::fputc(0x80 | (c & 0x3F), stream);
  } else {
    std::fprintf(stream, "\\u%04x", c);
  }
}

bool IsPlainString(Ref object, Ref objectClass, long length) {
  if (!IsSymbol(objectClass) || !IsSubclassRef(objectClass, RSSYMstring)) return false;
  if (length < 2 || length % 2 != 0) return false;
  uint16_t last;
  std::memcpy(&last, BinaryData(object) + length - 2, sizeof last);
  return last == 0;
}

void WriteElements(SNotationWriter& writer, const RefVar& array, long from, long depth) {
  std::FILE* stream = writer.stream;
  for (long k = from; k < Length(array); ++k) {
    if (k > from) std::fputs(", ", stream);
    RefVar element(GetArraySlotRef(array, k));
    Write(writer, element, depth);
  }
}

void WriteFrame(SNotationWriter& writer, const RefVar& frame, long depth) {
  std::FILE* stream = writer.stream;
  RefVar tags(CollectFrameTags(frame));
  std::fputc('{', stream);
  for (long k = 0; k < Length(tags); ++k) {
    if (k > 0) std::fputs(", ", stream);
    RefVar tag(GetArraySlotRef(tags, k));
    if (IsSymbol(tag)) {
      WriteName(stream, SymbolName(tag.Get()));
    } else {
      Write(writer, tag, depth);
    }
    std::fputs(": ", stream);
    RefVar value(GetArraySlotRef(frame, k));
    Write(writer, value, depth);
  }
  std::fputc('}', stream);
}

// A plain native function names its host function by the identifier of the native table's row it is
// bound to: a host address means nothing outside this process, and the program that reads the object
// binds the row again when it calls the function. The object itself is not changed.
void WritePlainNative(SNotationWriter& writer, const RefVar& function, long depth) {
  std::FILE* stream = writer.stream;
  RefVar count(GetArraySlotRef(function, kCFunctionNumArgsSlot));
  Ref stored = NILREF;
  if (!ISINT(count.Get()) ||
      !StoredNativeWord(GetArraySlotRef(function, kCFunctionPtrSlot), RINT(count.Get()), &stored)) {
    writer.Refuse(kUnboundNativeRefusal, function);
  }
  std::fputs("array(", stream);
  RefVar functionClass(ObjectPtr(function)->objClass);
  Write(writer, functionClass, depth);
  for (long k = 0; k < Length(function); ++k) {
    std::fputs(", ", stream);
    RefVar element(k == kCFunctionPtrSlot ? stored : GetArraySlotRef(function, k));
    Write(writer, element, depth);
  }
  std::fputc(')', stream);
}

void WriteArray(SNotationWriter& writer, const RefVar& array, long depth) {
  std::FILE* stream = writer.stream;
  if (FunctionForm(array.Get()) == EFunctionForm::kPlainNative && Length(array) > kCFunctionNumArgsSlot) {
    WritePlainNative(writer, array, depth);
    return;
  }
  RefVar arrayClass(ObjectPtr(array)->objClass);
  if (IsSymbol(arrayClass)) {
    std::fputc('[', stream);
    WriteName(stream, SymbolName(arrayClass.Get()));
    std::fputs(": ", stream);
    WriteElements(writer, array, 0, depth);
    std::fputc(']', stream);
    return;
  }
  std::fputs("array(", stream);
  Write(writer, arrayClass, depth);
  if (Length(array) > 0) std::fputs(", ", stream);
  WriteElements(writer, array, 0, depth);
  std::fputc(')', stream);
}

void Write(SNotationWriter& writer, const RefVar& object, long depth) {
  std::FILE* stream = writer.stream;
  Ref r = object.Get();
  if (depth > kNotationMaxDepth) writer.Refuse(kTooDeepRefusal, object);
  if (ISINT(r)) {
    std::fprintf(stream, "%ld", static_cast<long>(RINT(r)));
  } else if (r == TRUEREF) {
    std::fputs("true", stream);
  } else if (r == NILREF) {
    std::fputs("nil", stream);
  } else if (ISCHAR(r)) {
    std::fprintf(stream, "$\\u%04x", RCHAR(r));
  } else if (ISMAGICPTR(r)) {
    std::fprintf(stream, "@%ld", static_cast<long>(MagicPointerNumber(r)));
  } else if (ISIMMED(r)) {
    std::fprintf(stream, "#%lx", static_cast<unsigned long>(r));
  } else if (IsSymbol(r)) {
    std::fputc('\'', stream);
    WriteName(stream, SymbolName(r));
  } else {
    // A frame, an array or a binary (whose class may be any object) that holds itself, however
    // deep, is cyclic: no depth would end its notation.
    THolding holding(writer, object);
    if (IsFrame(r)) {
      WriteFrame(writer, object, depth + 1);
    } else if (IsArray(r)) {
      WriteArray(writer, object, depth + 1);
    } else {
      WriteBinaryOf(writer, object, depth);
    }
  }
}

void WriteBinaryOf(SNotationWriter& writer, const RefVar& object, long depth) {
  std::FILE* stream = writer.stream;
  RefVar objectClass(ObjectPtr(object)->objClass);
  long length = Length(object);
  if (IsPlainString(object.Get(), objectClass.Get(), length)) {
    std::fputs("string('", stream);
    WriteName(stream, SymbolName(objectClass.Get()));
    std::fputs(", \"", stream);
    const char* data = BinaryData(object.Get());
    for (long k = 0; k + 2 < length; k += 2) {
      uint16_t c;
      std::memcpy(&c, data + k, sizeof c);
      WriteCharacter(stream, c);
    }
    std::fputs("\")", stream);
    return;
  }
  if (length == kRealLength && IsSymbol(objectClass) && symcmp(SymbolName(objectClass.Get()), "real") == 0) {
    double value;
    std::memcpy(&value, BinaryData(object.Get()), sizeof value);
    std::fputs("real('", stream);
    WriteName(stream, SymbolName(objectClass.Get()));
    std::fprintf(stream, ", %.17g)", value);
    return;
  }
  std::fputs("bytes(", stream);
  Write(writer, objectClass, depth + 1);
  std::fputs(", \"", stream);
  bool swapped = length % 2 == 0 && ClassNamed(objectClass.Get(), kSwappedShapeClasses);
  const auto* bytes = reinterpret_cast<const unsigned char*>(BinaryData(object.Get()));
  for (long k = 0; k < length; ++k) {
    long at = swapped ? (k ^ 1) : k;
    std::fprintf(stream, "%02x", bytes[at]);
  }
  std::fputs("\")", stream);
}

}  // namespace

void WriteName(std::FILE* stream, const char* name) {
  if (IsIdentifier(name)) {
    std::fputs(name, stream);
    return;
  }
  std::fputc('|', stream);
  for (const char* p = name; *p != 0; ++p) {
    if (*p == '\\' || *p == '|') std::fputc('\\', stream);
    std::fputc(*p, stream);
  }
  std::fputc('|', stream);
}

void WriteNotation(std::FILE* stream, const RefVar& object, long depth) {
  SNotationWriter writer{stream, {}, nullptr};
  Write(writer, object, depth);
}

void WriteBinary(std::FILE* stream, const RefVar& object, long depth) {
  SNotationWriter writer{stream, {}, nullptr};
  THolding holding(writer, object);
  WriteBinaryOf(writer, object, depth);
}

namespace {

// A stream into memory, closed and freed however its user ends.
class TMemoryStream {
 public:
  TMemoryStream() : fStream(open_memstream(&fBuffer, &fSize)) {}
  ~TMemoryStream() {
    if (fStream != nullptr) std::fclose(fStream);
    std::free(fBuffer);
  }
  TMemoryStream(const TMemoryStream&) = delete;
  TMemoryStream& operator=(const TMemoryStream&) = delete;

  std::FILE* Stream() const { return fStream; }
  // Everything written, once the stream is closed. A stream whose memory ran out is out of memory.
  std::string Close() {
    bool written = std::ferror(fStream) == 0;
    written = std::fclose(fStream) == 0 && written;
    fStream = nullptr;
    if (!written || fBuffer == nullptr) OutOfMemory();
    return std::string(fBuffer, fSize);
  }

 private:
  char* fBuffer = nullptr;
  size_t fSize = 0;
  std::FILE* fStream;
};

}  // namespace

std::string NotationText(const RefVar& object, const char** refusal) {
  *refusal = nullptr;
  TMemoryStream memory;
  if (memory.Stream() == nullptr) OutOfMemory();
  SNotationWriter writer{memory.Stream(), {}, refusal};
  Write(writer, object, 0);
  return memory.Close();
}
