// Mounting and unmounting the stores of storage cards in the main world.
#include "system/world/StorageCards.h"

#include <cstdint>

#include "base/Exceptions.h"
#include "base/Protocols.h"
#include "cards-sound/cardservices/CardEvents.h"
#include "interpreter/ScriptCalls.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/GarbageCollector.h"
#include "objects/MagicPointers.h"
#include "objects/ObjectExceptions.h"
#include "objects/Objects.h"
#include "objects/ROMMagicPointerIndices.h"
#include "objects/RefHandles.h"
#include "objects/Symbols.h"
#include "packages/PackageClient.h"
#include "soups/SoupErrors.h"
#include "soups/StoreFrames.h"
#include "soups/StoreMethods.h"
#include "soups/StoreStatus.h"
#include "soups/large-objects/LargeObjectStreams.h"
#include "stores/Store.h"
#include "stores/StoreErrors.h"
#include "stores/StoreManager.h"
#include "stores/StoreManagerHooks.h"
#include "stores/flash/Flash.h"
#include "views/core/RootView.h"

namespace storage_cards {

constexpr unsigned long kFlashStoreKind = AEventCode("flsh");
constexpr unsigned long kBadVppStatusBit = 0x80;
// Stores of version 4 and later need no conversion.
constexpr long kCurrentStoreVersion = 4;
constexpr long kLastOldStoreVersion = 3;
// Class versions from 2.0 on can lock an old store read-only.
constexpr uint32_t kLockableClassVersion = 0x20000;
// An exception whose data is no error number.
constexpr long kGenericStoreMountError = -8007;

// The user's answer to a prompt.
enum class EAnswer { kNo, kYanked, kYes };

// Only NIL and the symbol `cardYanked` are special; everything else counts as yes, including a
// string. MountStore relies on this when the answer to a prompt is the password itself.
EAnswer Classify(Ref answer) {
  if (ISNIL(answer)) return EAnswer::kNo;
  RefVar yanked(Intern("cardYanked"));
  if (IsSymbol(answer) && EQRef(answer, yanked.Get())) return EAnswer::kYanked;
  return EAnswer::kYes;
}

Ref Ask(const char* symbol, unsigned long socket) {
  RefVar name(Intern(symbol));
  return CardEventPrompt(name, socket);
}

Ref Ask(const char* symbol, unsigned long socket, long error) {
  RefVar name(Intern(symbol));
  return CardEventPrompt(name, socket, error);
}

// The error number of a caught exception: a frame's errorCode, a store or system error word, or the
// generic error for an exception that carries text.
long MountErrorOf(Exception* exception) {
  if (ExceptionDataKind(exception->name) == EExceptionData::kMessage) return kGenericStoreMountError;
  return FramesException(exception);
}

// The kind is tested before `description` is used, because only for a flash store is that field
// taken as the driver's address. The mask compares just the low 32 bits of a field that may be
// wider.
bool HasBadVpp(const SPSSStoreInfo& info) {
  if ((info.storeType & 0xFFFFFFFF) != kFlashStoreKind || info.description == 0) return false;
  auto* driver = reinterpret_cast<TFlash*>(static_cast<uintptr_t>(info.description));
  return (driver->VppStatus() & kBadVppStatusBit) != 0;
}

// Unregisters a store that a failed mount registered; a store already gone is left so.
void ForgetRegisteredStore(TStore* store) {
  if (ISNIL(ToObject(store))) return;
  TExceptionHandler handler;
  // What Run returns is dropped on purpose: an exception while unregistering must not keep
  // MountStore from asking the user what to do next.
  handler.Run([&] { RemoveTStore(store); });
}

// Registers the store and tells the scripts: a fresh store gets the ROM's card name, an old one is
// converted when the user agreed.
void RegisterMountedStore(TStore* store, bool fresh, bool convert, long oldVersion) {
  // Registration comes first because naming, conversion and the announcement all need the store
  // object it returns. An exception from any step reaches the loop in MountStore, which undoes the
  // registration.
  RefVar storeObject(RegisterTStore(store));
  if (fresh) {
    RefVar name(gMagicPointerTables[0] != nullptr && kROMIndex_freshcardname < gMagicPointerTableCounts[0]
                    ? gMagicPointerTables[0][kROMIndex_freshcardname]
                    : NILREF);
    // The store is given a copy of the name, not the ROM's own string. If the table lacks the
    // entry, the store is left unnamed here.
    if (IsString(name)) StoreSetName(storeObject, RefVar(Clone(name)));
  }
  if (convert) {
    RefVar function(Intern("Convert1.XStore"));
    RefVar version(MAKEINT(oldVersion));
    VSCallGlobalFnArguments(function, {&storeObject, &version});
    // The new version is written only after the conversion function has returned. If that function
    // throws, the store still has its old version number.
    ThrowIfError(SetStoreVersion(storeObject, kCurrentStoreVersion));
  }
  RefVar mounted(Intern("StoreMounted"));
  // The scripts hear of the store last, when its name and version are already settled.
  HandleCardStoreEvent(mounted, storeObject);
}

// The socket of a store event: that of its first store.
unsigned long EventSocket(const TNewStoreEvent& event) {
  // If the first info is missing, the first entry that has one decides; with none at all the
  // answer is socket 0.
  if (event.fFirstInfo != nullptr) return static_cast<unsigned long>(event.fFirstInfo->socket);
  for (const SNewStoreEntry& entry : event.fStores)
    if (entry.info != nullptr) return static_cast<unsigned long>(entry.info->socket);
  return 0;
}

// Asks for the card back, naming `name` when it is a string.
void AskForCardBack(unsigned long socket, const RefVar& name) {
  if (IsString(name)) {
    RefVar text(Clone(name));
    ReinsertCard(static_cast<int>(socket), GetCString(text), true);
  } else {
    ReinsertCard(static_cast<int>(socket), nullptr, true);
  }
}

}  // namespace storage_cards

