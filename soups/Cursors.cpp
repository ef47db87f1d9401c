// Cursors: reading the query spec, the soups and union index of a cursor, the valid test, and the
// cursor's life (invalidation, the collector's hooks, saved positions). Movement is in
// CursorMovement.cpp.
#include "soups/Cursors.h"

#include <cstring>
#include <vector>

#include "base/CharCase.h"
#include "base/Exceptions.h"
#include "interpreter/ScriptCalls.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/FrameMaps.h"
#include "objects/GarbageCollector.h"
#include "objects/ObjectErrors.h"
#include "objects/ObjectExceptions.h"
#include "objects/Objects.h"
#include "objects/StringNatives.h"
#include "objects/Symbols.h"
#include "soups/Entries.h"
#include "soups/EntryChanges.h"
#include "soups/EntryKeys.h"
#include "soups/IndexDescriptions.h"
#include "soups/SoupErrors.h"
#include "soups/SoupSlots.h"
#include "soups/StoreFrames.h"
#include "soups/StoreSoups.h"
#include "soups/Tags.h"
#include "stores/PermObjects.h"
#include "stores/Store.h"
#include "stores/WordHints.h"

// Turns a query spec into the soups, key bounds and tests of a cursor, and decides for each
// candidate entry of a walk whether the query accepts it. Init reads the spec, BuildSoupsInfo
// finds the key type and query tags, CreateIndexes joins the soups' indexes into fUnionIndex, and
// registration with the soups comes last. ValidTest then works through that state from the cheap
// key comparisons to the script calls. FreeSoupState drops the soup infos and indexes together,
// and without them the cursor is invalid. This pointer is shared by the text tests of all cursors
// and lasts until ReleaseTextCache.
TObjTextDecompressor* gObjTextDecompressor = nullptr;

// Array types must agree in length and, slot by slot, in key kind, so a two-part key never matches
// a one-part key or a plain type. BuildSoupsInfo relies on this before it lets several soups share
// one key type.
bool KeyTypesMatch(Ref a, Ref b) {
  if (IsArray(a) || IsArray(b)) {
    if (!IsArray(a) || !IsArray(b) || Length(a) != Length(b)) return false;
    for (long k = 0; k < Length(a); ++k) {
      if (KeyKindOfType(GetArraySlotRef(a, k)) != KeyKindOfType(GetArraySlotRef(b, k))) return false;
    }
    return true;
  }
  return KeyKindOfType(a) == KeyKindOfType(b);
}

namespace {

// The query spec's own slot of that name (no inheritance), or NIL.
Ref SpecSlot(const RefVar& spec, const char* name) {
  RefVar tag(Intern(name));
  return GetFrameSlotRef(spec.Get(), tag.Get());
}

bool IsTagsType(Ref type) {
  return IsSymbolNamed(type, RSSYMtags);
}

// The characters of a string before its terminator, terminated.
std::vector<UniChar> StringText(Ref string) {
  // The RefVar keeps the string held while its characters are copied. Length counts bytes at two
  // per character, terminator included: "cat" has 8 bytes, so count is 4, the loop copies 3
  // characters and stops at the zero, and one zero is added back.
  RefVar held(string);
  const UniChar* characters = GetCString(held);
  long count = Length(held) / 2;
  std::vector<UniChar> text;
  for (long k = 0; k < count && characters[k] != 0; ++k)
    text.push_back(characters[k]);
  text.push_back(0);
  return text;
}

// Handed to WordsInRun through the untyped data pointer. It only borrows the words from the
// cursor's SCursorTexts, so it must not outlive the call it is made for.
struct SWordsParm {
  const std::vector<std::vector<UniChar>>* words;
  bool entireWords;
};

// One text run holds every word (each, with entire words, followed by a delimiter or the run's end).
unsigned char WordsInRun(UniChar* text, long length, void* data) {
  auto* parm = static_cast<SWordsParm*>(data);
  const UniChar* end = text + length;
  for (long w = static_cast<long>(parm->words->size()) - 1; w >= 0; --w) {
    const UniChar* word = (*parm->words)[static_cast<size_t>(w)].data();
    // The stored vector includes the terminator, which is not part of the word's length.
    long wordLength = static_cast<long>((*parm->words)[static_cast<size_t>(w)].size()) - 1;
    const UniChar* found = FindWord(text, length, word, true);
    // A hit inside a longer word does not count, so the search resumes just after it. For "cat" in
    // "cats cat" the first hit is followed by "s" and is passed over; the second, at offset 5,
    // ends at the run's end and is accepted.
    while (found != nullptr && parm->entireWords) {
      const UniChar* after = found + wordLength;
      if (after >= end || IsDelimiter(*after)) break;
      found = after < end ? FindWord(after, end - after, word, false) : nullptr;
    }
    // One missing word fails the whole run, since words found in different runs do not add up to a
    // match.
    if (found == nullptr) return 0;
  }
  return 1;
}

// The pattern must lie wholly inside one run; text that begins in one run and ends in the next is
// not found.
unsigned char TextInRun(UniChar* text, long length, void* data) {
  auto* pattern = static_cast<const std::vector<UniChar>*>(data);
  return FindString(text, length, pattern->data()) != nullptr ? 1 : 0;
}

}  // namespace

