// Tags.
#include "soups/Tags.h"
#include "soups/CollectCursors.h"

#include <cstring>

#include "base/Exceptions.h"
#include "interpreter/ArrayNatives.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/FrameMaps.h"
#include "objects/ObjectErrors.h"
#include "objects/ObjectExceptions.h"
#include "objects/Objects.h"
#include "objects/Paths.h"
#include "objects/Symbols.h"
#include "soups/CollectCursors.h"
#include "soups/Entries.h"
#include "soups/EntryChanges.h"
#include "soups/EntryKeys.h"
#include "soups/IndexDescriptions.h"
#include "soups/PlainSoups.h"
#include "soups/SoupErrors.h"
#include "soups/SoupIndexing.h"
#include "soups/SoupSlots.h"
#include "soups/StoreFrames.h"
#include "stores/Store.h"
#include "stores/StoreWrapper.h"
#include "stores/index/SoupIndex.h"

namespace {

constexpr long kCursorsTagsChanged = 4;
// The four slots of a tag spec, by mode.
constexpr const char* kTagSpecSlots[] = {"equal", "all", "any", "none"};

void CheckTag(const RefVar& tag) {
  if (!IsSymbol(tag.Get())) ThrowExFramesWithBadValue(kFramesErrNotASymbol, tag);
}

// The position of the first tag of the list identical to the tag, -1 when none.
long TagNumber(const RefVar& tagList, Ref tag) {
  // A description that has no list yet counts as one without tags. PlainSoupAddTags makes the
  // array when the first tag arrives.
  if (!IsArray(tagList)) return -1;
  long count = Length(tagList);
  for (long k = 0; k < count; ++k) {
    Ref element = GetArraySlotRef(tagList.Get(), k);
    // NIL marks the place of a removed tag and is passed over, but it still counts as a position,
    // so the tags after it keep their numbers.
    if (NOTNIL(element) && EQRef(element, tag)) return k;
  }
  return -1;
}

// Sets the bit of one tag; false when it is not in the list.
bool EncodeTag(const RefVar& tagList, const RefVar& tag, TagsBits* bits) {
  // The check comes before the look-up, so a non-symbol throws instead of being answered as an
  // unknown tag, which callers would try to add.
  CheckTag(tag);
  long number = TagNumber(tagList, tag.Get());
  if (number < 0) return false;
  bits->SetTag(number);
  return true;
}

// The tags given to a method: an array as it is, anything else as the one tag.
long GivenTagCount(const RefVar& tags) {
  return IsArray(tags) ? Length(tags) : 1;
}
Ref GivenTag(const RefVar& tags, long k) {
  return IsArray(tags) ? GetArraySlotRef(tags.Get(), k) : tags.Get();
}

// The tags index is keyed by object id, with the entry's bits as the data. One entry's tags are
// therefore found directly, while finding the entries of a tag means walking the index, as
// EntryIdsWithTags does.
SKey ObjectIdKey(unsigned long objectId) {
  SKey key;
  key = static_cast<long>(objectId);
  return key;
}

// Bits read back from an index record or an encoded query: a length past the bytes there is cut.
TagsBits BitsFromBytes(const uint8_t* bytes, long size) {
  TagsBits bits;
  if (size < 2) return bits;
  long length = bytes[1];
  // The length byte comes from stored data, so it is held to the bytes present and to the key's
  // capacity. With size 5 and a length byte of 9, three bytes are copied and the length becomes 3.
  if (length > size - 2) length = size - 2;
  if (length > SKey::kMaxLength) length = SKey::kMaxLength;
  bits.bytes[0] = bytes[0];
  bits.bytes[1] = static_cast<uint8_t>(length);
  std::memcpy(bits.bytes + 2, bytes + 2, static_cast<size_t>(length));
  return bits;
}

void ChangeTagsRecord(TSoupIndex& index, bool add, unsigned long objectId, const TagsBits& bits) {
  ChangeSoupIndex(&index, add, ObjectIdKey(objectId), bits);
}

TSoupIndex& TagsIndexOf(const RefVar& soup, const RefVar& description) {
  TSoupIndex* index = IndexObjectOf(soup, description.Get());
  if (index == nullptr) ThrowOSErr(kSoupErrNoIndex);
  return *index;
}

Ref TagListOf(const RefVar& description) {
  return GetSlot(description, RSSYMtags);
}

// The soup's tags description after the write check; -48027 without one.
Ref WritableTagsDescription(const RefVar& soup) {
  CheckWriteProtect(GetSoupStoreWrapper(soup)->Store());
  RefVar persistent(GetSlot(soup, RSSYM_proto));
  return TagsIndexDescOf(persistent);
}

void TagsListChanged(const RefVar& persistent) {
  // The modification time is set before the frame is written, so that it reaches the store
  // together with the changed list.
  SetSlot(persistent, RSSYMindexesmodtime, CurrentModTime());
  SoupChanged(persistent, false);
  WriteFaultBlock(persistent);
}

// Runs body under the store's lock; a failure aborts the store and the soup's index objects and is
// passed on.
template <typename Body>
void InTagsTransaction(const RefVar& soup, Body&& body) {
  TStoreWrapper* wrapper = GetSoupStoreWrapper(soup);
  // The lock is taken outside the handler: when it fails there is nothing to abort yet.
  ThrowIfError(wrapper->LockStore());
  TExceptionHandler handler;
  if (handler.Run(body) != nullptr) {
    // The abort's result is held back until the index objects have been aborted as well, so that
    // they do not stay ahead of the store. If the abort itself failed, its error is thrown in
    // place of the one that body raised.
    long aborted = wrapper->Abort();
    AbortSoupIndexes(soup);
    ThrowIfError(aborted);
    handler.PassOn();
  }
  ThrowIfError(wrapper->UnlockStore());
}

}  // namespace

