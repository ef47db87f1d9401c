// Units: recognition hypotheses about some of the pen's strokes (a tap, one stroke, a gesture, a
// shape, a word). Domains make units from smaller units, their pieces; a unit holds its sub-units
// and a list of interpretations, and counts the distinct strokes beneath it. Out of memory is
// answered by results (null, -1, nonzero), never thrown.
#pragma once

#include <cstdint>

#include "graphics/Rectangles.h"
#include "recognition/framework/Domains.h"
#include "recognition/framework/RecObjects.h"
#include "recognition/framework/Strokes.h"

class PUnitPublic;

// A four-character code, its first character most significant.
constexpr unsigned long UnitTypeCode(const char (&code)[5]) {
  return static_cast<unsigned long>(static_cast<unsigned char>(code[0])) << 24 |
         static_cast<unsigned long>(static_cast<unsigned char>(code[1])) << 16 |
         static_cast<unsigned long>(static_cast<unsigned char>(code[2])) << 8 |
         static_cast<unsigned long>(static_cast<unsigned char>(code[3]));
}

// Unit types.
constexpr unsigned long kClickUnitType = UnitTypeCode("CLIK");
constexpr unsigned long kClickEventUnitType = UnitTypeCode("CEVT");
constexpr unsigned long kStrokeUnitType = UnitTypeCode("STRK");
constexpr unsigned long kEdgeListUnitType = UnitTypeCode("SCRB");
constexpr unsigned long kShapeUnitType = UnitTypeCode("GSHP");
constexpr unsigned long kWRecUnitType = UnitTypeCode("WREC");
constexpr unsigned long kUnistrokeUnitType = UnitTypeCode("UNIS");
constexpr unsigned long kCursiveWordUnitType = UnitTypeCode("XRWR");
constexpr unsigned long kCursiveStrokeGroupUnitType = UnitTypeCode("STXR");
constexpr unsigned long kWordReplayUnitType = UnitTypeCode("WRPL");
constexpr unsigned long kWordClass = UnitTypeCode("WORD");
constexpr unsigned long kKanjiUnitType = UnitTypeCode("KANJ");
constexpr unsigned long kCalculatorUnitType = UnitTypeCode("CALC");
constexpr unsigned long kColumnUnitType = UnitTypeCode("CLMN");
constexpr unsigned long kFormulaUnitType = UnitTypeCode("FRML");

// Unit flags, in the flags word of the unit.
constexpr unsigned long kUnitHasAreaList = 0x00020000;
constexpr unsigned long kUnitExpired = 0x00040000;
constexpr unsigned long kUnitInheritedMark = 0x00080000;
constexpr unsigned long kUnitShapeMade = 0x00100000;
constexpr unsigned long kUnitClassified = 0x00200000;
constexpr unsigned long kUnitRejected = 0x00400000;
constexpr unsigned long kUnitArbitrated = 0x00800000;
constexpr unsigned long kUnitClickInProgress = 0x04000000;
constexpr unsigned long kUnitInvalid = 0x08000000;
constexpr unsigned long kUnitDelayed = 0x10000000;
constexpr unsigned long kUnitClaimed = 0x40000000;
// The masks by which the controller skips units: claimed, invalid, bit 0x20000000 or classified; and
// the same without classified.
constexpr unsigned long kUnitSkipMask = 0x68200000;
constexpr unsigned long kUnitDeadMask = 0x68000000;

// Stroke flags of the stroke queue: in a slot of the queue, and handed out to stroke central.
constexpr unsigned long kStrokeInQueue = 0x10000000;
constexpr unsigned long kStrokeHandedOut = 0x80000000;

constexpr long kNoLabel = -1;
constexpr long kNoScore = 10000;
constexpr unsigned long kMaxUnitDelay = 255;

// One interpretation of a unit; a list may hold larger entries that begin with it.
struct UnitInterpretation {
  unsigned long label;
  long score;
  long angle;
  TArray* parameters;
};