// The words and text of a query as host text, made on the first text test.
struct SCursorTexts {
  std::vector<std::vector<UniChar>> words;
  std::vector<UniChar> text;
};

// Frees host memory only. The Ref fields belong to the collector, which reaches this destructor
// through the destroy procedure of the cursor's binary.
TCursor::~TCursor() {
  FreeSoupState();
  delete[] fWordHints;
  delete fBeginBound;
  delete fEndBound;
  delete fTexts;
}

// Each pointer is cleared after its delete because both Invalidate and the destructor come through
// here. The tag index array is freed but not the index objects it points to. fSoupCount is left
// alone, so loops over the infos must test fSoupInfos as well.
void TCursor::FreeSoupState() {
  delete fUnionIndex;
  fUnionIndex = nullptr;
  delete[] fTagIndexes;
  fTagIndexes = nullptr;
  delete[] fSoupInfos;
  fSoupInfos = nullptr;
}

// Encodes a key of the query in the form the index compares. It needs fKeyType, so it can run only
// once the first soup's index description has been read. The caller owns the result.
SKey* TCursor::NewBound(const RefVar& key, bool upper, bool multiSlot) {
  auto* bound = new (std::nothrow) SKey();
  if (bound == nullptr) OutOfMemory();
  TExceptionHandler handler;
  if (handler.Run([&] {
        RefVar type(fKeyType);
        KeyToSKey(key, type, bound, nullptr, nullptr);
      }) != nullptr) {
    // The bound is not yet in a field that the destructor frees, so it must be deleted here before
    // the exception goes on.
    delete bound;
    handler.PassOn();
  }
  // The callers pass upper for endKey and beginExclKey, the two bounds whose limit falls after the
  // keys equal to them: endKey 5 keeps 5 in the range, beginExclKey 5 leaves it out.
  if (multiSlot && upper) bound->SetFlags(bound->Flags() | SKey::kUpperBoundFlag);
  return bound;
}

