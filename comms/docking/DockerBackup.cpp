// Backup and synchronisation: the desktop asks, soup by soup, for the ids of the entries, for the ids
// changed since the last synchronisation and for the entries themselves. A backup sends the changed
// entries whole and names the unchanged ones by id in a stream of 16-bit items (an id above the base,
// a run of ids following the previous one, the end), so that an unchanged soup costs a few bytes.
// After a soup is sent it is stamped with the handheld's clock of this synchronisation and its dirty
// flag is cleared; a stamped, clean soup answers 'ndir' next time.
#include <cstdint>
#include <new>

#include "comms/docking/DockErrors.h"
#include "comms/docking/Docker.h"
#include "interpreter/ScriptCalls.h"
#include "kernel/RealClock.h"
#include "objects/FrameMaps.h"
#include "objects/ObjectExceptions.h"
#include "objects/Objects.h"
#include "objects/Symbols.h"
#include "soups/CursorNatives.h"
#include "soups/EntrySizes.h"
#include "soups/PlainSoups.h"
#include "soups/SoupNatives.h"
#include "soups/StoreMethods.h"

namespace docker_backup {

// The ids written per block of a 'sids' answer.
constexpr unsigned long kIdBlock = 30;
// Ticks between two looks for a cancel request during a transfer.
constexpr unsigned long kCancelCheckTicks = 90;
// The soup flags' dirty bit.
constexpr int64_t kSoupDirty = 2;
// The id stream's items.
constexpr int64_t kLongestRun = 32767;
constexpr int16_t kStreamEnd = -32768;

Ref BackupTimeTag() {
  return Intern("TarnLastBackupTime");
}

// The writer of one 'bksp' answer's id streams.
class TIdStreamWriter {
 public:
  explicit TIdStreamWriter(TDocker* docker, CPipe* pipe) : fDocker(docker), fPipe(pipe) {}
  void Unchanged(uint64_t id) {
    const bool nearBase = id >= fBase && id - fBase <= static_cast<uint64_t>(kLongestRun);
    if (fInStream && id == fPrevious + 1 && fRun < kLongestRun) {
      ++fRun;
    } else if (fInStream && nearBase) {
      PutRun();
      Put(static_cast<int16_t>(id - fBase));
    } else {
      if (fInStream) {
        PutRun();
        Put(kStreamEnd);
      }
      if (!nearBase) {
        fDocker->WriteDockerHeaderWithLength(DockCode("base"), static_cast<unsigned long>(id));
        fBase = id;
      }
      fDocker->WriteDockerHeaderWithLength(DockCode("bids"), kDockUnspecifiedLength);
      Put(static_cast<int16_t>(id - fBase));
      fRun = 0;
      fInStream = true;
    }
    fPrevious = id;
  }
  // Ends the stream in progress, if any.
  void End() {
    if (!fInStream) return;
    PutRun();
    Put(kStreamEnd);
    fInStream = false;
  }

 private:
  void PutRun() {
    if (fRun > 0) Put(static_cast<int16_t>(-fRun));
    fRun = 0;
  }
  void Put(int16_t item) { *fPipe << static_cast<short>(item); }

  TDocker* fDocker;
  CPipe* fPipe;
  uint64_t fBase = 0;
  uint64_t fPrevious = 0;
  int64_t fRun = 0;
  bool fInStream = false;
};

}  // namespace docker_backup

using namespace docker_backup;

void TDocker::ProcessBackupCommand(bool* known) {
  *known = true;
  switch (static_cast<unsigned long>(fCurrentCommand)) {
    case DockCode("gids"):
      WriteSoupIDs();
      break;
    case DockCode("gcid"):
      WriteChangedIDs();
      break;
    case DockCode("snds"):
      SendSoup();
      break;
    case DockCode("bksp"):
      BackupSoup();
      break;
    default:
      ProcessPackageCommand(known);
      break;
  }
}

bool TDocker::ShouldBackupEntry(const RefVar& entry) {
  if (fIsSystemSoup == 0 || !IsFrame(entry)) return true;
  return GetFrameSlotRef(entry.Get(), Intern("backupInfo")) != Intern("dontbackup");
}

