// The generic import, the standard container's stream format, the local container's in-process
// objects and the private container over a live span. The import runs runs first, then rulers, then
// text, so that a destination document changes its characters last and only after everything else was
// read; an error ends it with the destination's write aborted.
#include "text/engine/TXContainer.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "text/engine/TXErrors.h"
#include "text/engine/TXFormatter.h"
#include "text/engine/TXObjectRange.h"
#include "text/engine/TXRegistries.h"
#include "text/engine/TXRuler.h"
#include "text/engine/TXRun.h"
#include "text/engine/TXStream.h"

namespace {

constexpr long kContainerEntryBytes = 12;
// Characters assumed per line when room for lines is reserved ahead of a text import; 1000 added
// characters reserve 20 lines.
constexpr long kCharsPerReservedLine = 50;

// The references that local containers hold, by object, with how many each object has. The table
// lives as long as the process and is never destroyed: an undo stream that a command not yet collected
// still holds at exit keeps its objects here, and the stream itself carries their addresses only as
// bytes (at offsets that are no multiple of the word size), so that without the table they would read
// as lost to a leak checker run at exit; nor may a stream freed during exit meet a destroyed table.
std::unordered_map<const TXAttrObject*, long>& LocalContainerHeld() {
  static auto* held = new std::unordered_map<const TXAttrObject*, long>;
  return *held;
}

// An object not yet in the table starts at zero, so its first reference makes the count 1.
void HoldLocalReference(const TXAttrObject* object) {
  ++LocalContainerHeld()[object];
}

// Looks the address up without following it, so a pointer read from a stream can be checked before
// it is used.
bool IsLocalReferenceHeld(const TXAttrObject* object) {
  auto found = LocalContainerHeld().find(object);
  return found != LocalContainerHeld().end() && found->second > 0;
}

// The entry goes when its count reaches zero, so that a new object at the same address is not
// taken for one still held. False means that the caller has no reference to free.
bool DropLocalReference(const TXAttrObject* object) {
  auto found = LocalContainerHeld().find(object);
  if (found == LocalContainerHeld().end()) return false;
  if (--found->second == 0) LocalContainerHeld().erase(found);
  return true;
}

// Writes the low 32 bits, high byte first, whatever the size of long: 0x01020304 becomes the bytes
// 1, 2, 3, 4.
long WriteWord32(TXStream* stream, unsigned long value) {
  unsigned char bytes[4] = {static_cast<unsigned char>(value >> 24), static_cast<unsigned char>(value >> 16),
                            static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)};
  return stream->WriteBytes(bytes, 4);
}

// The value is set even after a failed read, from bytes that start as zero, so callers go by the
// result.
long ReadWord32(TXStream* stream, unsigned long* value) {
  unsigned char bytes[4] = {};
  long result = stream->ReadBytes(bytes, 4);
  *value = static_cast<unsigned long>(bytes[0]) << 24 | static_cast<unsigned long>(bytes[1]) << 16 |
           static_cast<unsigned long>(bytes[2]) << 8 | bytes[3];
  return result;
}

// Characters to a stream, big-endian, whatever the source: a stream source is read through a buffer.
long WriteCharsToStream(TXStream* stream, TXTextDescriptor* text) {
  long n = text->count;
  // An empty text writes nothing and succeeds.
  if (n <= 0) return 0;
  TXSourceBuffer buffer;
  TXTextDescriptor* source = text;
  if (text->stream != nullptr) {
    long loaded = buffer.Load(text, n);
    if (loaded != 0) return loaded;
    source = buffer.Descriptor();
  }
  TXTextDescriptor sink;
  sink.Set(stream, n);
  return source->CopyTo(&sink, n);
}

// The public types of the registered run classes, in registration order.
long PublicRunTypes(unsigned long* types) {
  // The array needs room for each registered run class; callers give it
  // TXRegisteredObjects::kSlots places. Classes whose public type is 0 are left out, so the answer
  // may be smaller than the registry's count.
  long n = 0;
  if (gRegisteredRuns == nullptr) return 0;
  for (long i = 0; i < gRegisteredRuns->Count(); ++i) {
    TXAttrObject* prototype = gRegisteredRuns->GetIndObject(static_cast<int>(i));
    if (prototype != nullptr && prototype->GetPublicType() != 0) types[n++] = prototype->GetPublicType();
  }
  return n;
}

}  // namespace

// ----- The generic container -----

long TXContainer::AppendNewValue(unsigned long type, long) {
  fCurrentType = type;
  return 0;
}