void TagsBits::SetTag(long tag) {
  if (tag < 0 || tag >= kMaxTags) ThrowOSErr(kSoupErrTooManyTags);
  // Tag 19 gives byte 2 and bit 3, so 0x08 is set there. If the length was 1, bytes 1 and 2 of the
  // bits are zeroed first and the length becomes 3. Without the zeroing, leftovers past the old
  // length would read as tags.
  long byte = tag >> 3;
  long length = Length();
  if (byte >= length) {
    std::memset(bytes + 2 + length, 0, static_cast<size_t>(byte + 1 - length));
    bytes[1] = static_cast<uint8_t>(byte + 1);
  }
  bytes[2 + byte] |= static_cast<uint8_t>(1u << (tag & 7));
}

bool TagsBits::ValidTest(const TagsBits& query, long mode) const {
  if (mode == kTagsEqual) return Equals(query);
  // A mode outside the four rejects nothing. TagsValidTest relies on this when it passes -1 for a
  // mode that is not an integer.
  if (mode < kTagsAll || mode > kTagsNone) return true;
  long mine = Length();
  long theirs = query.Length();
  // The length ends at the highest byte in use, so a query longer than the entry asks for at least
  // one tag the entry lacks.
  if (mine != theirs && mode == kTagsAll && mine < theirs) return false;
  long n = mine < theirs ? mine : theirs;
  // With no bytes to compare there is no common tag: `any` fails and `none` passes. `all` gets
  // here only with an empty query, which asks for nothing and passes.
  if (n == 0) return mode != kTagsAny;
  const uint8_t* a = Value();
  const uint8_t* b = query.Value();
  // Comparing the shared bytes is enough. Past them, `any` and `none` can find no common bit, and
  // under `all` only the entry can have more bytes, whose extra tags do no harm.
  for (long k = 0; k < n; ++k) {
    switch (mode) {
      case kTagsAny:
        if ((a[k] & b[k]) != 0) return true;
        break;
      case kTagsAll:
        // This leaves the query bits missing from the entry. Query 0x05 against entry 0x0D gives 0
        // and goes on; against entry 0x04 it gives 0x01 and fails.
        if ((b[k] & ~a[k]) != 0) return false;
        break;
      default:
        if ((a[k] & b[k]) != 0) return false;
        break;
    }
  }
  return mode != kTagsAny;
}

