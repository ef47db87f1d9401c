// The store and soup commands: the stores described as frames, the current store reserved and released,
// a store chosen by name, kind and signature, the soup names of a store, the current soup chosen by
// name and prepared, and the soup's information and indexes sent or set. Names from the desktop end at
// their message: a name without its terminator is cut there.
#include <strings.h>
#include <cstring>

#include "comms/docking/DockErrors.h"
#include "comms/docking/Docker.h"
#include "comms/docking/DockingNatives.h"
#include "interpreter/ScriptCalls.h"
#include "objects/ArraySlots.h"
#include "objects/FrameMaps.h"
#include "objects/Objects.h"
#include "objects/StringNatives.h"
#include "objects/Symbols.h"
#include "soups/PlainSoups.h"
#include "soups/StoreFrames.h"
#include "soups/StoreMethods.h"
#include "soups/StoreSoups.h"
#include "stores/StreamedObjects.h"

namespace {

// The default store is asked for afresh on each call and nothing is cached here.
Ref DockDefaultStore() {
  RefVar name(MakeSymbol("GetDefaultStore"));
  return VSCallGlobalFn(name);
}

// Anything but a frame yields NILREF for every slot, so callers can pass on what the desktop sent,
// or an unset connection frame, without testing it first.
Ref StoreChoiceSlot(const RefVar& frame, const char* name) {
  if (!IsFrame(frame)) return NILREF;
  return GetFrameSlotRef(frame.Get(), Intern(name));
}

// Whether the soup's `soupDef` information names `SystemScratch` as its owner.
bool OwnedBySystemScratch(const RefVar& soup) {
  RefVar slot(Intern("soupDef"));
  RefVar definition(SoupGetInfo(soup, slot));
  // A soup without `soupDef` passes a nil definition here, which gives a nil owner and so the
  // answer false. Symbols ignore case, hence strcasecmp.
  Ref owner = StoreChoiceSlot(definition, "ownerApp");
  return IsSymbol(owner) && strcasecmp(SymbolName(owner), "SystemScratch") == 0;
}

// Two nils do not count as equal: a choice that lacks its name or kind matches no store.
bool SameStoreText(const RefVar& a, const RefVar& b) {
  return IsString(a) && IsString(b) && StrEqual(a, b);
}

}  // namespace

// Commands not listed here go on to ProcessCursorCommand, which receives `known` already true and
// has the last word on it. Most handlers send their own reply; where a handler sends none, the
// reply is written in its case.
void TDocker::ProcessStoreCommand(bool* known) {
  *known = true;
  switch (static_cast<unsigned long>(fCurrentCommand)) {
    case DockCode("gsto"):
      WriteStoreNames();
      break;
    case DockCode("gdfs"):
      WriteDefaultStore();
      break;
    case DockCode("gets"):
      WriteSoupNames();
      break;
    case DockCode("sdef"):
      SetStoreToDefault();
      WriteResult(0);
      break;
    case DockCode("ssto"):
      SetCurrentStore(false);
      break;
    case DockCode("ssgn"):
      SetCurrentStore(true);
      break;
    case DockCode("ssig"):
      SetStoreSignature();
      break;
    case DockCode("ssna"): {
      RefVar store(fCurrentStore);
      // The name is read before the store is tested, so that its data leaves the pipe even when
      // there is no store to rename.
      RefVar name(ReadRef(store));
      if (NOTNIL(store.Get())) StoreSetName(store, name);
      WriteResult(0);
      break;
    }
    case DockCode("ssou"):
      SetCurrentSoup(false);
      break;
    case DockCode("ssgi"):
      SetCurrentSoup(true);
      break;
    case DockCode("gsin"):
      WriteSoupInfo(false);
      break;
    case DockCode("cinf"):
      WriteSoupInfo(true);
      break;
    case DockCode("gind"):
      WriteIndexDescription(false);
      break;
    case DockCode("cidx"):
      WriteIndexDescription(true);
      break;
    case DockCode("sinf"):
      SetSoupInfoFrame();
      // SetSoupInfoFrame can return early without replying, so the one reply is sent here. If it
      // throws, this line is not reached.
      WriteResult(static_cast<long>(fError));
      break;
    case DockCode("ssos"):
      SetSoupSignature();
      break;
    default:
      ProcessCursorCommand(known);
      break;
  }
}

