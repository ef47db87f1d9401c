// Frames part handlers (see FramePartHandler.h).
#include "packages/FramePartHandler.h"

#include <cstdio>
#include <cstring>

#include "base/Exceptions.h"
#include "base/PtrPipe.h"
#include "interpreter/LookupCache.h"
#include "interpreter/ScriptCalls.h"
#include "objects/Cloning.h"
#include "objects/FrameMaps.h"
#include "objects/GarbageCollector.h"
#include "objects/MagicPointers.h"
#include "objects/ObjectExceptions.h"
#include "objects/ObjectFiles.h"
#include "objects/ObjectHeap.h"
#include "objects/ObjectSystem.h"
#include "objects/Objects.h"
#include "objects/ROMMagicPointerIndices.h"
#include "objects/RefHandles.h"
#include "objects/Symbols.h"
#include "packages/PackageErrors.h"
#include "packages/Units.h"
#include "soups/large-objects/LargeObjectMapping.h"
#include "soups/large-objects/LargeObjectStore.h"
#include "stores/StreamedObjects.h"

namespace frame_part_handler {

// Installs and removes parts made of script objects. Install turns the part into a top-level
// frame, from an imported memory area or a stream, installs its units and passes the frame to the
// subclass's InstallFrame; a record holds what Remove needs to undo this. The form, auto and comm
// handlers go on to call global script functions, with a saved frame carrying the script's cookie
// from install to remove. Finding a part's package depends on SetInstallingPackage having named
// the memory image being installed, unless the part lies in a mapped large object or in the ROM.
constexpr unsigned long kPackageHeaderMinimum = 52;

const unsigned char* gInstallingStart = nullptr;
unsigned long gInstallingSize = 0;

Ref Symbol(const char* name) {
  return Intern(name);
}

void Put(const RefVar& frame, const char* name, const RefVar& value) {
  RefVar tag(Symbol(name));
  SetFrameSlot(frame, tag, value);
}

Ref Get(const RefVar& frame, const char* name) {
  RefVar tag(Symbol(name));
  return GetFrameSlotRef(frame, tag);
}

// A clone of a canonical frame of the ROM, or a new frame when the ROM has none.
Ref NewFrameFrom(long romIndex) {
  // The canonical frame is cloned because the callers go on to set slots in the result, which must
  // not change the shared original.
  if (gMagicPointerTables[0] != nullptr && romIndex < gMagicPointerTableCounts[0]) {
    RefVar canonical(gMagicPointerTables[0][romIndex]);
    if (IsFrame(canonical)) return Clone(canonical);
  }
  return AllocateFrame();
}

// Whether the package at candidate (with at most most bytes of known memory) has a part whose data
// lies distance bytes after the package's start.
bool PackageHoldsPartAt(const unsigned char* candidate, unsigned long most, unsigned long distance) {
  TPackageIterator iterator(candidate, most);
  if (iterator.Init() != 0) return false;
  for (unsigned long k = 0; k < iterator.NumberOfParts(); ++k) {
    if (iterator.GetPartDataOffset(k) == distance) return true;
  }
  return false;
}

// Scans backwards from 52 bytes before the part, on 4-byte steps, down to low, for the package that
// holds it; every byte read lies in [low, high).
const unsigned char* ScanForPackage(const unsigned char* part, const unsigned char* low,
                                    const unsigned char* high) {
  if (part < low || part >= high) return nullptr;
  auto distanceTo = [part](const unsigned char* at) { return static_cast<unsigned long>(part - at); };
  // With fewer than 52 bytes in front of the part there is no room for a package header. The test
  // also keeps the loop's first address from falling below low.
  if (distanceTo(low) < kPackageHeaderMinimum) return nullptr;
  for (const unsigned char* at = part - kPackageHeaderMinimum;; at -= 4) {
    if (PackageHoldsPartAt(at, static_cast<unsigned long>(high - at), distanceTo(at))) return at;
    // The loop ends before a step would pass low. For a part at low + 60 the candidates are low +
    // 8, low + 4 and low itself, where the difference is 0 and the scan stops.
    if (static_cast<unsigned long>(at - low) < 4) break;
  }
  return nullptr;
}

// The defaults describe a part whose package was not found: a null start, and a format version
// that leads ImportPackagePart to 4-byte alignment.
struct FoundPackage {
  const unsigned char* start = nullptr;
  unsigned long formatVersion = 1;
};

// Finds the package in front of a part, looking only in memory known to hold a package image: the
// mapped large object that holds the part, the package the manager is installing, or the part's ROM
// region.
FoundPackage FindPackageOfPart(const unsigned char* part) {
  FoundPackage found;
  unsigned long base = 0;
  // A mapped large object gives its start directly, so no scan is needed. It counts only if the
  // part lies behind a full header, inside the object, and at an offset that the package's own
  // part list confirms.
  if (VAddrToBase(&base, reinterpret_cast<unsigned long>(part)) == 0 && base != 0) {
    RDMParams params;
    auto* start = reinterpret_cast<const unsigned char*>(base);
    if (GetLargeObjectInfo(&params, base) == 0 && params.size > 0 && part >= start + kPackageHeaderMinimum &&
        part < start + params.size &&
        PackageHoldsPartAt(start, static_cast<unsigned long>(params.size),
                           static_cast<unsigned long>(part - start)))
      found.start = start;
  }
  // The remaining sources are tried only while nothing has been found, and each scan is confined
  // to one known block of memory.
  if (found.start == nullptr && gInstallingStart != nullptr)
    found.start = ScanForPackage(part, gInstallingStart, gInstallingStart + gInstallingSize);
  if (found.start == nullptr) {
    unsigned long address = 0;
    const void* regionBase = nullptr;
    if (ROMAddressOf(part, &address, &regionBase)) {
      long regions = ROMRegionCount();
      for (long r = 0; r < regions; ++r) {
        unsigned long length = 0;
        // ROMAddressOf gives the base of the region but not its length, so the regions are walked
        // to find the one with that base and so the upper bound of the scan.
        auto* region = static_cast<const unsigned char*>(ROMRegion(r, nullptr, &length));
        if (region == regionBase) found.start = ScanForPackage(part, region, region + length);
      }
    }
  }
  if (found.start != nullptr) {
    TPackageIterator iterator(found.start);
    if (iterator.Init() == 0) found.formatVersion = iterator.PackageFormatVersion();
  }
  return found;
}

// Turns an exception into the long that part handlers return: the frames error for frames
// exceptions, the data word where the exception carries one, and a bad-package error for the rest.
long ExceptionCode(Exception* caught) {
  if (Subexception(caught->name, exFrames)) return FramesException(caught);
  if (ExceptionDataKind(caught->name) == EExceptionData::kWord)
    return static_cast<long>(reinterpret_cast<intptr_t>(caught->data));
  return kPackageErrBadPackage;
}

// Undoes the import when an install fails. An area that was there before this install is marked
// provisional again rather than removed; one that the install made itself is removed. A null area,
// as with a streamed part, needs nothing. The units are taken out under a handler so that an
// exception there cannot keep the area from being dealt with.
void GiveBack(TFramesPart* area, bool existed) {
  if (area == nullptr) return;
  TExceptionHandler handler;
  handler.Run([&] { RemoveAreaUnits(area); });
  if (existed)
    SetFramesPartProvisional(area, true);
  else
    RemoveFramesPart(area);
}

void DeleteRecord(FramePartRemoveRecord* record) {
  // The root is the record's own field, so it must be withdrawn before the record is freed, or the
  // collector would go on using freed memory.
  if (gHeap != nullptr) RemoveGCRoot(record->removeObject);
  delete record;
}

// Calls a global function and answers the frames error of an "evt.ex.fr" exception, else 0; other
// exceptions pass on.
template <typename Body>
long FramesCall(Body&& body) {
  TExceptionHandler handler;
  if (Exception* caught = handler.Run(std::forward<Body>(body))) {
    if (!Subexception(caught->name, exFrames)) handler.PassOn();
    return FramesException(caught);
  }
  return 0;
}

}  // namespace frame_part_handler