long TXContainer::WriteText(TXTextDescriptor* text) {
  if (fStream == nullptr) return kTXErrNotHeld;
  return WriteCharsToStream(fStream, text);
}

long TXContainer::EndWrite(unsigned char, TXContainerImportInfo*) {
  return 0;
}

// The base takes each type as present. Containers that know what they hold override this and
// answer kTXErrNotHeld for the rest.
long TXContainer::FocusOnValue(unsigned long type) {
  fCurrentType = type;
  return 0;
}

// The text must be in focus first, because the size is that of the current value and the
// descriptor reads from where the stream stands. Sizes are in bytes, two per character.
long TXContainer::AcquireTextDescriptor(TXTextDescriptor* text) {
  long size = 0;
  long result = GetValueSize(&size);
  if (result != 0) return result;
  text->Set(fStream, size / 2);
  return 0;
}

// A type that converts to 0 is reported like a value that is absent, which lets Import skip it
// without failing.
long TXContainer::ConvertAndFocusOnValue(unsigned long type) {
  unsigned long converted = ConvertValueType(type);
  if (converted == 0) return kTXErrNotHeld;
  return FocusOnValue(converted);
}

// Finds the types by trying to focus on each, so the focus has moved afterwards and a reader must
// focus again.
unsigned char TXContainer::GetAvailTypes() {
  unsigned char types = 0;
  if (ConvertAndFocusOnValue(kTXRunKind) == 0) {
    types |= kTXImportRuns;
  } else {
    unsigned long publicTypes[TXRegisteredObjects::kSlots];
    long n = PublicRunTypes(publicTypes);
    for (long i = 0; i < n; ++i) {
      if (ConvertAndFocusOnValue(publicTypes[i]) != 0) continue;
      // Runs of a public type bring their own characters, so finding one counts as text as well.
      types |= kTXImportRuns | kTXImportText;
      break;
    }
  }
  if (ConvertAndFocusOnValue(kTXRulerKind) == 0) types |= kTXImportRulers;
  if (ConvertAndFocusOnValue(kTXTextType) == 0) types |= kTXImportText;
  return types;
}

// Copies one kind of object from the focused source, in order, since containers may read and write
// entries one after the other and ignore the index. A kind missing in the source is answered
// before the destination has been changed.
long TXContainer::ImportObjects(TXContainer* source, unsigned long type, long* count) {
  *count = 0;
  long result = source->ConvertAndFocusOnValue(type);
  if (result != 0) return result;
  result = source->GetCountObjects(count);
  if (result != 0) return result;
  unsigned long destinationType = ConvertValueType(type);
  if (destinationType == 0) return kTXErrNotHeld;
  result = AppendNewValue(destinationType, *count);
  if (result != 0) return result;
  for (long i = 0; i < *count; ++i) {
    TXAttrObject* object = nullptr;
    long length = 0;
    unsigned char owned = 0;
    result = source->ReadObject(i, &object, &length, &owned);
    if (result != 0) return result;
    // An owned object hands its reference to the destination; for one that the source keeps, the
    // destination is asked to take a reference of its own.
    unsigned char addReference = owned ? 0 : 1;
    result = WriteObject(i, object, length, &addReference);
    // The source's reference is still ours if the write failed or the destination set addReference
    // to take its own, so it is freed here.
    if (owned && (result != 0 || addReference)) object->Free();
    if (result != 0) return result;
  }
  return EndValueWrite();
}

long TXContainer::ImportText(TXContainer* source, long* count) {
  *count = 0;
  long result = source->ConvertAndFocusOnValue(kTXTextType);
  if (result != 0) return result;
  long size = 0;
  result = source->GetValueSize(&size);
  if (result != 0) return result;
  *count = size / 2;
  unsigned long destinationType = ConvertValueType(kTXTextType);
  if (destinationType == 0) return kTXErrNotHeld;
  result = AppendNewValue(destinationType, *count);
  if (result != 0) return result;
  TXTextDescriptor text;
  result = source->AcquireTextDescriptor(&text);
  if (result != 0) return result;
  result = WriteText(&text);
  // Released before the result is looked at, so that a failed write releases the descriptor too.
  source->ReleaseTextDescriptor(&text);
  if (result != 0) return result;
  return EndValueWrite();
}

