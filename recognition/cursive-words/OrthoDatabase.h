// The letter-shape database that learns how the user draws each letter: a letter's trace becomes a
// 14-byte shape sample (normalized outline, 16 points resampled along its length, cosine transform),
// and samples are kept grouped by letter and stroke count in one fixed-size big-endian block. Scripts
// may replace the block byte for byte, so every operation checks it first and treats a block that
// fails as empty; nothing here reads or writes outside the block's 24,576 bytes.
#pragma once

#include <cstdint>

#include "base/Memory.h"

struct PS_point_type;

constexpr unsigned long kOrthoDatabaseSize = 24576;
constexpr uint32_t kOrthoDatabaseMagic = 0x00000071;
constexpr unsigned long kOrthoHeaderSize = 16;
constexpr unsigned long kOrthoGroupSize = 12;
constexpr unsigned long kOrthoSampleSize = 20;
constexpr int kOrthoGroupCapacity = 32;
constexpr int kOrthoCoefficients = 14;
constexpr int kOrthoResampled = 16;
constexpr int kOrthoMaxOutline = 127;
constexpr int kOrthoSearchCandidates = 256;
constexpr int kOrthoAnswerCapacity = 256;
constexpr unsigned kOrthoNoGroup = 0xFFFF;

// ----- Shape samples -----

// One outline point: position, step from the previous point, its length and the length so far.
struct ODATA {
  int32_t x;
  int32_t y;
  int32_t dx;
  int32_t dy;
  int32_t seg;
  int32_t cum;
};

// One resampled point: the smoothed position (unused in one pass), position, segment and length so far.
struct ARDATA {
  int32_t sx;
  int32_t sy;
  int32_t x;
  int32_t y;
  int32_t seg;
  int32_t cum;
};

// A shape sample, 20 bytes:
//   0-1  letter code (big-endian)
//   2-3  a new sample: its stroke count; a stored one: the index of its group record (big-endian)
//   4-5  0
//   6-19 X1, Y1, X2, Y2, ..., X7, Y7, each ((c >> 3) mod 256) XOR 0x80 (0x80 stands for 0)
struct SOrthoSample {
  uint8_t bytes[kOrthoSampleSize];
};

uint32_t SQRT32_ORTO(uint32_t v);

// The unnormalized cosine transform X[k] = sum x[n] cos(pi (2n + 1) k / 2N) and its inverse
// x[n] = X[0] + sum X[k] cos(pi (2n + 1) k / 2N), in place, in fixed point.
void FDCT4(int32_t* v);
void FDCT8(int32_t* v);
void FDCT16(int32_t* v);
void IDCT4(int32_t* v);
void IDCT8(int32_t* v);
void IDCT16(int32_t* v);

// Traces: 4-byte points, a stroke break is (0, -1); the trace starts with a break and ends with two.
int TraceToOdata(ODATA* outline, const PS_point_type* points, int* strokes);
void ResetParam(int m, ARDATA* resampled, int32_t length);
void Tracing(int m, ARDATA* resampled);
void Repar(int n, const ODATA* outline, int m, ARDATA* resampled);
uint32_t NormCdata(int32_t* coefficients);
uint32_t RjctAppr(int n, const ODATA* outline, ARDATA* resampled, int32_t* coefficients, int passes);
bool FillVltSample(const PS_point_type* points, SOrthoSample* sample);

// ----- The database -----

// Database, big-endian:
//   0-3   0x00000071
//   4-5   0
//   6-7   number of group records
//   8-11  total size in bytes
//   12-15 end of the used part (16 when empty)
//   16    12-byte group records: letter (2), stroke count (2), 0 (2), samples (2), offset of the
//         group's first sample from the database start (4)
//   then  20-byte samples, group after group in record order, each group's samples newest first
// Every database block is kOrthoDatabaseSize bytes; a smaller one made by InitDataBase is allowed.
void InitDataBase(uint8_t* database, unsigned long size);
// Whether a block holds a sound database: its magic, sizes and the groups' counts and offsets agree,
// so that every group and sample lies inside the used part and the block.
bool OrthoDatabaseIsSound(const uint8_t* database);
// Resets a block that is not a sound database to an empty one; true when it was sound.
bool OrthoDatabaseCheck(uint8_t* database);
int OrthoDatabaseGroups(const uint8_t* database);
int OrthoDatabaseGroupSamples(const uint8_t* database, int group);

// One answer of a list: letter, votes, distance, offset of its group record and of its best sample.
struct SOrthoAnswer {
  uint16_t letter;
  uint16_t votes;
  uint32_t distance;
  uint32_t group;
  uint32_t sample;
};
// The answer list: capacity, count and the answers, in one block of 4 + 16 x capacity bytes.
struct ALIST {
  uint16_t capacity;
  uint16_t count;
};
SOrthoAnswer* AlistAnswers(ALIST* list);
ALIST* CreateAlist(int capacity);
void ClearAlist(ALIST* list);
void DestroyAlist(ALIST* list);
void SortAnswerList(ALIST* list);
void SwapMem(void* a, void* b, unsigned long n);
bool isSymInCharSet(int letter, const unsigned char* letters);

// A candidate of a search: its sample's offset and its group's index.
struct SOrthoCandidate {
  uint32_t sample;
  uint32_t group;
};
unsigned FirstSearch(SOrthoCandidate* candidates, uint8_t* database, const SOrthoSample* sample,
                     const unsigned char* letters, int r);
unsigned SecondSearch(SOrthoCandidate* candidates, uint8_t* database, const SOrthoSample* sample,
                      const unsigned char* letters, int outer, int inner);
bool SearchInDataBase(ALIST* list, const SOrthoSample* sample, uint8_t* database,
                      const unsigned char* letters);
bool AddToDataBase(uint8_t* database, const SOrthoSample* sample, int letter);
// The add decision on a list searched for a sample of this letter: true means add.
bool Occam(int letter, ALIST* list);
bool TrainTrajectory(const PS_point_type* points, uint8_t* database, int letter);

// ----- The database handle -----

unsigned long ORGetDBSize();
void ORInitDB(uint8_t* database, unsigned long size);
// The orthographic database handle of the learning data (a recognizer handle of ORGetDBSize() bytes),
// made and initialised when missing; null when memory fails.
Handle AllocOrtographLearnInfo();