using namespace frame_part_handler;

// A null start also forces the size to 0, so the pair never describes a range without a beginning.
void SetInstallingPackage(const void* start, unsigned long size) {
  gInstallingStart = static_cast<const unsigned char*>(start);
  gInstallingSize = start != nullptr ? size : 0;
}

const unsigned char* InstallingPackage(unsigned long* size) {
  if (size != nullptr) *size = gInstallingSize;
  return gInstallingStart;
}

// Works out the two things the importer needs besides the bytes: the alignment of the objects and
// the base address that the part's data was laid out for. Every part that fails to import gives
// null, and the callers turn that into their own error.
TFramesPart* ImportPackagePart(char* part, PartInfo* info, unsigned char* inROM) {
  auto* bytes = reinterpret_cast<const unsigned char*>(part);
  FoundPackage package = FindPackageOfPart(bytes);
  long align = package.start != nullptr && package.formatVersion == 0 ? 8 : 4;
  // The first object, when it has the expected form, overrides the alignment guessed from the
  // package version. Bytes 0 to 2 must read as 16 and bit 0 of byte 3 must be set; bit 0 of byte 7
  // then chooses 4 if set and 8 if clear. Bytes 00 00 10 41 00 00 00 01 therefore give 4, even in
  // a version 0 package. The size test keeps these reads inside the part.
  if (info->size >= 9 && (bytes[3] & 1) != 0 &&
      (static_cast<unsigned long>(bytes[0]) << 16 | bytes[1] << 8 | bytes[2]) == 16)
    align = (bytes[7] & 1) != 0 ? 4 : 8;
  unsigned long romAddress = 0;
  bool rom = ROMAddressOf(bytes, &romAddress, nullptr);
  if (inROM != nullptr) *inROM = rom ? 1 : 0;
  // A ROM part is based at its ROM address, any other at its distance from the package start: a
  // part 128 bytes into its package gets 128. Without a known package the base is 0.
  uint32_t base = rom ? static_cast<uint32_t>(romAddress)
                      : (package.start != nullptr ? static_cast<uint32_t>(bytes - package.start) : 0);
  TFramesPart* area = ImportFramesPart(part, info->size, base, align);
  if (area == nullptr) {
    unsigned long type = info->type;
    std::fprintf(stderr, "[packages] a frames part ('%c%c%c%c) is not a run of objects\n",
                 static_cast<char>(type >> 24), static_cast<char>(type >> 16), static_cast<char>(type >> 8),
                 static_cast<char>(type));
    return nullptr;
  }
  if (rom) FillRExExportTables(area, romAddress, romAddress + info->size);
  return area;
}

