// The CIC ink stream: its decoder, its encoder and the converter between its formats. The stream is read
// in place; the decoder allocates nothing and the encoder only its output buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "text/ink/InkCodecs.h"

// The steps of a book mode, in 1/1024 of an ink unit per code value.
struct CICSteps {
  int32_t start;
  int32_t point;
  int32_t second;
  int32_t third;
};
CICSteps CICStepsForMode(int mode);

constexpr int kCICShortStrokePoints = 33;
constexpr int kCICSegmentValues = 17;

// The 8 x 8 cell filter of the decoder's point mode 3.
struct CICSkipPoints {
  bool enabled = false;
  int count = 0;
  InkPoint points[3] = {};
  int16_t cellX[3] = {};
  int16_t cellY[3] = {};
  long best = 0;
  InkPoint out = {};
  bool ready = false;
};
bool GetSkipPoint(CICSkipPoints* filter, int16_t x, int16_t y);
bool ClearSkipPoint(CICSkipPoints* filter);

// The state of the built-in sink that fills a caller's point array (separator: x 0, y -1).
struct CICStoreState {
  InkPoint* points = nullptr;
  long capacity = 0;  // in bytes
  long count = 0;
  bool open = false;
  bool closed = false;
};
short StorePointProcDefault(short code, InkPoint* point, void* context);

struct CICDecoder {
  InkPointProc proc = nullptr;
  void* context = nullptr;
  const uint8_t* data = nullptr;
  uint64_t lengthBits = 0;
  uint64_t bitPos = 0;
  bool endOfData = false;
  int64_t x = 0, y = 0;  // the position, in 1/1024 ink unit
  int mode = 0;          // the book mode, 0 until the first stroke selects it
  bool bookLocked = false;
  const uint8_t* tables[kCodeTablesPerBook] = {};
  CICSteps steps = {};
  bool firstStroke = true;
  int pointMode = 3;
  int16_t shortX[kCICShortStrokePoints] = {};
  int16_t shortY[kCICShortStrokePoints] = {};
  int shortCount = 0;
  int64_t segStartX = 0, segStartY = 0, segEndX = 0, segEndY = 0;
  int64_t coefX[4] = {}, coefY[4] = {};
  int64_t valuesX[kCICSegmentValues] = {}, valuesY[kCICSegmentValues] = {};
  CICSkipPoints skip;
  CICStoreState store;
};

bool DecoderOpen(CICDecoder* decoder, const void* data, long length, InkPointProc proc, void* context,
                 long mode);
bool DecoderOpen(CICDecoder* decoder, const void* data, long length, InkPoint* points, long capacity,
                 long mode);
bool DecoderRun(CICDecoder* decoder);
bool DecoderClose(CICDecoder* decoder, long extra);

bool GetNBit(CICDecoder* decoder, int n, uint32_t* value);
bool DecodeWord_NEW(CICDecoder* decoder, int fixedTable, int* value);
bool DecodeWord_OLD(CICDecoder* decoder, int table, int16_t* value);
bool ReadNewStroke(CICDecoder* decoder, int* code);
bool ReadShortStroke(CICDecoder* decoder);
bool DecodeShortStroke(CICDecoder* decoder);
bool ReadSegmentNear(CICDecoder* decoder, int* more);
// The 17 values of one axis in 1/1024 ink unit (each 1024 x v_k); the coefficients in 1/1024 units.
void RestoreSegment(int64_t values[kCICSegmentValues], const int64_t coefficients[4]);
bool DecodeLongStroke(CICDecoder* decoder);

// The fixed codes: stroke codes (0 long stroke, 1 short stroke, 2 end of ink or header) and more codes
// (7 stop, 8 more follows).
enum : int { kCICLongStroke = 0, kCICShortStroke = 1, kCICEndOfInk = 2, kCICStop = 7, kCICMore = 8 };
enum : int { kInkStrokeCodeTable = 0, kInkFormatCodeTable = 1 };

