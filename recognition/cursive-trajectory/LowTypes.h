// The records of the trajectory analysis: trace points, boxes, strokes, the special elements of the
// SPECL list, the xr elements handed to the word matcher and the work block that one `low_level` call
// keeps on its stack. Coordinates are 16-bit, y grows downward and a point whose y is -1 is a pen lift.
#pragma once

#include <cstdint>

#include "recognition/cursive-trajectory/CursiveMemory.h"

// ----- Points, boxes, strokes -----

// A trace point. A y of -1 marks a pen lift (its x is not used); a trace starts with such a marker
// and its last point is one.
struct PS_point_type {
  int16_t x;
  int16_t y;
};

// A box, both ends inclusive. Over no point: left = top = 32767, right = bottom = 0.
struct _RECT {
  int16_t left;
  int16_t top;
  int16_t right;
  int16_t bottom;
};

// One stroke of the current points: from the point after one pen lift to the point before the next.
struct POINTS_GROUP {
  int16_t ibeg;
  int16_t iend;
  _RECT box;
};

struct low_buffer {
  int16_t* buf;
  int16_t size;
};

constexpr int16_t kPenUp = -1;
// A point index that names no point.
constexpr int16_t UNDEF = -2;
constexpr int16_t kEmptyBoxLow = 32767;
constexpr int16_t kEmptyBoxHigh = 0;

// ----- Special elements -----

// Marks: what an element was made from.
constexpr uint8_t EMPTY = 0;
constexpr uint8_t YMIN = 1;
constexpr uint8_t YMAX = 3;
constexpr uint8_t IN_STROKE = 5;
constexpr uint8_t CLASH = 6;
constexpr uint8_t HATCH = 7;
constexpr uint8_t DOT = 8;
constexpr uint8_t CROSS = 9;
constexpr uint8_t kMarkStickCross = 10;
constexpr uint8_t ANGLE = 11;
constexpr uint8_t BEG = 16;
constexpr uint8_t XMIN = 17;
constexpr uint8_t XMAX = 19;
constexpr uint8_t END = 32;
constexpr uint8_t D1MIN = 33;
constexpr uint8_t D1MAX = 35;
constexpr uint8_t D2MIN = 49;
constexpr uint8_t D2MAX = 51;
// A break-like element put between strokes by the late stages.
constexpr uint8_t kMarkDrop = 68;

// Element directions (bits 4-5 of `attr`).
constexpr uint8_t kDirectionMask = 48;
constexpr uint8_t kForward = 16;
constexpr uint8_t kBackward = 32;

// Element codes the conversion names.
constexpr uint8_t _IU_ = 3;
constexpr uint8_t _GU_ = 4;
constexpr uint8_t _O_ = 5;
constexpr uint8_t _ID_ = 7;
constexpr uint8_t _UD_ = 8;
constexpr uint8_t _XT_ = 13;
constexpr uint8_t _AN_ = 14;
constexpr uint8_t _ST_ = 16;
constexpr uint8_t _DUR_ = 21;
constexpr uint8_t _CDL_ = 27;
constexpr uint8_t _DDL_ = 28;

struct SPEC_TYPE {
  uint8_t mark;
  uint8_t code;
  uint8_t attr;   // low nibble: height zone; bits 4-5: direction
  uint8_t other;  // flags whose meaning depends on mark and code
  int16_t ibeg;
  int16_t iend;
  int16_t ipoint0;
  int16_t ipoint1;
  SPEC_TYPE* next;
  SPEC_TYPE* prev;
};

// ----- Xr elements -----

// One xr element, 24 bytes; the 16-bit fields are big-endian (read and write them through the
// accessors of XrElements.h):
//   0 type      1 attrib    2 penalty   3 height    4 shift     5 orient    6 link    7 reserved (0)
//   8-9 ipoint  10-11 ibeg  12-13 iend  14-21 box (left, top, right, bottom)          22-23 reserved (0)
// Point indices are in the numbering of the trace given to `low_level`.
struct xrd_el_type {
  uint8_t type;
  uint8_t attrib;
  uint8_t penalty;
  uint8_t height;
  uint8_t shift;
  uint8_t orient;
  uint8_t link;
  uint8_t reserved;
  uint8_t ipoint[2];
  uint8_t ibeg[2];
  uint8_t iend[2];
  uint8_t box[8];
  uint8_t reserved2[2];
};
static_assert(sizeof(xrd_el_type) == 24);

