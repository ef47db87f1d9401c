// The compiler's input streams over string objects and host files.
#include "compiler/InputStream.h"

#include <cstring>

#include "base/CharEncoding.h"
#include "compiler/CompilerErrors.h"

unsigned long gVeltorScriptCompilerCharacterEncoding = kSystemEncoding;

namespace {

constexpr UniChar kCarriageReturn = 13;
constexpr int kLineFeedByte = 10;
constexpr int kCarriageReturnByte = 13;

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

bool TStringInputStream::End() {
  long units = Length(fString->Get()) / static_cast<long>(sizeof(UniChar));
  return fIndex + 1 >= units;
}

UniChar TStringInputStream::GetChar() {
  if (End()) return kEndOfInput;
  const UniChar* units = reinterpret_cast<const UniChar*>(BinaryData(fString->Get()));
  UniChar c = units[fIndex++];
  if (c == kCarriageReturn) ++fLineNumber;
  return c;
}

void TStringInputStream::UngetChar(UniChar c) {
  if (c == kEndOfInput) return;
  if (c == kCarriageReturn) --fLineNumber;
  if (fIndex > 0) --fIndex;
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
  return std::fgetc(fFile);
}

void TStdioInputStream::PushBackByte(int byte) {
  // The lexer pushes back one character between reads, two bytes at most; more is never asked for.
  if (fPushBackCount < kPushBackLimit) fPushBack[fPushBackCount++] = static_cast<uint8_t>(byte);
}

bool TStdioInputStream::End() {
  return fPushBackCount == 0 && std::feof(fFile) != 0;
}

UniChar TStdioInputStream::GetChar() {
  int byte = ReadByte();
  if (byte == EOF) return kEndOfInput;
  UniChar c;
  if (byte == kLineFeedByte) {
    c = kCarriageReturn;
  } else if (byte == kCarriageReturnByte) {
    int next = ReadByte();
    if (next != kLineFeedByte && next != EOF) PushBackByte(next);
    c = kCarriageReturn;
  } else if (IsFirstByteOf2Byte(static_cast<uint8_t>(byte), gVeltorScriptCompilerCharacterEncoding)) {
    int trail = ReadByte();
    if (trail == EOF) ThrowMsg(kMissingTrailByteMessage);
    return static_cast<UniChar>(byte * 256 + trail);
  } else {
    c = U_CONST_CHAR(static_cast<unsigned char>(byte));
  }
  if (c == kCarriageReturn) ++fLineNumber;
  return c;
}

void TStdioInputStream::UngetChar(UniChar c) {
  if (c == kEndOfInput) return;
  if (c == kCarriageReturn) {
    --fLineNumber;
    PushBackByte(kLineFeedByte);
    return;
  }
  if (c >= 256 && IsFirstByteOf2Byte(static_cast<uint8_t>(c >> 8), gVeltorScriptCompilerCharacterEncoding)) {
    PushBackByte(c & 0xFF);
    PushBackByte(c >> 8);
    return;
  }
  PushBackByte(A_CONST_CHAR(c));
}