TFramesPart* FindOrImportPackagePart(char* part, PartInfo* info, unsigned char* inROM) {
  // An area that is already imported is reused, so the same bytes are not imported twice; only the
  // ROM flag has to be worked out again.
  if (TFramesPart* area = FindFramesPart(part)) {
    if (inROM != nullptr) *inROM = ROMAddressOf(part, nullptr, nullptr) ? 1 : 0;
    return area;
  }
  return ImportPackagePart(part, info, inROM);
}

// On each failure after the import the area goes back through GiveBack, and the remove object is
// set only at the very end. A caller that gets a nonzero result therefore has nothing to undo for
// this part.
long TFramePartHandler::Install(const PartId& id, SourceType type, PartInfo* info) {
  RefVar partFrame;
  TFramesPart* area = nullptr;
  bool existed = false;
  long readError = 0;
  auto* part = reinterpret_cast<char*>(GetSourcePtr());
  if (IsMemorySource(type)) {
    if (part == nullptr) return kPackageErrBadPackage;
    // A streamed part is read through a pipe into new objects, so `area` stays null and the later
    // steps that deal with areas do nothing for it.
    if (info->compressed != 0 && info->compressor != nullptr &&
        std::strcmp(info->compressor, "streamed") == 0) {
      CPtrPipe pipe;
      pipe.Init(part, static_cast<long>(info->size), false);
      Ref read = NILREF;
      readError = Expand(&read, &pipe, info);
      partFrame = read;
    } else {
      area = FindFramesPart(part);
      existed = area != nullptr;
      unsigned char inROM = 0;
      if (!existed) {
        area = ImportPackagePart(part, info, &inROM);
        if (area == nullptr) return kPackageErrBadPackage;
      } else {
        inROM = ROMAddressOf(part, nullptr, nullptr) ? 1 : 0;
      }
      // The area now belongs to an installed part; GiveBack reverses this for an area that existed
      // before.
      SetFramesPartProvisional(area, false);
      partFrame = FramePartToplevelFrame(area->start);
      if (partFrame == NILREF || !IsFrame(partFrame)) {
        GiveBack(area, existed);
        return kPackageErrBadPackage;
      }
      TExceptionHandler handler;
      // Units go in before the subclass sees the frame, so the install script can already use
      // them.
      if (Exception* caught = handler.Run([&] { InstallAreaUnits(area, partFrame, inROM != 0); })) {
        long result = ExceptionCode(caught);
        GiveBack(area, existed);
        return result;
      }
    }
  } else {
    Ref read = NILREF;
    readError = Copy(&read);
    partFrame = read;
  }
  if (partFrame == NILREF || !IsFrame(partFrame)) {
    GiveBack(area, existed);
    return kPackageErrBadPackage;
  }
  if (readError != 0) {
    GiveBack(area, existed);
    return readError;
  }
  auto* record = new (std::nothrow) FramePartRemoveRecord;
  if (record == nullptr) {
    GiveBack(area, existed);
    return kPackageErrNoMemory;
  }
  record->partAddress = IsMemorySource(type) ? part : nullptr;
  record->area = area;
  // The record lies outside the object heap, so its reference must be a root: otherwise the
  // collector could free the remove object while the part is installed.
  AddGCRoot(record->removeObject);
  // Set only while InstallFrame runs. This is how SetFrameRemoveObject reaches the right record,
  // and outside that time the call has no effect.
  fInstalling = record;
  long result = 0;
  TExceptionHandler handler;
  if (Exception* caught = handler.Run([&] { result = InstallFrame(partFrame, id, type, info); }))
    result = ExceptionCode(caught);
  fInstalling = nullptr;
  if (result != 0) {
    DeleteRecord(record);
    GiveBack(area, existed);
    return result;
  }
  // Ownership of the record passes to the installed part; Remove gets the same pointer back and
  // deletes it.
  SetRemoveObjPtr(reinterpret_cast<long>(record));
  return 0;
}