// Takes the wanted kinds from info->types and leaves there the kinds that came through. A kind
// that the source or destination does not hold is passed over; another error ends the import.
long TXContainer::Import(TXContainer* source, TXContainerImportInfo* info) {
  long result = BeginWrite();
  if (result != 0) return result;
  unsigned char wanted = info->types;
  unsigned char imported = 0;
  // The caller gets the error that stopped the import, not the result of the aborting EndWrite.
  auto fail = [&](long error) {
    info->types = imported;
    EndWrite(1, info);
    return error;
  };
  if (wanted & kTXImportRuns) {
    result = ImportObjects(source, kTXRunKind, &info->runCount);
    if (result == kTXErrNotHeld) {
      // Runs of a public type carry their own characters: no text is imported beside them.
      unsigned long publicTypes[TXRegisteredObjects::kSlots];
      long n = PublicRunTypes(publicTypes);
      // Tries the public types in registration order and stops at the first that the source holds,
      // or at a real error.
      for (long i = 0; i < n && result == kTXErrNotHeld; ++i) {
        result = ImportObjects(source, publicTypes[i], &info->runCount);
        if (result == 0) wanted &= static_cast<unsigned char>(~kTXImportText);
      }
    }
    if (result == 0) {
      imported |= kTXImportRuns;
    } else if (result != kTXErrNotHeld) {
      imported = 0;
      return fail(result);
    }
  }
  if (wanted & kTXImportRulers) {
    result = ImportObjects(source, kTXRulerKind, &info->rulerCount);
    if (result == 0)
      imported |= kTXImportRulers;
    else if (result != kTXErrNotHeld)
      return fail(result);
  }
  if (wanted & kTXImportText) {
    result = ImportText(source, &info->textCount);
    if (result == 0)
      imported |= kTXImportText;
    else if (result != kTXErrNotHeld)
      return fail(result);
  }
  // Set before EndWrite because the private container reads it there to learn whether text was
  // imported, and may add text to it.
  info->types = imported;
  return EndWrite(0, info);
}

// ----- The standard container -----

TXStdContainer::TXStdContainer(TXStream* stream)
    : TXContainer(stream), fBase(stream != nullptr ? stream->GetPosition() : 0) {}

// A count of -1 means that the table has not been read; FocusOnValue then reads it on first use.
// The stream's position at this moment becomes the base of the container.
void TXStdContainer::SetStream(TXStream* stream) {
  TXContainer::SetStream(stream);
  fBase = stream != nullptr ? stream->GetPosition() : 0;
  fValueCount = -1;
  fCurrentIndex = -1;
}

long TXStdContainer::BeginWrite() {
  if (fStream == nullptr) return kTXErrNotHeld;
  fValueCount = 0;
  fCurrentIndex = -1;
  std::memset(fTable, 0, sizeof fTable);
  fStream->SetPosition(fBase);
  // The counts and sizes are not known yet, so a zero header holds their place; EndWrite comes
  // back to fill it in.
  unsigned char header[kHeaderSize] = {};
  return fStream->WriteBytes(header, kHeaderSize);
}

long TXStdContainer::AppendNewValue(unsigned long type, long count) {
  if (fStream == nullptr) return kTXErrNotHeld;
  if (fValueCount < 0) fValueCount = 0;
  // The table has a fixed number of entries, and a value beyond them is refused before it is
  // indexed.
  if (fValueCount >= kMaxValues) return kTXErrNotHeld;
  TXContainer::AppendNewValue(type, count);
  // The announced count is not stored; WriteObject counts the entries as they are written.
  fTable[fValueCount] = SValueEntry{type, 0, 0};
  fCurrentIndex = fValueCount++;
  return 0;
}

long TXStdContainer::WriteObject(long, TXAttrObject* object, long length, unsigned char* addReference) {
  if (fCurrentIndex < 0) return kTXErrNotHeld;
  long before = fStream->GetPosition();
  long result = WriteObjectData(object, length, addReference);
  if (result != 0) return result;
  fTable[fCurrentIndex].count += 1;
  // The size is measured by how far the stream moved, so a derived class may write entries of its
  // own form without reporting their length. An entry that failed is not counted.
  fTable[fCurrentIndex].size += fStream->GetPosition() - before;
  return 0;
}

long TXStdContainer::WriteText(TXTextDescriptor* text) {
  if (fStream == nullptr || fCurrentIndex < 0) return kTXErrNotHeld;
  long result = WriteCharsToStream(fStream, text);
  if (result == 0) fTable[fCurrentIndex].size += 2 * std::max(text->count, 0L);
  return result;
}

