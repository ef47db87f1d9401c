// Entries written by the desktop: the source version of restored data and the conversion of its
// entries, entries added (optionally keeping their ids, optionally skipping duplicates), replaced and
// deleted, soups emptied, deleted and created, and the record of changed soups that scripts read after
// the session. Lengths and names come from the desktop: names end at their block, and id lists are
// read a word at a time, never allocated whole.
#include "base/Exceptions.h"
#include "comms/docking/DockErrors.h"
#include "comms/docking/Docker.h"
#include "interpreter/ScriptCalls.h"
#include "objects/ArraySlots.h"
#include "objects/FrameMaps.h"
#include "objects/ObjectExceptions.h"
#include "objects/ObjectSystem.h"
#include "objects/Objects.h"
#include "objects/Paths.h"
#include "objects/StringNatives.h"
#include "objects/Symbols.h"
#include "soups/CursorNatives.h"
#include "soups/EntryChanges.h"
#include "soups/PlainSoups.h"
#include "soups/SoupIndexing.h"
#include "soups/SoupNatives.h"
#include "soups/StoreSoups.h"

namespace {

// Carries out the desktop's changes to the current soup and store. ProcessEntryCommand receives
// the words that ProcessCursorCommand does not list and passes on those it does not know to
// ProcessBackupCommand. ReadSourceVersion stores where the data comes from, and AddEntry later
// uses this to decide whether an entry goes through ConvertEntry. Handlers that change a soup note
// it in fSyncChanges, mostly through AddChangedSoup, which takes the name from fCurrentSoup, so
// that field must be set before the call.
Ref EntrySlot(const RefVar& frame, const char* name) {
  if (!IsFrame(frame)) return NILREF;
  return GetFrameSlotRef(frame.Get(), Intern(name));
}

// Asks whether the slot is present, not what it holds, so a slot whose value is nil still counts.
bool EntryHasSlot(const RefVar& frame, const char* name) {
  return IsFrame(frame) && FrameHasSlotRef(frame.Get(), Intern(name)) != 0;
}

void EntryRemoveSlot(const RefVar& frame, const char* name) {
  if (!IsFrame(frame)) return;
  RefVar tag(Intern(name));
  RemoveSlot(frame, tag);
}

// Calls the global function of that name; a ROM without it answers the interpreter's error.
template <typename... Args>
Ref CallDockGlobal(const char* name, const Args&... args) {
  RefVar symbol(MakeSymbol(name));
  return VSCallGlobalFn(symbol, args...);
}

}  // namespace

void TDocker::ProcessEntryCommand(bool* known) {
  *known = true;
  switch (static_cast<unsigned long>(fCurrentCommand)) {
    case DockCode("sver"):
      ReadSourceVersion();
      break;
    case DockCode("adde"):
      AddEntry(false);
      break;
    case DockCode("auni"):
      AddEntry(true);
      break;
    case DockCode("cent"):
      ChangeEntry();
      break;
    case DockCode("dele"):
      DeleteEntries();
      break;
    // One handler serves both words; the word is passed along because only the removal step
    // differs.
    case DockCode("esou"):
    case DockCode("dsou"):
      EmptyOrDelete(static_cast<unsigned long>(fCurrentCommand));
      break;
    case DockCode("csop"):
      CreateSoup();
      break;
    case DockCode("cdsp"):
      CreateSoupFromSoupDef();
      break;
    default:
      ProcessBackupCommand(known);
      break;
  }
}

// Without a current soup nothing is recorded. The list is created on the first change, as
// DoConnection clears it when a session starts.
void TDocker::AddChangedSoup(const char* what, long count) {
  RefVar soup(fCurrentSoup);
  if (ISNIL(soup.Get())) return;
  if (ISNIL(fSyncChanges.Get())) fSyncChanges = RefVar(MakeArray(0));
  RefVar changes(fSyncChanges);
  RefVar name(CommonSoupGetName(soup));
  RefVar kind(Intern(what));
  RefVar number(MAKEINT(count));
  CallDockGlobal("ConnAddChangedSoup", changes, name, kind, number);
}