void TFramePartHandler::SetFrameRemoveObject(const RefVar& removeObject) {
  if (fInstalling != nullptr) fInstalling->removeObject = removeObject;
}

// Takes the part down in stages: the unit tables first, then the subclass's RemoveFrame, and the
// imported area last, because the frame that RemoveFrame works with may lie inside that area. An
// error from RemoveFrame is returned at the end but does not stop the cleanup.
long TFramePartHandler::Remove(const PartId& id, unsigned long type, long removeObject) {
  auto* record = reinterpret_cast<FramePartRemoveRecord*>(removeObject);
  if (record == nullptr) return 0;
  TFramesPart* area = record->area;
  RefVar dead;
  if (record->partAddress != nullptr) {
    // A streamed part has no area, so the address it was read from serves as the key for its unit
    // tables.
    void* source = area != nullptr ? static_cast<void*>(area->start) : const_cast<void*>(record->partAddress);
    dead = RemoveExportTables(source);
    RemoveImportTable(source);
  }
  // The local reference keeps the remove object alive once DeleteRecord has withdrawn its root.
  RefVar frameRemoveObject(record->removeObject);
  DeleteRecord(record);
  long result = 0;
  TExceptionHandler handler;
  if (Exception* caught = handler.Run([&] { result = RemoveFrame(frameRemoveObject, id, type); }))
    result = ExceptionCode(caught);
  GC();
  ICacheClear();
  if (area != nullptr) {
    UnregisterUnitArea(area);
    RemoveFramesPart(area);
  }
  // Imports left dead by this removal are reported only if the global function exists. An
  // exception from the report is swallowed, and the part's own result stands.
  if (IsArray(dead) && Length(dead) > 0) {
    RefVar name(Symbol("ReportDeadUnitImports"));
    RefVar functions(gFunctionFrame);
    if (IsFrame(functions) && FrameHasSlotRef(functions, name)) {
      TExceptionHandler report;
      report.Run([&] { VSCallGlobalFn(name, dead); });
    }
  }
  return result;
}