// With a NIL spec no query flag is set, so ValidTest accepts every entry and the cursor walks the
// `_uniqueid` index.
void TCursor::Init(const RefVar& cursorFrame, const RefVar& soup, const RefVar& querySpec) {
  // A spec is NIL or a frame; anything else is refused before the cursor or any slot is touched.
  if (NOTNIL(querySpec.Get()) && !IsFrame(querySpec))
    ThrowBadTypeWithFrameData(kFramesErrNotAFrame, querySpec);
  fQueryFlags = 0;
  fCurrentEntry = NILREF;
  fParkedAtEnd = 0;
  fDeleted = 0;
  fSoup = soup.Get();
  fCursorFrame = cursorFrame.Get();
  fIndexPath = RSSYM_uniqueid;
  if (NOTNIL(querySpec.Get())) {
    RefVar path(SpecSlot(querySpec, "indexPath"));
    if (NOTNIL(path.Get())) fIndexPath = EnsureInternal(path);
    RefVar words(SpecSlot(querySpec, "words"));
    if (NOTNIL(words.Get())) {
      // A single string stands for a list of one word, so the later steps deal only with arrays.
      if (IsString(words)) {
        RefVar array(MakeArrayOfClassArray(1));
        SetArraySlotRef(array.Get(), 0, words.Get());
        words = array;
      }
      if (!IsArray(words)) ThrowBadTypeWithFrameData(kFramesErrNotAnArray, words);
      for (long k = 0; k < Length(words); ++k) {
        RefVar word(GetArraySlotRef(words.Get(), k));
        if (!IsString(word)) ThrowBadTypeWithFrameData(kFramesErrNotAString, word);
      }
      fWords = words.Get();
      fQueryFlags |= kQueryWords;
      fWordHints = GetWordsHints(words);
    }
    if (NOTNIL(SpecSlot(querySpec, "entirewords"))) fQueryFlags |= kQueryEntireWords;
    RefVar text(SpecSlot(querySpec, "text"));
    if (NOTNIL(text.Get())) {
      if (!IsString(text)) ThrowBadTypeWithFrameData(kFramesErrNotAString, text);
      fText = text.Get();
      fQueryFlags |= kQueryText;
    }
    RefVar tagSpec(SpecSlot(querySpec, "tagspec"));
    if (NOTNIL(tagSpec.Get())) {
      // The deep copy keeps the query as it was when a script later changes the spec it passed in.
      fTagSpec = TotalClone(tagSpec);
      fQueryFlags |= kQueryTagSpec;
    }
    if (NOTNIL(SpecSlot(querySpec, "secorder"))) fSecondaryOrder = 1;
    // The inclusive key wins: with both beginKey and beginExclKey in the spec, the second is not
    // read. The key stays an object for now because its encoding depends on the key type, which
    // BuildSoupsInfo finds.
    RefVar bound(SpecSlot(querySpec, "beginKey"));
    if (NOTNIL(bound.Get())) {
      fBeginKey = TotalClone(bound);
      fQueryFlags |= kQueryBeginKey;
    } else if (bound = SpecSlot(querySpec, "beginExclKey"), NOTNIL(bound.Get())) {
      fBeginKey = TotalClone(bound);
      fQueryFlags |= kQueryBeginExclKey;
    }
    bound = SpecSlot(querySpec, "endKey");
    if (NOTNIL(bound.Get())) {
      fEndKey = TotalClone(bound);
      fQueryFlags |= kQueryEndKey;
    } else if (bound = SpecSlot(querySpec, "endExclKey"), NOTNIL(bound.Get())) {
      fEndKey = TotalClone(bound);
      fQueryFlags |= kQueryEndExclKey;
    }
    bound = SpecSlot(querySpec, "startKey");
    if (NOTNIL(bound.Get())) fStartKey = TotalClone(bound);
    fIndexTest = SpecSlot(querySpec, "IndexValidTest");
    if (NOTNIL(fIndexTest)) fQueryFlags |= kQueryIndexValidTest;
    fValidTest = SpecSlot(querySpec, "validTest");
    if (NOTNIL(fValidTest)) fQueryFlags |= kQueryValidTest;
    fEndTest = SpecSlot(querySpec, "endTest");
    if (NOTNIL(fEndTest)) fQueryFlags |= kQueryEndTest;
    // One single-slot array serves all script tests of this cursor; ValidTest refills it for each
    // candidate instead of allocating.
    if ((fQueryFlags & kQueryScriptTests) != 0) fTestArguments = MakeArrayOfClassArray(1);
  }
  // The order matters: CreateIndexes reads the infos that BuildSoupsInfo fills. Registration is
  // last, so a failure in either leaves no half-made cursor in a soup's cursor list.
  BuildSoupsInfo();
  CreateIndexes();
  RefVar held(fSoup);
  RegisterInSoup(held);
}