// Template values, angle 0, and a parameter array of paramCount entries (nil when paramCount is 0);
// 0 when the array cannot be made, else 1.
long InitInterpretation(UnitInterpretation* interpretation, unsigned long paramEntrySize,
                        unsigned long paramCount);

void FixRect(FRect* out, const Rect* rect);
void AddRect(const FRect* source, FRect* destination, unsigned char destinationEmpty);

class TUnitList;

class TUnit : public TRecObject {
 public:
  long IUnit(TDomain* domain, unsigned long type, unsigned long level, TAreaList* areas);

  void Dispose() override;
  void Dump(TMsg* message) override;
  unsigned long SizeInBytes() override;

  virtual void IDispose();
  virtual void Clone();
  virtual bool Release();
  virtual long SubCount();
  virtual long InterpretationCount();
  virtual long GetBestInterpretation();
  virtual void DumpName();
  virtual long ClaimUnit(TUnitList* list);
  virtual long MarkUnit(TUnitList* list, unsigned long flags);
  virtual void Invalidate();
  virtual void DoneUsingUnit();
  virtual long CountStrokes();
  virtual TStroke* GetStroke(long index);
  virtual TUnitList* GetAllStrokes();
  virtual bool OwnsStroke();
  virtual unsigned long ContextID();
  virtual void SetContextID(unsigned long id);

  void SetDelay(unsigned long ticks);
  void SetAreas(TAreaList* areas);
  TAreaList* GetAreas();  // the caller disposes it
  TRecArea* GetArea();    // not cloned
  void SetBBox(const FRect* box);
  void GetBBox(FRect* box) const;

  unsigned long fType = 0;
  Rect fBounds{0, 0, 0, 0};
  TDomain* fDomain = nullptr;
  TRecObject* fAreas = nullptr;  // a TAreaList when kUnitHasAreaList, else a TRecArea or null
  unsigned long fStartTime = 0;
  uint16_t fDuration = 0;
  uint16_t fGroupingAge = 0;
  uint8_t fLevel = 0;
  int8_t fUseCount = 0;
  uint8_t fPassCountdown = 0;
  uint8_t fDelay = 0;
  int16_t fStrokeCount = -1;
  uint16_t fFirstStroke = 0;
  uint16_t fLastStroke = 0;

 protected:
  TUnit();
  ~TUnit() override;
  void ReleaseAreas();
};

// A unit with sub-units and interpretations.
class TSIUnit : public TUnit {
 public:
  static constexpr uint8_t kNoSubs = 0;
  static constexpr uint8_t kOneSub = 1;
  static constexpr uint8_t kSubArray = 2;

  static TSIUnit* Make(TDomain* domain, unsigned long type, unsigned long level, TAreaList* areas,
                       unsigned long interpretationEntrySize);
  long ISIUnit(TDomain* domain, unsigned long type, unsigned long level, TAreaList* areas,
               unsigned long interpretationEntrySize);

  void Dump(TMsg* message) override;
  unsigned long SizeInBytes() override;
  void IDispose() override;
  long SubCount() override;
  long InterpretationCount() override;
  long GetBestInterpretation() override;
  long ClaimUnit(TUnitList* list) override;
  long MarkUnit(TUnitList* list, unsigned long flags) override;
  void DoneUsingUnit() override;
  long CountStrokes() override;
  TStroke* GetStroke(long index) override;
  TUnitList* GetAllStrokes() override;

  virtual long AddSub(TUnit* sub);
  virtual TUnit* GetSub(long index);
  virtual void DeleteSub(long index);
  virtual long EndSubs();
  virtual long AddInterpretation(const char* entry);
  virtual char* GetInterpretation(long index);
  virtual bool CheckInterpretationIndex(long index);
  virtual long DeleteInterpretation(long index);
  virtual long InsertInterpretation(long index);
  virtual Handle LockInterpretations();
  virtual Handle UnlockInterpretations();
  virtual void CompactInterpretations();
  virtual long InterpretationReuse(unsigned long count, unsigned long paramEntrySize,
                                   unsigned long paramCount);
  virtual TDArray* GetSubsCopy();
  virtual long GetLabel(long index);
  virtual long GetScore(long index);
  virtual long GetAngle(long index);
  virtual TArray* GetParam(long index);
  virtual void SetLabel(long index, long label);
  virtual void SetScore(long index, long score);
  virtual void SetAngle(long index, long angle);
  virtual void EndUnit();

