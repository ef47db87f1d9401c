// The polygon view's commands: replacing a range of points (its own undo), moving a vertex, the pen
// size, and recognizing an ink view again; and the kind check that keeps a shape's kind true to its
// points after every change.
#include <algorithm>
#include <cstring>
#include <vector>

#include "base/Exceptions.h"
#include "base/RomBugs.h"
#include "interpreter/ArrayNatives.h"
#include "interpreter/Locale.h"
#include "objects/ObjectErrors.h"
#include "objects/ObjectExceptions.h"
#include "recognition/framework/Controller.h"
#include "recognition/framework/Domains.h"
#include "views/core/Application.h"
#include "views/core/CommandFrames.h"
#include "views/core/RootView.h"
#include "views/paragraph/ParagraphView.h"
#include "views/paragraph/PolygonInternal.h"
#include "views/paragraph/PolygonView.h"

using namespace polygon_view;

namespace {

constexpr unsigned long kPolyCmdFlagCharsAllowed = 0x1000;

void WriteKind(const RefVar& points, long kind) {
  if (!IsBinary(points) || Length(points) < 2) return;
  auto value = static_cast<uint16_t>(kind);
  std::memcpy(BinaryData(points.Get()), &value, 2);
}

void WriteCount(const RefVar& points, long count) {
  if (!IsBinary(points) || Length(points) < 4) return;
  auto value = static_cast<int16_t>(count);
  std::memcpy(BinaryData(points.Get()) + 2, &value, 2);
}

Ref PolygonSymbol() {
  return Sym("polygonShape");
}

// The first hilite element of the view and its polygon hilite.
Ref FirstPolygonHilite(TPolygonView* view, TPolygonHilite** hilite) {
  HiliteLoop loop(view);
  while (loop.Next())
    if (auto* found = dynamic_cast<TPolygonHilite*>(loop.Current())) {
      *hilite = found;
      return loop.Element();
    }
  *hilite = nullptr;
  return NILREF;
}

}  // namespace

// ----- Points commands -----

Ref TPolygonView::MakePointsCommand(unsigned long id, long count) {
  RefVar command(MakeCommand(id, this, kNoParameter));
  // The binary carried by a command holds bare points of four bytes each, without the kind and
  // count header of the view's own. A negative count gives an empty binary.
  RefVar points(AllocateBinary(RefVar(PolygonSymbol()), std::max(0L, count) * 4));
  CommandSetPoints(command, points);
  return command.Get();
}

void CommandSetPoints(const RefVar& command, const RefVar& points) {
  if (IsFrame(command)) SetFrameSlot(command, RefVar(Sym("points")), points);
}

Ref CommandPoints(const RefVar& command) {
  return FrameSlot(command, "points");
}

// ----- Kinds -----