// Makes a copy that stands where the other cursor stands. Refs are shared, but hints, bounds,
// infos and the union index are made anew, because each cursor's destructor deletes its own. The
// host texts are not copied; Texts makes them when first needed.
void TCursor::Init(const RefVar& cursorFrame, const TCursor* other) {
  fSoup = other->fSoup;
  fQueryFlags = other->fQueryFlags;
  fSoupCount = other->fSoupCount;
  fTagSpec = other->fTagSpec;
  fIndexPath = other->fIndexPath;
  fKeyType = other->fKeyType;
  fSecondaryOrder = other->fSecondaryOrder;
  fWords = other->fWords;
  fText = other->fText;
  fIndexTest = other->fIndexTest;
  fValidTest = other->fValidTest;
  fEndTest = other->fEndTest;
  fTestArguments = other->fTestArguments;
  fStartKey = other->fStartKey;
  fBeginKey = other->fBeginKey;
  fEndKey = other->fEndKey;
  fMissingIndex = other->fMissingIndex;
  fCurrentData = other->fCurrentData;
  fCurrentEntry = other->fCurrentEntry;
  fCurrentKey = other->fCurrentKey;
  fParkedAtEnd = other->fParkedAtEnd;
  fDeleted = other->fDeleted;
  fCursorFrame = cursorFrame.Get();
  bool hadInfos = other->fSoupInfos != nullptr;
  long otherSoup = other->fUnionIndex != nullptr ? other->fUnionIndex->CurrentSoup() : 0;
  TExceptionHandler handler;
  if (handler.Run([&] {
        if (NOTNIL(fWords)) {
          RefVar words(fWords);
          fWordHints = GetWordsHints(words);
        }
        if (other->fBeginBound != nullptr) {
          fBeginBound = new (std::nothrow) SKey(*other->fBeginBound);
          if (fBeginBound == nullptr) OutOfMemory();
        }
        if (other->fEndBound != nullptr) {
          fEndBound = new (std::nothrow) SKey(*other->fEndBound);
          if (fEndBound == nullptr) OutOfMemory();
        }
        // The copy of an invalid cursor is invalid too: it gets no infos, and its count must say
        // so.
        if (!hadInfos) {
          fSoupCount = 0;
          return;
        }
        BuildSoupsInfo();
        CreateIndexes();
        // The soup list is read afresh and may be shorter than when the other cursor was built. If
        // that one stood in soup 2 and only two soups remain, the copy falls back to soup 0.
        if (fUnionIndex != nullptr) fUnionIndex->SetCurrentSoup(otherSoup < fSoupCount ? otherSoup : 0);
      }) != nullptr) {
    Invalidate();
    handler.PassOn();
  }
  RefVar soup(fSoup);
  RegisterInSoup(soup);
}

// Fills one info for each soup: a union's `souplist` gives the members, while a plain soup is its
// own only member. The first soup sets the key type that the others must match. On failure the
// cursor is invalidated before the exception goes on.
void TCursor::BuildSoupsInfo() {
  RefVar soup(fSoup);
  RefVar soupList(GetSlot(soup, RSSYMsouplist));
  bool isUnion = IsArray(soupList);
  long count = isUnion ? Length(soupList) : 1;
  // Set before the array exists, which is why the collector's hooks test fSoupInfos before they
  // trust the count.
  fSoupCount = count;
  // A union without members gets no infos, and its begin and end keys stay unencoded, since there
  // is no index to give their type.
  if (count == 0) return;
  TExceptionHandler handler;
  if (handler.Run([&] {
        fSoupInfos = new CursorSoupInfo[static_cast<size_t>(count)];
        for (long k = 0; k < count; ++k) {
          RefVar member(isUnion ? GetArraySlotRef(soupList.Get(), k) : soup.Get());
          fSoupInfos[k].soup = member.Get();
          RefVar persistent(IsFrame(member) ? GetSlot(member, RSSYM_proto) : NILREF);
          if (ISNIL(persistent.Get())) ThrowOSErr(kSoupErrInvalidSoup);
          RefVar path(fIndexPath);
          RefVar description(IndexPathToIndexDesc(persistent, path, nullptr));
          if (ISNIL(description.Get())) ThrowOSErr(kSoupErrNoIndex);
          RefVar type(GetSlot(description, RSSYMtype));
          if (k == 0) {
            fKeyType = type.Get();
            // Entries are matched against a tags index through the tag spec; it cannot serve as
            // the index that orders the walk.
            if (IsTagsType(type.Get())) ThrowOSErr(kSoupErrBadMultiSlot);
            bool multiSlot = IsSymbolNamed(GetSlot(description, "structure"), "multiSlot");
            // A copied cursor arrives with its bounds already encoded and its key fields NIL, so
            // encoding again would start from NIL. The null test prevents that.
            if ((fQueryFlags & (kQueryBeginKey | kQueryBeginExclKey)) != 0 && fBeginBound == nullptr) {
              RefVar key(fBeginKey);
              fBeginBound = NewBound(key, (fQueryFlags & kQueryBeginExclKey) != 0, multiSlot);
              fBeginKey = NILREF;
            }
            if ((fQueryFlags & (kQueryEndKey | kQueryEndExclKey)) != 0 && fEndBound == nullptr) {
              RefVar key(fEndKey);
              fEndBound = NewBound(key, (fQueryFlags & kQueryEndKey) != 0, multiSlot);
              fEndKey = NILREF;
            }
          } else if (!KeyTypesMatch(type.Get(), fKeyType)) {
            // Keys of another type cannot be merged with the first soup's: the member lacks the index.
            ThrowOSErr(kSoupErrNoIndex);
          }
          if (NOTNIL(fTagSpec)) {
            RefVar tagsDescription(GetTagsIndexDesc(persistent));
            if (ISNIL(tagsDescription.Get())) ThrowOSErr(kSoupErrNoTagsIndex);
            RefVar tagSpec(fTagSpec);
            // Tags are encoded for each soup separately, against that soup's own tags description,
            // so the result is usable only with the same member's tag index.
            fSoupInfos[k].queryTags = EncodeQueryTags(tagsDescription, tagSpec);
          }
        }
      }) != nullptr) {
    Invalidate();
    handler.PassOn();
  }
}

