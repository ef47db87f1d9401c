// Word units and the copies of their interpretations.
#include "recognition/framework/WordUnits.h"

#include <cstring>

#include "base/CharEncoding.h"
#include "base/UnicodeText.h"

// Keeps candidate words as interpretations that own a text handle, stored in the bytes of the
// parameters field. InsertWordInterpretation makes handle and entry together, the string setters
// resize and fill the handle, and DeleteInterpretation frees it. The three functions at the end
// save, restore and release a set of words; unit and copy have separate handles, so a copy
// outlives changes to its unit. Entry pointers are fetched again after an allocation, since the
// entries may move.
void (*gUnitInfoFreeHook)(TDomain* domain, void* unitInfo) = nullptr;

namespace word_units_cpp {

// The word's text handle, kept in the interpretation's fourth word.
Handle GetText(const UnitInterpretation* entry) {
  // memcpy moves the handle's bits without a pointer cast; PutText does the reverse, so the two
  // must stay in step.
  Handle text;
  std::memcpy(&text, &entry->parameters, sizeof text);
  return text;
}

void PutText(UnitInterpretation* entry, Handle text) {
  std::memcpy(&entry->parameters, &text, sizeof text);
}

Handle CopyText(Handle text) {
  if (text == nullptr) return nullptr;
  // CopyHandle replaces the handle it is pointed at, so it works on a local variable and the
  // original stays with its owner. A null result may mean a null text or a failed copy.
  Handle copy = text;
  return CopyHandle(&copy) == 0 ? copy : nullptr;
}

}  // namespace word_units_cpp

long TStdWordUnit::IStdWordUnit(TDomain* domain, unsigned long value, TAreaList* areas, unsigned long size) {
  // Without a domain the unit type is 0.
  return ISIUnit(domain, domain == nullptr ? 0 : domain->fUnitType, value, areas, size);
}

void TStdWordUnit::Dump(TMsg*) {}

Handle TStdWordUnit::TextOf(long index) {
  UnitInterpretation* entry = Entry(index);
  return entry == nullptr ? nullptr : word_units_cpp::GetText(entry);
}

void TStdWordUnit::SetText(long index, Handle text) {
  if (UnitInterpretation* entry = Entry(index)) word_units_cpp::PutText(entry, text);
}

unsigned long TStdWordUnit::SizeInBytes() {
  // The difference of the two sizes adds what TSIUnit has beyond TUnit. The texts are counted
  // apart because the list holds just their handles.
  unsigned long size = TUnit::SizeInBytes() + (sizeof(TSIUnit) - sizeof(TUnit));
  if (TDArray* list = Interpretations()) size += list->SizeInBytes();
  for (long i = 0; i < InterpretationCount(); ++i)
    size += static_cast<unsigned long>(SizeOfHandle(TextOf(i)));
  return size;
}

long TStdWordUnit::DeleteInterpretation(long index) {
  UnitInterpretation* entry = Entry(index);
  if (entry == nullptr) return 0;
  // The text goes first, while the entry still leads to it. The slot is then cleared so that the
  // base method finds no text handle where it expects parameters.
  DeleteHandle(word_units_cpp::GetText(entry));
  word_units_cpp::PutText(entry, nullptr);
  entry->label = static_cast<unsigned long>(kNoLabel);
  return TSIUnit::DeleteInterpretation(index);
}

TArray* TStdWordUnit::GetParam(long) {
  return nullptr;
}

void TStdWordUnit::EndUnit() {
  EndSubs();
  CompactInterpretations();
}

long TStdWordUnit::AddWordInterpretation() {
  // The large index is cut to the current count, so the new word goes at the end.
  return InsertWordInterpretation(32767);
}

long TStdWordUnit::InsertWordInterpretation(long index) {
  // The text is made before the entry, so running out of memory here leaves the list as it was.
  Handle text = MakeHandle(kWordTextHandleSize);
  if (text == nullptr) return -1;
  NameHandle(text, 0x69737472);  // 'istr'
  long count = InterpretationCount();
  // With 2 words an index of 5 becomes 2, the place after the last.
  if (index > count) index = count;
  long at = InsertInterpretation(index);
  UnitInterpretation* entry = at < 0 ? nullptr : Entry(at);
  if (entry == nullptr) {
    DeleteHandle(text);
    return -1;
  }
  // The entries are locked while the raw entry pointer is written through. The handle is stored
  // after InitInterpretation, so that the initialisation cannot overwrite it.
  LockInterpretations();
  InitInterpretation(entry, 0, 0);
  reinterpret_cast<UniChar*>(*text)[0] = 0;
  word_units_cpp::PutText(entry, text);
  UnlockInterpretations();
  return at;
}

void TStdWordUnit::SetCharWordString(long index, const char* text) {
  Handle handle = TextOf(index);
  if (handle == nullptr) return;
  long n = static_cast<long>(std::strlen(text));
  // Room for n characters and the ending 0: a text of 3 characters needs 2 * 3 + 2 = 8 bytes. If
  // the resize fails the word becomes empty, not cut short.
  if (ResizeHandle(handle, 2 * n + 2) != 0) {
    reinterpret_cast<UniChar*>(*handle)[0] = 0;
    return;
  }
  ConvertToUnicode(text, reinterpret_cast<UniChar*>(*handle), 1, n);
}

