// The main world's side of storage cards: the stores that the store manager found on an inserted card
// are mounted after asking the user (through the script card event handler) whether to format the
// card, for its password and whether to convert an old store; a card that goes has its stores
// unmounted unless something on it is still in use, in which case the user is asked to put it back.
#pragma once

#include "kernel/Events.h"
#include "objects/Ref.h"

class RefVar;
class TStore;
struct SPSSStoreInfo;
class TNewStoreEvent;

// Error codes of mounting.
constexpr long kCardMountErrBadPassword = -10604;  // no password given, or a wrong one
constexpr long kCardMountErrOldVersion = -48029;   // an old store the user did not agree to convert

// The store event 'stor': mounts each store of the card in slot order. A card put back while its
// store is still mounted is left alone; a card put back after its store went is mounted only when the
// user agrees ('CardReInserted). The slot is marked busy for the time of the mount, and marked free
// again whatever happens; an exception of a mount passes on after that.
void StorageCardInserted(TAEvent* event);
// The store event 'rstr': a slot that the scripts mark busy, or a card on which a package is in use,
// asks for the card back; otherwise each of the card's stores is unmounted.
void StorageCardRemoved(TAEvent* event);

// Prepares, asks about, checks and mounts one store of a card: 0 (also when the user declined or the
// card was pulled) or an error code, which the prompts have shown already.
long MountStore(TStore* store, SPSSStoreInfo* info);
// Tells the scripts that the store goes ('StoreUnMounted) and unregisters it; a store that is already
// gone ("evt.ex.fr.store" -48010) is no failure. Answers 0.
long UnmountStore(TStore* store);
// The store's version; a version of 3 or less asks whether to convert a writable store. `version`
// becomes 0 when the card was pulled meanwhile (the store is then not mounted). 0 or an error code.
long CheckStoreVersion(TStore* store, unsigned long socket, long* version, bool* convert);
// Whether a package that lives on one of the event's stores is in use now; for each such store the
// user is asked to put the card back, naming the package.
bool CheckCardActiveProtocols(TNewStoreEvent* event);
// HandleCardEvent(symbol, [storeObject]); its answer.
Ref HandleCardStoreEvent(const RefVar& symbol, const RefVar& storeObject);
