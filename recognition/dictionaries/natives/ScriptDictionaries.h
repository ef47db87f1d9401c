// Script dictionaries: frames whose `dict` slot holds a dictionary (an address integer of one that
// this library made or the dictionary list opened, or a binary of dictionary data), and cursor frames
// whose `cursor` slot holds an iterator over one. The address integers are checked against the sets
// of live dictionaries and iterators before any is followed, so a stale or forged integer throws
// instead of reaching freed memory.
#pragma once

#include <cstdint>

#include "objects/RefHandles.h"
#include "recognition/dictionaries/DictionaryEngine.h"

class TZerithIterator;

// The longest word that the dictionary natives hand to the engine.
constexpr long kScriptWordMax = 62;

// The dictionary of a frame, for the time of one call: a binary's dictionary is opened for it and
// disposed when this goes (unless `Keep` takes it). A frame without one throws "dict not initialized".
class TScriptDictionary {
 public:
  explicit TScriptDictionary(const RefVar& frame);
  ~TScriptDictionary();
  TScriptDictionary(const TScriptDictionary&) = delete;
  TScriptDictionary& operator=(const TScriptDictionary&) = delete;
  ZerithDictionary Get() const { return fDictionary; }
  // The caller owns the dictionary from now on.
  ZerithDictionary Keep();
  bool FromBinary() const { return fTemporary; }

 private:
  ZerithDictionary fDictionary = nullptr;
  bool fTemporary = false;
};

// The dictionary of a frame's `dict` slot when it is a live one (not for binaries); else throws.
ZerithDictionary GetScriptDictRef(const RefVar& frame);
// The iterator of a cursor frame when it is a live one; else throws "cursor ref missing".
TZerithIterator* GetScriptCursorRef(const RefVar& frame);

// Whether the dictionary is one that a script may reach: made by `FZerithNew` or held by the list.
bool IsLiveDictionary(ZerithDictionary dictionary);
// After an edit of the dictionary (words, attributes or its data), its iterators give no word until
// they are reset.
void ScriptDictionaryEdited(ZerithDictionary dictionary);
// Disposes the dictionary with its iterators, and takes it out of the list entries that hold it.
void DisposeScriptDictionary(ZerithDictionary* dictionary);
// Ownership moves between scripts and the dictionary list: a registered dictionary is the list's
// (disposed with it), an unregistered one the script's again (still open and live).
void GiveDictionaryToList(ZerithDictionary dictionary);
void TakeDictionaryFromList(ZerithDictionary dictionary);
// Disposes every dictionary and iterator that scripts made (when the object world goes).
void DisposeScriptDictionaries();

// The 8-bit form of a string (encoding 1), at most `maximum` characters; "" for anything else.
void ScriptWord8(const RefVar& string, uint8_t* buffer, long maximum);
// A string of an 8-bit word.
Ref StringOfWord8(const uint8_t* word);

void RegisterWordNatives();

Ref FZerithNew(const RefVar& self, const RefVar& type, const RefVar& attributeSize);
Ref FZerithLookupWord(const RefVar& self, const RefVar& word, const RefVar& info);
Ref FZerithAddWord(const RefVar& self, const RefVar& word, const RefVar& attribute);
Ref FZerithDeleteWord(const RefVar& self, const RefVar& word);
Ref FZerithDeletePrefix(const RefVar& self, const RefVar& prefix);
Ref FZerithWalkDictionary(const RefVar& self, const RefVar& prefix, const RefVar& block);
Ref FZerithChangeAttribute(const RefVar& self, const RefVar& word, const RefVar& attribute);
Ref FZerithDictionaryType(const RefVar& self);
Ref FZerithAttributeSize(const RefVar& self);
Ref FZerithDispose(const RefVar& self);
Ref FZerithIteratorMake(const RefVar& self);
Ref FZerithIteratorClone(const RefVar& self);
Ref FZerithIteratorReset(const RefVar& self, const RefVar& prefix, const RefVar& anchor, const RefVar& where);
Ref FZerithIteratorThisWord(const RefVar& self, const RefVar& info);
Ref FZerithIteratorNextWord(const RefVar& self);
Ref FZerithIteratorPreviousWord(const RefVar& self);
Ref FZerithIteratorDispose(const RefVar& self);
Ref FFindDictionaryFrame(const RefVar& rcvr, const RefVar& id);