long TDocker::GetSoupIDCount(const RefVar& cursor) {
  if (fIsSystemSoup == 0) {
    Ref count = CursorCountEntries(cursor);
    if (!ISINT(count)) _RINTError(count);
    return static_cast<long>(RINT(count));
  }
  long count = 0;
  for (RefVar entry(CursorEntry(cursor)); NOTNIL(entry.Get()); entry = CursorNext(cursor))
    if (ShouldBackupEntry(entry)) ++count;
  CursorReset(cursor);
  return count;
}

Ref TDocker::GetBackupCursor() {
  if (ISNIL(fCurrentSoup.Get())) ThrowLong(kDockErrNoCurrentSoup);
  if (fIsExtrasSoup != 0) {
    RefVar store(fCurrentStore);
    RefVar name(MakeSymbol("GetBackupAllPackagesCursor"));
    return VSCallGlobalFn(name, store);
  }
  ValidateQuery();
  RefVar cursor(fSoupCursor);
  CursorReset(cursor);
  return cursor.Get();
}

void TDocker::CheckCancel(unsigned long* lastCheck) {
  const unsigned long now = Ticks();
  if (now - *lastCheck < kCancelCheckTicks) return;
  *lastCheck = now;
  if (BytesAvailable(true) <= 0) return;
  // The transfer's own command is done with: the header read now replaces it.
  ReadHeader();
  if (fCurrentCommand == DockCode("opca")) {
    WriteDockerHeader(DockCode("ocaa"), true);
    ThrowLong(kDockErrStoppedConnecting);
  }
  FlushCommand();
}

void TDocker::WriteSoupIDs() {
  if (ISNIL(fCurrentSoup.Get())) ThrowLong(kDockErrNoCurrentSoup);
  RefVar cursor(GetBackupCursor());
  const long count = ISNIL(cursor.Get()) ? 0 : GetSoupIDCount(cursor);
  WriteDockerHeader(DockCode("sids"), false);
  *fPipe << static_cast<unsigned long>(4 + 4 * count) << static_cast<unsigned long>(count);
  delete fChangedIds;
  fChangedIds = nullptr;
  if (ISNIL(cursor.Get())) {
    fPipe->FlushWrite();
    return;
  }
  // The ids go out in blocks; never more than the count announced, should the soup have grown since.
  long written = 0;
  unsigned long block[kIdBlock];
  unsigned long filled = 0;
  RefVar none;
  for (RefVar entry(CursorEntry(cursor)); NOTNIL(entry.Get()) && written < count;
       entry = CursorNext(cursor)) {
    if (!ShouldBackupEntry(entry)) continue;
    Ref id = FEntryUniqueID(none, entry);
    block[filled++] = ISINT(id) ? static_cast<unsigned long>(RINT(id)) : 0;
    ++written;
    if (filled == kIdBlock) {
      for (unsigned long i = 0; i < filled; ++i)
        *fPipe << block[i];
      filled = 0;
    }
  }
  for (unsigned long i = 0; i < filled; ++i)
    *fPipe << block[i];
  // An entry gone since the count was taken leaves its place as id 0.
  for (; written < count; ++written)
    *fPipe << static_cast<unsigned long>(0);
  fPipe->FlushWrite();
  if (fLastSyncTime == 0) return;
  CursorReset(cursor);
  for (RefVar entry(CursorEntry(cursor)); NOTNIL(entry.Get()); entry = CursorNext(cursor)) {
    if (!ShouldBackupEntry(entry)) continue;
    if (static_cast<uint64_t>(EntryModTime(entry)) < fLastSyncTime) continue;
    Ref id = FEntryUniqueID(none, entry);
    if (!ISINT(id)) continue;
    if (fChangedIds == nullptr) {
      fChangedIds = new (std::nothrow) TDockerDynArray;
      if (fChangedIds == nullptr) ThrowLong(kDockErrNoMemory);
    }
    if (long error = fChangedIds->Add(static_cast<uint64_t>(RINT(id)))) ThrowLong(error);
  }
}