// The caller's array of xr elements: `len` written (the terminator not counted), `size` the capacity.
struct xrdata_type {
  int64_t len;
  int64_t size;
  xrd_el_type* xrd;
};

constexpr int kXrMaxElements = 120;

// ----- Stroke descriptors -----

// The shape figures of one descriptor. In a stroke's header record `slope` holds the header's own
// index, `crook` the number of its longest-chord piece (1 for the first), `len` the stroke's total
// length, `len_ratio` the zone of its top and `len_share` the zone of its bottom.
struct SDB_TYPE {
  int16_t chord;  // rounded root of the chord's squared length
  int16_t slope;  // 100 dy / dx; 32767 vertical or steeper than 1500; 0 below 4
  int16_t dev1;   // farthest distance from the chord on the first side (left of it as drawn)
  int16_t idev1;  //   and that point
  int16_t dev2;   // the same on the second side
  int16_t idev2;
  int16_t devmax;  // the larger of the two (dev2 on ties)
  int16_t idevmax;
  int32_t len;        // trajectory length
  int16_t crook;      // devmax * 100 / chord
  int16_t len_ratio;  // len * 100 / chord
  int16_t len_share;  // len * 100 / the stroke's total length
  int16_t spare;
};

// One stroke descriptor: a stroke's header (kind 0x10), one of its pieces between sharp angles
// (0x80: the chord crosses the trace; 0x81: it does not, or one side deviation is 0) or its end
// record (0x20).
struct _SDS_TYPE {
  uint8_t mark;
  uint8_t kind;
  int16_t ibeg;
  int16_t iend;
  int16_t xmax;
  int16_t xmin;
  int16_t ymax;
  int16_t ymin;
  SDB_TYPE des;
};

// The stroke-descriptor array: at most `size` - 1 records are stored; `count` is -2 once destroyed.
struct _SDS_CONTROL_TYPE {
  int16_t size;
  int16_t ihead;
  int16_t count;
  _SDS_TYPE* sds;
};

// ----- The work block -----

constexpr int kLowBufferCount = 4;
constexpr int16_t kLowBufferSize = 3303;
// The resampling stops adding points 7 short of a buffer's size.
constexpr int16_t kLowMaxResampled = kLowBufferSize - 7;
constexpr int16_t kSpeclMax = 400;
constexpr int16_t kGroupsMax = 50;
constexpr int16_t kSpecialMax = 50;
// `Mark` appends only while no more than this many slots are in use.
constexpr int16_t kSpeclAppendLimit = 398;
// The control block's offset that holds the number of trace points.
constexpr unsigned long kRCPointCount = 150;

struct low_type {
  rc_type* rc;
  low_buffer buffers[kLowBufferCount];
  PS_point_type* p_trace;
  int16_t max_points;
  int16_t* xbuf;
  int16_t* ybuf;
  int16_t* x;
  int16_t* y;
  int16_t ii;
  SPEC_TYPE* specl;
  int16_t len_specl_max;
  int16_t len_specl;
  int16_t last_specl;
  int16_t* special;
  int16_t n_special;
  int16_t n_special_max;
  POINTS_GROUP* groups;
  int16_t n_groups;
  int16_t n_groups_max;
  int16_t extr_stop_group;
  _SDS_CONTROL_TYPE* sds_control;
  int16_t n_sdb;
  POINTS_GROUP* p_sdb;  // the picture stage's near-vertical sticks (only ibeg and iend set)
  int16_t slope;
  int16_t writing_step;
  int16_t writing_step_kind;
  _RECT box;
  int16_t hght[12];
  int16_t hght_max;
  int16_t thr_small;
  int16_t thr_length;
};

// The analysis constants the stages share.
extern const int16_t const1[25];
