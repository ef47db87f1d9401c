// The general-shape domain (grouping strokes into shapes, classifying them) and the shape recognizer.
#include "recognition/shapes-print/ShapeDomain.h"

#include <algorithm>

#include "recognition/framework/Controller.h"
#include "recognition/framework/RecognitionManager.h"
#include "recognition/framework/StrokeDomains.h"
#include "recognition/framework/UnitPublic.h"
#include "recognition/framework/Units.h"
#include "recognition/shapes-print/ContextLinks.h"
#include "recognition/shapes-print/ContextSnap.h"
#include "recognition/shapes-print/Ellipses.h"
#include "recognition/shapes-print/EquationSolver.h"
#include "recognition/shapes-print/FindEquations.h"
#include "recognition/shapes-print/GeneralShapeUnit.h"
#include "recognition/shapes-print/KeyPoints.h"
#include "recognition/shapes-print/ShapeTrace.h"

uint8_t gSymmetryFlag = 1;
uint8_t gGravityFlag = 1;
unsigned long gGSClosed = 0;

namespace shape_domain_cpp {
namespace {

constexpr char kDomainName[] = "GeneralShape Domain";

// What equation solving leaves in the first value for upright four-sided shapes.
constexpr uint32_t kSolvedRectangle = kSolvedRectangleMark;
constexpr uint32_t kSolvedSquare = kSolvedSquareMark;

TController* ControllerOf(TDomain* domain) {
  return domain->fController != nullptr ? domain->fController : gController;
}

// Whether the stroke closes on itself, read while it is held.
bool ClosedWhileHeld(TUnit* strokeUnit) {
  TStroke* stroke = strokeUnit->GetStroke(0);
  bool acquired = stroke != nullptr && AcquireStroke(stroke);
  bool closed = CheckClosed(strokeUnit);
  if (acquired) ReleaseStroke();
  return closed;
}

void FillEndsWhileHeld(TUnit* strokeUnit) {
  TStroke* stroke = strokeUnit->GetStroke(0);
  bool acquired = stroke != nullptr && AcquireStroke(stroke);
  FillEnds(strokeUnit);
  if (acquired) ReleaseStroke();
}

// The shapes still waiting for strokes, or null (a list that is empty is disposed).
TUnitList* PendingShapes(TDomain* domain) {
  TController* controller = ControllerOf(domain);
  if (controller == nullptr) return nullptr;
  TUnitList* pending = controller->GetDelayList(domain, kShapeUnitType);
  if (pending != nullptr && pending->Count() == 0) {
    pending->Dispose();
    return nullptr;
  }
  return pending;
}

TGeneralShapeUnit* ShapeAt(TUnitList* list, long index) {
  return dynamic_cast<TGeneralShapeUnit*>(list->GetUnit(index));
}

// Ends every waiting shape from the index on, then disposes the list.
void EndRestAndDispose(TUnitList* pending, long from) {
  for (long i = from; i < static_cast<long>(pending->Count()); ++i)
    if (TUnit* unit = pending->GetUnit(i)) static_cast<TSIUnit*>(unit)->EndSubs();
  pending->Dispose();
}

// Drops a link: the unit it holds is purged unless the other link holds it too.
void DropLink(ShapeFD* fd, ContextLink* link, const ContextLink* other) {
  if (link->unit == nullptr) return;
  if (link->unit != other->unit) PurgeDeep(link->unit);
  link->unit = nullptr;
  link->kind = kLinkNone;
  if (fd->link_count > 0) --fd->link_count;
}

// A new shape of the stroke alone, a level above it in its areas, with a fresh interpretation; null
// when it cannot be made, has no record or cannot take the stroke (nothing is left then).
TGeneralShapeUnit* NewShapeFor(TDomain* domain, TUnit* strokeUnit) {
  TAreaList* areas = strokeUnit->GetAreas();
  TGeneralShapeUnit* shape =
      TGeneralShapeUnit::Make(domain, static_cast<unsigned long>(strokeUnit->fLevel) + 1, areas);
  if (areas != nullptr) areas->Dispose();
  if (shape == nullptr) return nullptr;
  // A shape without its record could hold no chain nor links: it is refused like a failed AddSub.
  if (shape->fd == nullptr || shape->AddSub(strokeUnit) < 0) {
    shape->Dispose();
    return nullptr;
  }
  shape->NewInterpretation(nullptr);
  return shape;
}

// The index in the list of the unit, remembered while the links are made.
struct LinkIndexes {
  long start = -1;
  long end = -1;
};

// Takes the linked context units out of the list, so that they survive its purge.
void KeepLinkedUnits(TUnitList* list, ShapeFD* fd, const LinkIndexes& indexes) {
  if (fd->link_count == 0) return;
  auto remove = [list](long index) {
    if (index >= 0) list->Delete(static_cast<unsigned long>(index));
  };
  if (fd->link_count >= 2) {
    long larger = std::max(indexes.start, indexes.end);
    long smaller = std::min(indexes.start, indexes.end);
    remove(larger);
    if (smaller != larger) remove(smaller);
  } else {
    remove(indexes.start);
    if (indexes.end != indexes.start) remove(indexes.end);
  }
}

}  // namespace
}  // namespace shape_domain_cpp

