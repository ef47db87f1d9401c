// Key-point extraction. The stroke sequence of a shape is: the stroke of a context shape joined end to
// end at the chain's start, the own strokes in chain order, the stroke of a context shape joined end
// to end at the chain's end. Every failure ends in type 15 and score 10000 with the handles freed.
#include "recognition/shapes-print/KeyPoints.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "recognition/framework/RecObjects.h"
#include "recognition/framework/StrokeDomains.h"
#include "recognition/framework/Strokes.h"
#include "recognition/framework/Units.h"
#include "recognition/shapes-print/CornerFinding.h"
#include "recognition/shapes-print/GeneralShapeUnit.h"
#include "recognition/shapes-print/ShapeArcs.h"
#include "recognition/shapes-print/ShapeDomain.h"
#include "recognition/shapes-print/ShapeGeometry.h"

namespace key_points_cpp {
namespace {

// Handle names, four characters packed big-endian.
constexpr unsigned long kPointsHandleName = 0x50545320;  // 'PTS '
constexpr unsigned long kMarksHandleName = 0x52494744;   // 'RIGD'
constexpr unsigned long kWorkHandleName = 0x464B5041;    // 'FKPA'

// Ink longer than this many times the half-perimeter of the stroke's box is a scribble.
constexpr Fixed kScribbleDensity = 3 * kFixedOne;

// The work block, in the order the fitter keeps it.
struct KeyPointWork {
  FPoint keyPoints[kKeyPointSlots];
  char kinds[kKeyPointSlots];
  // The arrays without the A suffix are refilled for each stroke, while segsA, smoothA and kindsA
  // collect the pieces of the whole chain, with total in FindKeyPoints counting the key points
  // held there.
  unsigned int breakpoints[kBreakpointSlots];
  Run runs[kRunSlots];
  SplineSeg segs[kKeyPointSlots];
  char smooth[kKeyPointSlots];
  SplineSeg segsA[kKeyPointSlots];
  char smoothA[kKeyPointSlots];
  char kindsA[kKeyPointSlots];
  unsigned int sampleIndexes[kKeyPointSlots];  // of each key point; the end mark after the last
};

// The role decides how a stroke enters the chain: the start context is fitted straight into the
// chain arrays, an own stroke must be joined by Connect or the shape is rejected, and the end
// context is joined only when it has more than one key point.
enum class StrokeRole { kStartContext, kOwn, kEndContext };

struct ChainStroke {
  TStroke* stroke;
  TUnit* unit;  // whose box the scribble and blob tests read
  bool reversed;
  StrokeRole role;
};

// The stroke of a context shape linked end to end, walked in the direction that runs into the shape.
bool ContextStroke(const ContextLink& link, StrokeRole role, ChainStroke* out) {
  if (link.kind != kLinkEndVertex || link.unit == nullptr) return false;
  TGeneralShapeUnit* context = link.unit;
  long sub = context->fd != nullptr ? context->fd->order[0] : 0;
  TUnit* unit = context->GetSub(sub);
  TStroke* stroke = unit != nullptr ? unit->GetStroke(0) : nullptr;
  if (stroke == nullptr) return false;
  // The reversed array is indexed by stroke number, not by chain position, and the bound on sub is
  // tested first so that the read stays inside it.
  bool reversed = context->fd != nullptr && sub < kMaxChainStrokes && context->fd->reversed[sub] != 0;
  *out = ChainStroke{stroke, unit, reversed, role};
  return true;
}

// The handles of one call, freed when it ends.
class WorkHandles {
 public:
  ~WorkHandles() {
    DeleteHandle(fPoints);
    DeleteHandle(fMarks);
    DeleteHandle(fWork);
  }
  // Sized for a stroke of count samples; false when out of memory.
  bool Fit(unsigned long count) {
    // An empty stroke is sized as one sample, so neither handle is ever requested with size zero.
    long points = static_cast<long>(std::max<unsigned long>(count, 1) * sizeof(FPoint));
    long marks = static_cast<long>(std::max<unsigned long>(count, 1));
    if (fWork == nullptr) {
      fWork = MakeHandle(sizeof(KeyPointWork));
      if (fWork == nullptr) return false;
      NameHandle(fWork, kWorkHandleName);
    }
    // The first failure stops the chain; whatever was already made stays in its member for the
    // destructor to free.
    return Grow(&fPoints, points, kPointsHandleName) && Grow(&fMarks, marks, kMarksHandleName);
  }
  // The handle is dereferenced at each call because a resize may move the block. Take the pointers
  // after Fit, and take them again if Fit is called once more.
  FPoint* Points() { return reinterpret_cast<FPoint*>(*fPoints); }
  char* Marks() { return *fMarks; }
  KeyPointWork* Work() { return reinterpret_cast<KeyPointWork*>(*fWork); }