long TXStdContainer::EndWrite(unsigned char abort, TXContainerImportInfo*) {
  // An aborted write leaves the zero header in the stream, which a container opened on it later
  // reads as holding no values.
  if (abort || fStream == nullptr || fValueCount < 0) return 0;
  long end = fStream->GetPosition();
  fStream->SetPosition(fBase);
  long result = WriteWord32(fStream, static_cast<unsigned long>(fValueCount));
  for (long i = 0; i < fValueCount && result == 0; ++i) {
    result = WriteWord32(fStream, fTable[i].type);
    if (result == 0) result = WriteWord32(fStream, static_cast<unsigned long>(fTable[i].count));
    if (result == 0) result = WriteWord32(fStream, static_cast<unsigned long>(fTable[i].size));
  }
  // Puts the stream back behind the last value, so that further writing does not overwrite the
  // data after the header.
  fStream->SetPosition(end);
  return result;
}

long TXStdContainer::ReadTable() {
  fStream->SetPosition(fBase);
  unsigned long count = 0;
  long result = ReadWord32(fStream, &count);
  if (result != 0) return result;
  // Checked before the loop, which uses the count to index the local table.
  if (count > static_cast<unsigned long>(kMaxValues)) return kTXErrNotHeld;
  SValueEntry table[kMaxValues] = {};
  for (unsigned long i = 0; i < count; ++i) {
    unsigned long type = 0;
    unsigned long objects = 0;
    unsigned long size = 0;
    result = ReadWord32(fStream, &type);
    if (result == 0) result = ReadWord32(fStream, &objects);
    if (result == 0) result = ReadWord32(fStream, &size);
    if (result != 0) return result;
    table[i] = SValueEntry{type, static_cast<long>(objects), static_cast<long>(size)};
  }
  // Copied only when the whole table was read. After an error fValueCount stays -1, and the next
  // focus tries again.
  std::memcpy(fTable, table, sizeof fTable);
  fValueCount = static_cast<long>(count);
  return 0;
}

long TXStdContainer::FocusOnValue(unsigned long type) {
  if (fStream == nullptr) return kTXErrNotHeld;
  if (fValueCount < 0) {
    long result = ReadTable();
    if (result != 0) return result;
  }
  // The values lie one after the other behind the header, in table order, so a value's place is
  // the sum of the sizes before it. After values of 48 and 24 bytes, the third starts 72 bytes
  // past the header.
  long offset = fBase + kHeaderSize;
  for (long i = 0; i < fValueCount; ++i) {
    if (fTable[i].type != type) {
      offset += fTable[i].size;
      continue;
    }
    long streamSize = 0;
    // A value that would run past the end of the stream is refused before it is focused. If the
    // stream cannot tell its size, short reads show up later.
    if (fStream->GetSize(&streamSize) == 0 && offset + fTable[i].size > streamSize) return kTXErrShortRead;
    fStream->SetPosition(offset);
    fCurrentIndex = i;
    fCurrentType = type;
    return 0;
  }
  return kTXErrNotHeld;
}

// Answers for the value last appended or successfully focused.
long TXStdContainer::GetCountObjects(long* count) {
  if (fCurrentIndex < 0) return kTXErrNotHeld;
  *count = fTable[fCurrentIndex].count;
  return 0;
}

long TXStdContainer::GetValueSize(long* size) {
  if (fCurrentIndex < 0) return kTXErrNotHeld;
  *size = fTable[fCurrentIndex].size;
  return 0;
}

// ----- The local container -----

long TXLocalContainer::WriteObjectData(TXAttrObject* object, long length, unsigned char* addReference) {
  // An entry is the covered length in four bytes followed by the object's address in the machine's
  // own form, so the stream has meaning only within this process.
  long result = WriteWord32(fStream, static_cast<unsigned long>(length));
  if (result != 0) return result;
  TXAttrObject* held = object;
  if (*addReference) {
    // An object that is never shared gives a copy of its own to hold.
    held = object->Reference();
    if (held == nullptr) return kTXErrOutOfMemory;
  }
  // With addReference 0 the caller's reference passes to the container and the given object is
  // written as it is.
  result = fStream->WriteBytes(&held, sizeof held);
  if (result != 0) {
    // Gives back just the reference taken above; one handed over by the caller remains the
    // caller's to free.
    if (*addReference) held->Free();
    return result;
  }
  // Counted only after the address is in the stream, so that the table matches the entries
  // FreeObjects can find there.
  HoldLocalReference(held);
  return 0;
}

