// Strings of `UniChar`, 16-bit Unicode characters ended by a 0 character: copying, appending,
// measuring, searching and comparing. Every length and count is in characters, never in bytes, and
// the caller always supplies the room.
#pragma once

#include <cstdint>

using UniChar = uint16_t;

// Copies src with its terminator; answers dst.
UniChar* Ustrcpy(UniChar* dst, const UniChar* src);
// Copies up to and including the terminator, but at most n characters; when n characters were copied
// without meeting the terminator, writes a 0 at dst[n] (so dst needs room for n + 1). Never pads.
UniChar* Ustrncpy(UniChar* dst, const UniChar* src, long n);
// Appends src with its terminator at dst's terminator; answers dst.
UniChar* Ustrcat(UniChar* dst, const UniChar* src);
// Appends at most n characters of src and always terminates; answers dst.
UniChar* Ustrncat(UniChar* dst, const UniChar* src, long n);

// The number of characters before the terminator.
long Ustrlen(const UniChar* s);
long Umbstrlen(const UniChar* s);
// The smaller of s's length and n, reading no further than n characters; 0 for n below 1. The
// encoding is not consulted.
long Umbstrnlen(const UniChar* s, unsigned long encoding, long n);

// The first c in s, null when there is none; searching for 0 finds the terminator.
UniChar* Ustrchr(const UniChar* s, UniChar c);
// a[i] - b[i] of the first unequal characters as unsigned 16-bit values; 0 when equal. Stops at the
// first terminator.
int Ustrcmp(const UniChar* a, const UniChar* b);
// Stores c into n characters (nothing for n below 1); answers p.
UniChar* Umemset(UniChar* p, UniChar c, long n);