void TDocker::WriteChangedIDs() {
  WriteDockerHeader(DockCode("cids"), false);
  if (fChangedIds != nullptr && fChangedIds->Count() > 0) {
    const unsigned long count = fChangedIds->Count();
    *fPipe << static_cast<unsigned long>(4 + 4 * count) << count;
    for (unsigned long i = 0; i < count; ++i)
      *fPipe << static_cast<unsigned long>(fChangedIds->At(static_cast<long>(i)));
  } else {
    *fPipe << static_cast<unsigned long>(4) << static_cast<unsigned long>(0);
  }
  delete fChangedIds;
  fChangedIds = nullptr;
  fPipe->FlushWrite();
}

void TDocker::SendSoup() {
  RefVar cursor(GetBackupCursor());
  unsigned long lastCheck = 0;
  if (NOTNIL(cursor.Get())) {
    for (RefVar entry(CursorEntry(cursor)); NOTNIL(entry.Get()); entry = CursorNext(cursor)) {
      CheckCancel(&lastCheck);
      if (ShouldBackupEntry(entry)) WriteEntry(DockCode("entr"), entry);
    }
  }
  WriteEmpty(DockCode("bsdn"));
  ClearSoupDirty();
}

bool TDocker::SoupChangedSinceLastBackup() {
  if (ISNIL(fCurrentSoup.Get())) ThrowLong(kDockErrNoCurrentSoup);
  RefVar soup(fCurrentSoup);
  RefVar tag(BackupTimeTag());
  Ref stamp = SoupGetInfo(soup, tag);
  if (!ISINT(stamp)) return true;
  const auto stamped = static_cast<uint64_t>(RINT(stamp));
  if (fLastSyncTime != stamped && fLastSyncTime != stamped + 1) return true;
  Ref flags = SoupGetFlags(soup);
  if (!ISINT(flags) || (RINT(flags) & kSoupDirty) != 0) return true;
  WriteEmpty(DockCode("ndir"));
  return false;
}

void TDocker::ClearSoupDirty() {
  RefVar store(fCurrentStore);
  RefVar soup(fCurrentSoup);
  if (ISNIL(soup.Get())) return;
  if (NOTNIL(store.Get()) && NOTNIL(StoreIsReadOnly(store))) return;
  RefVar tag(BackupTimeTag());
  RefVar stamp(MAKEINT(static_cast<int64_t>(fLastSyncClock)));
  SoupSetInfo(soup, tag, stamp);
  Ref flags = SoupGetFlags(soup);
  if (ISINT(flags)) {
    RefVar cleared(MAKEINT(RINT(flags) & ~kSoupDirty));
    SoupSetFlags(soup, cleared);
  }
}

void TDocker::WriteDockerHeaderWithLength(unsigned long command, unsigned long length) {
  WriteDockerHeader(command, false);
  *fPipe << length;
}

void TDocker::WriteEmpty(unsigned long command) {
  WriteDockerHeaderWithLength(command, 0);
  fPipe->FlushWrite();
}

void TDocker::BackupSoup() {
  unsigned long highest = 0x7FFFFFFF;
  if (fCurrentLength == 4) highest = ReadUnsigned();
  if (!SoupChangedSinceLastBackup()) {
    ClearSoupDirty();
    return;
  }
  RefVar cursor(GetBackupCursor());
  if (NOTNIL(cursor.Get())) {
    TIdStreamWriter stream(this, fPipe);
    unsigned long lastCheck = 0;
    RefVar none;
    for (RefVar entry(CursorEntry(cursor)); NOTNIL(entry.Get()); entry = CursorNext(cursor)) {
      CheckCancel(&lastCheck);
      if (!ShouldBackupEntry(entry)) continue;
      Ref idRef = FEntryUniqueID(none, entry);
      const bool hasId = ISINT(idRef) && RINT(idRef) >= 0;
      const uint64_t id = hasId ? static_cast<uint64_t>(RINT(idRef)) : 0;
      const bool unchanged =
          hasId && static_cast<uint64_t>(EntryModTime(entry)) < fLastSyncTime && id <= highest;
      if (unchanged) {
        stream.Unchanged(id);
      } else {
        stream.End();
        WriteEntry(DockCode("entr"), entry);
      }
    }
    stream.End();
  }
  WriteEmpty(DockCode("bsdn"));
  ClearSoupDirty();
}
