// The Data Encryption Standard on 64-bit blocks, electronic code book: the docking protocol's password
// challenge (`DESEncodeNonce`, `DESDecodeNonce`) and the keys that password functions derive from a
// password text (`DESCharToKey`). The cipher is OpenSSL's libcrypto; this layer only moves the system's
// word and key layouts in and out of it. Nothing here allocates.
#pragma once

#include "base/UnicodeText.h"

// A block or key is two 32-bit words: the first holds bits 1 to 32 in the standard's numbering (bit 1
// is the first word's most significant bit), the second bits 33 to 64. The key bits are read one
// position lower than the standard reads them: bits 0 to 6 of every key byte are used and bit 7 is
// ignored, so a key K works as the standard's key whose every byte is K's byte shifted left by one.
// A key schedule, made by `DESKeySched` and read only by `DESEncode` and `DESDecode`, is 32 words.
constexpr int kDESScheduleWords = 32;

void DESKeySched(const unsigned int* key, unsigned int* schedule);

// Encrypt or decrypt length / 8 whole blocks in place from *data, each on its own, and advance *data
// past them; nothing when length is below 8.
void DESEncode(const unsigned int* schedule, long length, unsigned int** data);
void DESDecode(const unsigned int* schedule, long length, unsigned int** data);
// Encrypt or decrypt the one block nonce in place under key.
void DESEncodeNonce(const unsigned int* key, unsigned int* nonce);
void DESDecodeNonce(const unsigned int* key, unsigned int* nonce);

// Derives a key from a 0-terminated password (null counts as empty), starting from the system's
// built-in initial key.
void DESCharToKey(const UniChar* password, unsigned int* key);