namespace sdm = shape_domain_cpp;

// ----- The domain -----

TGeneralShapeDomain* TGeneralShapeDomain::Make(TController* controller) {
  auto* domain = new TGeneralShapeDomain;
  if (domain == nullptr) return nullptr;
  if (domain->IGeneralShapeDomain(controller) != 0) {
    domain->Dispose();
    return nullptr;
  }
  return domain;
}

long TGeneralShapeDomain::IGeneralShapeDomain(TController* controller) {
  if (IDomain(controller, kShapeUnitType, sdm::kDomainName) != 0) return -1;
  if (AddPieceType(kStrokeUnitType) < 0) return -1;
  CheckScreenGlobals();
  fDelay = gRecognitionTimeout;
  fController = controller;
  if (controller != nullptr) controller->RegisterDomain(this);
  return 0;
}

long TGeneralShapeDomain::PreGroup(TUnit* strokeUnit) {
  // 1. The domain takes part in early decisions.
  if (strokeUnit == nullptr) return 1;
  // 2.
  bool closed = sdm::ClosedWhileHeld(strokeUnit);
  // 3.
  TUnitList* pending = sdm::PendingShapes(this);
  if (pending == nullptr) return 0;
  // 4. The first waiting shape waits on while the stroke may still extend it.
  bool result = true;
  TGeneralShapeUnit* first = sdm::ShapeAt(pending, 0);
  if (!closed) {
    sdm::FillEndsWhileHeld(strokeUnit);
    FPoint* ends[2] = {&gGSEnds[0], &gGSEnds[1]};
    if (CheckConnect(kConnectTest, ends, nullptr, first) != 0) result = false;
  }
  if (result && first != nullptr) first->EndSubs();
  // 5.
  sdm::EndRestAndDispose(pending, 1);
  return result ? 1 : 0;
}