bool EncodeTags(const RefVar& tagList, const RefVar& tags, TagsBits* bits) {
  bits->bytes[1] = 0;
  if (!IsArray(tags)) return EncodeTag(tagList, tags, bits);
  bool all = true;
  // The loop goes on after an unknown tag, so each tag is checked to be a symbol and the known
  // ones still get their bits. An `any` or `none` query uses those bits even when the answer is
  // false.
  for (long k = Length(tags) - 1; k >= 0; --k) {
    RefVar tag(GetArraySlotRef(tags.Get(), k));
    if (!EncodeTag(tagList, tag, bits)) all = false;
  }
  return all;
}

Ref EncodeQueryTags(const RefVar& tagsDescription, const RefVar& tagSpec) {
  RefVar result(MakeArrayOfClassArray(0));
  RefVar tagList(TagListOf(tagsDescription));
  RefVar tagsClass(Intern("tags"));
  for (long mode = kTagsEqual; mode <= kTagsNone; ++mode) {
    RefVar tags(IsFrame(tagSpec) ? GetSlot(tagSpec, kTagSpecSlots[mode]) : NILREF);
    if (ISNIL(tags.Get())) continue;
    TagsBits bits;
    bool known = EncodeTags(tagList, tags, &bits);
    // An unknown tag makes `equal` and `all` impossible to meet. In `any` and `none` it is just
    // left out, so an `any` of unknown tags alone is encoded with length 0, which no entry passes.
    if (!known && (mode == kTagsEqual || mode == kTagsAll)) return NILREF;
    // The binary holds the flags byte, the length byte and the bits. For `any` with tags 0 and 9
    // the bits are 0x01 0x02, the length is 2 and the size is 4.
    long size = 2 + bits.Length();
    RefVar binary(AllocateBinary(tagsClass, size));
    std::memcpy(BinaryData(binary.Get()), bits.bytes, static_cast<size_t>(size));
    AddArraySlot(result, RefVar(MAKEINT(mode)));
    AddArraySlot(result, binary);
  }
  if (Length(result) == 0) ThrowOSErr(kSoupErrTagSpec);
  return result.Get();
}

bool TagsValidTest(TSoupIndex& tagsIndex, const RefVar& encodedQueryTags, unsigned long objectId) {
  // EncodeQueryTags answers NIL when no entry can match, and that NIL ends here as a failed test.
  if (!IsArray(encodedQueryTags)) return false;
  SKey found;
  SKey data;
  long result = tagsIndex.Find(ObjectIdKey(objectId), &found, &data, true);
  long pairs = Length(encodedQueryTags) / 2;
  // Pair k has its mode at position 2k and its binary at 2k + 1. Anything but a binary there
  // stands for a query without tags.
  auto pairAt = [&](long k, long* mode) {
    Ref modeRef = GetArraySlotRef(encodedQueryTags.Get(), 2 * k);
    *mode = ISINT(modeRef) ? static_cast<long>(RINT(modeRef)) : -1;
    RefVar binary(GetArraySlotRef(encodedQueryTags.Get(), 2 * k + 1));
    if (!IsBinary(binary)) return TagsBits();
    return BitsFromBytes(reinterpret_cast<const uint8_t*>(BinaryData(binary.Get())), Length(binary));
  };
  if (result == 0) {
    TagsBits entry = BitsFromBytes(data.bytes, SKey::kSize);
    // The pairs are joined by "and": the first one that fails rejects the entry.
    for (long k = 0; k < pairs; ++k) {
      long mode = 0;
      TagsBits query = pairAt(k, &mode);
      if (!entry.ValidTest(query, mode)) return false;
    }
    return true;
  }
  // Results 2 and 3 are taken to mean that the entry has no record, which is how an entry without
  // tags is kept. Any other result is a failed look-up.
  if (result != 2 && result != 3) ThrowOSErr(kSoupErrTagsLookup);
  // An entry without tags passes only a lone `none`, or a lone `equal` of no tags.
  if (Length(encodedQueryTags) != 2) return false;
  long mode = 0;
  TagsBits query = pairAt(0, &mode);
  return mode == kTagsNone || (mode == kTagsEqual && query.Length() == 0);
}