// Looks up the live index object of each member and joins them into one union index. Members keep
// the order of fSoupInfos, so the union's CurrentSoup also selects the info and the tag index.
void TCursor::CreateIndexes() {
  if (fSoupCount == 0 || fSoupInfos == nullptr) return;
  UnionIndexData* members = nullptr;
  TExceptionHandler handler;
  if (handler.Run([&] {
        members = new UnionIndexData[static_cast<size_t>(fSoupCount)];
        if (NOTNIL(fTagSpec)) fTagIndexes = new TSoupIndex*[static_cast<size_t>(fSoupCount)]();
        for (long k = 0; k < fSoupCount; ++k) {
          RefVar soup(fSoupInfos[k].soup);
          RefVar persistent(GetSlot(soup, RSSYM_proto));
          if (ISNIL(persistent.Get())) ThrowOSErr(kSoupErrInvalidSoup);
          RefVar path(fIndexPath);
          RefVar description(IndexPathToIndexDesc(persistent, path, nullptr));
          Ref id = ISNIL(description.Get()) ? NILREF : GetSlot(description, RSSYMindex);
          TSoupIndex* index =
              ISINT(id) ? GetSoupIndexObject(soup, static_cast<unsigned long>(RINT(id))) : nullptr;
          if (index == nullptr) ThrowOSErr(kSoupErrNoIndex);
          members[k].index = index;
          // Holding this slot's value lets GCMark keep the index objects' holder alive while the
          // cursor uses plain pointers that the collector does not see.
          fSoupInfos[k].indexObjects = GetSlot(soup, RSSYMindexobjects);
          if (fTagIndexes != nullptr) {
            RefVar tagsDescription(GetTagsIndexDesc(persistent));
            Ref tagsId = ISNIL(tagsDescription.Get()) ? NILREF : GetSlot(tagsDescription, RSSYMindex);
            TSoupIndex* tags =
                ISINT(tagsId) ? GetSoupIndexObject(soup, static_cast<unsigned long>(RINT(tagsId))) : nullptr;
            if (tags == nullptr) ThrowOSErr(kSoupErrNoTagsIndex);
            fTagIndexes[k] = tags;
          }
        }
        fUnionIndex = new TUnionSoupIndex(fSoupCount, members);
        // The union index now has the array. If its constructor throws instead, the local is still
        // set and the handler deletes it.
        members = nullptr;
      }) != nullptr) {
    delete[] members;
    Invalidate();
    handler.PassOn();
  }
}

void AddCursorToCache(const RefVar& cache, const RefVar& cursorFrame) {
  if (!IsArray(cache)) return;
  for (long k = 0; k < Length(cache); ++k) {
    // Compared by identity, so a cursor frame is listed once however often it is registered.
    if (GetArraySlotRef(cache.Get(), k) == cursorFrame.Get()) return;
  }
  PutEntryIntoCache(cache, cursorFrame);
}