long TGeneralShapeDomain::Group(TUnit* strokeUnit, dInfoRec*) {
  // 1.-4.
  bool closed = CheckClosed(strokeUnit);
  TController* controller = sdm::ControllerOf(this);
  TUnitList* pending = controller != nullptr ? controller->GetDelayList(this, kShapeUnitType) : nullptr;
  TraceShapes("shapes: a stroke grouped%s\n", closed ? " (closed)" : "");
  if (pending == nullptr) return 0;

  // 5. Join the waiting shape when the stroke continues its chain.
  TGeneralShapeUnit* shape = nullptr;
  if (pending->Count() > 0) {
    TGeneralShapeUnit* candidate = sdm::ShapeAt(pending, 0);
    if (candidate != nullptr && closed) {
      candidate->EndSubs();
    } else if (candidate != nullptr) {
      FillEnds(strokeUnit);
      FPoint* ends[2] = {&gGSEnds[0], &gGSEnds[1]};
      // The chain bookkeeping is undone when the stroke cannot be added after all.
      ShapeFD saved{};
      if (candidate->fd != nullptr) saved = *candidate->fd;
      long j = CheckConnect(kConnectChain, ends, nullptr, candidate);
      if (j == 0) {
        candidate->EndSubs();
      } else {
        if (candidate->AddSub(strokeUnit) < 0) {
          *candidate->fd = saved;
          pending->Dispose();
          return 0;
        }
        shape = candidate;
        ShapeFD* fd = shape->fd;
        if (j == 2 || fd->start_link.kind == kLinkObsolete) sdm::DropLink(fd, &fd->start_link, &fd->end_link);
        if (j == 2 || fd->end_link.kind == kLinkObsolete) sdm::DropLink(fd, &fd->end_link, &fd->start_link);
        closed = j == 2;
      }
    }
    sdm::EndRestAndDispose(pending, 1);
  } else {
    pending->Dispose();
  }

  // 6. Links to the shapes already in the view.
  bool made = false;
  if (!closed && gGravityFlag != 0 && gContextUnitRoutine != nullptr) {
    if (TUnitList* context = GetContextUnits(strokeUnit, 0)) {
      if (shape == nullptr) {
        shape = sdm::NewShapeFor(this, strokeUnit);
        if (shape == nullptr) {
          DisposeContextUnits(context);
          return 0;
        }
        made = true;
      }
      FPoint* ends[2];
      ExtractEnds(nullptr, shape, ends);
      sdm::LinkIndexes indexes;
      ShapeFD* fd = shape->fd;
      for (long i = 0; i < static_cast<long>(context->Count()); ++i) {
        TGeneralShapeUnit* unit = sdm::ShapeAt(context, i);
        if (unit == nullptr) continue;
        long label = unit->GetLabel(0);
        if (label == kShapePolyline || label == kShapeOpen || label == kShapeLine ||
            label == kShapeContextOnly)
          CheckConnect(kConnectContext, ends, shape, unit);
        CheckPtOnShape(ends, shape, unit);
        CheckPtOnCircle(ends, shape, unit);
        if (fd->start_link.unit == unit) indexes.start = i;
        if (fd->end_link.unit == unit) indexes.end = i;
      }
      sdm::KeepLinkedUnits(context, fd, indexes);
      DisposeContextUnits(context);
    }
  }

  // 7. A stroke that joins no shape starts one.
  if (shape == nullptr) {
    shape = sdm::NewShapeFor(this, strokeUnit);
    if (shape == nullptr) return 0;
    made = true;
  }
  if (made) {
    shape->SetLabel(0, kShapeOpen);
    if (controller != nullptr) controller->NewGroup(shape);
  }

  // 8. A closed shape, one linked at both ends or one of 8 strokes takes no further stroke.
  long n = shape->SubCount();
  ShapeFD* fd = shape->fd;
  if (closed) {
    shape->EndSubs();
    shape->SetScore(0, kShapeFittedScore);
    shape->SetLabel(0, kShapeClosed);
  } else if (fd->link_count == 2 || n >= kMaxChainStrokes) {
    shape->EndSubs();
    shape->SetScore(0, kShapeFittedScore);
  }

  // 9.
  if (fd->link_count > 0) {
    shape->context_linked = 1;
    if (fd->start_link.unit != nullptr && fd->end_link.unit != nullptr) {
      shape->link_dist = std::min(fd->start_link.dist, fd->end_link.dist);
    } else {
      shape->link_dist = fd->start_link.unit != nullptr ? fd->start_link.dist : fd->end_link.dist;
    }
  }
  return 1;
}

long ShapeScoreAfterClassification(long type, long score) {
  return score < kShapeLowestScore && type != kShapeClosedPolygon ? kShapeRejectedScore : score;
}

void ApplySolvedShapeKind(uint32_t firstValue, long* type, long* angle) {
  if (firstValue == sdm::kSolvedRectangle) {
    *type = kShapeRectangle;
    *angle = 0;
  } else if (firstValue == sdm::kSolvedSquare) {
    *type = kShapeSquare;
    *angle = 0;
  }
}