long TFramePartHandler::Expand(void* buffer, CPipe* pipe, PartInfo*) {
  auto* out = static_cast<Ref*>(buffer);
  *out = NILREF;
  TExceptionHandler handler;
  if (Exception* caught = handler.Run([&] {
        TObjectReader reader(*pipe);
        *out = reader.Read();
      })) {
    *out = NILREF;
    // For a pipe exception the data word is the error code itself. In either failure the output is
    // nil, so the caller never sees a half-read object.
    if (Subexception(caught->name, exPipeException))
      return static_cast<long>(reinterpret_cast<intptr_t>(caught->data));
    // A part whose bytes are no streamed object.
    return kPackageErrBadPackage;
  }
  return 0;
}

// `info` must point to an ExtendedPartInfo, since the package name is read through a cast. The
// script's answer is kept in savedObject together with the part frame and style; if the script
// throws a frames error, its code is returned and those slots are not set.
long InstallPart(const RefVar& partType, const RefVar& partFrame, const PartId& id, SourceType type,
                 PartInfo* info, const RefVar& savedObject) {
  return FramesCall([&] {
    RefVar installInfo(NewFrameFrom(kROMIndex_canonicalframepartinstallinfo));
    Put(installInfo, "partType", partType);
    Put(installInfo, "partFrame", partFrame);
    Put(installInfo, "packageId", RefVar(MAKEINT(static_cast<long>(id.packageId))));
    auto* extended = static_cast<ExtendedPartInfo*>(info);
    RefVar name(MakeString(extended->packageName));
    Put(installInfo, "packageName", name);
    Put(installInfo, "partIndex", RefVar(MAKEINT(static_cast<long>(id.partIndex))));
    Put(installInfo, "size", RefVar(MAKEINT(static_cast<long>(info->size2))));
    // The format splits into type, kind and number from the low end: 0x00020103 gives packageType
    // 3, deviceKind 1 and deviceNumber 2.
    unsigned long packageType = type.format & 0xFF;
    unsigned long deviceKind = (type.format >> 8) & 0xFF;
    unsigned long deviceNumber = (type.format >> 16) & 0xFFFF;
    Put(installInfo, "packageType", RefVar(MAKEINT(static_cast<long>(packageType))));
    Put(installInfo, "deviceKind", RefVar(MAKEINT(static_cast<long>(deviceKind))));
    Put(installInfo, "deviceNumber", RefVar(MAKEINT(static_cast<long>(deviceNumber))));
    // The style stays nil for any combination not listed below.
    RefVar style;
    if (packageType == 3 && deviceKind == 5)
      style = Symbol("1.X");
    else if (packageType == 3 && deviceKind == 6)
      style = Symbol("VBO");
    else if (packageType == 1 && deviceKind == 0)
      style = Symbol("HighROM");
    Put(installInfo, "packageStyle", style);
    RefVar function(Symbol("InstallPart"));
    RefVar cookie(VSCallGlobalFn(function, installInfo));
    Put(savedObject, "partFrame", partFrame);
    Put(savedObject, "packageStyle", style);
    Put(savedObject, "removeCookie", cookie);
  });
}

// Hands the script the cookie that InstallPart saved. A frames error from the script is dropped
// and the answer is 0, so the rest of the removal goes ahead; other exceptions still pass to the
// caller.
long RemovePart(const RefVar& partType, const PartId& id, const RefVar& savedObject) {
  FramesCall([&] {
    RefVar removeInfo(NewFrameFrom(kROMIndex_canonicalframepartremoveinfo));
    Put(removeInfo, "partType", partType);
    RefVar partFrame(Get(savedObject, "partFrame"));
    Put(removeInfo, "partFrame", partFrame);
    RefVar style(Get(savedObject, "packageStyle"));
    Put(removeInfo, "packageStyle", style);
    Put(removeInfo, "packageId", RefVar(MAKEINT(static_cast<long>(id.packageId))));
    Put(removeInfo, "partIndex", RefVar(MAKEINT(static_cast<long>(id.partIndex))));
    RefVar cookie(Get(savedObject, "removeCookie"));
    RefVar function(Symbol("RemovePart"));
    VSCallGlobalFn(function, removeInfo, cookie);
  });
  return 0;
}