// The frame goes into the list of the soup itself and into that of each member, so a change made
// through either can find the cursor.
void TCursor::RegisterInSoup(const RefVar& soup) {
  if (!IsFrame(soup)) return;
  RefVar frame(fCursorFrame);
  RefVar cursors(GetSlot(soup, RSSYMcursors));
  AddCursorToCache(cursors, frame);
  RefVar soupList(GetSlot(soup, RSSYMsouplist));
  if (!IsArray(soupList)) return;
  for (long k = Length(soupList) - 1; k >= 0; --k) {
    RefVar member(GetArraySlotRef(soupList.Get(), k));
    if (!IsFrame(member)) continue;
    RefVar memberCursors(GetSlot(member, RSSYMcursors));
    AddCursorToCache(memberCursors, frame);
  }
}

void TCursor::UnregisterFromSoup(const RefVar& soup) {
  if (!IsFrame(soup)) return;
  RefVar frame(fCursorFrame);
  RefVar soupList(GetSlot(soup, RSSYMsouplist));
  if (IsArray(soupList)) {
    for (long k = Length(soupList) - 1; k >= 0; --k) {
      RefVar member(GetArraySlotRef(soupList.Get(), k));
      if (!IsFrame(member)) continue;
      RefVar cursors(GetSlot(member, RSSYMcursors));
      if (IsArray(cursors)) DeleteEntryFromCache(cursors, frame);
    }
    return;
  }
  RefVar cursors(GetSlot(soup, RSSYMcursors));
  if (IsArray(cursors)) DeleteEntryFromCache(cursors, frame);
}

// Compares by identity and returns -1 for an invalid cursor or a soup it does not cover. The
// search runs from the end, so the highest position wins if a soup is listed twice.
long TCursor::GetSoupInfoIndex(Ref soup) const {
  if (fSoupInfos == nullptr) return -1;
  for (long k = fSoupCount - 1; k >= 0; --k) {
    if (fSoupInfos[k].soup == soup) return k;
  }
  return -1;
}

// A NIL entry together with fParkedAtEnd is what IsParked reports as "begin" or "end". The last
// key stays in fCurrentKey, so readers must check the entry first, as EntryKey does.
void TCursor::Park(bool atEnd) {
  fCurrentEntry = NILREF;
  fParkedAtEnd = atEnd ? 1 : 0;
  if (fUnionIndex != nullptr) fUnionIndex->SetCurrentSoup(0);
}

// Needs a valid cursor whose union index already stands in the entry's soup. The current key and
// data are not set here.
void TCursor::MakeEntryFaultBlock(unsigned long id) {
  RefVar soup(fSoupInfos[fUnionIndex->CurrentSoup()].soup);
  fCurrentEntry = GetEntry(soup, id);
}

// Tests only the bound that the walk is heading for, and sets stop because the keys further on lie
// outside as well. Going forward with endExclKey 10, key 9 passes and 10 stops; with endKey 10,
// key 10 passes and 11 stops.
bool TCursor::KeyBoundsValidTest(const SKey& key, bool forward, bool* stop) const {
  TSoupIndex* index = fUnionIndex->CurrentIndex();
  if (forward && fEndBound != nullptr) {
    long order = index->CompareKeys(key, *fEndBound);
    if (order > 0 || (order == 0 && (fQueryFlags & kQueryEndExclKey) != 0)) {
      *stop = true;
      return false;
    }
  }
  if (!forward && fBeginBound != nullptr) {
    long order = index->CompareKeys(key, *fBeginBound);
    if (order < 0 || (order == 0 && (fQueryFlags & kQueryBeginExclKey) != 0)) {
      *stop = true;
      return false;
    }
  }
  return true;
}