void AlterTagsIndex(bool add, TSoupIndex& tagsIndex, unsigned long objectId, const RefVar& tags,
                    const RefVar& soup, const RefVar& tagList) {
  // An entry without tags gets no record at all, and TagsValidTest reads a missing record in that
  // sense.
  if (!IsSymbol(tags.Get()) && !(IsArray(tags) && Length(tags) > 0)) return;
  TagsBits bits;
  if (!EncodeTags(tagList, tags, &bits)) {
    // The first encoding left out the unknown tags, so the bits are built again once the tags have
    // numbers. This needs tagList to be the very array in the soup's description, because
    // PlainSoupAddTags extends that one.
    PlainSoupAddTags(soup, tags);
    EncodeTags(tagList, tags, &bits);
  }
  ChangeTagsRecord(tagsIndex, add, objectId, bits);
}

bool UpdateTagsIndex(const RefVar& soup, const RefVar& description, const RefVar& oldFrame,
                     const RefVar& newFrame, unsigned long objectId) {
  RefVar path(GetSlot(description, RSSYMpath));
  RefVar oldTags(GetEntryKey(oldFrame, path));
  RefVar newTags(GetEntryKey(newFrame, path));
  if (ISNIL(oldTags.Get()) && ISNIL(newTags.Get())) return false;
  RefVar tagList(TagListOf(description));
  TagsBits oldBits;
  TagsBits newBits;
  // Old tags that are no longer listed are left out rather than added; only the new frame's tags
  // may extend the list.
  if (NOTNIL(oldTags.Get())) EncodeTags(tagList, oldTags, &oldBits);
  if (NOTNIL(newTags.Get()) && !EncodeTags(tagList, newTags, &newBits)) {
    PlainSoupAddTags(soup, newTags);
    EncodeTags(tagList, newTags, &newBits);
  }
  // Bits are compared, not arrays, so reordering or repeating tags in the entry does not touch the
  // index.
  if (oldBits.Equals(newBits)) return false;
  TSoupIndex& index = TagsIndexOf(soup, description);
  // The old record is taken out with its old bits before the new one goes in, and empty bits never
  // get a record. Going from tag 0 to tags 0 and 2 deletes 0x01 and adds 0x05.
  if (oldBits.Length() != 0) ChangeTagsRecord(index, false, objectId, oldBits);
  if (newBits.Length() != 0) ChangeTagsRecord(index, true, objectId, newBits);
  return true;
}

bool AddTag(const RefVar& tagList, const RefVar& tag) {
  long count = Length(tagList);
  long free = -1;
  for (long k = 0; k < count; ++k) {
    Ref element = GetArraySlotRef(tagList.Get(), k);
    if (ISNIL(element)) {
      // The scan goes on past a free position because the tag may still stand further along. In
      // [a, NIL, c, NIL], adding c answers false, and adding d fills position 1. Taking over a
      // number is sound only if no entry's record still has that bit, so PlainSoupRemoveTags
      // changes the entries before it leaves a NIL.
      if (free < 0) free = k;
    } else if (EQRef(element, tag.Get())) {
      return false;
    }
  }
  RefVar internal(EnsureInternal(tag));
  if (free >= 0)
    SetArraySlotRef(tagList.Get(), free, internal.Get());
  else
    AddArraySlot(tagList, internal);
  return true;
}

long CountTags(const RefVar& tagList) {
  if (!IsArray(tagList)) return 0;
  long count = 0;
  for (long k = Length(tagList) - 1; k >= 0; --k) {
    if (NOTNIL(GetArraySlotRef(tagList.Get(), k))) ++count;
  }
  return count;
}

Ref TagsIndexDescOf(const RefVar& persistentFrame) {
  if (!IsFrame(persistentFrame)) ThrowOSErr(kSoupErrNoTagsIndex);
  Ref description = GetTagsIndexDesc(persistentFrame);
  if (ISNIL(description)) ThrowOSErr(kSoupErrNoTagsIndex);
  return description;
}