void ValidatePoly(const RefVar& points, const Rect& rect) {
  if (!IsBinary(points) || Length(points) < 4) return;
  if ((ObjectFlags(points.Get()) & kObjReadOnly) != 0) return;
  int16_t stored = 0;
  std::memcpy(&stored, BinaryData(points.Get()) + 2, 2);
  // 1.
  if (stored < 0) {
    WriteCount(points, 0);
    return;
  }
  ShapeBuffer shape = ShapeBuffer::FromBinary(points);
  long n = shape.Count();
  long kind = shape.Kind();
  if (n == 0) {
    // A shape without points can only be ink or empty. Another kind is rewritten and the work ends
    // here, because the steps below read the first and the last point.
    if (kind != kPolyKindInk && kind != kPolyKindEmpty) WriteKind(points, kPolyKindEmpty);
    return;
  }
  // 2.
  Rect b;
  shape.Shape()->CalcBounds(&b);
  // The points are relative to the view's corner, so their bounds are moved there before the
  // comparison with rect. An empty rect says nothing about a change of shape.
  OffsetRect(&b, rect.left, rect.top);
  bool reshaped = !EqualRect(&b, &rect) && !EmptyRect(&rect);
  if (!RomBugFixed()) reshaped = false;
  // 3.
  Point first = shape.Points()[0];
  Point last = shape.Points()[n - 1];
  bool closedUp = first.h == last.h && first.v == last.v;
  bool demote = false;
  // Kinds with a fixed number of points are dropped once the number differs. A kind 10 shape that
  // gains a sixth point becomes a closed polygon when its ends meet and a polyline when they do
  // not.
  switch (kind) {
    case kPolyKindOval:
      demote = n != 25;
      break;
    case kPolyKindPoint:
      demote = n != 1;
      break;
    case kPolyKindLine:
      demote = n != 2;
      break;
    case kPolyKindTriangle:
      demote = n != 4;
      break;
    case 10:
    case 11:
    case 12:
      demote = n != 5;
      break;
    default:
      demote = reshaped;
      break;
  }
  if (demote) kind = closedUp ? kPolyKindClosedPolygon : kPolyKindPolyline;
  // 4.
  if (n == 4 && closedUp)
    kind = kPolyKindTriangle;
  else if (n == 2 && kind != kPolyKindLine && kind != kPolyKindArc)
    kind = kPolyKindLine;
  else if (n == 1)
    kind = kPolyKindPoint;
  // 5.
  if (IsClosed(kind) && !closedUp) kind = kind == kPolyKindClosedCurve ? kPolyKindCurve : kPolyKindPolyline;
  WriteKind(points, kind);
}

// ----- The pen -----

void TPolygonView::SetPenSize(long size) {
  RefVar data(DataFrame());
  RefVar tag(Sym("viewFormat"));
  Ref format = FrameSlot(data, "viewFormat");
  long value = 0;
  if (NOTNIL(format)) {
    if (!ISINT(format)) ThrowBadTypeWithFrameData(kFramesErrNotAnInteger, RefVar(format));
    value = static_cast<long>(RINT(format));
  }
  // The pen size sits in bits 8 to 11: size 3 turns 0x1100 into 0x1300. It is not masked here, so
  // the caller must pass 0 to 15 or it spills into the higher bits.
  value = (value & ~0xF00L) | (size << 8);
  viewFormat = static_cast<uint64_t>(value);
  SetDataSlot(tag, RefVar(MAKEINT(value)));
  if (TPolygonHilite* hilite = CurrentHilite()) hilite->penSize = size;
  Changed(tag);
}

// ----- The command handler -----

