// Tangents, joins and conic arcs: after corner finding has cut a stroke into pieces at its key points,
// the tangents at both ends of every piece are estimated, each key point becomes a corner or a smooth
// join, the strokes of one shape are joined into one chain, a closed chain is closed, and the control
// point of each arc and the inflection point of an S-shaped piece are computed. Works on the caller's
// fixed arrays of kKeyPointSlots entries; nothing allocates except the general shape's entries.
#pragma once

#include <cstdint>

#include "base/FixedMath.h"
#include "recognition/shapes-print/CornerFinding.h"

class TDArray;

// One piece between two key points.
struct SplineSeg {
  FPoint p0;  // start key point
  FPoint p1;  // end key point
  FPoint t0;  // tangent direction at p0
  FPoint t1;  // tangent direction at p1
};

// Piece kinds: one step (straight) or longer (may be curved).
constexpr char kPieceStraight = 1;
constexpr char kPieceCurved = 2;
// Join modes of a key point, from the dwell runs.
constexpr long kJoinSmooth = 0;
constexpr long kJoinCorner = 1;
constexpr long kJoinCheck = 2;
// Phases of Connect: an own stroke, the context stroke joined at the chain's end, the first own
// stroke after a context stroke joined at the chain's start.
constexpr long kConnectOwn = 0;
constexpr long kConnectEndContext = 2;
constexpr long kConnectAfterStartContext = 3;
// No key point is inserted into a stroke of more than this many.
constexpr unsigned int kMaxKeyPointsForInsert = 28;

// Codes of FindInflection.
constexpr long kPieceInflectAtStart = 0;  // one arc whose start point is an inflection
constexpr long kPieceArcInflectAtEnd = 1;
constexpr long kPieceStraightLine = 2;
constexpr long kPieceArcStartTangent = 3;
constexpr long kPieceArcEndTangent = 4;
constexpr long kPieceArc = 5;
constexpr long kPieceTwoArcs = -1;
constexpr long kPieceStraightInflect = -2;
constexpr long kPieceFailed = 10;

// The sign of the last curve's turn and whether the last piece was straight or S-shaped.
extern int64_t gGSLastTurn;
extern uint8_t gGSLastStraight;

// The join mode of a key point at sample index `sample`; *cursor walks the runs forward and is kept
// across the key points of one stroke.
long JoinMode(const Run* runs, unsigned long* cursor, unsigned int sample);

// Fills segs and smooth for one stroke; may insert key points (n grows).
void FindCubic1(unsigned int* n, const FPoint* S, FPoint* kp, char* kinds, unsigned int* bp, const Run* runs,
                SplineSeg* segs, char* smooth);
void TVStrHead(unsigned long i, const FPoint* kp, SplineSeg* segs);
void TVStrTail(unsigned long i, const FPoint* S, const FPoint* kp, char* kinds, const unsigned int* bp,
               SplineSeg* segs, char* smooth, long mode);
void TVSplStr(unsigned long i, const FPoint* S, const FPoint* kp, char* kinds, const unsigned int* bp,
              SplineSeg* segs, char* smooth, long mode);
void TVSplSpl(unsigned long i, const FPoint* S, const FPoint* kp, char* kinds, const unsigned int* bp,
              SplineSeg* segs, char* smooth, long mode);
void TVSplEnds(unsigned char atEnd, unsigned long i, const FPoint* S, const FPoint* kp, char* kinds,
               const unsigned int* bp, SplineSeg* segs, char* smooth);

// Appends one stroke's pieces to the accumulated chain (A). False, with the chain unchanged, when the
// chain would hold more than kKeyPointSlots key points.
bool Connect(unsigned long n, long phase, long linkCount, SplineSeg* segs, char* smooth, char* kinds,
             unsigned int* total, SplineSeg* segsA, char* smoothA, char* kindsA);

// The control point of the arc of s (its start tangent may be rescaled in place).
FPoint DoConic(SplineSeg* s);
// The control point of one half of an S-shaped piece split at mid.p0.
FPoint DoConicInfl(unsigned char firstHalf, const SplineSeg* s, const SplineSeg* mid);
// Classifies piece k of the chain (codes above); out receives the inflection point of code -1.
long FindInflection(unsigned char first, SplineSeg* segsA, unsigned long k, char* smoothA, const char* kindsA,
                    SplineSeg* out);
// Closes the general shape of a closed chain whose last key point is at index last.
bool MeetEnds(unsigned long total, unsigned long last, SplineSeg* segsA, TDArray* shape);