// False with stop clear means skip this entry and go on; false with stop set means the walk is
// over. When made is set, the candidate has already become the current entry, even if the result
// is false, so the caller must not take the old position as still in place.
bool TCursor::ValidTest(const SKey& key, const SKey& data, bool forward, bool* made, bool* stop) {
  *made = false;
  *stop = false;
  if ((fQueryFlags & kQueryAnyTest) == 0) return true;
  if (!KeyBoundsValidTest(key, forward, stop)) return false;
  // Bounds alone (a range query): nothing else to ask of the entry.
  if (fTagIndexes == nullptr && (fQueryFlags & (kQueryWords | kQueryText | kQueryScriptTests)) == 0)
    return true;
  // Read once, before any script runs, so that the entry is later fetched from the soup its key
  // came from.
  long current = fUnionIndex->CurrentSoup();
  auto id = static_cast<unsigned long>(static_cast<long>(data));
  if (fTagIndexes != nullptr) {
    RefVar queryTags(fSoupInfos[current].queryTags);
    // NIL query tags reject every entry of this soup, but stop stays clear so the walk can reach
    // the other members.
    if (ISNIL(queryTags.Get()) || !TagsValidTest(*fTagIndexes[current], queryTags, id)) return false;
  }
  if ((fQueryFlags & kQueryWords) != 0 && !WordsTest(id)) return false;
  if ((fQueryFlags & kQueryText) != 0 && !TextTest(id)) return false;
  if ((fQueryFlags & kQueryScriptTests) == 0) return true;
  RefVar arguments(fTestArguments);
  // The index test sees only the decoded key, so an entry it refuses is never fetched.
  if (NOTNIL(fIndexTest)) {
    RefVar type(fKeyType);
    RefVar decoded(SKeyToKey(key, type, nullptr));
    SetArraySlotRef(arguments.Get(), 0, decoded.Get());
    RefVar test(fIndexTest);
    if (ISNIL(DoBlock(test, arguments))) return false;
  }
  if (ISNIL(fValidTest) && ISNIL(fEndTest)) return true;
  RefVar soup(fSoupInfos[current].soup);
  // The cursor is placed on the candidate before the scripts run, so a test that asks the cursor
  // for its entry or key gets the one being tested.
  fCurrentEntry = GetEntry(soup, id);
  fCurrentKey = key;
  fCurrentData = data;
  *made = true;
  SetArraySlotRef(arguments.Get(), 0, fCurrentEntry);
  // Asked before the valid test, so an entry that meets the end test ends the walk even if the
  // valid test would have refused it.
  if (NOTNIL(fEndTest)) {
    RefVar test(fEndTest);
    if (NOTNIL(DoBlock(test, arguments))) {
      *stop = true;
      return false;
    }
  }
  if (NOTNIL(fValidTest)) {
    RefVar test(fValidTest);
    return NOTNIL(DoBlock(test, arguments));
  }
  return true;
}

// Copies the query's words and text into host memory once. The text callbacks can then use plain
// pointers that a collection does not move.
SCursorTexts* TCursor::Texts() {
  if (fTexts != nullptr) return fTexts;
  auto* texts = new SCursorTexts();
  if (IsArray(fWords)) {
    RefVar held(fWords);
    for (long k = 0; k < Length(held); ++k)
      texts->words.push_back(StringText(GetArraySlotRef(held.Get(), k)));
  }
  if (IsString(fText)) texts->text = StringText(fText);
  fTexts = texts;
  return texts;
}

bool TCursor::WordsTest(unsigned long id) {
  RefVar soup(fSoupInfos[fUnionIndex->CurrentSoup()].soup);
  TStoreWrapper* wrapper = GetSoupStoreWrapper(soup);
  SCursorTexts* texts = Texts();
  long count = static_cast<long>(texts->words.size());
  // The hints can rule an object out before its text is read; passing them proves nothing, so the
  // text is still searched. Hints and texts come from the same word array, so one count fits both.
  if (fWordHints != nullptr && TestObjHints(fWordHints, count, wrapper, id) == 0) return false;
  SWordsParm parm = {&texts->words, (fQueryFlags & kQueryEntireWords) != 0};
  return WithPermObjectTextDo(wrapper, id, WordsInRun, &parm, &gObjTextDecompressor) != 0;
}

bool TCursor::TextTest(unsigned long id) {
  RefVar soup(fSoupInfos[fUnionIndex->CurrentSoup()].soup);
  TStoreWrapper* wrapper = GetSoupStoreWrapper(soup);
  SCursorTexts* texts = Texts();
  return WithPermObjectTextDo(wrapper, id, TextInRun, &texts->text, &gObjTextDecompressor) != 0;
}

// Clearing the pointer makes a second call harmless and lets the next text test start from null.
void TCursor::ReleaseTextCache() {
  if (gObjTextDecompressor == nullptr) return;
  ReleasePermObjectTextCache(gObjTextDecompressor);
  gObjTextDecompressor = nullptr;
}

void TCursor::Invalidate() {
  // A script run by ValidTest can invalidate the cursor while the walk is still using fSoupInfos
  // and fUnionIndex. Freeing them then would leave the walk with dangling pointers, so the request
  // is only recorded in fPending.
  if (fWalkDepth > 0) {
    fPending = EPending::kInvalidate;
    return;
  }
  FreeSoupState();
  fCurrentEntry = NILREF;
  fParkedAtEnd = 0;
  fSoupCount = 0;
}