namespace frame_part_handler {

long InstallScriptPart(TFramePartHandler* handler, const char* kind, const RefVar& partFrame,
                       const PartId& id, SourceType type, PartInfo* info) {
  RefVar saved(NewFrameFrom(kROMIndex_canonicalframepartsavedobject));
  // The saved frame is attached to the record while still unfilled; InstallPart later sets its
  // slots in place, so the record sees them without a second call.
  handler->SetFrameRemoveObject(saved);
  RefVar partType(Symbol(kind));
  return InstallPart(partType, partFrame, id, type, info, saved);
}

long RemoveScriptPart(const char* kind, const RefVar& removeObject, const PartId& id) {
  // Without a saved frame there is no cookie or part frame to hand over, so the script is not
  // called.
  if (!IsFrame(removeObject)) return 0;
  RefVar partType(Symbol(kind));
  return RemovePart(partType, id, removeObject);
}

}  // namespace frame_part_handler

long TFormPartHandler::InstallFrame(const RefVar& partFrame, const PartId& id, SourceType type,
                                    PartInfo* info) {
  return InstallScriptPart(this, "form", partFrame, id, type, info);
}

long TFormPartHandler::RemoveFrame(const RefVar& removeObject, const PartId& id, unsigned long) {
  RemoveScriptPart("form", removeObject, id);
  return 0;
}

long TFormPartHandler::GetBackupInfo(const PartId&, unsigned long, long, PartInfo*, unsigned long,
                                     unsigned char* backup) {
  *backup = 0;
  return 0;
}

long TFormPartHandler::Backup(const PartId&, long, CPipe*) {
  return 0;
}

long TAutoScriptPartHandler::InstallFrame(const RefVar& partFrame, const PartId& id, SourceType type,
                                          PartInfo* info) {
  return InstallScriptPart(this, "auto", partFrame, id, type, info);
}

long TAutoScriptPartHandler::RemoveFrame(const RefVar& removeObject, const PartId& id, unsigned long) {
  RemoveScriptPart("auto", removeObject, id);
  return 0;
}

// Registers the part's configurations, if it has any, and then installs it as an auto part. A
// failed registration ends the install before the script runs; a failed script install takes the
// registration back.
long TCommPartHandler::InstallFrame(const RefVar& partFrame, const PartId& id, SourceType type,
                                    PartInfo* info) {
  RefVar configurations(Get(partFrame, "configurations"));
  bool registered = false;
  if (configurations != NILREF) {
    long result = FramesCall([&] {
      RefVar function(Symbol("RegCommConfigArray"));
      VSCallGlobalFn(function, configurations);
    });
    if (result != 0) return result;
    registered = true;
  }
  long result = 0;
  TExceptionHandler handler;
  // Exceptions are caught here, although Install would catch them too, because the registration
  // must be undone before the error is returned.
  if (Exception* caught =
          handler.Run([&] { result = InstallScriptPart(this, "auto", partFrame, id, type, info); })) {
    result = ExceptionCode(caught);
  }
  if (result != 0 && registered) {
    // The undo has its own handler, so an exception in it does not hide the error that made it
    // necessary.
    TExceptionHandler undo;
    undo.Run([&] {
      RefVar function(Symbol("UnRegCommConfigArray"));
      VSCallGlobalFn(function, configurations);
    });
  }
  return result;
}

long TCommPartHandler::RemoveFrame(const RefVar& removeObject, const PartId& id, unsigned long) {
  if (!IsFrame(removeObject)) return 0;
  // RemoveFrame is not given the part frame, so it comes from the saved frame, where InstallPart
  // put it.
  RefVar partFrame(Get(removeObject, "partFrame"));
  RefVar configurations(IsFrame(partFrame) ? Get(partFrame, "configurations") : NILREF);
  if (configurations != NILREF) {
    long result = FramesCall([&] {
      RefVar function(Symbol("UnRegCommConfigArray"));
      VSCallGlobalFn(function, configurations);
    });
    // If unregistering fails, its error is returned and the remove script is not called.
    if (result != 0) return result;
  }
  RemoveScriptPart("auto", removeObject, id);
  return 0;
}