  long OpenInterpList();
  void CloseInterpList();
  TDArray* Interpretations() const { return fInterpretationState == 1 ? fInterpretations : nullptr; }
  unsigned long InterpretationEntrySize() const;

  uint8_t fSubKind = kNoSubs;
  uint8_t fInterpretationState = 0;
  union {
    TUnit* fSub;
    TDArray* fSubs;
  };
  union {
    TDArray* fInterpretations;
    unsigned long fEntrySize;
  };

 protected:
  TSIUnit();
  // The entry as an interpretation; null when there is none or the entries are smaller than one.
  UnitInterpretation* Entry(long index);
  void ClearInterpretation(long index);
};

class TStrokeUnit : public TSIUnit {
 public:
  static TStrokeUnit* Make(TDomain* domain, unsigned long level, TStroke* stroke, TAreaList* areas);
  long IStrokeUnit(TDomain* domain, unsigned long level, TStroke* stroke, TAreaList* areas);

  void Dump(TMsg* message) override;
  unsigned long SizeInBytes() override;
  void IDispose() override;
  long CountStrokes() override { return 1; }
  TStroke* GetStroke(long) override { return fStroke; }
  TUnitList* GetAllStrokes() override;
  bool OwnsStroke() override { return true; }
  unsigned long ContextID() override { return fContextID; }
  void SetContextID(unsigned long id) override { fContextID = id; }

  unsigned long fContextID = 0;
  TStroke* fStroke = nullptr;
};

class TClickUnit : public TUnit {
 public:
  static TClickUnit* Make(TDomain* domain, unsigned long level, TStroke* stroke, TAreaList* areas);
  long IClickUnit(TDomain* domain, unsigned long level, TStroke* stroke, TAreaList* areas);

  void Dump(TMsg* message) override;
  void IDispose() override;
  long MarkUnit(TUnitList* list, unsigned long flags) override;
  long CountStrokes() override { return 1; }
  TStroke* GetStroke(long) override { return fStroke; }
  bool OwnsStroke() override { return true; }

  TStroke* fStroke = nullptr;
};

class TClickEventUnit : public TSIUnit {
 public:
  static TClickEventUnit* Make(TDomain* domain, unsigned long level, TAreaList* areas);
  long IClickEventUnit(TDomain* domain, unsigned long level, TAreaList* areas);

  long Event();
  void ClearEvent();

  long fEvent = -1;

 private:
  TStroke* ClickStroke();
};

class TUnitList : public TDArray {
 public:
  static TUnitList* Make();
  long IUnitList();
  void Dump(TMsg* message) override;

  long AddUnit(TUnit* unit);
  long AddUnique(TUnit* unit);
  TUnit* GetUnit(long index);
  void Purge();
};

class TTypeList : public TDArray {
 public:
  static TTypeList* Make();
  long ITypeList();
  void Dump(TMsg* message) override;

  long AddType(unsigned long type);
  long AddUnique(unsigned long type);
  long FindType(unsigned long type);
  unsigned long GetType(long index);
};

TStroke* GetTStroke(TUnit* unit);
long CountTStrokes(TUnit* unit);
void MarkStrokes(TUnit* unit, char* marks, long base);
long CountStrokes(TUnit* unit);

// The public faces of units that views may be handed: an address travelling in a command is a unit
// exactly while it is registered here. Installed as the view system's live-unit check.
void RegisterPublicUnit(PUnitPublic* unit);
void UnregisterPublicUnit(PUnitPublic* unit);
bool IsLivePublicUnit(const void* address);
