// Frames parts: runs of script objects, laid out as the handheld stored them, whose first object leads
// to the part's top-level frame. `TFramePartHandler` imports them (or reads a "streamed" one as one
// object), installs their units and hands the part frame to its subclass; the 'form', 'auto' and 'comm'
// handlers then run the script-level install and remove protocol (the global functions `InstallPart`
// and `RemovePart`).
#pragma once

#include "objects/ImportedAreas.h"
#include "objects/Ref.h"
#include "packages/PackageIterator.h"
#include "packages/PartHandler.h"

class RefVar;

// What a frames part handler keeps for each installed part (its remove object).
struct FramePartRemoveRecord {
  Ref removeObject = NILREF;  // a collector root while the record lives
  const void* partAddress = nullptr;
  TFramesPart* area = nullptr;  // null when the part was read as a stream
};

class TFramePartHandler : public TPartHandler {
 public:
  long Install(const PartId& part, SourceType type, PartInfo* info) override;
  long Remove(const PartId& part, unsigned long type, long removeObject) override;
  // Reads one streamed object from the pipe into the `Ref` at buffer.
  long Expand(void* buffer, CPipe* pipe, PartInfo* info) override;

  virtual long InstallFrame(const RefVar& partFrame, const PartId& part, SourceType type, PartInfo* info) = 0;
  virtual long RemoveFrame(const RefVar& removeObject, const PartId& part, unsigned long type) = 0;

  // Sets the frame remove object of the part being installed.
  void SetFrameRemoveObject(const RefVar& removeObject);

 private:
  FramePartRemoveRecord* fInstalling = nullptr;
};

class TFormPartHandler : public TFramePartHandler {
 public:
  long InstallFrame(const RefVar& partFrame, const PartId& part, SourceType type, PartInfo* info) override;
  long RemoveFrame(const RefVar& removeObject, const PartId& part, unsigned long type) override;
  long GetBackupInfo(const PartId& part, unsigned long, long, PartInfo* info, unsigned long,
                     unsigned char* backup) override;
  long Backup(const PartId& part, long, CPipe* pipe) override;
};

class TAutoScriptPartHandler : public TFramePartHandler {
 public:
  long InstallFrame(const RefVar& partFrame, const PartId& part, SourceType type, PartInfo* info) override;
  long RemoveFrame(const RefVar& removeObject, const PartId& part, unsigned long type) override;
};

class TCommPartHandler : public TFramePartHandler {
 public:
  long InstallFrame(const RefVar& partFrame, const PartId& part, SourceType type, PartInfo* info) override;
  long RemoveFrame(const RefVar& removeObject, const PartId& part, unsigned long type) override;
};

// The imported object area of a frames part in memory, or null (after a line on standard error when the
// part is not a run of objects). *inROM tells whether the part lies in the ROM.
TFramesPart* ImportPackagePart(char* part, PartInfo* info, unsigned char* inROM);
TFramesPart* FindOrImportPackagePart(char* part, PartInfo* info, unsigned char* inROM);

// The script-level protocol: 0 or a frames error code.
long InstallPart(const RefVar& partType, const RefVar& partFrame, const PartId& part, SourceType type,
                 PartInfo* info, const RefVar& savedObject);
long RemovePart(const RefVar& partType, const PartId& part, const RefVar& savedObject);

// The memory package that the package manager is installing (its first byte and size), so that a part
// handler looks for a part's package only inside it; null and 0 when none.
void SetInstallingPackage(const void* start, unsigned long size);
const unsigned char* InstallingPackage(unsigned long* size);
