// The object notation of "--compile-records": one object on one line, in a form that a builder of
// ROM images reads back byte for byte. Writing never allocates script objects except the tag arrays
// of frames, and never changes an object.
#pragma once

#include <cstdio>
#include <string>

class RefVar;

// Objects nested deeper than this (the outermost is at depth 0) are refused.
constexpr long kNotationMaxDepth = 64;

// Writes the object. A value at depth 65 throws "evt.ex.fr;type.ref.frame" with the error -48219 and
// the value; so does a cyclic value (a frame, array or binary met again inside itself) where it is
// met again, since no depth would end it. An object reached twice on different paths is written twice.
//
//   integer            the value in decimal
//   TRUE, NIL          true, nil
//   character          $\u0041 (four lower-case hexadecimal digits)
//   magic pointer      @ and its number (table << 12 | index) in decimal
//   other immediate    # and the reference word in lower-case hexadecimal
//   symbol             ' and the name as WriteName writes it
//   frame              {name: value, name: value}
//   array              [class: e1, e2] when the class is a symbol, else array(class, e1, e2)
//   plain native       array(class, e0, identifier, e2), slot 1 written as the identifier of the
//                      native table's row its host function is bound to; a function bound to no row
//                      for its count is refused as a cyclic value is
//   binary             as WriteBinary writes it
void WriteNotation(std::FILE* stream, const RefVar& object, long depth);

// A name bare when it is an identifier (a letter or "_" first, then letters, digits and "_") other
// than nil, true, real, string, binary, array, map and bytes in any case; else between bars, with a
// backslash before each backslash and bar.
void WriteName(std::FILE* stream, const char* name);

// A binary:
//   string('|string|, "text")  a string of class string or below it, of even length at least 2 ending
//                               with a 0 unit; the backslash and double quote escaped with a backslash,
//                               32-126 as themselves, 160-65533 but the surrogates in UTF-8, anything
//                               else as \u and four lower-case hexadecimal digits
//   real('|real|, 0.5)          a binary of 8 bytes whose class is named real in any case, as %.17g
//   bytes(class, "00ff")        anything else, each byte as two lower-case hexadecimal digits; the
//                               shape classes (boundsRect, rectangle, oval, roundRectangle, line,
//                               polygonShape, polygonData, regionData) of even length with the bytes of
//                               each 16-bit unit swapped, from host order to the handheld's big-endian
void WriteBinary(std::FILE* stream, const RefVar& object, long depth);

// The object's notation whole, for a writer that writes each object whole or not at all. When the
// object cannot be written *refusal says why ("the value is cyclic", "the value is nested deeper than
// 64", "the value holds a native function bound to no row") and the exception passes on; any other
// exception passes on with *refusal null.
std::string NotationText(const RefVar& object, const char** refusal);