// ----- Stores -----

Ref TDocker::MakeStoreFrame(const RefVar& store) {
  RefVar none;
  RefVar withInfo(TRUEREF);
  return FConnBuildStoreFrame(none, store, withInfo);
}

void TDocker::WriteStoreNames() {
  RefVar stores(GetStores());
  const long count = Length(stores);
  RefVar frames(MakeArray(0));
  for (long i = 0; i < count; ++i) {
    RefVar store(GetArraySlotRef(stores.Get(), i));
    RefVar frame(MakeStoreFrame(store));
    AddArraySlot(frames, frame);
  }
  WriteRef(DockCode("stor"), frames);
}

void TDocker::WriteDefaultStore() {
  RefVar store(DockDefaultStore());
  RefVar frame(MakeStoreFrame(store));
  WriteRef(DockCode("dfst"), frame);
}

void TDocker::ReserveCurrentStore(const RefVar& store) {
  // The previous store must hear MarkNotBusy before the field is overwritten, since the field is
  // what ReleaseCurrentStore works from.
  ReleaseCurrentStore();
  fCurrentStore = store;
  RefVar frame(fConnectionFrame);
  RefVar symbol(StoreChoiceSlot(frame, "appSymbol"));
  RefVar name(StoreChoiceSlot(frame, "appName"));
  RefVar message(Intern("MarkBusy"));
  VSSendIfDefined(store, message, symbol, name);
}

// Releases the current store: it is told that the connection no longer holds it.
void TDocker::ReleaseCurrentStore() {
  RefVar store(fCurrentStore);
  // The field is cleared before the message is sent, so an exception from the store's script still
  // leaves no current store. The local keeps the store reachable for the send.
  fCurrentStore = RefVar();
  if (ISNIL(store.Get())) return;
  RefVar frame(fConnectionFrame);
  RefVar symbol(StoreChoiceSlot(frame, "appSymbol"));
  RefVar message(Intern("MarkNotBusy"));
  VSSendIfDefined(store, message, symbol);
}

void TDocker::SetStoreToDefault() {
  RefVar store(DockDefaultStore());
  ReserveCurrentStore(store);
}

// Takes the first store whose name and kind both match, then lets the signature accept or refuse
// it. A signature that is 0, missing or not an integer accepts any store; with 1234 asked for and
// 99 on the store, the choice fails as a mismatch.
void TDocker::SetCurrentStore(bool withSoupNames) {
  RefVar none;
  // The whole choice is read before the old store is released, so a failed read leaves the current
  // store in place.
  RefVar choice(ReadRef(none));
  RefVar name(StoreChoiceSlot(choice, "name"));
  RefVar kind(StoreChoiceSlot(choice, "kind"));
  Ref signatureRef = StoreChoiceSlot(choice, "signature");
  const long signature = ISINT(signatureRef) ? static_cast<long>(RINT(signatureRef)) : 0;
  RefVar infoTag(Intern("info"));
  // Presence is kept apart from value: a nil `info` slot still replaces the store's information,
  // with an empty frame, while an absent slot leaves it alone.
  const bool hasInfo = IsFrame(choice) && FrameHasSlotRef(choice.Get(), infoTag.Get()) != 0;
  RefVar info(hasInfo ? GetFrameSlotRef(choice.Get(), infoTag.Get()) : NILREF);
  // The old store is given up before the search, so a choice that fails leaves no current store.
  ReleaseCurrentStore();
  bool mismatch = false;
  RefVar stores(GetStores());
  const long count = Length(stores);
  for (long i = 0; i < count; ++i) {
    RefVar store(GetArraySlotRef(stores.Get(), i));
    RefVar storeName(StoreGetName(store));
    RefVar storeKind(StoreGetKind(store));
    if (!SameStoreText(storeName, name) || !SameStoreText(storeKind, kind)) continue;
    Ref own = StoreGetSignature(store);
    if (signature == 0 || (ISINT(own) && RINT(own) == signature))
      ReserveCurrentStore(store);
    else
      mismatch = true;
    // The search ends at the first match of name and kind even when the signature refused it;
    // later stores are not tried.
    break;
  }
  RefVar current(fCurrentStore);
  if (NOTNIL(current.Get())) {
    // The soup names take the place of the result message, so the desktop gets one reply either
    // way.
    if (withSoupNames && fError == 0)
      WriteSoupNames();
    else
      WriteResult(static_cast<long>(fError));
    StoreFlush(current);
    if (hasInfo) {
      RefVar replacement(IsFrame(info) ? info.Get() : AllocateFrame());
      StoreSetAllInfo(current, replacement);
    }
    return;
  }
  fError = mismatch ? kDockErrBadStoreSignature : kDockErrNoSuchStore;
  WriteResult(static_cast<long>(fError));
  // The desktop has been told of the other signature; the session goes on.
  if (mismatch) fError = 0;
}

