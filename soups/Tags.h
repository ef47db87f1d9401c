// Tags: a soup's one tags index, its list of known tags, the bit strings that say which tags an entry
// carries, the encoding of a query's tag spec and the test of an entry against it, and the soup
// methods that add, remove, rename and list tags. A tag's number is its position in the list, which
// never changes while the tag is there: a removed tag leaves NIL behind.
#pragma once

#include <vector>

#include "objects/Ref.h"
#include "stores/index/IndexKeys.h"

class RefVar;
class TSoupIndex;

// The list holds at most this many tags; tag numbers run from 0 to kMaxTags - 1.
constexpr long kMaxTags = 624;

// The modes of a tag spec's slots, in the order they are encoded.
constexpr long kTagsEqual = 0;
constexpr long kTagsAll = 1;
constexpr long kTagsAny = 2;
constexpr long kTagsNone = 3;

// The tag bits of an entry or a query: an `SKey` in its variable form, flags byte 0, a length byte n
// and n bytes of bits. Tag t is bit (t & 7), the least significant being bit 0, of byte (t >> 3); the
// length is one more than the highest byte needed (78 at most), 0 for no tags.
struct TagsBits : SKey {
  void Clear() {
    bytes[0] = 0;
    bytes[1] = 0;
  }
  // Sets the tag's bit, zeroing the bytes the length grows over. A tag number outside the list's
  // range, which a list read from a store can give, throws -48026 instead of writing past the key.
  void SetTag(long tag);
  // Tests these (an entry's) bits against a query's by mode: equal, all, any or none.
  bool ValidTest(const TagsBits& query, long mode) const;
};
static_assert(sizeof(TagsBits) == sizeof(SKey));

// Sets the bits of the given tags (a symbol or an array of symbols); true when every one is in the
// list. A tag that is not a symbol throws "evt.ex.fr;type.ref.frame" -48410 with the tag.
bool EncodeTags(const RefVar& tagList, const RefVar& tags, TagsBits* bits);
// The encoded form of a tag spec {equal, all, any, none}: an array of class `Array` of (mode, binary
// of class `tags`) pairs in that order, or NIL when no entry can match (an unknown tag in `equal` or
// `all`). A spec with none of the four slots throws -48028.
Ref EncodeQueryTags(const RefVar& tagsDescription, const RefVar& tagSpec);
// Whether the entry stored as objectId passes the encoded query tags; -48025 when the lookup fails.
bool TagsValidTest(TSoupIndex& tagsIndex, const RefVar& encodedQueryTags, unsigned long objectId);
// Adds or deletes the entry's record in the tags index; tags not yet in the list are added to it
// first. Nothing for a value that is neither a symbol nor a non-empty array.
void AlterTagsIndex(bool add, TSoupIndex& tagsIndex, unsigned long objectId, const RefVar& tags,
                    const RefVar& soup, const RefVar& tagList);
// Moves the entry's record when its tags differ between the stored and the new frame; answers
// whether they did.
bool UpdateTagsIndex(const RefVar& soup, const RefVar& description, const RefVar& oldFrame,
                     const RefVar& newFrame, unsigned long objectId);

// Puts the tag into the lowest NIL position of the list, else at its end; false when it is there.
bool AddTag(const RefVar& tagList, const RefVar& tag);
// The non-NIL tags of the list.
long CountTags(const RefVar& tagList);
// The soup's tags index description; -48027 when it has none or the frame is not a live soup's.
Ref TagsIndexDescOf(const RefVar& persistentFrame);
// A cursor over the entries having any of the tags: the soup's answer to the query
// {type: 'index, tagspec: {any: tags}}.
Ref QueryEntriesWithTags(const RefVar& soup, const RefVar& tags);
// The object ids of the soup's entries that carry any of the tags, in the tags index's order.
std::vector<unsigned long> EntryIdsWithTags(const RefVar& soup, const RefVar& tags);

// The soup methods.
Ref PlainSoupAddTags(const RefVar& soup, const RefVar& tags);
Ref PlainSoupRemoveTags(const RefVar& soup, const RefVar& tags);
Ref PlainSoupModifyTag(const RefVar& soup, const RefVar& fromTag, const RefVar& toTag);
Ref PlainSoupHasTags(const RefVar& soup);
Ref PlainSoupGetTags(const RefVar& soup);