void TGeneralShapeDomain::Classify(TUnit* unit) {
  auto* shape = dynamic_cast<TGeneralShapeUnit*>(unit);
  if (shape == nullptr) return;
  // 1.
  CheckScreenGlobals();
  long type = shape->GetLabel(0);
  long score = kShapeRejectedScore;
  long angle = 0;
  long values[kEquationValues] = {};
  // 2. A shape without its record has no chain to fit: no shape.
  if (shape->fd == nullptr) {
    type = kShapeNone;
  } else {
    FindKeyPoints(shape, &type, &score);
  }
  // 3. Lines and polygons are named and beautified; closed shapes and closed blobs may be circles or
  // ellipses.
  if (type != kShapeDot) {
    EqSystem eqs{};
    auto tryEllipses = [&] {
      long t = type, s = score, a = angle;
      if (FindEllipses(shape, &t, &s, &a)) {
        type = t;
        score = std::max(s, kShapeLowestScore);
        angle = a;
      }
    };
    if (type == kShapeBlob) {
      if (gGSClosed != 0 && gCurveFlag != 0) tryEllipses();
    } else if (type != kShapeNone) {
      bool ok = false;
      if (gSymmetryFlag != 0) {
        unsigned long found = static_cast<unsigned long>(score);
        ok = FindEquations(shape, values, &eqs, &type, &found, &angle) != 0;
        score = static_cast<long>(found);
      }
      if (type == kShapeClosed) {
        if (gCurveFlag != 0) tryEllipses();
      } else if (type == kShapeBlob) {
        if (gGSClosed != 0 && gCurveFlag != 0) tryEllipses();
      } else if (type != kShapeOpen && type != kShapeNone && ok) {
        if (SolveEquations(&eqs, values)) PlugNewVals(shape, values, &eqs);
      }
    }
    ReleaseEqs(&eqs);
    ApplySolvedShapeKind(static_cast<uint32_t>(values[0]), &type, &angle);
  }
  // 4.
  score = ShapeScoreAfterClassification(type, score);
  // 5.
  shape->SetLabel(0, type);
  shape->SetScore(0, score);
  shape->SetAngle(0, angle);
  // 6.
  TDArray* general = shape->GetGeneralShape();
  TraceShapes("shapes: %ld strokes classified as type %ld, score %lu, %ld points\n", shape->SubCount(), type,
              static_cast<unsigned long>(score),
              general != nullptr ? static_cast<long>(general->Count()) : 0L);
  // 7. Linked shapes are snapped to their context shapes; the others follow the global trends.
  if (type != kShapeBlob && type != kShapeDot && type != kShapeNone && shape->fd != nullptr) {
    if (shape->fd->link_count > 0) {
      SnapPtToLC(shape);
    } else {
      long snapped = 0;
      GlobalTrends(shape, &snapped);
    }
  }
  // 8.
  shape->EndUnit();
  if (TController* controller = sdm::ControllerOf(this)) controller->NewClassification(shape);
}

// ----- The recognizer -----

unsigned long TShapeRecognizer::HandleUnit(PUnitPublic* unit) {
  long type = unit != nullptr ? unit->ShapeType() : 0;
  TraceShapes("shapes: a shape of type %lu handled\n", static_cast<unsigned long>(type));
  return type == kShapeDot || type == kShapeNone ? 0 : Command();
}

void InstallShapeRecognizer(TRecognitionManager* manager) {
  if (manager == nullptr || manager->fController == nullptr || manager->fRecognizers == nullptr) return;
  TGeneralShapeDomain* domain = TGeneralShapeDomain::Make(manager->fController);
  if (domain == nullptr) return;
  auto* recognizer = new TShapeRecognizer;
  recognizer->Init(domain, domain->fUnitType, kShapeCommand, kShapeRecognizerFlags, kShapeArbitrateTime);
  recognizer->InitServices(kShapeServices, kShapeServices);
  if (manager->fRecognizers->AddRecognizer(recognizer) != 0) delete recognizer;
}
