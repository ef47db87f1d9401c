// The desktop's side of docking, for tests only: it builds and parses docking messages as plain bytes
// and does its DES with OpenSSL's libcrypto (des-ecb), independent of the handheld's own DES, so that a
// password exchange checks one implementation against the other.
#pragma once

// The legacy DES interface of libcrypto, des-ecb on one block.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/des.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "base/Pipe.h"

namespace desktop_driver {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t Code(const char (&code)[5]) {
  return (uint32_t{static_cast<uint8_t>(code[0])} << 24) | (uint32_t{static_cast<uint8_t>(code[1])} << 16) |
         (uint32_t{static_cast<uint8_t>(code[2])} << 8) | uint32_t{static_cast<uint8_t>(code[3])};
}

inline void PutWord(Bytes& out, uint32_t word) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<uint8_t>(word >> shift));
}

inline uint32_t GetWord(const Bytes& in, size_t at) {
  return (uint32_t{in[at]} << 24) | (uint32_t{in[at + 1]} << 16) | (uint32_t{in[at + 2]} << 8) | in[at + 3];
}

// A whole message: header, data, zero padding to 4.
inline Bytes Message(uint32_t command, const Bytes& data, uint32_t length) {
  Bytes out;
  PutWord(out, Code("velt"));
  PutWord(out, Code("dock"));
  PutWord(out, command);
  PutWord(out, length);
  out.insert(out.end(), data.begin(), data.end());
  while (out.size() % 4 != 0)
    out.push_back(0);
  return out;
}
inline Bytes Message(uint32_t command, const Bytes& data = {}) {
  return Message(command, data, static_cast<uint32_t>(data.size()));
}
inline Bytes Words(std::initializer_list<uint32_t> words) {
  Bytes out;
  for (uint32_t w : words)
    PutWord(out, w);
  return out;
}

struct Parsed {
  uint32_t command = 0;
  Bytes data;
};

// Splits a byte stream into messages; false when it is not a sequence of whole, padded messages.
inline bool Parse(const Bytes& stream, std::vector<Parsed>* messages) {
  size_t at = 0;
  while (at < stream.size()) {
    if (stream.size() - at < 16) return false;
    if (GetWord(stream, at) != Code("velt") || GetWord(stream, at + 4) != Code("dock")) return false;
    Parsed one;
    one.command = GetWord(stream, at + 8);
    const uint32_t length = GetWord(stream, at + 12);
    const size_t padded = (length + 3u) & ~3u;
    if (stream.size() - at - 16 < padded) return false;
    one.data.assign(stream.begin() + static_cast<long>(at + 16),
                    stream.begin() + static_cast<long>(at + 16 + length));
    for (size_t k = length; k < padded; ++k)
      if (stream[at + 16 + k] != 0) return false;
    messages->push_back(one);
    at += 16 + padded;
  }
  return true;
}

inline std::string Name(uint32_t code) {
  return {static_cast<char>(code >> 24), static_cast<char>(code >> 16), static_cast<char>(code >> 8),
          static_cast<char>(code)};
}

// ----- DES through libcrypto -----
// The handheld keys DES with bits 0 to 6 of each key byte: the standard key is each byte shifted left.
inline void Crypt(const uint32_t key[2], uint32_t block[2], bool encrypt) {
  DES_cblock keyBytes;
  DES_cblock in;
  DES_cblock out;
  for (int i = 0; i < 8; ++i) {
    keyBytes[i] = static_cast<unsigned char>((key[i / 4] >> (24 - 8 * (i % 4))) << 1);
    in[i] = static_cast<unsigned char>(block[i / 4] >> (24 - 8 * (i % 4)));
  }
  DES_key_schedule schedule;
  DES_set_key_unchecked(&keyBytes, &schedule);
  DES_ecb_encrypt(&in, &out, &schedule, encrypt ? DES_ENCRYPT : DES_DECRYPT);
  for (int w = 0; w < 2; ++w)
    block[w] = (uint32_t{out[4 * w]} << 24) | (uint32_t{out[4 * w + 1]} << 16) |
               (uint32_t{out[4 * w + 2]} << 8) | out[4 * w + 3];
}

// Each key byte's low bit set so that the byte's eight bits hold an odd count of ones.
inline uint32_t OddParityLowBits(uint32_t word) {
  for (int shift = 0; shift < 32; shift += 8) {
    const uint32_t byte = (word >> shift) & 0xFF;
    if ((byte & 1) == 0 && __builtin_popcount(byte >> 1) % 2 == 0) word |= 1u << shift;
  }
  return word;
}

// The password key: from the fixed initial key 56 EB 13 9C 4A D7 20 6F, each block of four characters
// (zeros after the end) is encrypted under the key so far and becomes the next key, until a block that
// is not four characters.
inline void PasswordKey(const std::u16string& password, uint32_t key[2]) {
  key[0] = 0x56EB139C;
  key[1] = 0x4AD7206F;
  size_t next = 0;
  bool full = true;
  while (full) {
    uint32_t c[4] = {0, 0, 0, 0};
    for (uint32_t& character : c) {
      if (next < password.size())
        character = password[next++];
      else
        full = false;
    }
    uint32_t block[2] = {(c[0] << 16) | c[1], (c[2] << 16) | c[3]};
    Crypt(key, block, true);
    key[0] = OddParityLowBits(block[0]);
    key[1] = OddParityLowBits(block[1]);
  }
}

// ----- A pipe over bytes -----
// What the handheld writes is collected; what it reads comes from `input`, and reading past the end
// throws the pipe's short-read error.
class BytePipe : public CPipe {
 public:
  long ReadSeek(long, int) override { return 0; }
  long ReadPosition() const override { return 0; }
  long WriteSeek(long, int) override { return 0; }
  long WritePosition() const override { return static_cast<long>(output.size()); }
  void ReadChunk(void* p, long& n, unsigned char& eof) override {
    if (input.empty()) ThrowPipeError(-14007);
    long count = 0;
    auto* bytes = static_cast<uint8_t*>(p);
    while (count < n && !input.empty()) {
      bytes[count++] = input.front();
      input.pop_front();
    }
    n = count;
    eof = input.empty() ? 1 : 0;
  }
  void WriteChunk(const void* p, long n, unsigned char) override {
    const auto* bytes = static_cast<const uint8_t*>(p);
    output.insert(output.end(), bytes, bytes + n);
  }
  void FlushRead() override {}
  void FlushWrite() override { ++flushes; }
  void Reset() override {}
  void Overflow() override {}
  void Underflow(long, unsigned char&) override {}

  void Feed(const Bytes& bytes) { input.insert(input.end(), bytes.begin(), bytes.end()); }

  std::deque<uint8_t> input;
  Bytes output;
  int flushes = 0;
};

}  // namespace desktop_driver