using namespace storage_cards;

Ref HandleCardStoreEvent(const RefVar& symbol, const RefVar& storeObject) {
  return CallVSCardEventHandler(symbol, storeObject);
}

// A result of 0 has three meanings, told apart by the outputs: `version` 0 means the card was
// pulled out, `convert` true means the user agreed to a conversion, and otherwise the store is
// mounted as it is. Version 4 passes without a prompt; version 3 goes on to the questions below.
long CheckStoreVersion(TStore* store, unsigned long socket, long* version, bool* convert) {
  *convert = false;
  if (long error = GetStoreVersion(store, version)) return error;
  if (*version > kLastOldStoreVersion) return 0;
  unsigned char readOnly = 0;
  if (long error = store->IsReadOnly(&readOnly)) return error;
  bool declined = false;
  // Conversion writes to the store, so a read-only one is not asked about.
  if (readOnly == 0) {
    EAnswer answer = Classify(Ask("Convert1.XCard?", socket));
    if (answer == EAnswer::kYanked) {
      *version = 0;
      return 0;
    }
    if (answer == EAnswer::kYes) {
      *convert = true;
      return 0;
    }
    declined = true;
  }
  // This is reached by an old store that is read-only or whose conversion was declined. A class of
  // version 2.0 or later locks it, and the lock's own error is the result. With an older class, a
  // declined store is refused, while one that was already read-only is mounted unconverted.
  const TClassInfo* classInfo = GetStoreClassInfo(store);
  if (classInfo != nullptr && classInfo->Version() >= kLockableClassVersion) return store->LockReadOnly();
  return declined ? kCardMountErrOldVersion : 0;
}