// Encoder errors.
enum : int {
  kCICErrorNone = 0,
  kCICErrorBufferFull = 5,
  kCICErrorNoSource = 7,
  kCICErrorRefused = 12,
  kCICErrorNoBuffer = 15,
  kCICErrorStartOutside = 16,
  kCICErrorUncodable = 17,
  kCICErrorNoBook = 18,
};

constexpr int kCICTracePoints = 127;

struct CICTracePoint {
  int64_t x, y, dx, dy, length, cumulative;
};
struct CICParamPoint {
  int64_t x, y, length, cumulative;
};

struct CICEncoder {
  uint8_t* buffer = nullptr;
  uint64_t capacityBits = 0;
  uint64_t bitPos = 0;
  uint64_t maxBits = 0;
  int error = kCICErrorNone;
  // When set, the buffer is this vector and grows (up to growLimit bytes) instead of filling up.
  std::vector<uint8_t>* growable = nullptr;
  size_t growLimit = 0;
  InkPointProc proc = nullptr;
  void* context = nullptr;
  int mode = 0;
  bool bookLocked = false;
  const uint8_t* tables[kCodeTablesPerBook] = {};
  CICSteps steps = {};
  int64_t errorLimit = 0xF0BC10;
  int growPasses = 30;
  int finalPasses = 30;
  CICTracePoint trace[kCICTracePoints] = {};
  int traceCount = 0;
  CICParamPoint param[9] = {};
  CICParamPoint savedParam[9] = {};
  int savedTraceCount = 0;
  int64_t samplesX[9] = {}, samplesY[9] = {};
  int64_t rebuiltX[9] = {}, rebuiltY[9] = {};
  int64_t coefX[4] = {}, coefY[4] = {};
  int64_t previousX[4] = {}, previousY[4] = {};
  int64_t x = 0, y = 0;  // the position, 1/1024 ink unit
  int64_t startX = 0, startY = 0, endX = 0, endY = 0;
  bool firstStroke = true;
  bool strokeEnded = false;
  bool inkEnded = false;
  // Points read from the source but not yet in the trace (those past a failed fit).
  CICTracePoint pending[kCICTracePoints] = {};
  int pendingCount = 0;
  int16_t shortX[kCICShortStrokePoints] = {};
  int16_t shortY[kCICShortStrokePoints] = {};
  int shortCount = 0;
  // The built-in source's reading position.
  const InkPoint* sourcePoints = nullptr;
  long sourceCount = 0;
  long sourceIndex = 0;
};

bool EncoderOpen(CICEncoder* encoder, InkPointProc proc, void* context, uint8_t* buffer, long bytes,
                 long mode);
bool EncoderOpen(CICEncoder* encoder, const InkPoint* points, long count, uint8_t* buffer, long bytes,
                 long mode);
bool EncoderRun(CICEncoder* encoder);
bool EncoderClose(CICEncoder* encoder, uint64_t* bits);

bool PutBits(CICEncoder* encoder, uint32_t value, int n);
bool EncodeWord_NEW(CICEncoder* encoder, int value, int fixedTable);
bool EncodeWord_OLD(CICEncoder* encoder, long value, int table);
long FindCodeWord(long value, long count, const uint8_t* table);
bool WriteNewStroke(CICEncoder* encoder, int kind, int64_t firstX, int64_t firstY);
bool WriteShortStroke(CICEncoder* encoder);
bool WriteLongStroke(CICEncoder* encoder);
bool WriteSegment(CICEncoder* encoder, int more);
bool TestStrokeSeg(CICEncoder* encoder, int64_t limit, int passes);
short GetInputTraceDefault(short code, InkPoint* point, void* context);

uint32_t SQRT32(uint32_t n);
int64_t QvantUN(int64_t value, int64_t step);

// Re-codes a stream into another format: true with *data and *length the new stream (a new block of
// delete[] when it differs from the old one), false with both unchanged.
bool ConvertData(uint8_t** data, long* length, long format);
bool ConverterRun(CICEncoder* encoder, CICDecoder* decoder);