void TDocker::ReadSourceVersion() {
  fSourceVersion = static_cast<int32_t>(ReadUnsigned());
  // The two machine words are optional: a length of 4 holds the version alone, and both fields are
  // then zeroed so that values from an earlier command do not linger.
  if (fCurrentLength > 4) {
    fSourceManufacturer = ReadUnsigned();
    fSourceMachineType = ReadUnsigned();
    // Anything beyond the three words is skipped with the padding.
    if (fCurrentLength > 12 && fCurrentLength != kDockUnspecifiedLength) {
      const uint64_t saved = fCurrentLength;
      // The three words are already read, so the length is lowered to what remains for
      // FlushCommand: of 20 bytes, 8 are left to discard. The full length is put back afterwards.
      fCurrentLength -= 12;
      FlushCommand();
      fCurrentLength = saved;
    }
  } else {
    fSourceManufacturer = 0;
    fSourceMachineType = 0;
  }
  WriteResult(0);
}

// Returns the converted entry, the entry itself when its owner has no conversion frame, or nil
// when conversion throws. AddEntry treats nil as an entry to skip.
Ref TDocker::ConvertEntry(const RefVar& entry) {
  RefVar result;
  TExceptionHandler handler;
  Exception* caught = handler.Run([&] {
    RefVar source(Intern(fSourceVersion == 1 ? "oneO" : "unknown"));
    // Both fields nil means the owner has not been looked up yet. The result is kept so that
    // following entries need no new lookup.
    if (ISNIL(fConversionOwner.Get()) && ISNIL(fConversionFrame.Get())) {
      RefVar owner;
      if (fIsSystemSoup != 0) {
        owner = Intern("system");
      } else if (fIsMetaSoup != 0) {
        owner = Intern("systemDirectory");
      } else {
        RefVar soup(fCurrentSoup);
        RefVar name(CommonSoupGetName(soup));
        owner = CallDockGlobal("GetOwnerApp", name);
      }
      if (ISNIL(owner.Get())) {
        // Integer 0 marks a lookup that found no owner. It is not nil, so the lookup is not
        // repeated, and it is not a symbol, so the entry passes through unconverted.
        fConversionOwner = RefVar(MAKEINT(0));
      } else {
        fConversionOwner = owner;
        fConversionFrame = RefVar(CallDockGlobal("GetConversionFrame", owner));
      }
    }
    RefVar owner(fConversionOwner);
    RefVar frame(fConversionFrame);
    if (NOTNIL(frame.Get()) && IsSymbol(owner.Get())) {
      RefVar target(Intern("twoO"));
      RefVar yes(TRUEREF);
      result = CallDockGlobal("ConvertFrame", owner, frame, source, target, entry, yes);
    } else {
      result = entry;
    }
  });
  if (caught != nullptr) {
    // A failed conversion is recorded and swallowed, so one bad entry does not end the session.
    AddChangedSoup("conversionerror", 1);
    return NILREF;
  }
  return result.Get();
}

