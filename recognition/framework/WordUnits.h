// Word units: units whose interpretations are candidate words. Each interpretation's fourth word holds
// the handle of the word's text (UTF-16, ended by 0) instead of a parameter array; label -1 marks a
// deleted interpretation.
#pragma once

#include "base/FixedMath.h"
#include "base/UnicodeText.h"
#include "recognition/framework/Units.h"

// The size of a new word's text handle.
constexpr long kWordTextHandleSize = 20;

class TStdWordUnit : public TSIUnit {
 public:
  long IStdWordUnit(TDomain* domain, unsigned long value, TAreaList* areas, unsigned long size);

  void Dump(TMsg* message) override;
  unsigned long SizeInBytes() override;
  long DeleteInterpretation(long index) override;
  TArray* GetParam(long index) override;
  void EndUnit() override;

  virtual long AddWordInterpretation();
  virtual long InsertWordInterpretation(long index);
  virtual void SetCharWordString(long index, const char* text);
  virtual void SetWordString(long index, const UniChar* text);
  virtual Handle GetString(long index);
  virtual void SetParam(long interpretation, long index, void* data);
  virtual void GetWordBase(FPoint* left, FPoint* right, long index);
  virtual long GetWordSlant(long index);
  virtual long GetWordSize(long index);
  virtual void ReinforceWordChoice(long index);
  virtual void* GetTrainingData(long index);
  virtual void DisposeTrainingData(void* data);

 protected:
  Handle TextOf(long index);
  void SetText(long index, Handle text);
};

// How a word engine's domain takes back its record of a unit; null until word engines install it.
extern void (*gUnitInfoFreeHook)(TDomain* domain, void* unitInfo);

class TRecUnit : public TStdWordUnit {
 public:
  long IRecUnit(TDomain* domain, unsigned long value, TAreaList* areas);
  void Dump(TMsg* message) override;
  void IDispose() override;

  void* fUnitInfo = nullptr;
};

class TWRecUnit : public TRecUnit {
 public:
  static TWRecUnit* Make(TDomain* domain, unsigned long value, TAreaList* areas);
  long IWRecUnit(TDomain* domain, unsigned long value, TAreaList* areas);
};

TDArray* GetInterpretationsCopy(TStdWordUnit* unit);
long SetInterpretationsCopy(TStdWordUnit* unit, TDArray* copy);
void DeleteInterpretationsCopy(TDArray* copy);