long TPolygonView::RealDoCommand(const RefVar& command) {
  switch (CommandID(command)) {
    case kPolyCmdSetPoints: {
      RefVar points(Points());
      if (!IsBinary(points)) return 0;
      long n = Count();
      // p is the first point replaced, r how many go, i how many come in, and k the new kind plus
      // one, with 0 for no kind given.
      long p = CommandIndexParameter(command, 0);
      long r = CommandIndexParameter(command, 1);
      long i = CommandIndexParameter(command, 2);
      long k = CommandIndexParameter(command, 3);
      RefVar inserted(CommandPoints(command));
      long available = IsBinary(inserted) ? Length(inserted) / 4 : 0;
      // The command may come from a script: a range outside the shape, or more points than it
      // carries, is refused.
      if (p < 0 || p > n || r < 0 || r > n - p) return 0;
      if (i < 1) i = 0;
      if (i > available) return 0;
      long kind = Kind();
      // 2.
      Point oldCorner = Corner(this);
      Rect arc{};
      bool oval = kind == kPolyKindOval || kind == kPolyKindArc;
      if (oval) GetArcBounds(&arc);
      // 3.
      RefVar undo(MakePointsCommand(kPolyCmdSetPoints, r));
      CommandSetIndexParameter(undo, 0, p);
      CommandSetIndexParameter(undo, 1, i);
      CommandSetIndexParameter(undo, 2, r);
      CommandSetIndexParameter(undo, 3, kind + 1);
      ShapeBuffer before = ShapeBuffer::FromBinary(points);
      // The removed and the added points are kept outside the object heap, since the calls that
      // follow may move its binaries.
      std::vector<Point> removed(before.Points() + p, before.Points() + p + r);
      // 4.
      std::vector<Point> added(static_cast<size_t>(i));
      if (i > 0) std::memcpy(added.data(), BinaryData(inserted.Get()), static_cast<size_t>(4 * i));
      points = WritablePoints(this);
      if (Length(points) > PolygonShapeSize(n)) SetLength(points, PolygonShapeSize(n));
      // The first 4 skips the header. With p 2, r 1 and i 3, the 4 bytes at offset 12 are replaced
      // by 12 and the binary grows by 8.
      points = Munger(points, 4 + 4 * p, 4 * r, added.data(), 4 * i);
      if (points.Get() != Points()) SetDataSlot(RefVar(Sym("points")), points);
      WriteCount(points, n - r + i);
      // 5.
      ShapeBuffer changed = ShapeBuffer::FromBinary(points);
      UpdateBounds(changed.Shape());
      Point newCorner = Corner(this);
      // When the corner that points are measured from has moved, the saved points are shifted to
      // keep their place. If the corner's h goes from 10 to 7, a saved h of 5 becomes 8, and both
      // mean 15.
      OffsetPoints(removed.data(), r, oldCorner.h - newCorner.h, oldCorner.v - newCorner.v);
      RefVar undoPoints(CommandPoints(undo));
      if (r > 0) std::memcpy(BinaryData(undoPoints.Get()), removed.data(), static_cast<size_t>(4 * r));
      // 6.
      if (oval) SetArcBounds(arc);
      // 7.
      points = Points();
      // An undo brings the exact old kind back; a command without a kind gets the kind of a piece
      // of the old shape.
      WriteKind(points, k != 0 ? k - 1 : PieceKind(kind));
      // 8.
      SetValue(RefVar(Sym("points")), points);
      if (gApplication != nullptr) gApplication->PostUndoCommand(undo);
      if (parent != nullptr) parent->Dirty(nullptr);
      return 1;
    }
    case kPolyCmdMoveVertex: {
      RefVar points(Points());
      long n = Count();
      long j = CommandIndexParameter(command, 0);
      if (!IsBinary(points) || j < 0 || j >= n) return 0;
      // The new position packs v in the high 16 bits and h in the low 16, in the coordinates of
      // viewBounds. 0x00320014 is v 50, h 20; with the corner at v 10, h 5 the stored point is v
      // 40, h 15.
      auto packed = static_cast<uint32_t>(CommandIndexParameter(command, 1));
      Point corner = Corner(this);
      Point moved{Wrap16(static_cast<int16_t>(packed >> 16) - corner.v),
                  Wrap16(static_cast<int16_t>(packed & 0xFFFF) - corner.h)};
      points = WritablePoints(this);
      ShapeBuffer shape = ShapeBuffer::FromBinary(points);
      shape.Points()[j] = moved;
      long kind = shape.Kind();
      // Moving one vertex ends kinds 10, 11 and 12 although the number of points still fits, so
      // the count test in ValidatePoly would not notice it.
      if (kind == 10 || kind == 11 || kind == 12) shape.Shape()->kind = kPolyKindClosedPolygon;
      shape.StoreInto(points);
      if (TPolygonHilite* hilite = CurrentHilite(); hilite != nullptr && hilite->piece->Count() > j) {
        hilite->piece->Points()[j] = moved;
        hilite->piece->kind = shape.Shape()->kind;
      }
      UpdateBounds(shape.Shape());
      if (parent != nullptr) parent->Dirty(nullptr);
      return 1;
    }
    case kPolyCmdPenSize: {
      TPolygonHilite* hilite = nullptr;
      RefVar element(FirstPolygonHilite(this, &hilite));
      if (hilite == nullptr) return 1;
      // Only the four bits of the pen size are taken from the command.
      long size = CommandParameter(command) & 0xF;
      if (IsCompletelyHilited(element)) {
        long old = GetPenSize();
        SetPenSize(size);
        Dirty(nullptr);
        if (gApplication != nullptr) gApplication->PostUndoCommand(kPolyCmdPenSize, this, old);
        return 1;
      }
      Point where{0, 0};
      // For a partial selection the pen is set on the view DiceHilited returns, once that proves
      // to be a live polygon view; this branch does not call SetPenSize on the present view.
      TView* made = DiceHilited(element, parent, where, false);
      if (made != nullptr && IsLiveView(made) && made->DerivedFrom(kPolygonViewClass)) {
        static_cast<TPolygonView*>(made)->SetPenSize(size);
        made->Dirty(nullptr);
      }
      return 1;
    }
    case kPolyCmdRecognizeInk: {
      if (ISNIL(GetProto(RefVar(Sym("ink"))))) return 0;
      // Starts as failed, so without a controller nothing is recognized and the work below returns
      // before it uses gController.
      unsigned char failed = 1;
      ControllerState* state = gController != nullptr ? SaveRecognitionState(gController, &failed) : nullptr;
      TViewOperation operation(this);
      TExceptionHandler handler;
      // An exception is held back until the recognition state has been restored, and only then
      // passed on.
      Exception* thrown = handler.Run([&] {
        if (failed) return;
        BringToFront();
        if (NOTNIL(FrameSlot(command, "dohilite")) && gParagraphDrawCheckmark != nullptr)
          gParagraphDrawCheckmark(this, viewBounds);
        viewFlags &= ~static_cast<uint64_t>(kPolyCmdFlagCharsAllowed);
        TRecArea* area = MakeRerecognizeArea(gController, RefVar(FrameSlot(command, "recConfig")));
        if (area == nullptr) return;
        TExceptionHandler inner;
        // The inner handler lets the area be disposed after a failure too, before the exception
        // goes on to the outer one.
        Exception* failure = inner.Run([&] { RerecognizeWord(area); });
        area->Dispose();
        if (failure != nullptr) inner.PassOn();
      });
      if (gController != nullptr) RestoreRecognitionState(gController, state);
      if (thrown != nullptr) handler.PassOn();
      CommandSetResult(command, 1);
      return 1;
    }
    case kPolyCmdDoubleTap: {
      if (ISNIL(GetProto(RefVar(Sym("ink"))))) return 0;
      if (parent == nullptr || !ViewAllowsText(parent)) {
        CommandSetResult(command, 1);
        return 1;
      }
      if (gRootView != nullptr) gRootView->SetKeyView(nullptr, 0, 0, false);
      RefVar remote(Sym("remoteWriting"));
      // The remoteWriting preference is NIL only while the ink is recognized; the old value comes
      // back below even when the work throws.
      RefVar saved(GetPreference(remote));
      SetPreference(remote, RefVar(NILREF));
      TViewOperation operation(this);
      TExceptionHandler handler;
      Exception* thrown = handler.Run([&] {
        Hilite(true);
        if (gRootView != nullptr) gRootView->Update();
        // Tested after the redraw, so that no command is sent for a view that has gone by then.
        if (operation.Gone()) return;
        RefVar recognize(MakeCommand(kPolyCmdRecognizeInk, this, static_cast<long>(id)));
        SetFrameSlot(recognize, RefVar(Sym("dohilite")), RefVar(TRUEREF));
        SetFrameSlot(recognize, RefVar(Sym("recConfig")), RefVar(NILREF));
        DispatchPolygonCommand(recognize);
      });
      SetPreference(remote, saved);
      if (thrown != nullptr) handler.PassOn();
      CommandSetResult(command, 1);
      return 1;
    }
    default:
      return TView::RealDoCommand(command);
  }
}