bool TDocker::IsDuplicateEntry(const RefVar& entry) {
  // The slots are removed from the caller's frame itself, so they are also gone when AddEntry goes
  // on to store the entry.
  EntryRemoveSlot(entry, "_uniqueID");
  EntryRemoveSlot(entry, "_modTime");
  RefVar soup(fCurrentSoup);
  RefVar name(CommonSoupGetName(soup));
  RefVar exclusionsFrame(DockValidTestExclusions());
  RefVar exclusions;
  if (IsFrame(exclusionsFrame) && IsString(name)) {
    // The name is copied out first: interning allocates.
    UniChar text[kDockLongestName / 2 + 1] = {};
    const UniChar* characters = GetCString(name);
    const long units = Length(name) / static_cast<long>(sizeof(UniChar));
    // Stops at the terminator, the string's length or the buffer's limit, whichever comes first.
    // The buffer starts zeroed and has one unit to spare, so the copy is terminated even when cut
    // short.
    for (long k = 0; k < units && k < static_cast<long>(kDockLongestName / 2) && characters[k] != 0; ++k)
      text[k] = characters[k];
    RefVar soupSymbol(Intern(text));
    exclusions = GetFrameSlotRef(exclusionsFrame.Get(), soupSymbol.Get());
  }
  fTestExclusions = exclusions;
  // The key index: the first that is neither a tags index nor a multi-slot one, nor excluded.
  RefVar indexes(PlainSoupGetIndexes(soup));
  RefVar path;
  const long count = IsArray(indexes) ? Length(indexes) : 0;
  for (long i = 0; i < count && ISNIL(path.Get()); ++i) {
    RefVar index(GetArraySlotRef(indexes.Get(), i));
    if (EntrySlot(index, "type") == Intern("tags") || EntrySlot(index, "structure") == Intern("multiSlot"))
      continue;
    RefVar candidate(EntrySlot(index, "path"));
    if (Excluded(candidate.Get())) continue;
    path = candidate;
  }
  RefVar spec(AllocateFrame());
  auto set = [&](const char* slot, const RefVar& value) {
    RefVar tag(Intern(slot));
    SetFrameSlot(spec, tag, value);
  };
  if (NOTNIL(path.Get())) {
    set("indexPath", path);
    // Equal begin and end keys limit the query to entries that share this entry's key, so the
    // valid test need not run over the whole soup.
    RefVar key(GetFramePath(entry, path));
    set("beginKey", key);
    set("endKey", key);
  } else {
    // With no usable index the query goes by unique id and has no key limits, leaving the decision
    // to the valid test alone.
    RefVar uniqueId(Intern("_uniqueID"));
    set("indexPath", uniqueId);
  }
  RefVar validTest(DockDuplicateValidTest());
  set("validTest", validTest);
  // The docker, the entry and the exclusions are set only for the duration of the query. An
  // exception is caught first and passed on after they are cleared, so no stale state outlives a
  // failed query.
  gTheDocker = this;
  fEntryUnderTest = entry;
  bool duplicate = false;
  TExceptionHandler handler;
  Exception* caught = handler.Run([&] {
    RefVar cursor(SoupQuery(soup, spec));
    // One match is enough: the entry is a duplicate as soon as the cursor stands on anything.
    duplicate = NOTNIL(cursor.Get()) && NOTNIL(CursorEntry(cursor));
  });
  gTheDocker = nullptr;
  fTestExclusions = RefVar();
  fEntryUnderTest = RefVar();
  if (caught != nullptr) handler.PassOn();
  return duplicate;
}

// Reads the entry, adapts it to this machine, skips or stores it, and then replies. With keepId
// the reply is a result code, otherwise it is the new entry's id.
void TDocker::AddEntry(bool keepId) {
  VerifySoup();
  RefVar store(fCurrentStore);
  RefVar entry(ReadRef(store));
  if (ISNIL(entry.Get())) ThrowLong(kDockErrNilEntry);
  bool reloadGlobals = false;
  // Version 2 data is stored without conversion. DoConnection sets the version back to 2 at the
  // end of a session, so a 'sver' applies to its own session only.
  if (fSourceVersion != 2) {
    entry = ConvertEntry(entry);
  } else if (fIsSystemSoup != 0) {
    // System entries from another manufacturer or machine type are first adapted by a script
    // function; those from the same kind of machine are kept as they are.
    if (fSourceManufacturer != fOwnManufacturer || fSourceMachineType != fOwnMachineType)
      entry = CallDockGlobal("Restore2.0SystemEntry", entry);
    RefVar tag(EntrySlot(entry, "tag"));
    RefVar configurationTag(MakeString("Userconfiguration"));
    if (IsString(tag) && StrEqual(tag, configurationTag)) {
      RefVar current(GetFrameSlotRef(gVarFrame, Intern("userConfiguration")));
      // The existing configuration entry is removed before the incoming one is added. A failure
      // here is ignored, so it does not stop the restore.
      if (IsFrame(current) && NOTNIL(EntrySlot(current, "_uniqueID"))) {
        TExceptionHandler handler;
        handler.Run([&] { EntryRemoveFromSoup(current); });
      }
      // The password slots are dropped, so a restored configuration does not bring in a password
      // from the source.
      EntryRemoveSlot(entry, "usepassword");
      EntryRemoveSlot(entry, "passwordkey");
      reloadGlobals = true;
    }
  }
  // The nil test comes first, so the duplicate test, which strips slots and runs a query, never
  // sees a nil entry.
  const bool skipped = ISNIL(entry.Get()) || (fDuplicateTest != 0 && IsDuplicateEntry(entry));
  long result = -1;
  if (!skipped) {
    RefVar soup(fCurrentSoup);
    TExceptionHandler handler;
    Exception* caught = handler.Run([&] {
      // An entry without an id of its own is added in the ordinary way even when ids are to be
      // kept.
      if (keepId && EntryHasSlot(entry, "_uniqueID")) {
        SoupAddFlushedWithUniqueId(soup, entry);
      } else {
        RefVar added(SoupAddFlushed(soup, entry));
        RefVar none;
        Ref id = FEntryUniqueID(none, added);
        result = ISINT(id) ? static_cast<long>(RINT(id)) : -1;
      }
    });
    if (caught != nullptr) {
      // Errors with version 2 data go up to the caller. For data from other versions the failure
      // is only recorded, and the desktop still gets its reply.
      if (fSourceVersion == 2) handler.PassOn();
      AddChangedSoup("conversionerror", 1);
      result = -1;
    }
  }
  // Runs after the store step, so the globals are loaded with the new configuration entry already
  // in the soup.
  if (reloadGlobals) {
    RefVar loadGlobals(DockLoadGlobals());
    if (NOTNIL(loadGlobals.Get())) VSCall(loadGlobals);
  }
  if (keepId)
    WriteResult(static_cast<long>(fError));
  else
    WriteLong(DockCode("adid"), static_cast<unsigned long>(result));
  if (!skipped) AddChangedSoup("added", 1);
}

