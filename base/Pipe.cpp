// The pipe's number operators and its default one-sided resets.
//
// Numbers on the stream, most significant byte first:
//   char types      1 byte   the byte as it is
//   short types     2 bytes  big-endian
//   long types      4 bytes  big-endian low 32 bits (two's complement for long)
#include "base/Pipe.h"

#include <cstdint>

#include "base/BaseErrors.h"
#include "base/Exceptions.h"

// Translates numbers to and from big-endian bytes on top of the ReadChunk and WriteChunk that a
// concrete pipe supplies. Multi-byte values go out through WriteBigEndian, and every read comes in
// through ReadBigEndian, which insists on the full byte count. Failures found here leave through
// ThrowPipeError, which stores the code in the data pointer itself, so a handler casts it back and
// must not dereference it.
void ThrowPipeError(long error) {
  Throw(exPipeException, reinterpret_cast<void*>(static_cast<intptr_t>(error)), nullptr);
}

void CPipe::ResetRead() {
  ThrowPipeError(kPipeErrResetNotSupported);
}

void CPipe::ResetWrite() {
  ThrowPipeError(kPipeErrResetNotSupported);
}

// The size may be at most 4, the length of the buffer. For 0x1234 and size 2 the shifts are 8 and
// 0, giving 0x12, 0x34.
void CPipe::WriteBigEndian(unsigned long value, int size) {
  unsigned char bytes[4];
  for (int i = 0; i < size; ++i)
    bytes[i] = static_cast<unsigned char>(value >> (8 * (size - 1 - i)));
  WriteChunk(bytes, size, 0);
}

unsigned long CPipe::ReadBigEndian(int size) {
  unsigned char bytes[4] = {};
  long count = size;
  unsigned char eof = 0;
  ReadChunk(bytes, count, eof);
  // Throwing here comes before any operator assigns its target. The end flag is ignored, as a
  // number may end exactly where the data does.
  if (count != size) ThrowPipeError(kPipeErrReadPastEnd);
  unsigned long value = 0;
  for (int i = 0; i < size; ++i)
    value = (value << 8) | bytes[i];
  return value;
}

CPipe& CPipe::operator<<(char value) {
  WriteChunk(&value, 1, 0);
  return *this;
}

CPipe& CPipe::operator<<(signed char value) {
  WriteChunk(&value, 1, 0);
  return *this;
}

CPipe& CPipe::operator<<(unsigned char value) {
  WriteChunk(&value, 1, 0);
  return *this;
}

CPipe& CPipe::operator<<(short value) {
  WriteBigEndian(static_cast<unsigned short>(value), 2);
  return *this;
}

CPipe& CPipe::operator<<(unsigned short value) {
  WriteBigEndian(value, 2);
  return *this;
}

CPipe& CPipe::operator<<(long value) {
  WriteBigEndian(static_cast<uint32_t>(value), 4);
  return *this;
}

CPipe& CPipe::operator<<(unsigned long value) {
  WriteBigEndian(static_cast<uint32_t>(value), 4);
  return *this;
}

CPipe& CPipe::operator>>(char& value) {
  value = static_cast<char>(ReadBigEndian(1));
  return *this;
}

CPipe& CPipe::operator>>(signed char& value) {
  value = static_cast<signed char>(ReadBigEndian(1));
  return *this;
}

CPipe& CPipe::operator>>(unsigned char& value) {
  value = static_cast<unsigned char>(ReadBigEndian(1));
  return *this;
}

CPipe& CPipe::operator>>(short& value) {
  value = static_cast<short>(static_cast<uint16_t>(ReadBigEndian(2)));
  return *this;
}

CPipe& CPipe::operator>>(unsigned short& value) {
  value = static_cast<unsigned short>(ReadBigEndian(2));
  return *this;
}

CPipe& CPipe::operator>>(long& value) {
  // The int32_t step restores the sign where long is 64 bits: 0xFFFFFFFE becomes -2, not
  // 4294967294.
  value = static_cast<int32_t>(static_cast<uint32_t>(ReadBigEndian(4)));
  return *this;
}

CPipe& CPipe::operator>>(unsigned long& value) {
  value = static_cast<uint32_t>(ReadBigEndian(4));
  return *this;
}
