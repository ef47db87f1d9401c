// The cellular module's text conversions: UCS2 written as hexadecimal digits to and from UTF-8, the
// module's time stamps to UTC seconds, the header line of a read message, the test whether a message
// body is UCS2 hexadecimal, and the folding of UTF-8 into ASCII for the GSM 7-bit alphabet. Nothing
// here keeps state, takes a lock or allocates; every output stays inside the size its caller gives.
#pragma once

#include <cstddef>
#include <cstdint>

// The folded text's buffer: at most 639 characters and the NUL.
constexpr size_t kHostCellGSM7Size = 640;
// The coding scheme of a header that carries none.
constexpr int kHostCellNoCodingScheme = -1;

extern "C" {
// UCS2 hexadecimal text (four digits a UTF-16 unit, either case, surrogate pairs for characters beyond
// U+FFFF) to NUL-terminated UTF-8 in out[outSize]. False for a length that is not a positive multiple
// of 4, a character that is not a hexadecimal digit or a surrogate out of its pair. When the buffer is
// short the text is cut at a character boundary and the result is still true.
bool HostCellularUCS2ToUTF8(const char* hex, char* out, size_t outSize);

// NUL-terminated UTF-8 to NUL-terminated UCS2 hexadecimal text (upper-case digits). False for a bad
// UTF-8 sequence, an empty text or a buffer without room for every unit and the NUL; out then holds the
// units written so far.
bool HostCellularUTF8ToUCS2(const char* text, char* out, size_t outSize);

// A module time stamp "yy/MM/dd,hh:mm:ss" with an optional zone in signed quarter hours ("+08"), read
// without its quotes: the UTC seconds of its local time less its zone, the zone in minutes east of UTC
// and whether it had one. False, with the outputs untouched, for fewer than six numbers or a month
// outside 1 to 12; out-of-range days and times carry over.
bool HostCellularParseStamp(const char* text, int64_t* utcSeconds, int* offsetMinutes, bool* hasZone);

// The "+CMGR:" header line of a message read in text mode: the sender (the second quoted field), the
// first quoted field that reads as a time stamp (whole, zone included) and the coding scheme four
// fields after the stamp (kHostCellNoCodingScheme when absent). Outputs that are not found stay empty.
void HostCellularParseCMGR(const char* line, char* number, size_t numberSize, char* stamp, size_t stampSize,
                           int* dcs);
}

// Whether a coding scheme names the UCS2 alphabet (bits 2 and 3 read binary 10).
bool HostCellularCodingIsUCS2(int dcs);

// Whether a body that came without a coding scheme is UCS2 hexadecimal: a positive multiple of four
// hexadecimal digits with at least one letter among them (decimal digits alone are plain text).
bool HostCellularBodyLooksUCS2(const char* body);

// Folds UTF-8 into ASCII for a GSM 7-bit send: typographic quotes, dashes and the ellipsis become their
// ASCII forms, any other non-ASCII character one "?". At most 639 characters; the rest is dropped.
void HostCellularFoldToGSM7(const char* text, char (&out)[kHostCellGSM7Size]);