// Finds the stored entry through the _uniqueID of the new one, which must name an entry in the
// current soup. The id and _modTime are both checked before the replacement, so a malformed entry
// leaves the stored one untouched.
void TDocker::ReplaceEntryContents(const RefVar& entry) {
  Ref idRef = EntrySlot(entry, "_uniqueID");
  if (ISNIL(idRef)) ThrowLong(kDockErrNoUniqueId);
  if (!ISINT(idRef)) _RINTError(idRef);
  RefVar stored(GetEntryFromID(static_cast<unsigned long>(RINT(idRef))));
  if (ISNIL(stored.Get())) ThrowLong(kDockErrNoUniqueId);
  Ref modTime = EntrySlot(entry, "_modTime");
  if (!ISINT(modTime)) _RINTError(modTime);
  RefVar tag(Intern("_modTime"));
  RefVar time(modTime);
  SetFrameSlot(entry, tag, time);
  EntryReplaceWithModTime(stored, entry);
}

void TDocker::ChangeEntry() {
  VerifySoup();
  RefVar store(fCurrentStore);
  RefVar entry(ReadRef(store));
  if (ISNIL(entry.Get())) ThrowLong(kDockErrNilEntry);
  ReplaceEntryContents(entry);
  WriteResult(0);
  AddChangedSoup("changed", 1);
}

void TDocker::DeleteEntries() {
  VerifySoup();
  // An unspecified length counts as no data: no ids are read, nothing is deleted and the answer is
  // still 0.
  const uint64_t length = fCurrentLength == kDockUnspecifiedLength ? 0 : fCurrentLength;
  // The ids are read a word at a time as far as the data holds them, whatever the count says.
  uint64_t left = length;
  unsigned long count = 0;
  if (left >= 4) {
    count = ReadUnsigned();
    left -= 4;
  }
  long removed = 0;
  unsigned long seen = 0;
  while (left >= 4) {
    const unsigned long id = ReadUnsigned();
    left -= 4;
    // Ids beyond the count are read but not used, to keep the stream in step. With length 16 and
    // count 2, the first two ids are handled and the third is dropped; with count 10, reading
    // stops after the three ids present.
    if (seen++ >= count) continue;
    RefVar entry(GetEntryFromID(id));
    // An id without an entry is passed over and does not count as removed.
    if (NOTNIL(entry.Get())) {
      EntryRemoveFromSoup(entry);
      ++removed;
    }
  }
  if (left > 0) {
    // The loop leaves at most three bytes, so the buffer suffices. They must be consumed before
    // the padding, which follows from the full length.
    unsigned char rest[4];
    ReadChunk(rest, static_cast<unsigned long>(left), false);
  }
  FlushPadding(static_cast<unsigned long>(length));
  WriteResult(0);
  if (removed > 0) AddChangedSoup("deleted", removed);
}