Ref QueryEntriesWithTags(const RefVar& soup, const RefVar& tags) {
  RefVar tagSpec(AllocateFrame());
  SetSlot(tagSpec, "any", tags);
  RefVar querySpec(AllocateFrame());
  SetSlot(querySpec, RSSYMtype, RefVar(Intern("index")));
  SetSlot(querySpec, "tagspec", tagSpec);
  return SendSoup(soup, "Query", querySpec);
}

std::vector<unsigned long> EntryIdsWithTags(const RefVar& soup, const RefVar& tags) {
  RefVar persistent(GetSlot(soup, RSSYM_proto));
  RefVar description(TagsIndexDescOf(persistent));
  RefVar tagList(TagListOf(description));
  TagsBits query;
  EncodeTags(tagList, tags, &query);
  std::vector<unsigned long> ids;
  // None of the given tags is in the list, so no entry can carry them and the walk is skipped.
  if (query.Length() == 0) return ids;
  TSoupIndex& index = TagsIndexOf(soup, description);
  SKey key;
  SKey data;
  long result = index.First(&key, &data);
  // The whole index is walked, since its order is by object id. The ids are collected before
  // anything is answered, so callers can change the tags index while they go through them.
  while (result == 0) {
    if (BitsFromBytes(data.bytes, SKey::kSize).ValidTest(query, kTagsAny))
      ids.push_back(static_cast<unsigned long>(static_cast<long>(key)) & 0xFFFFFFFFUL);
    SKey nextKey;
    SKey nextData;
    result = index.Next(key, data, 0, &nextKey, &nextData);
    key = nextKey;
    data = nextData;
  }
  // A positive result is the normal end of the index; a negative one is an error.
  if (result < 0) ThrowOSErr(result);
  return ids;
}

Ref PlainSoupAddTags(const RefVar& soup, const RefVar& tags) {
  RefVar description(WritableTagsDescription(soup));
  RefVar tagList(TagListOf(description));
  if (!IsArray(tagList)) {
    tagList = MakeArrayOfClassArray(0);
    SetSlot(description, RSSYMtags, tagList);
  }
  long given = GivenTagCount(tags);
  // Every tag is checked before the list changes: a non-symbol in the list would make every entry
  // that carries it unencodable.
  for (long k = 0; k < given; ++k)
    CheckTag(RefVar(GivenTag(tags, k)));
  // Each given tag counts as new here, even one that is repeated or already listed. With 623 tags
  // in the list, giving two throws although one of them may be known.
  if (CountTags(tagList) + given > kMaxTags) ThrowOSErr(kSoupErrTooManyTags);
  bool added = false;
  for (long k = 0; k < given; ++k) {
    if (AddTag(tagList, RefVar(GivenTag(tags, k)))) added = true;
  }
  // When nothing was new, the store is not written and the cursors are not told.
  if (added) {
    RefVar persistent(GetSlot(soup, RSSYM_proto));
    TagsListChanged(persistent);
    EachSoupCursorDo(soup, kCursorsTagsChanged);
  }
  return NILREF;
}

Ref PlainSoupRemoveTags(const RefVar& soup, const RefVar& tags) {
  RefVar description(WritableTagsDescription(soup));
  // The ids are gathered while the list still holds the tags, because the search needs their
  // numbers.
  std::vector<unsigned long> ids = EntryIdsWithTags(soup, tags);
  RefVar path(GetSlot(description, RSSYMpath));
  RefVar persistent(GetSlot(soup, RSSYM_proto));
  long given = GivenTagCount(tags);
  InTagsTransaction(soup, [&] {
    for (unsigned long id : ids) {
      RefVar entry(GetEntry(soup, id));
      RefVar value(GetFramePath(entry, path));
      if (IsArray(value)) {
        for (long k = given - 1; k >= 0; --k) {
          RefVar tag(GivenTag(tags, k));
          // The loop takes out repeated occurrences too, so the tag does not survive in the entry.
          while (ArrayRemove(value, tag)) {
          }
        }
      }
      // A value that is not an array is a single tag, and the entry was picked for carrying one of
      // the given tags, so the whole value goes. An array left empty goes the same way.
      if (!IsArray(value) || Length(value) == 0) {
        // A symbol path names a slot of the entry itself, which can be removed. A longer path is
        // set to NIL instead.
        if (IsSymbol(path.Get()))
          RemoveSlot(entry, path);
        else
          SetFramePath(entry, path, RefVar(NILREF));
      }
      EntryChange(entry);
    }
    // The list is cleared only after the entries have been changed. An entry's old bits are
    // encoded against this list, and with the tag already gone they would not match its stored
    // record.
    RefVar tagList(TagListOf(description));
    for (long k = given - 1; k >= 0; --k) {
      long number = TagNumber(tagList, GivenTag(tags, k));
      if (number >= 0) SetArraySlotRef(tagList.Get(), number, NILREF);
    }
    TagsListChanged(persistent);
  });
  // The cursors are told after the transaction has ended, so they do not act on changes that might
  // still be aborted.
  EachSoupCursorDo(soup, kCursorsTagsChanged);
  return NILREF;
}