long TXLocalContainer::ReadObject(long, TXAttrObject** object, long* length, unsigned char* owned) {
  *object = nullptr;
  *owned = 0;
  unsigned long covered = 0;
  long result = ReadWord32(fStream, &covered);
  TXAttrObject* held = nullptr;
  if (result == 0) result = fStream->ReadBytes(&held, sizeof held);
  if (result != 0) return result;
  // The address came from stream bytes, so it must be in the table of held references before it is
  // handed out. The container keeps its reference and owned stays 0, which lets one undo stream be
  // read repeatedly.
  if (!IsLocalReferenceHeld(held)) return kTXErrInconsistent;
  *object = held;
  *length = static_cast<long>(covered);
  return 0;
}

long TXLocalContainer::EndWrite(unsigned char abort, TXContainerImportInfo* info) {
  if (!abort) return TXStdContainer::EndWrite(abort, info);
  // The header in the stream is still zero at this point, but the table in memory lists what was
  // written so far, and FreeObjects works from that.
  FreeObjects();
  return 0;
}

// Answers whether the stream has a value of this type, not whether its objects were all freed.
int TXLocalContainer::FreeObjects(unsigned long type) {
  if (FocusOnValue(type) != 0) return 0;
  long count = 0;
  GetCountObjects(&count);
  for (long i = 0; i < count; ++i) {
    unsigned long covered = 0;
    TXAttrObject* held = nullptr;
    // Entries have no marks of their own, so after a short read the next one cannot be found.
    if (ReadWord32(fStream, &covered) != 0 || fStream->ReadBytes(&held, sizeof held) != 0) break;
    // Only a reference that a local container took is given back.
    if (DropLocalReference(held)) held->Free();
  }
  return 1;
}

// Public run types are tried only when there are no plain runs, as in Import. The entries stay in
// the stream, so this must run once per stream: a second run could give back a reference that
// another container holds to the same object.
void TXLocalContainer::FreeObjects() {
  if (!FreeObjects(kTXRunKind)) {
    unsigned long publicTypes[TXRegisteredObjects::kSlots];
    long n = PublicRunTypes(publicTypes);
    for (long i = n - 1; i >= 0; --i)
      FreeObjects(publicTypes[i]);
  }
  FreeObjects(kTXRulerKind);
}

// ----- The private container -----

TXPrivateContainer::TXPrivateContainer(long start, long length, TXObjectRange* runs, TXObjectRange* rulers,
                                       TXChars* chars, TXFormatter* formatter)
    : fStart(start),
      fLength(length),
      fRuns(runs),
      fRulers(rulers),
      fChars(chars),
      fFormatter(formatter),
      fReadPosition(start) {}

TXPrivateContainer::~TXPrivateContainer() {
  DeleteNewLists();
}

// Clears the pointers as well, since EndWrite calls this and the destructor calls it again.
void TXPrivateContainer::DeleteNewLists() {
  delete fNewRuns;
  fNewRuns = nullptr;
  delete fNewRulers;
  fNewRulers = nullptr;
}

// Types other than the ruler kind count as runs, which includes the public run types.
TXObjectRange* TXPrivateContainer::ListOf(unsigned long type) const {
  return type == kTXRulerKind ? fRulers : fRuns;
}

long TXPrivateContainer::FocusOnValue(unsigned long type) {
  if (type != kTXTextType && type != kTXRunKind && type != kTXRulerKind) return kTXErrNotHeld;
  if (type != kTXTextType && ListOf(type) == nullptr) return kTXErrNotHeld;
  // Each focus starts reading again at the beginning of the span; ReadObject moves on from there.
  fReadPosition = fStart;
  fCurrentType = type;
  return 0;
}

long TXPrivateContainer::GetValueSize(long* size) {
  *size = 2 * fLength;
  return 0;
}

long TXPrivateContainer::AcquireTextDescriptor(TXTextDescriptor* text) {
  text->Set(fChars, fStart, fLength);
  return 0;
}

long TXPrivateContainer::GetCountObjects(long* count) {
  TXObjectRange* list = ListOf(fCurrentType);
  *count = list != nullptr ? list->CountRangeObjects(fStart, fLength) : 0;
  return 0;
}

long TXPrivateContainer::ReadObject(long, TXAttrObject** object, long* length, unsigned char* owned) {
  *owned = 0;
  TXObjectRange* list = ListOf(fCurrentType);
  long covered = 0;
  *object = list != nullptr ? list->GetNextObjectRange(fReadPosition, &covered) : nullptr;
  if (*object == nullptr) return kTXErrInconsistent;
  // The last range may reach beyond the span and is cut at its end. With a span of 10 characters
  // from 10, reading at 16 and a range covering 30 more, the length is 4.
  covered = std::min(covered, fStart + fLength - fReadPosition);
  *length = std::max(covered, 0L);
  fReadPosition += *length;
  return 0;
}

