// The error codes of the soup layer. Store-level failures are thrown as "evt.ex.fr.store" with the
// code as data; the type errors of soup names and keys are the object layer's bad-type exceptions.
#pragma once

constexpr long kSoupErrBadRootSignature = -48001;  // the root record does not begin 'QUAV'
constexpr long kSoupErrNoEphemeralTracker = -48002;
constexpr long kSoupErrBadRootVersion = -48003;  // a root record of version 5 or more
constexpr long kSoupErrDeadEntry = -48007;       // a fault block whose store or soup went
constexpr long kSoupErrNotFaultBlock = -48008;   // writing back or invalidating something else
constexpr long kSoupErrNotAnEntry = -48009;      // an entry operation given something else
constexpr long kSoupErrStoreNotRegistered = -48010;
constexpr long kSoupErrUnknownKeyType = -48011;  // an index type that is not one of the kinds
constexpr long kSoupErrBadIndexDesc = -48012;    // a bad `structure`, or a malformed stored key
constexpr long kSoupErrNoIndex = -48013;
constexpr long kSoupErrSoupNameInUse = -48014;
constexpr long kSoupErrInvalidSoup = -48016;     // a soup frame without a live store behind it
constexpr long kSoupErrDeadStoreFrame = -48017;  // a store frame whose store went
constexpr long kSoupErrEntrySoupGone = -48018;
constexpr long kSoupErrKeyClass = -48019;  // a key that is not an instance of the index type
constexpr long kSoupErrROMStore = -48020;
constexpr long kSoupErrIndexExists = -48021;   // a second index on a path, or a second tags index
constexpr long kSoupErrBadMultiSlot = -48032;  // a malformed multi-slot description
constexpr long kSoupErrUnknownSortTable = -48030;
constexpr long kSoupErrSoupNameTooLong = -48034;  // a soup name of 40 characters or more
constexpr long kSoupErrLargeBinaryKey = -48033;   // a large binary as a string key
constexpr long kSoupErrNotProxyEntry = -47993;
// Removing the unique-id index.
constexpr long kSoupErrUniqueIdIndex = -48023;

// Type errors thrown with the offending value.
constexpr long kSoupErrRichStringName = -48426;  // a rich string as a soup name
// Tags and copying.
constexpr long kSoupErrCopyIntoUnion = -48015;  // copying entries into a union soup
constexpr long kSoupErrTagsLookup = -48025;     // the tags index lookup failed
constexpr long kSoupErrTooManyTags = -48026;
constexpr long kSoupErrNoTagsIndex = -48027;
constexpr long kSoupErrTagSpec = -48028;  // an empty tag spec, or renaming a tag to one present