// A result of 0 does not prove that the store is mounted: it is also returned when the user
// declines a format or pulls the card. The steps run in a fixed order: format if needed, check the
// password, warn about Vpp, check the version, register.
long MountStore(TStore* store, SPSSStoreInfo* info) {
  const unsigned long socket = static_cast<unsigned long>(info->socket);
  unsigned char ready = 0;
  unsigned char readOnly = 0;
  InitializeCardStore(info, &ready);
  if (long error = store->IsReadOnly(&readOnly)) {
    Ask("MiscCardError", socket, error);
    return error;
  }
  const bool badVpp = HasBadVpp(*info);
  bool fresh = false;      // formatted here: named, its version not looked at
  bool unchanged = false;  // mounted as found: its version checked
  // The lambda reports a failed format to the user itself, so its callers only hand the error on.
  auto format = [&]() -> long {
    long error = store->Format();
    if (error != 0) Ask("MiscCardError", socket, error);
    return error;
  };
  // A store that is not ready can only be formatted. Bad Vpp and a locked card rule that out and
  // are reported before the user is offered a format.
  if (ready == 0) {
    if (badVpp) {
      Ask("FormatBadVppCard", socket);
      return 0;
    }
    if (readOnly != 0) {
      Ask("FormatLockedCard", socket);
      return 0;
    }
    // Only a yes formats the card; a no and a pulled card both end the mount without an error.
    if (Classify(Ask("Format?", socket)) != EAnswer::kYes) return 0;
    if (long error = format()) return error;
    fresh = true;
  } else if (readOnly != 0) {
    unchanged = true;
  } else {
    // A store that is ready and writable may still be erased, but only on a yes. A no mounts it as
    // found, with its version checked later.
    EAnswer answer = Classify(Ask("FormatWithExtremePrejudice?", socket));
    if (answer == EAnswer::kYanked) return 0;
    if (answer == EAnswer::kNo) {
      unchanged = true;
    } else {
      if (long error = format()) return error;
      fresh = true;
    }
  }

  RefVar noPassword(NILREF);
  // NIL is tried first, so a store that accepts it raises no password prompt.
  if (!CheckStorePassword(store, noPassword)) {
    RefVar password(Ask("CheckPassword", socket));
    EAnswer answer = Classify(password.Get());
    // Declining the password is an error, whereas pulling the card is not. A wrong password is
    // reported once and ends the mount; there is no second try.
    if (answer == EAnswer::kNo) return kCardMountErrBadPassword;
    if (answer == EAnswer::kYanked) return 0;
    // An answer that is no string cannot be the password.
    if (!IsString(password) || !CheckStorePassword(store, password)) {
      Ask("BadPassword", socket);
      return kCardMountErrBadPassword;
    }
  }

  // The user is warned, and any answer but a pulled card lets the mount go on.
  if (badVpp && Classify(Ask("FlashCardBadVpp", socket)) == EAnswer::kYanked) return 0;

  long version = 0;
  bool convert = false;
  // A store formatted above skips this check and keeps version 0 and no conversion. The test for 0
  // must stay inside the block, or such a store would be taken for a pulled card.
  if (unchanged) {
    if (long error = CheckStoreVersion(store, socket, &version, &convert)) {
      Ask("MiscCardError", socket, error);
      return error;
    }
    if (version == 0) return 0;
  }

  // Each round tries to register the store. A failure leads to an offer to format, and a yes
  // starts a new round with a fresh store. The loop ends with success, a refusal, a read-only
  // store or a failed format.
  for (;;) {
    long error = 0;
    {
      TExceptionHandler handler;
      Exception* caught = handler.Run([&] { RegisterMountedStore(store, fresh, convert, version); });
      if (caught == nullptr) return 0;
      error = MountErrorOf(caught);
    }
    // Registration may have succeeded before a later step failed, so it is undone before the user
    // is asked and the store formatted or left.
    ForgetRegisteredStore(store);
    if (readOnly != 0) {
      Ask("LockedCardMountError", socket, error);
      return 0;
    }
    if (Classify(Ask("FormatAfterMountError?", socket, error)) != EAnswer::kYes) return 0;
    if (long formatError = format()) return formatError;
    fresh = true;
    // Formatting left no old contents to convert, so the next round must name the store and not
    // convert it.
    convert = false;
  }
}

// A store without an object was never registered, or is no longer, and needs nothing.
long UnmountStore(TStore* store) {
  RefVar storeObject(ToObject(store));
  if (ISNIL(storeObject.Get())) return 0;
  RefVar unmounted(Intern("StoreUnMounted"));
  // The scripts are told while the store is still registered, so its object is still valid for
  // them.
  HandleCardStoreEvent(unmounted, storeObject);
  TExceptionHandler handler;
  if (Exception* caught = handler.Run([&] { RemoveTStore(store); })) {
    // Only the error that the store is not registered is swallowed, since the aim is then already
    // met; any other exception is passed on. The data is read as a number only after its kind is
    // known to be a word.
    const bool gone =
        Subexception(caught->name, "evt.ex.fr.store") &&
        ExceptionDataKind(caught->name) == EExceptionData::kWord &&
        static_cast<long>(reinterpret_cast<intptr_t>(caught->data)) == kSoupErrStoreNotRegistered;
    if (!gone) handler.PassOn();
  }
  return 0;
}