void TDocker::SetStoreSignature() {
  const unsigned long signature = ReadUnsigned();
  RefVar store(fCurrentStore);
  if (NOTNIL(store.Get())) {
    RefVar value(MAKEINT(static_cast<int64_t>(signature)));
    StoreSetSignature(store, value);
  }
  WriteResult(0);
}

// Sends two parallel arrays, names and signatures. A soup that is skipped is skipped in both, so
// equal indexes always mean the same soup.
void TDocker::WriteSoupNames() {
  RefVar store(fCurrentStore);
  RefVar names(StoreGetSoupNames(store));
  const long count = Length(names);
  RefVar kept(MakeArray(0));
  RefVar signatures(MakeArray(0));
  for (long i = 0; i < count; ++i) {
    RefVar name(GetArraySlotRef(names.Get(), i));
    RefVar soup(StoreGetSoup(store, name));
    if (ISNIL(soup.Get()) || OwnedBySystemScratch(soup)) continue;
    AddArraySlot(kept, name);
    RefVar signature(PlainSoupGetSignature(soup));
    AddArraySlot(signatures, signature);
  }
  // Both writers are built before the header goes out, because the length sent ahead of the data
  // must cover both objects. Sizes of 30 and 12 give a length of 42, and Pad then completes that
  // total, not each object.
  TObjectWriter nameWriter(kept, *fPipe, 0);
  TObjectWriter signatureWriter(signatures, *fPipe, 0);
  const auto length = static_cast<unsigned long>(nameWriter.Size() + signatureWriter.Size());
  WriteDockerHeader(DockCode("soup"), false);
  *fPipe << length;
  nameWriter.Write();
  signatureWriter.Write();
  Pad(length);
  fPipe->FlushWrite();
}

// ----- Soups -----

// The soup name of the current message: UTF-16 big-endian ending at its 0 character or at the
// message's end, whichever comes first.
Ref TDocker::ReadSoupName() {
  const auto length = static_cast<unsigned long>(fCurrentLength);
  // An overlong name is refused before any of it is read.
  if (length > kDockLongestName) ThrowLong(kDockErrBadLength);
  return ReadText(length);
}

// The name is taken off the pipe before the store is checked. The soup may come back nil, which
// callers must test; a throw leaves the previous soup current.
void TDocker::ReadCurrentSoup() {
  RefVar name(ReadSoupName());
  RefVar store(fCurrentStore);
  if (ISNIL(store.Get())) ThrowLong(kDockErrNoCurrentStore);
  fCurrentSoup = RefVar(StoreGetSoup(store, name));
}