Ref PlainSoupModifyTag(const RefVar& soup, const RefVar& fromTag, const RefVar& toTag) {
  RefVar description(WritableTagsDescription(soup));
  // A non-symbol would go into the list and into every entry carrying the tag, none of which could
  // be encoded again.
  CheckTag(toTag);
  if (EQRef(fromTag.Get(), toTag.Get())) return NILREF;
  RefVar tagList(TagListOf(description));
  // A tag may stand in the list only once: TagNumber finds the first position, so bits under a
  // second number would no longer be matched by name.
  if (TagNumber(tagList, toTag.Get()) >= 0) ThrowOSErr(kSoupErrTagSpec);
  long number = TagNumber(tagList, fromTag.Get());
  if (number < 0) return NILREF;
  std::vector<unsigned long> ids = EntryIdsWithTags(soup, fromTag);
  RefVar path(GetSlot(description, RSSYMpath));
  RefVar persistent(GetSlot(soup, RSSYM_proto));
  InTagsTransaction(soup, [&] {
    for (unsigned long id : ids) {
      RefVar entry(GetEntry(soup, id));
      RefVar value(GetFramePath(entry, path));
      if (IsArray(value)) {
        long position = ArrayPosition(value, fromTag, 0, RefVar(NILREF));
        if (position >= 0) SetArraySlotRef(value.Get(), position, toTag.Get());
      } else {
        SetFramePath(entry, path, toTag);
      }
      // The bits stay as they are: the new tag takes the old one's number.
      EntryChangeCommon(entry, kChangeKeepUniqueId | kChangeModTime);
    }
    // Renaming b to d turns [a, b, c] into [a, d, c]. Records with bit 1 set now mean d, without
    // the index being touched.
    SetArraySlotRef(tagList.Get(), number, toTag.Get());
    TagsListChanged(persistent);
  });
  return NILREF;
}

Ref PlainSoupHasTags(const RefVar& soup) {
  RefVar persistent(GetSlot(soup, RSSYM_proto));
  if (!IsFrame(persistent)) return NILREF;
  return NOTNIL(GetTagsIndexDesc(persistent)) ? TRUEREF : NILREF;
}

Ref PlainSoupGetTags(const RefVar& soup) {
  RefVar persistent(GetSlot(soup, RSSYM_proto));
  if (!IsFrame(persistent)) return NILREF;
  RefVar description(GetTagsIndexDesc(persistent));
  if (ISNIL(description.Get())) return NILREF;
  RefVar tagList(TagListOf(description));
  RefVar result(MakeArrayOfClassArray(0));
  // A soup with a tags index but no list yet answers an empty array, unlike the NIL for a soup
  // without the index.
  if (!IsArray(tagList)) return result.Get();
  for (long k = 0; k < Length(tagList); ++k) {
    RefVar tag(GetArraySlotRef(tagList.Get(), k));
    // Gaps are dropped, so [a, NIL, c] is answered as [a, c]. Positions in the answer are
    // therefore not tag numbers, and since the array is a new one, changing it leaves the soup's
    // list alone.
    if (NOTNIL(tag.Get())) AddArraySlot(result, tag);
  }
  return result.Get();
}