void StorageCardInserted(TAEvent* event) {
  auto* storeEvent = static_cast<TNewStoreEvent*>(event);
  const unsigned long socket = EventSocket(*storeEvent);
  // While a card is awaited back, a first store that still has its object is already mounted and
  // needs no work. For any other card the user is asked, and only a yes mounts it.
  if (gCardReinsertionTracker.flag != 0) {
    if (storeEvent->fFirstStore != nullptr && NOTNIL(ToObject(storeEvent->fFirstStore))) return;
    EAnswer answer = Classify(Ask("CardReInserted", socket));
    if (answer != EAnswer::kYes) return;
  }
  RefVar reason(Intern("StoreMounted"));
  RefVar number(MAKEINT(static_cast<long>(socket)));
  RefVar none(NILREF);
  // The exception is held back so that the slot is marked not busy on every way out of the
  // mounting; it is passed on afterwards.
  TExceptionHandler handler;
  Exception* caught = handler.Run([&] {
    RefVar busy(Intern("MarkSlotBusy"));
    VSCallGlobalFnArguments(busy, {&reason, &number, &none});
    // The result of MountStore is not used, so a store that could not be mounted does not keep the
    // card's other stores from being tried.
    for (SNewStoreEntry& entry : storeEvent->fStores)
      if (entry.store != nullptr && entry.info != nullptr) MountStore(entry.store, entry.info);
  });
  RefVar notBusy(Intern("MarkSlotNotBusy"));
  VSCallGlobalFnArguments(notBusy, {&reason, &number});
  if (caught != nullptr) handler.PassOn();
}

// For each store of the event the whole package list is walked, looking for a package that lives
// there and cannot be deactivated now. The first one found prompts for the card by the package's
// name, and the answer becomes true.
bool CheckCardActiveProtocols(TNewStoreEvent* event) {
  bool found = false;
  const unsigned long socket = EventSocket(*event);
  for (SNewStoreEntry& entry : event->fStores) {
    if (entry.store == nullptr) continue;
    TPMIterator packages;
    long walked = packages.Init();
    while (walked == 0 && packages.More()) {
      TStore* home = nullptr;
      unsigned long rootId = 0;
      unsigned char safe = 1;
      // The conditions run in order: the package's store must be found and be this one before its
      // safety is asked. A package for which either call fails does not hold the card.
      if (IdToStore(packages.fPackageId, &home, &rootId) == 0 && home == entry.store &&
          SafeToDeactivatePackage(packages.fPackageId, &safe) == 0 && safe == 0) {
        ReinsertCard(static_cast<int>(socket), packages.fName, true);
        found = true;
        // One prompt for each store is enough. The break still leads to Done below, which closes
        // the walk.
        break;
      }
      walked = packages.NextPackage();
    }
    packages.Done();
  }
  return found;
}

void StorageCardRemoved(TAEvent* event) {
  auto* storeEvent = static_cast<TNewStoreEvent*>(event);
  const unsigned long socket = EventSocket(*storeEvent);
  GC();
  RefVar isBusy(Intern("IsSlotBusy"));
  RefVar number(MAKEINT(static_cast<long>(socket)));
  // The answer does double duty: non-NIL means the slot is in use, and a string also names what is
  // wanted in the prompt for the card.
  RefVar busy(VSCallGlobalFnArguments(isBusy, {&number}));
  // Stores kept mounted must outlive the card's absence: the reply tells the store manager that they
  // are still in use, so that it keeps them for the card's return instead of deleting them.
  if (NOTNIL(busy.Get())) {
    AskForCardBack(socket, busy);
    storeEvent->fCode = kCardAnswerInUse;
    return;
  }
  // Asked only when the slot is not busy. One blocking package keeps all stores of the event
  // mounted, as none has been unmounted yet.
  if (CheckCardActiveProtocols(storeEvent)) {
    storeEvent->fCode = kCardAnswerInUse;
    return;
  }
  // An open popup is closed before the stores go, so it is not left up while they are unmounted.
  if (gRootView != nullptr) gRootView->SetPopup(nullptr, true);
  for (SNewStoreEntry& entry : storeEvent->fStores)
    if (entry.store != nullptr) UnmountStore(entry.store);
}