// Call this after fCurrentSoup is set. The state of the previous soup is cleared first, so that
// even the early return for a nil soup leaves no old flag or cursor behind.
void TDocker::SetupSoup() {
  fConversionFrame = RefVar();
  fConversionOwner = RefVar();
  fIsMetaSoup = 0;
  fIsSystemSoup = 0;
  fIsExtrasSoup = 0;
  fSoupCursor = RefVar();
  RefVar soup(fCurrentSoup);
  if (ISNIL(soup.Get())) {
    // An error recorded earlier is kept, being more specific than the generic one.
    if (fError == 0) fError = kDockErrGeneric;
    return;
  }
  RefVar name(CommonSoupGetName(soup));
  RefVar meta(DockMetaSoupName());
  RefVar system(DockSystemSoupName());
  RefVar extras(DockExtrasSoupName());
  fIsMetaSoup = SameStoreText(name, meta) ? 1 : 0;
  fIsSystemSoup = SameStoreText(name, system) ? 1 : 0;
  fIsExtrasSoup = SameStoreText(name, extras) ? 1 : 0;
}

void TDocker::VerifySoup() {
  if (ISNIL(fCurrentSoup.Get())) ThrowLong(kDockErrNoCurrentSoup);
}

void TDocker::SetCurrentSoup(bool withInfo) {
  ReadCurrentSoup();
  RefVar soup(fCurrentSoup);
  if (ISNIL(soup.Get())) {
    WriteResult(kDockErrNoCurrentStore);
    return;
  }
  // Such a soup is also left out by WriteSoupNames; dropping it here keeps later commands from
  // working on it when it is asked for by name.
  if (OwnedBySystemScratch(soup)) {
    fCurrentSoup = RefVar();
    WriteResult(kDockErrNoCurrentSoup);
    return;
  }
  SetupSoup();
  // With information wanted, WriteSoupInfo sends the reply: the frame, or a result of 0 when
  // nothing has changed.
  if (withInfo)
    WriteSoupInfo(true);
  else
    WriteResult(static_cast<long>(fError));
}

void TDocker::WriteSoupInfo(bool onlyIfChanged) {
  VerifySoup();
  RefVar soup(fCurrentSoup);
  if (onlyIfChanged) {
    Ref modTime = SoupGetInfoModTime(soup);
    // Only a strictly later sync time counts as unchanged. With a last sync at 500, a change at
    // 400 gives a result of 0, while one at 500 is sent. A time that is not an integer also leads
    // to sending.
    if (ISINT(modTime) && static_cast<int64_t>(fLastSyncTime) > RINT(modTime)) {
      WriteResult(0);
      return;
    }
  }
  RefVar info(PlainSoupGetAllInfo(soup));
  WriteRef(DockCode("sinf"), info);
}

void TDocker::WriteIndexDescription(bool onlyIfChanged) {
  VerifySoup();
  RefVar soup(fCurrentSoup);
  if (onlyIfChanged) {
    Ref modTime = SoupGetIndexesModTime(soup);
    // Indexes have a modification time of their own, so they can be sent when the information is
    // not. A tie is sent here too.
    if (ISINT(modTime) && static_cast<int64_t>(fLastSyncTime) > RINT(modTime)) {
      WriteResult(0);
      return;
    }
  }
  RefVar indexes(PlainSoupGetIndexes(soup));
  WriteRef(DockCode("indx"), indexes);
}

void TDocker::SetSoupInfoFrame() {
  RefVar store(fCurrentStore);
  // The frame is read before VerifySoup can throw, so its data is already consumed when there is
  // no current soup.
  RefVar info(ReadRef(store));
  VerifySoup();
  // Anything but a frame becomes an empty one.
  if (!IsFrame(info)) info = AllocateFrame();
  RefVar soup(fCurrentSoup);
  if (fSessionType == kDockSessionRestore && fSourceVersion == 1) {
    RefVar slot(Intern("soupDef"));
    // In a restore from source version 1, a soup that already has a `soupDef` keeps its own
    // information. This is no error, and the caller still replies.
    if (NOTNIL(SoupGetInfo(soup, slot))) return;
  }
  PlainSoupSetAllInfo(soup, info);
}

void TDocker::SetSoupSignature() {
  const unsigned long signature = ReadUnsigned();
  RefVar soup(fCurrentSoup);
  if (NOTNIL(soup.Get())) {
    RefVar value(MAKEINT(static_cast<int64_t>(signature)));
    PlainSoupSetSignature(soup, value);
  }
  // The result is 0 even without a current soup, in which case the signature was read and dropped.
  WriteResult(0);
}