 private:
  static bool Grow(Handle* handle, long size, unsigned long name) {
    if (*handle == nullptr) {
      *handle = MakeHandle(size);
      if (*handle == nullptr) return false;
      NameHandle(*handle, name);
      return true;
    }
    if (SizeOfHandle(*handle) >= size) return true;
    return ResizeHandle(*handle, size) == 0;
  }
  Handle fPoints = nullptr;
  Handle fMarks = nullptr;
  Handle fWork = nullptr;
};

}  // namespace
}  // namespace key_points_cpp

namespace kpt = key_points_cpp;

// Each stroke is copied, marked, reduced to key points, fitted with pieces and joined to the chain
// arrays; only then is the chain written out as points. The gGS globals carry state for the
// current shape, so they are reset before anything can fail.
void FindKeyPoints(TGeneralShapeUnit* shape, long* type, long* score) {
  auto fail = [&] {
    *type = kShapeNone;
    *score = kShapeRejectedScore;
  };
  // 1.
  gGSOffScreen = 0;
  gGSClipRect.top = kGSClipOff;
  // Remembered now because type may change to a blob or a dot before the ends are made to meet.
  bool closed = *type == kShapeClosed;
  gGSClosed = closed ? 1 : 0;
  gGSLastTurn = 0;
  gGSLastStraight = 0;
  ShapeFD* fd = shape->fd;
  long own = std::min<long>(shape->SubCount(), kMaxChainStrokes);
  if (fd == nullptr || own <= 0) return fail();

  // 2.-3. The stroke sequence.
  std::vector<kpt::ChainStroke> strokes;
  kpt::ChainStroke context{};
  if (kpt::ContextStroke(fd->start_link, kpt::StrokeRole::kStartContext, &context))
    strokes.push_back(context);
  for (long i = 0; i < own; ++i) {
    // The order array maps chain position to stroke number, and reversed goes by stroke number.
    // With order {1, 0}, position 0 takes stroke 1 and reads reversed[1].
    long sub = fd->order[i];
    TUnit* unit = shape->GetSub(sub);
    TStroke* stroke = unit != nullptr ? unit->GetStroke(0) : nullptr;
    if (stroke == nullptr) return fail();
    strokes.push_back(kpt::ChainStroke{stroke, unit, fd->reversed[sub] != 0, kpt::StrokeRole::kOwn});
  }
  if (kpt::ContextStroke(fd->end_link, kpt::StrokeRole::kEndContext, &context)) strokes.push_back(context);

  kpt::WorkHandles handles;
  unsigned long longest = 0;
  for (const kpt::ChainStroke& s : strokes)
    longest = std::max<unsigned long>(longest, s.stroke->Count());
  // One fit for the longest stroke serves them all, so no resize happens inside the loop and w
  // stays valid throughout.
  if (!handles.Fit(longest)) return fail();
  kpt::KeyPointWork* w = handles.Work();
  // Filling with 0xFF leaves flags that are neither 0 nor 1, so an unset entry is not taken for a
  // smooth one.
  std::memset(w->smoothA, 0xFF, sizeof w->smoothA);
  std::memset(w->kindsA, 0, sizeof w->kindsA);
  unsigned int total = 0;
  bool afterStartContext = false;
  bool densityTested = false;
  TStroke* firstOwn = nullptr;

  // 4.
  for (const kpt::ChainStroke& chain : strokes) {
    // a.
    unsigned long count = chain.stroke->Count();
    // An empty stroke must stop here, since count - 1 is unsigned and would wrap. With the limit
    // of 2500, a stroke of 2499 samples is still accepted.
    if (count >= kMaxShapeSamples || count == 0) return fail();
    std::memset(w->kinds, 0xFF, sizeof w->kinds);
    w->breakpoints[0] = 0;
    w->breakpoints[1] = static_cast<unsigned int>(count - 1);
    for (unsigned long j = 2; j < kBreakpointSlots; ++j)
      w->breakpoints[j] = kNoBreakpoint;
    for (Run& run : w->runs)
      run = Run{kRunEnd, kRunEnd};
    std::memset(w->smooth, 0xFF, sizeof w->smooth);
    // b.
    FPoint* pts = handles.Points();
    char* marks = handles.Marks();
    for (unsigned long j = 0; j < count; ++j) {
      // A reversed stroke is read from its far end: with 5 samples, j = 0 reads sample 4 and j = 4
      // reads sample 0. Everything after this works in chain direction.
      long from = chain.reversed ? static_cast<long>(count - 1 - j) : static_cast<long>(j);
      chain.stroke->GetFPoint(from, &pts[j]);
      marks[j] = 0;
    }
    if (chain.role == kpt::StrokeRole::kOwn && firstOwn == nullptr) {
      firstOwn = chain.stroke;
    }
    // c.
    unsigned long last = count - 1;
    gGSInkLength = RSmallDists(pts, last, w->runs);
    RLineOut2(pts, marks, w->breakpoints, 0, 0, last);
    // d.
    unsigned int n = 0;
    for (unsigned long j = 0; j <= last; ++j) {
      if (marks[j] == 0) continue;
      // One slot is kept free, so n never exceeds kKeyPointSlots - 1 and the end mark written
      // after the loop stays inside sampleIndexes.
      if (n + 1 >= kKeyPointSlots) return fail();
      w->keyPoints[n] = pts[j];
      w->kinds[n] = marks[j];
      w->sampleIndexes[n] = static_cast<unsigned int>(j);
      ++n;
    }
    w->sampleIndexes[n] = kNoBreakpoint;
    // e.
    if (n + total > kKeyPointSlots) return fail();
    // f.
    Collapser(&n, w->keyPoints, w->kinds, w->sampleIndexes);
    // g. The start context stroke goes straight into the chain.
    if (chain.role == kpt::StrokeRole::kStartContext) {
      // The start context is the first stroke when there is one, so the chain arrays are still
      // empty and can be written directly without Connect.
      std::memcpy(w->kindsA, w->kinds, sizeof w->kindsA);
      FindCubic1(&n, pts, w->keyPoints, w->kindsA, w->sampleIndexes, w->runs, w->segsA, w->smoothA);
      // A single key point has no piece, so both ends of the first segment take that point; the
      // dot case later reads it from p0.
      if (n == 1) w->segsA[0].p0 = w->segsA[0].p1 = w->keyPoints[0];
      total = n;
      afterStartContext = true;
      continue;
    }
    // h.
    if (n > 1) {
      FindCubic1(&n, pts, w->keyPoints, w->kinds, w->sampleIndexes, w->runs, w->segs, w->smooth);
    } else {
      w->segs[0].p0 = w->segs[0].p1 = w->keyPoints[0];
    }
    if (chain.role == kpt::StrokeRole::kEndContext) {
      if (n > 1)
        Connect(n, kConnectEndContext, static_cast<long>(fd->link_count), w->segs, w->smooth, w->kinds,
                &total, w->segsA, w->smoothA, w->kindsA);
      // The end context is the last stroke in the sequence, so nothing is left to process.
      break;
    }
    bool anySmooth = std::any_of(w->smooth, w->smooth + n, [](char flag) { return flag == 1; });
    // The scribble and blob tests run at most once, on the first own stroke that has a smooth flag
    // and more than one key point. Shapes drawn without smooth key points skip them.
    if (n > 1 && anySmooth && !densityTested) {
      densityTested = true;
      FRect box;
      chain.unit->GetBBox(&box);
      Fixed width = box.right - box.left;
      Fixed height = box.bottom - box.top;
      // For a box 40 wide and 20 high the half-perimeter is 60, so ink of length 180 gives exactly
      // 3.0 and passes, while 190 is rejected.
      if (FixedDivide(gGSInkLength, width + height) > kpt::kScribbleDensity) return fail();
      // Only a shape with one own stroke can be a blob. Below the low threshold it becomes one;
      // between the two thresholds it gets a clip box twice its size about the same centre, so a
      // box from 100 to 110 clips at 95 and 115.
      if (own == 1 && std::max(width, height) < gPixHighBlobThreshold) {
        if (std::max(width, height) < gPixLowBlobThreshold) {
          *type = kShapeBlob;
        } else {
          // Later key points stay near the blob.
          gGSClipRect = FRect{box.left - width / 2, box.top - height / 2, box.right + width / 2,
                              box.bottom + height / 2};
        }
      }
    }
    // i.
    long phase = afterStartContext ? kConnectAfterStartContext : kConnectOwn;
    // Cleared at once, so only the first own stroke after a start context is joined in that phase.
    afterStartContext = false;
    if (!Connect(n, phase, static_cast<long>(fd->link_count), w->segs, w->smooth, w->kinds, &total, w->segsA,
                 w->smoothA, w->kindsA))
      return fail();
  }
  if (total == 0) return fail();

  // 5. The general shape.
  TDArray* general = TDArray::Make(sizeof(GeneralPt), 0);
  // The old general shape is disposed of only after the new array exists, so running out of memory
  // here leaves the shape's previous one in place.
  if (general == nullptr) return fail();
  GDisposeShape(shape->GetGeneralShape());
  shape->SetGeneralShape(general);
  *score = kShapeFittedScore;
  // Two key points make a single piece, which has no separate ends to bring together.
  if (total == 2) closed = false;
  bool ok = true;
  SplineSeg* segsA = w->segsA;
  char* smoothA = w->smoothA;
  // Tested before the blob case, so a chain of one key point is reported as a dot even if the type
  // was already set to blob.
  if (total == 1) {
    InitGeneralPt(general, 0, segsA[0].p0);
    *type = kShapeDot;
  } else if (*type == kShapeBlob) {
    // The raw samples of the chain's first stroke, in their stored order.
    TStroke* stroke = firstOwn != nullptr ? firstOwn : strokes.front().stroke;
    for (unsigned long j = 0; j < stroke->Count(); ++j) {
      FPoint p;
      stroke->GetFPoint(static_cast<long>(j), &p);
      InitGeneralPt(general, j, p);
    }
    // The results of InitGeneralPt are not read in the loop; comparing the counts afterwards is
    // what detects a point that was not added.
    ok = general->Count() == stroke->Count();
  } else if (gCurveFlag == 0) {
    // Every arc becomes its chord.
    for (unsigned long k = 0; ok && k + 1 < total; ++k)
      ok = SetGeneralPt(general, k, segsA[k].p0, 0, 0, 0);
    // A chain of total key points has total - 1 pieces. With 4, the loop writes the starts of
    // pieces 0 to 2 and this line adds the end of piece 2 as point 3.
    ok = ok && SetGeneralPt(general, total - 1, segsA[total - 2].p1, 0, 0, 0);
    if (ok && closed) MeetEnds(total, total - 1, segsA, general);
  } else {
    ok = SetGeneralPt(general, 0, segsA[0].p0, 0, static_cast<unsigned char>(smoothA[0]), 0);
    // Index of the last point written, advanced only after a successful write. It runs ahead of k
    // because an arc adds two points, a pair of arcs four and a straight line one.
    unsigned long i = 0;
    auto control = [&](FPoint c) {
      if (SetGeneralPt(general, i + 1, c, 1, 1, 0)) ++i;
    };
    auto onCurve = [&](FPoint p, char smooth, bool inflect) {
      if (!SetGeneralPt(general, i + 1, p, 0, static_cast<unsigned char>(smooth), inflect ? 1 : 0))
        return false;
      ++i;
      return true;
    };
    for (unsigned long k = 0; ok && k + 1 < total; ++k) {
      SplineSeg mid{};
      long code = FindInflection(1, segsA, k, smoothA, w->kindsA, &mid);
      SplineSeg& piece = segsA[k];
      switch (code) {
        case kPieceInflectAtStart:
          // The start of this piece is already in the array as point i, so it is written again
          // with the inflection flag set before the piece is handled as an ordinary arc.
          if (!SetGeneralPt(general, i, piece.p0, 0, static_cast<unsigned char>(smoothA[k]), 1)) {
            ok = false;
            break;
          }
          [[fallthrough]];
        case kPieceArcInflectAtEnd:
        case kPieceArcStartTangent:
        case kPieceArcEndTangent:
        case kPieceArc:
          control(DoConic(&piece));
          ok = onCurve(piece.p1, smoothA[k + 1], code == kPieceArcInflectAtEnd);
          break;
        case kPieceTwoArcs:
          // The piece is split at mid.p0: control point, inflection point, control point, end
          // point. The inflection point is always marked smooth.
          control(DoConicInfl(1, &piece, &mid));
          ok = onCurve(mid.p0, 1, true);
          if (!ok) break;
          control(DoConicInfl(0, &piece, &mid));
          ok = onCurve(piece.p1, smoothA[k + 1], false);
          break;
        case kPieceStraightLine:
        case kPieceStraightInflect:
          ok = onCurve(piece.p1, smoothA[k + 1], code == kPieceStraightInflect);
          break;
        default:
          ok = false;
          break;
      }
    }
    // The last index is i, not total - 1 as in the chord case, because control and inflection
    // points were added between the key points.
    if (ok && closed) MeetEnds(total, i, segsA, general);
  }
  // 6.
  general->Compact();
  // gGSOffScreen was cleared at the start, so a non-zero value was set during this call. The new
  // general shape stays attached to the shape even when the result is a rejection.
  if (!ok || gGSOffScreen != 0) fail();
}