void TDocker::EmptyOrDelete(unsigned long word) {
  VerifySoup();
  RefVar soup(fCurrentSoup);
  // For a directory from a version 1 source both words do the same: a script function does the
  // clearing and the soup itself stays.
  if (fIsMetaSoup != 0 && fSourceVersion == 1) {
    CallDockGlobal("RemAllButBuiltinFromDir");
    WriteResult(0);
    AddChangedSoup("emptied", 1);
    return;
  }
  // The extras soup is not emptied directly; its packages are removed by a script function, and no
  // change is recorded.
  if (fIsExtrasSoup != 0) {
    RefVar store(fCurrentStore);
    CallDockGlobal("ZapPackagesForFullRestore", store);
    WriteResult(0);
    return;
  }
  // The record names the soup, so it is made while the soup still exists.
  RefVar name(CommonSoupGetName(soup));
  if (word == DockCode("dsou")) {
    SoupRemoveFromStore(soup);
  } else {
    SoupRemoveAllEntries(soup);
  }
  // The system soup's contents have just gone, so the globals are loaded again before the desktop
  // is answered.
  if (fIsSystemSoup != 0) {
    RefVar loadGlobals(DockLoadGlobals());
    if (NOTNIL(loadGlobals.Get())) VSCall(loadGlobals);
  }
  WriteResult(0);
  // Recorded here with the saved name, because AddChangedSoup would ask a soup that may no longer
  // exist. A deleted soup is also recorded as emptied.
  if (ISNIL(fSyncChanges.Get())) fSyncChanges = RefVar(MakeArray(0));
  RefVar changes(fSyncChanges);
  RefVar kind(Intern("emptied"));
  RefVar number(MAKEINT(1));
  CallDockGlobal("ConnAddChangedSoup", changes, name, kind, number);
}

void TDocker::CreateSoup() {
  const unsigned long nameLength = ReadUnsigned();
  if (nameLength > kDockLongestName) ThrowLong(kDockErrBadLength);
  // The name is read as a message of its own length, padding included.
  const uint64_t saved = fCurrentLength;
  fCurrentLength = nameLength;
  RefVar name;
  TExceptionHandler handler;
  Exception* caught = handler.Run([&] { name = ReadSoupName(); });
  // Restored before any exception is passed on, so the command's real length is back in place
  // either way.
  fCurrentLength = saved;
  if (caught != nullptr) handler.PassOn();
  RefVar store(fCurrentStore);
  // The indexes are read even when the soup already exists and they go unused, since they would
  // otherwise remain in the stream.
  RefVar indexes(ReadRef(store));
  if (ISNIL(store.Get())) ThrowLong(kDockErrNoCurrentStore);
  RefVar soup(StoreGetSoup(store, name));
  if (ISNIL(soup.Get())) {
    soup = StoreCreateSoup(store, name, indexes);
    // Set before the change is recorded, because AddChangedSoup names the current soup. A soup
    // that already existed is not recorded.
    fCurrentSoup = soup;
    if (NOTNIL(soup.Get())) AddChangedSoup("changed", 1);
  }
  fCurrentSoup = soup;
  if (ISNIL(soup.Get())) {
    // No reply is written here; the nonzero error makes ServeLoop stop.
    fError = kDockErrNoCurrentSoup;
    return;
  }
  SetupSoup();
  WriteResult(static_cast<long>(fError));
}

void TDocker::CreateSoupFromSoupDef() {
  RefVar name(ReadSoupName());
  RefVar store(fCurrentStore);
  if (ISNIL(store.Get())) ThrowLong(kDockErrNoCurrentStore);
  RefVar soup(StoreGetSoup(store, name));
  if (ISNIL(soup.Get())) {
    TExceptionHandler handler;
    Exception* caught = handler.Run([&] { soup = CallDockGlobal("CreateUSoupMember", name, store); });
    if (caught != nullptr) {
      // Only a missing soup definition is tolerated, and it is answered below as a result; any
      // other exception is passed on.
      if (!Subexception(caught->name, "evt.ex.nosoupdef")) handler.PassOn();
      soup = RefVar();
    }
    if (NOTNIL(soup.Get())) {
      fCurrentSoup = soup;
      AddChangedSoup("changed", 1);
    }
  }
  if (ISNIL(soup.Get())) {
    // Unlike CreateSoup, this failure is answered and the session continues, with the previous
    // current soup still selected.
    WriteResult(kDockErrNoCurrentStore);
    return;
  }
  fCurrentSoup = soup;
  SetupSoup();
  WriteResult(static_cast<long>(fError));
}