Ref TCursor::Entry() const {
  // The deleted mark takes precedence over whatever fCurrentEntry still holds.
  if (fDeleted != 0) return Intern("deleted");
  return fCurrentEntry;
}

Ref TCursor::EntryKey() const {
  // In these states fCurrentKey may belong to an earlier position, so NIL is returned instead of a
  // stale key.
  if (ISNIL(fCurrentEntry) || fDeleted != 0 || fCurrentEntry == TRUEREF) return NILREF;
  RefVar type(fKeyType);
  return SKeyToKey(fCurrentKey, type, nullptr);
}

// NIL means the cursor stands on an entry. An invalidated cursor reports "begin", because
// Invalidate clears both the entry and the end mark.
Ref TCursor::IsParked() const {
  if (NOTNIL(fCurrentEntry)) return NILREF;
  return Intern(fParkedAtEnd != 0 ? "end" : "begin");
}

Ref TCursor::Status() const {
  return Intern(fMissingIndex != 0 ? "missingIndex" : "valid");
}

void TCursor::GetState(CursorState& state) const {
  state.currentSoup = fUnionIndex != nullptr ? fUnionIndex->CurrentSoup() : 0;
  state.currentEntry = fCurrentEntry;
  state.currentKey = fCurrentKey;
  state.currentData = fCurrentData;
  // The end mark goes in the high byte and the deleted mark in the low one: parked at the end and
  // not deleted gives 0x0100. SetState unpacks it the same way.
  state.parkedAndDeleted = static_cast<uint16_t>((fParkedAtEnd << 8) | fDeleted);
}

// Restores a position saved by GetState. The cursor may have been rebuilt or invalidated since, so
// a soup number beyond the present count becomes 0.
void TCursor::SetState(const CursorState& state) {
  if (fUnionIndex != nullptr)
    fUnionIndex->SetCurrentSoup(state.currentSoup < fUnionIndex->SoupCount() ? state.currentSoup : 0);
  // An invalid cursor stands nowhere.
  fCurrentEntry = fSoupInfos != nullptr ? state.currentEntry.Get() : NILREF;
  fCurrentKey = state.currentKey;
  fCurrentData = state.currentData;
  fParkedAtEnd = static_cast<uint8_t>(state.parkedAndDeleted >> 8);
  fDeleted = static_cast<uint8_t>(state.parkedAndDeleted & 0xFF);
}

// These Refs live in raw memory that the collector does not scan. A Ref field added to the cursor
// must be listed both here and in GCUpdate: unmarked, its object can be freed; not updated, it can
// point to where the object used to be.
void TCursor::GCMark() {
  for (Ref r : {fSoup, fCursorFrame, fCurrentEntry, fTagSpec, fIndexPath, fKeyType, fWords, fText, fStartKey,
                fBeginKey, fEndKey, fIndexTest, fValidTest, fEndTest, fTestArguments})
    DIYGCMark(r);
  for (long k = 0; fSoupInfos != nullptr && k < fSoupCount; ++k) {
    DIYGCMark(fSoupInfos[k].soup);
    DIYGCMark(fSoupInfos[k].queryTags);
    DIYGCMark(fSoupInfos[k].indexObjects);
  }
}

// Writes back the Ref that the collector returns for each object, so it must cover the same fields
// as GCMark.
void TCursor::GCUpdate() {
  for (Ref* r : {&fSoup, &fCursorFrame, &fCurrentEntry, &fTagSpec, &fIndexPath, &fKeyType, &fWords, &fText,
                 &fStartKey, &fBeginKey, &fEndKey, &fIndexTest, &fValidTest, &fEndTest, &fTestArguments})
    *r = DIYGCUpdate(*r);
  for (long k = 0; fSoupInfos != nullptr && k < fSoupCount; ++k) {
    fSoupInfos[k].soup = DIYGCUpdate(fSoupInfos[k].soup);
    fSoupInfos[k].queryTags = DIYGCUpdate(fSoupInfos[k].queryTags);
    fSoupInfos[k].indexObjects = DIYGCUpdate(fSoupInfos[k].indexObjects);
  }
}
