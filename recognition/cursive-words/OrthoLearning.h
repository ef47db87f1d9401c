// The orthographic learn array: for every letter of a word graph, the pieces of the trace it was drawn
// with, kept as one self-contained big-endian block so that the learning handle can store it as it is.
// When the user confirms a word, its letters' pieces are trained into the letter-shape database.
// The driver's entry: after a word is read, ORCreateLearnInfo(xrdata, graph, connect_trajectory_and_letter,
// &array, &size) makes the array that its learning handle keeps as it is; when the word is confirmed,
// ORTraining trains it into the database of AllocOrtographLearnInfo's handle (OrthoDatabase.h), and
// ORLArrayDelete releases it. An array that comes back from storage is checked against its size
// before anything in it is used.
#pragma once

#include <cstdint>

struct PS_point_type;
struct RWG_type;
struct xrd_el_type;
struct xrdata_type;
struct Part_of_letter;

// Learn array, big-endian:
//   0-3   total size: 24 + 4 x entry capacity + 4 x part capacity
//   4-7   offset of the part area: 24 + 4 x entry capacity
//   8-9   entry capacity          10-11 part capacity
//   12-13 number of words         14-15 entries used         16-17 parts used
//   18-19 0                       20-23 0
//   24    entries, 4 bytes: first part, last part, graph symbol index, letter (0: separator or not
//         found); while the array is built the first two bytes hold the letter's first and last xr
//   then  parts, 4 bytes: first point, last point of a piece of the trace (signed 16-bit)
constexpr unsigned long kOrtoHeaderSize = 24;
constexpr unsigned long kOrtoEntrySize = 4;
constexpr unsigned long kOrtoPartSize = 4;
constexpr int kOrtoDefaultEntries = 128;
constexpr int kOrtoDefaultParts = 128;
constexpr int kOrtoMaxLetterParts = 4;
constexpr int kOrtoLetterPoints = 256;
constexpr int kOrtoLastXr = 119;
// Mode bit 0: a letter's range runs to the last xr of its word.
constexpr int kOrtoModeWordRange = 1;
constexpr int kOrtoModeLetters = 2;

// The trace pieces of the xrs first to last, at most four 4-byte pieces (first point, last point,
// big-endian): 0, or 1 when the letter needs more pieces. The driver passes the trajectory links'
// `connect_trajectory_and_letter`.
using OrtoLetterLinker = int (*)(xrd_el_type* xrs, int first, int last, short* count, Part_of_letter* parts);

unsigned long OrtoCalcSize(int entries, int parts);
uint8_t* OrtoGetmem(int entries, int parts);
uint8_t* OrtoResize(uint8_t* array);
void OrtoDelete(uint8_t* array);
unsigned long OrtoSize(const uint8_t* array);
bool OrtoFasten(uint8_t* array, int symbol, int first, int last);
// Fills the entries and parts; false when the part area overflows (no part is then written past it,
// and the pieces of the letter that did not fit are not written at all).
bool OrtoEntries(int mode, uint8_t* array, const RWG_type* graph, xrdata_type* xrdata,
                 OrtoLetterLinker linker);
uint8_t* OrtoCreate(int mode, const RWG_type* graph, xrdata_type* xrdata, OrtoLetterLinker linker);
void RemovePointAndSort(const xrdata_type* xrdata, int first, int last, Part_of_letter* parts, short* count);
// The points of the pieces, each followed by a break; the number written, or 0 when they do not fit
// into 256 points or a piece lies outside the trace's n points.
int LearnPartsCopy(const PS_point_type* trace, long n, PS_point_type* points, const Part_of_letter* parts,
                   int count);

// Sets the learn array of a graph (null when the graph has no symbols, the parts overflow or memory
// runs out) and its size (0 without an array).
void ORCreateLearnInfo(xrdata_type* xrdata, const RWG_type* graph, OrtoLetterLinker linker, uint8_t** array,
                       long* size);
// Trains the letters of the confirmed word from the array into the database: nothing when any is
// missing, the word is empty, the array is not sound within arraySize bytes or does not hold the word.
// The trace has n points; pieces outside it train nothing.
void ORTraining(uint8_t* database, const PS_point_type* trace, long n, const unsigned char* word,
                const uint8_t* array, long arraySize);
void OrtoTraining(const uint8_t* array, long arraySize, uint8_t* database, const unsigned char* word,
                  const PS_point_type* trace, long n);
// Whether a block of size bytes holds a sound learn array.
bool OrtoIsSound(const uint8_t* array, long size);
void ORLArrayDelete(uint8_t** array);