long TXPrivateContainer::AppendNewValue(unsigned long type, long count) {
  fCurrentType = type;
  if (type == kTXTextType) {
    // Only growth needs more lines. Replacing 100 characters by 1100 reserves 1000 / 50 = 20
    // lines, while growth below 50 reserves none.
    long growth = count - fLength;
    if (growth <= 0 || fFormatter == nullptr) return 0;
    return fFormatter->ReserveLines(growth / kCharsPerReservedLine);
  }
  // Objects are gathered in a list of their own, so the live runs and rulers stay as they were
  // until EndWrite.
  auto* list = new TXObjectRange(1);
  if (count > 0 && list->Reserve(count) != 0) {
    delete list;
    return kTXErrOutOfMemory;
  }
  if (type == kTXRulerKind) {
    delete fNewRulers;
    fNewRulers = list;
  } else {
    delete fNewRuns;
    fNewRuns = list;
    // Remembered for EndWrite, where a lone public run may need a character to stand on.
    fPublicRuns = type != kTXRunKind;
  }
  // Offsets in the new list start at 0, not at fStart.
  fEndOffset = 0;
  return 0;
}

long TXPrivateContainer::WriteText(TXTextDescriptor* text) {
  // Unlike runs and rulers, characters change at once. fLength keeps the old length, which
  // EndWrite still needs to replace the old runs and rulers of the span.
  return fChars->Replace(fStart, fLength, text);
}

long TXPrivateContainer::WriteObject(long, TXAttrObject* object, long length, unsigned char* addReference) {
  TXObjectRange* list = fCurrentType == kTXRulerKind ? fNewRulers : fNewRuns;
  if (list == nullptr) return kTXErrNotHeld;
  // A negative length would put a range's end before that of the range preceding it.
  if (length < 0) return kTXErrInconsistent;
  // Ranges are stored by their end: lengths of 4 and 6 give ends of 4 and 10.
  if (list->InsertObjectRange(-1, fEndOffset + length, object, *addReference) == nullptr)
    return kTXErrOutOfMemory;
  fEndOffset += length;
  return 0;
}

long TXPrivateContainer::EndValueWrite() {
  if (fCurrentType == kTXTextType) return 0;
  TXObjectRange* fresh = fCurrentType == kTXRulerKind ? fNewRulers : fNewRuns;
  TXObjectRange* list = ListOf(fCurrentType);
  if (fresh == nullptr || list == nullptr) return 0;
  // Room in the live list is taken now, while an error can still abort the import; EndWrite
  // replaces the ranges after the characters may have changed.
  return list->Reserve(fresh->Count());
}

long TXPrivateContainer::EndWrite(unsigned char abort, TXContainerImportInfo* info) {
  if (abort) {
    // The live runs and rulers have not been replaced yet, so an abort drops the new lists and
    // compacts what earlier steps reserved.
    fChars->Compact();
    if (fFormatter != nullptr) fFormatter->Compact();
    DeleteNewLists();
    return 0;
  }
  // A single picture pasted alone stands in the text as one placeholder character.
  if (fNewRuns != nullptr && fPublicRuns && !(info->types & kTXImportText) && fNewRuns->Count() == 1 &&
      fNewRuns->RangeIndexToObject(0)->GetPublicType() != 0) {
    unsigned short placeholder = gTXGraphicsRunChar;
    TXTextDescriptor text;
    text.Set(&placeholder, 1);
    long result = fChars->Replace(fStart, fLength, &text);
    // If the placeholder cannot be stored, the new lists are dropped before the live ones are
    // touched.
    if (result != 0) {
      DeleteNewLists();
      return result;
    }
    // The caller did not import text, so it is told about the one character added here.
    info->types |= kTXImportText;
    info->textCount = 1;
  }
  // Start and length describe the span as it was before the import, which is still how the live
  // lists count it.
  if (fNewRuns != nullptr && fRuns != nullptr) fRuns->ReplaceRange(fStart, fLength, fNewRuns, 0);
  if (fNewRulers != nullptr && fRulers != nullptr) fRulers->ReplaceRange(fStart, fLength, fNewRulers, 0);
  if (fRuns != nullptr) fRuns->Compact();
  if (fRulers != nullptr) fRulers->Compact();
  DeleteNewLists();
  return 0;
}