void TStdWordUnit::SetWordString(long index, const UniChar* text) {
  Handle handle = TextOf(index);
  if (handle == nullptr) return;
  long n = Ustrlen(text);
  if (ResizeHandle(handle, 2 * n + 2) != 0) {
    reinterpret_cast<UniChar*>(*handle)[0] = 0;
    return;
  }
  // The moved bytes leave out the ending 0, so it is stored separately: 4 characters take 8 bytes
  // and the 0 lands at index 4.
  std::memmove(*handle, text, static_cast<size_t>(n) * 2);
  reinterpret_cast<UniChar*>(*handle)[n] = 0;
}

Handle TStdWordUnit::GetString(long index) {
  // This is the unit's own handle, not a copy. DeleteInterpretation frees it, so a caller must
  // not.
  return TextOf(index);
}

void TStdWordUnit::SetParam(long, long, void*) {}

void TStdWordUnit::GetWordBase(FPoint* left, FPoint* right, long) {
  // The base is the bottom edge of the unit's box; the index is ignored, so the candidates share
  // one base.
  FRect box;
  GetBBox(&box);
  *left = FPoint{box.left, box.bottom};
  *right = FPoint{box.right, box.bottom};
}

long TStdWordUnit::GetWordSlant(long) {
  return 0;
}

long TStdWordUnit::GetWordSize(long) {
  return 0;
}

void TStdWordUnit::ReinforceWordChoice(long) {}

void* TStdWordUnit::GetTrainingData(long) {
  return nullptr;
}

void TStdWordUnit::DisposeTrainingData(void*) {}

long TRecUnit::IRecUnit(TDomain* domain, unsigned long value, TAreaList* areas) {
  fUnitInfo = nullptr;
  return ISIUnit(domain, domain == nullptr ? 0 : domain->fUnitType, value, areas, sizeof(UnitInterpretation));
}

void TRecUnit::Dump(TMsg*) {}

void TRecUnit::IDispose() {
  // The record goes back before the base disposal, while fDomain can still be passed along. The
  // pointer is then cleared so that it cannot be handed back twice.
  if (fUnitInfo != nullptr && gUnitInfoFreeHook != nullptr) gUnitInfoFreeHook(fDomain, fUnitInfo);
  fUnitInfo = nullptr;
  TSIUnit::IDispose();
}

TWRecUnit* TWRecUnit::Make(TDomain* domain, unsigned long value, TAreaList* areas) {
  auto* unit = new TWRecUnit;
  if (unit == nullptr) return nullptr;
  if (unit->IWRecUnit(domain, value, areas) != 0) {
    unit->Dispose();
    return nullptr;
  }
  return unit;
}

long TWRecUnit::IWRecUnit(TDomain* domain, unsigned long value, TAreaList* areas) {
  fUnitInfo = nullptr;
  return IRecUnit(domain, value, areas);
}

TDArray* GetInterpretationsCopy(TStdWordUnit* unit) {
  long count = unit->InterpretationCount();
  TDArray* copy = TDArray::Make(sizeof(UnitInterpretation), 0);
  if (copy == nullptr) return nullptr;
  for (long i = 0; i < count; ++i) {
    auto* source = reinterpret_cast<UnitInterpretation*>(unit->GetInterpretation(i));
    if (source == nullptr) break;
    // A null text ends the copying just as a failed copy does, so the result may hold fewer words
    // than the unit.
    Handle text = word_units_cpp::CopyText(word_units_cpp::GetText(source));
    if (text == nullptr) break;
    // Fetched again because copying the text allocates, which may move the entries.
    source = reinterpret_cast<UnitInterpretation*>(unit->GetInterpretation(i));
    UnitInterpretation entry{source->label, source->score, source->angle, nullptr};
    word_units_cpp::PutText(&entry, text);
    if (copy->InsertEntry(copy->Count(), reinterpret_cast<const char*>(&entry)) < 0) {
      // The text did not get into the copy, so nothing else would free it.
      DeleteHandle(text);
      break;
    }
  }
  return copy;
}

long SetInterpretationsCopy(TStdWordUnit* unit, TDArray* copy) {
  // Deleting from the last index down keeps the remaining indexes valid.
  for (long i = unit->InterpretationCount() - 1; i >= 0; --i)
    unit->DeleteInterpretation(i);
  if (copy == nullptr) return 0;
  for (unsigned long i = 0; i < copy->Count(); ++i) {
    auto* source = reinterpret_cast<UnitInterpretation*>(copy->GetEntry(i));
    Handle text = word_units_cpp::CopyText(word_units_cpp::GetText(source));
    // No entry is added when the text could not be copied, so the unit gets no word without its
    // text.
    long index = text == nullptr ? -1 : unit->AddWordInterpretation();
    if (index < 0) {
      DeleteHandle(text);
      break;
    }
    source = reinterpret_cast<UnitInterpretation*>(copy->GetEntry(i));
    auto* entry = reinterpret_cast<UnitInterpretation*>(unit->GetInterpretation(index));
    // AddWordInterpretation gave the entry a handle of its own, which has to be freed before the
    // copied text takes its place.
    DeleteHandle(word_units_cpp::GetText(entry));
    word_units_cpp::PutText(entry, text);
    entry->label = source->label;
    entry->score = source->score;
    entry->angle = source->angle;
  }
  return 0;
}

void DeleteInterpretationsCopy(TDArray* copy) {
  if (copy == nullptr) return;
  // The array holds just the handles, so the texts are freed before it goes.
  for (unsigned long i = 0; i < copy->Count(); ++i) {
    DeleteHandle(word_units_cpp::GetText(reinterpret_cast<UnitInterpretation*>(copy->GetEntry(i))));
  }
  copy->Dispose();
}
