// The compiler's input streams over string objects and host files.
#include "compiler/InputStream.h"

#include <cstring>

#include "base/CharEncoding.h"
#include "base/UTF8Codec.h"
#include "compiler/CompilerErrors.h"

unsigned long gVeltorScriptCompilerCharacterEncoding = kSystemEncoding;

namespace {

constexpr UniChar kReturnChar = 13;
constexpr int kLineFeedByte = 10;
constexpr int kCarriageReturnByte = 13;
constexpr int kFirstNonASCIIByte = 0x80;

}  // namespace

TInputStream::TInputStream() {
  fFilename[0] = 0;
}

TInputStream::~TInputStream() = default;

void TInputStream::SetFilename(const char* name) {
  if (name == nullptr) name = "";
  size_t length = strnlen(name, kMaxFilenameLength);
  std::memcpy(fFilename, name, length);
  fFilename[length] = 0;
}

// String streams.

TStringInputStream::TStringInputStream(const RefVar& string) : fString(new RefStruct(string)) {}

TStringInputStream::~TStringInputStream() {
  delete fString;
}

void TStringInputStream::TakeUnits() {
  long units = Length(fString->Get()) / static_cast<long>(sizeof(UniChar));
  // With fewer than two units nothing is ever read (the last unit is the final 0).
  if (units > 1) {
    const UniChar* data = reinterpret_cast<const UniChar*>(BinaryData(fString->Get()));
    fUnits.assign(data, data + units);
    fBegin = fUnits.data();
    fNext = fBegin;
    fEnd = fBegin + (units - 1);
  }
  fTaken = true;
}

bool TStringInputStream::End() {
  if (!fTaken) TakeUnits();
  return fNext >= fEnd;
}

// Reached before the first read and at the end of the units.
UniChar TStringInputStream::ReadChar() {
  if (!fTaken) TakeUnits();
  if (fNext >= fEnd) return kEndOfInput;
  return GetChar();
}

// Reached only while no window is open: nothing has been read.
void TStringInputStream::PutBackChar(UniChar c) {
  if (c == kReturnChar) --fLineNumber;
}

// Standard-I/O streams.

// A file's lines are numbered from 1, as editors number them.
TStdioInputStream::TStdioInputStream(FILE* file, const char* name) : fFile(file) {
  SetFilename(name);
  fLineNumber = 1;
}

TStdioInputStream::~TStdioInputStream() = default;

int TStdioInputStream::ReadByte() {
  if (fPushBackCount > 0) return fPushBack[--fPushBackCount];
  int byte = std::fgetc(fFile);
  // A read error (a directory, a failing device) ends the file as an error, never as a quiet end
  // that the caller would wait for in vain.
  if (byte == EOF && std::ferror(fFile) != 0) ThrowMsg(kCantOpenFileMessage);
  return byte;
}

void TStdioInputStream::PushBackByte(int byte) {
  // A character is decoded from at most 4 bytes, so at most 3 are ever pushed back.
  if (fPushBackCount < kPushBackLimit) fPushBack[fPushBackCount++] = static_cast<uint8_t>(byte);
}

bool TStdioInputStream::End() {
  return fPendingCount == 0 && fPushBackCount == 0 && std::feof(fFile) != 0;
}

UniChar TStdioInputStream::DecodeUTF8(int lead) {
  // Only the bytes that the lead byte announces are read, and only while they continue the sequence.
  size_t announced = (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 1;
  unsigned char bytes[kUTF8MaxSequence] = {static_cast<unsigned char>(lead)};
  size_t count = 1;
  while (count < announced) {
    int next = ReadByte();
    if (next == EOF) break;
    if ((next & 0xC0) != 0x80) {
      PushBackByte(next);
      break;
    }
    bytes[count++] = static_cast<unsigned char>(next);
  }
  uint32_t c = static_cast<uint32_t>(lead);
  long used = DecodeUTF8Sequence(bytes, count, &c);
  if (used == 0) {
    c = static_cast<uint32_t>(lead);
    used = 1;
  }
  for (size_t k = count; k > static_cast<size_t>(used); --k)
    PushBackByte(bytes[k - 1]);
  if (c <= 0xFFFF) return static_cast<UniChar>(c);
  PushBackChar(LowSurrogateOf(c));
  return HighSurrogateOf(c);
}

void TStdioInputStream::PushBackChar(UniChar c) {
  // The lexer pushes back one character between reads; more is never asked for.
  if (fPendingCount < kPushBackLimit) fPending[fPendingCount++] = c;
}

UniChar TStdioInputStream::ReadChar() {
  UniChar c;
  if (fPendingCount > 0) {
    c = fPending[--fPendingCount];
    if (c == kReturnChar) ++fLineNumber;
    return c;
  }
  int byte = ReadByte();
  if (byte == EOF) return kEndOfInput;
  if (byte == kLineFeedByte) {
    c = kReturnChar;
  } else if (byte == kCarriageReturnByte) {
    int next = ReadByte();
    if (next != kLineFeedByte && next != EOF) PushBackByte(next);
    c = kReturnChar;
  } else if (IsFirstByteOf2Byte(static_cast<uint8_t>(byte), gVeltorScriptCompilerCharacterEncoding)) {
    int trail = ReadByte();
    if (trail == EOF) ThrowMsg(kMissingTrailByteMessage);
    return static_cast<UniChar>(byte * 256 + trail);
  } else if (byte >= kFirstNonASCIIByte) {
    return DecodeUTF8(byte);
  } else {
    c = static_cast<UniChar>(byte);
  }
  if (c == kReturnChar) ++fLineNumber;
  return c;
}

void TStdioInputStream::PutBackChar(UniChar c) {
  if (c == kEndOfInput) return;
  if (c == kReturnChar) --fLineNumber;
  PushBackChar(c);
}
