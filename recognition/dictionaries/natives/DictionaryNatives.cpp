// Registered dictionaries, their data, completions and the 'dict' part handler (DictionaryNatives.h).
// The dictionary list (`gDictList`) and the `dictionaries` array stay in step: an entry's index is its
// frame's position, so registration checks everything that can fail before it touches either.
#include "recognition/dictionaries/natives/DictionaryNatives.h"

#include <cstring>
#include <vector>

#include "base/CharCase.h"
#include "base/CharEncoding.h"
#include "base/Exceptions.h"
#include "interpreter/ArrayNatives.h"
#include "interpreter/NativeBinding.h"
#include "interpreter/VariableLookup.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/FrameMaps.h"
#include "objects/MagicPointers.h"
#include "objects/ObjectExceptions.h"
#include "objects/ObjectIterator.h"
#include "objects/ObjectSystem.h"
#include "objects/Objects.h"
#include "objects/REPOutput.h"
#include "objects/ROMConstants.h"
#include "objects/Symbols.h"
#include "packages/PackageErrors.h"
#include "packages/native/GlueTables.h"
#include "packages/native/NativeCalls.h"
#include "packages/native/NativeWorld.h"
#include "recognition/dictionaries/DictionaryChains.h"
#include "recognition/dictionaries/DictionaryList.h"
#include "recognition/dictionaries/DictionaryWords.h"
#include "recognition/dictionaries/TrieFormat.h"
#include "recognition/dictionaries/natives/DictionaryNativesErrors.h"
#include "recognition/dictionaries/natives/ScriptDictionaries.h"
#include "recognition/framework/RecObjects.h"
#include "views/core/Views.h"

// Lets scripts, native package code and dictionary parts register, read, replace, convert and
// dispose dictionaries, and look up word completions. Registration runs through
// RegisterDictionaryFrame, which draws an id from this counter and writes it to both the frame's
// dictID slot and the dictionary's block; later calls find the dictionary again by that id.
// Nothing here lowers the counter, so an id is not handed out again after its dictionary has gone.
// Unregistering removes the list entry and the frame together, and disposing is a separate step
// after it. The part handler builds on the same calls and keeps the ids for removal.
long gNextCustomDictionaryID = kFirstCustomDictionaryID;

namespace dictionary_natives_cpp {
namespace {

constexpr unsigned long kDataEncoding = 1;
constexpr uint64_t kAttributeAllCapitals = 0x40;
constexpr uint64_t kAttributeInitialCapital = 0x80;
constexpr long kCompletionWordMax = 63;
constexpr long kCompletionSourceMax = 64;

// Answers nil when the name is unknown, the first magic pointer table is absent or the index lies
// past its end, so callers test the result and go on without the object.
Ref DictionaryROMObject(const char* name) {
  long index = ROMMagicPointerIndex(name);
  if (index < 0 || gMagicPointerTables[0] == nullptr || index >= gMagicPointerTableCounts[0]) return NILREF;
  return MAKEMAGICPTR(0, index);
}

void PutDictionarySlot(const RefVar& frame, const char* name, Ref value) {
  RefVar tag(Intern(name));
  RefVar v(value);
  SetFrameSlot(frame, tag, v);
}

// A value that is not a frame gives nil instead of an error, so lookups can be chained:
// AddDictionaries asks the result of one lookup for the next slot without a test between them.
Ref InheritedDictionarySlot(const RefVar& frame, const char* name) {
  if (!IsFrame(frame)) return NILREF;
  RefVar tag(Intern(name));
  long found = 0;
  return GetProtoVariable(frame, tag, &found);
}

bool IsSymbolNamed(Ref value, const char* name) {
  if (!IsSymbol(value)) return false;
  RefVar symbol(Intern(name));
  return SymbolCompareLexRef(value, symbol.Get()) == 0;
}

SDictListEntry* ListEntryAt(unsigned long k) {
  return reinterpret_cast<SDictListEntry*>(gDictList->GetEntry(k));
}

// The entry of the id when it is really that id's (the list folds unknown ids to dictionary 6's), and
// it holds a dictionary; else none.
SDictListEntry* OpenEntryOf(const RefVar& id) {
  if (!ISINT(id.Get())) return nullptr;
  long wanted = static_cast<long>(RINT(id.Get()));
  SDictListEntry* entry = FindDictionaryEntry(wanted);
  // Comparing with the folded id, not the id as given, still lets a retired id reach the
  // dictionary it folds to, while an unknown id that landed on another entry is turned away.
  if (entry == nullptr || EntryDictionaryId(entry) != FoldRetiredDictionaryId(wanted)) return nullptr;
  return entry->dictionary != nullptr ? entry : nullptr;
}

// The kind byte, read after the data pointer has followed its handle.
uint8_t KindOf(ZerithDictionary dictionary) {
  ZerithAParmBlock* block = ZerithBlock(dictionary);
  CheckDictPtrs(block);
  return ZerithKind(block);
}

void RefuseROMDictionary(ZerithDictionary dictionary) {
  if ((KindOf(dictionary) & kZerithModifiable) == 0) ThrowMsg(kNotAllowedInROM);
}

// Capitalises an 8-bit word as its attribute says (0x40 every character, 0x80 the first), through
// 16-bit characters and back; at most 63 characters.
void CapitaliseWord(const uint8_t* word, uint64_t attribute, uint8_t* out) {
  UniChar wide[kCompletionWordMax + 1];
  ConvertToUnicode(word, wide, kDataEncoding, kCompletionWordMax);
  // The all-capitals bit wins when both are set. With 0x40 ibm becomes IBM, and with 0x80 paris
  // becomes Paris. Callers test for either bit first, since any other attribute would also raise
  // the first letter.
  if ((attribute & kAttributeAllCapitals) != 0)
    UppercaseText(wide, kCompletionWordMax);
  else if (wide[0] != 0)
    wide[0] = UToUpper(wide[0]);
  ConvertFromUnicode(wide, out, kDataEncoding, kCompletionWordMax);
  out[kCompletionWordMax] = 0;
}

// On success the new dictionary holds the handle; if it cannot be built, the handle is released
// here. A null answer therefore leaves the caller nothing to free.
ZerithDictionary OpenCopyOf(const RefVar& binary) {
  long length = Length(binary);
  Handle data = NewHandle(length);
  if (data == nullptr) return nullptr;
  std::memcpy(*data, BinaryData(binary.Get()), static_cast<size_t>(length));
  ZerithDictionary dictionary = BuildDictionaryFromHandle(data);
  if (dictionary == nullptr) DisposHandle(data);
  return dictionary;
}

}  // namespace
}  // namespace dictionary_natives_cpp

using namespace dictionary_natives_cpp;

Ref FZerithResult(const RefVar&) {
  return MAKEINT(static_cast<int32_t>(zerithResult));
}

long RegisterDictionaryFrame(const RefVar& frame) {
  // 3. first: a frame without a dictionary changes nothing. A binary's dictionary is opened for good;
  // the list entry owns it from now on.
  TScriptDictionary script(frame);
  if (gDictList == nullptr) InitDictionaryList(RefVar(NILREF));
  // A dictionary registered already keeps its one entry (two would dispose it twice).
  for (unsigned long k = 0; k < gDictList->Count(); ++k)
    if (ListEntryAt(k)->dictionary == script.Get())
      return static_cast<long>(ZerithBlock(script.Get())->dictionaryId);
  RefVar list(Dictionaries());
  if (!IsArray(list)) {
    list = MakeArray(0);
    RefVar tag(Intern("dictionaries"));
    RefVar vars(gVarFrame);
    SetFrameSlot(vars, tag, list);
  }
  // The entry is added while `script` still owns the dictionary. Only after this last check does
  // Keep pass ownership on, so running out of memory here leaves neither a half-made entry nor a
  // frame in the array.
  long k = gDictList->Add();
  if (k < 0) OutOfMemory();
  ZerithDictionary dictionary = script.Keep();
  GiveDictionaryToList(dictionary);
  // 1.
  long id = gNextCustomDictionaryID++;
  // 2.
  RefVar proto(DictionaryROMObject("protoDictionary"));
  // The proto goes in before status and custom are read below, because those lookups follow it and
  // can take their values from there.
  if (NOTNIL(proto.Get())) PutDictionarySlot(frame, "_proto", proto.Get());
  AddArraySlot(list, frame);
  PutDictionarySlot(frame, "dictID", MAKEINT(id));
  // 4.
  Ref status = InheritedDictionarySlot(frame, "status");
  bool custom = IsSymbolNamed(InheritedDictionarySlot(frame, "custom"), "custom");
  // 5.
  ZerithBlock(dictionary)->dictionaryId = id;
  *ListEntryAt(static_cast<unsigned long>(k)) = SDictListEntry{
      dictionary, static_cast<uint32_t>(k), static_cast<uint8_t>(ISINT(status) ? RINT(status) : 0),
      static_cast<uint8_t>(custom ? 1 : 0)};
  // 6.
  DictionariesChanged();
  return id;
}

Ref FZerithRegisterDictionary(const RefVar& self) {
  return MAKEINT(RegisterDictionaryFrame(self));
}

// The custom slot must be written before registering, since that is when it is read. Only the
// symbol custom sets the entry's custom byte to 1; any other value gives 0.
Ref FAddDictionary(const RefVar&, const RefVar& frame, const RefVar& custom) {
  PutDictionarySlot(frame, "custom", custom.Get());
  return MAKEINT(RegisterDictionaryFrame(frame));
}

// Finds the entry by the id in the dictionary's block and takes it out of the list, then takes the
// frame out of the array, so that positions in both still agree. The dictionary itself is not
// disposed: FDisposeDictionary does that afterwards with the pointer it saved.
Ref FZerithUnregisterDictionary(const RefVar& self) {
  Ref id = InheritedDictionarySlot(self, "dictID");
  if (ISINT(id) && gDictList != nullptr) {
    for (unsigned long k = 0; k < gDictList->Count(); ++k) {
      SDictListEntry* entry = ListEntryAt(k);
      if (entry->dictionary == nullptr || ZerithBlock(entry->dictionary)->dictionaryId != RINT(id)) continue;
      TakeDictionaryFromList(entry->dictionary);
      gDictList->Delete(k);
      // Entries after the deleted one have moved down by one place, and their stored index must
      // follow. After deleting entry 3 of 0 to 5, the former 4 and 5 stand at 3 and 4.
      for (unsigned long later = k; later < gDictList->Count(); ++later)
        --ListEntryAt(later)->index;
      break;
    }
  }
  RefVar list(Dictionaries());
  if (IsArray(list)) ArrayRemove(list, self);
  RefVar tag(Intern("dictID"));
  RemoveSlot(self, tag);
  return self.Get();
}

// Needs both the frame and an open list entry, else it answers nil and changes nothing. The
// pointer is copied out first because unregistering deletes the entry that holds it.
Ref FDisposeDictionary(const RefVar&, const RefVar& id) {
  if (!ISINT(id.Get())) return NILREF;
  RefVar frame(FindDictionaryFrame(static_cast<long>(RINT(id.Get()))));
  SDictListEntry* entry = OpenEntryOf(id);
  if (ISNIL(frame.Get()) || entry == nullptr) return NILREF;
  ZerithDictionary dictionary = entry->dictionary;
  FZerithUnregisterDictionary(frame);
  DisposeScriptDictionary(&dictionary);
  return TRUEREF;
}

Ref FGetDictionaryData(const RefVar&, const RefVar& id) {
  SDictListEntry* entry = OpenEntryOf(id);
  if (entry == nullptr) return NILREF;
  ZerithDictionary dictionary = entry->dictionary;
  RefuseROMDictionary(dictionary);
  long length = 0;
  {
    ZerithAParmBlock* block = ZerithBlock(dictionary);
    CheckDictPtrs(block);
    // Taken from the span between the block's pointers, so it is the data in use that is copied
    // and not the handle's allocated size.
    length = static_cast<long>(block->dataEnd - block->data);
  }
  RefVar binary(AllocateBinary(RefVar(Intern("dictdata")), length));
  // The allocation may have moved nothing of the dictionary's (host handles), but the data pointer
  // is read again all the same.
  ZerithAParmBlock* block = ZerithBlock(dictionary);
  CheckDictPtrs(block);
  std::memcpy(BinaryData(binary.Get()), block->data, static_cast<size_t>(length));
  return binary.Get();
}

Ref FSetDictionaryData(const RefVar&, const RefVar& id, const RefVar& data) {
  SDictListEntry* entry = OpenEntryOf(id);
  if (entry == nullptr) return NILREF;
  ZerithDictionary dictionary = entry->dictionary;
  RefuseROMDictionary(dictionary);
  // Only whole dictionary data of the same kind (type, modifiable bit and attribute size): the block's
  // attribute size and word buffer stay as they are.
  if (!IsBinary(data)) ThrowMsg(kNotDictionaryDataOfKind);
  long length = Length(data);
  const auto* bytes = reinterpret_cast<const uint8_t*>(BinaryData(data.Get()));
  // The whole-data check stands first, so the kind byte is read only from data that passed it. As
  // the dictionary is already known to be modifiable, an equal kind byte means the new data is
  // too.
  if (!CheckDictionaryData(bytes, static_cast<size_t>(length)) || bytes[1] != KindOf(dictionary))
    ThrowMsg(kNotDictionaryDataOfKind);
  // The copy is made before the old data is released, so a failed allocation leaves the dictionary
  // as it was. The binary's address is fetched again below, after the allocation.
  Handle copy = NewHandle(length);
  if (copy == nullptr) return NILREF;
  std::memcpy(*copy, BinaryData(data.Get()), static_cast<size_t>(length));
  ZerithAParmBlock* block = ZerithBlock(dictionary);
  if (block->dataHandle != nullptr) DisposHandle(block->dataHandle);
  block->dataHandle = copy;
  block->allocatedSize = length;
  block->data = reinterpret_cast<uint8_t*>(*copy);
  block->dataEnd = block->data + length;
  block->dictionaryId = RINT(id.Get());
  // A node left from the old data would be an offset into bytes that are gone, so the position
  // goes back to the root.
  block->node = 0;
  ScriptDictionaryEdited(dictionary);
  return NILREF;
}

// Replaces words that carry a capitals bit by their capitalised spelling, and writes the result
// back into the same binary. It walks one copy and edits another, so that the changes cannot
// disturb the walk.
Ref FConvertDictionaryData(const RefVar&, const RefVar& data) {
  // 1.
  if (!IsBinary(data) || Length(data) == 0) return NILREF;
  // 2. The given data is read through a copy of its own, so that nothing follows the binary while the
  // heap may move it.
  ZerithDictionary copy = OpenCopyOf(data);
  ZerithDictionary given = OpenCopyOf(data);
  bool failed = copy == nullptr || given == nullptr;
  // 3.
  std::vector<uint8_t> word(kZerithWordBufferSize + 1, 0);
  std::vector<uint8_t> previous(kZerithWordBufferSize + 1, 0);
  const uint8_t empty[1] = {0};
  const uint64_t* attribute = nullptr;
  // An answer of 0 means a word was found. The -1 for a failed copy keeps the loop from starting.
  int64_t more = failed ? -1 : FirstCompletion(given, empty, word.data(), &attribute, nullptr);
  while (!failed && more == 0) {
    uint64_t found = attribute != nullptr ? *attribute : 0;
    if ((found & (kAttributeAllCapitals | kAttributeInitialCapital)) != 0) {
      uint8_t capitalised[kCompletionWordMax + 1];
      CapitaliseWord(word.data(), found, capitalised);
      if (std::strcmp(reinterpret_cast<const char*>(capitalised),
                      reinterpret_cast<const char*>(word.data())) != 0) {
        // The new spelling keeps the other attribute bits: paris with 0x81 is deleted and Paris is
        // added with 0x01. If the deletion fails, the word is not added and the conversion stops.
        if (DeleteWord(copy, word.data()) < 0 ||
            AddWord(copy, 0, capitalised, found & ~(kAttributeAllCapitals | kAttributeInitialCapital)) < 0)
          failed = true;
      }
    }
    // NextCompletion writes into `word` and needs the word before it to continue, so that is saved
    // first.
    previous = word;
    if (!failed) more = NextCompletion(given, empty, word.data(), previous.data(), &attribute, nullptr);
  }
  // 4.
  if (!failed) {
    ZerithAParmBlock* block = ZerithBlock(copy);
    CheckDictPtrs(block);
    long length = static_cast<long>(block->dataEnd - block->data);
    // Reached only when every step succeeded; after a failure the binary keeps its old contents.
    // The resize comes before BinaryData is asked for the address, because it may move the binary.
    SetLength(data, length);
    block = ZerithBlock(copy);
    CheckDictPtrs(block);
    std::memcpy(BinaryData(data.Get()), block->data, static_cast<size_t>(length));
  }
  DisposDictionary(&copy);
  DisposDictionary(&given);
  return NILREF;
}

Ref FLookupCompletions(const RefVar&, const RefVar& word, const RefVar& maximum, const RefVar& viewFrame) {
  // A maximum that is not an integer, or is negative, counts as 0 and gives an empty array.
  long most = ISINT(maximum.Get()) ? static_cast<long>(RINT(maximum.Get())) : 0;
  if (most < 0) most = 0;
  // 1. 2.
  TView* view = NOTNIL(viewFrame.Get()) ? GetView(viewFrame) : nullptr;
  RefVar rom(DictionaryROMObject("rcbuildchains"));
  // Cloned because slots may be written into it below; the ROM frame must stay as it is.
  RefVar configuration(IsFrame(rom) ? Clone(rom) : AllocateFrame());
  if (view != nullptr) {
    RefVar context(view->context.Get());
    RefVar dictionaries(view->GetVar(RefVar(Intern("dictionaries"))));
    RefVar named(AllocateFrame());
    PutDictionarySlot(named, "dictionaries", dictionaries.Get());
    if (CountCustomDictionaries(named) > 0) {
      PutDictionarySlot(configuration, "inputmask",
                        MAKEINT(static_cast<long>(view->viewFlags & kRecognitionViewFlags)));
      PutDictionarySlot(configuration, "dictionaries", dictionaries.Get());
    }
  }
  TDictChains chains{};
  BuildChains(chains, configuration);
  // 3.
  UniChar text[kCompletionSourceMax + 1] = {};
  if (IsString(word)) Ustrncpy(text, GetCString(word), kCompletionSourceMax);
  text[kCompletionSourceMax] = 0;
  UniChar first = text[0];
  // Looks up the word with a small first letter and remembers whether that changed anything. Hel
  // is searched as hel, and a found hello is given back as Hello; a word typed as hel leaves its
  // completions alone.
  if (first != 0) text[0] = UToLower(first);
  bool capitalised = text[0] != first;
  uint8_t prefix[kCompletionWordMax + 1];
  ConvertFromUnicode(text, prefix, kDataEncoding, kCompletionWordMax);
  prefix[kCompletionWordMax] = 0;
  // 4.
  RefVar array(AllocateArray(RefVar(Intern("array")), most));
  // One running count is shared by all dictionaries of the first chain, so the maximum limits
  // their total. The array is made at full size and cut to the count afterwards.
  long count = 0;
  if (chains[0] != nullptr)
    for (unsigned long k = 0; k < chains[0]->Count() && count < most; ++k)
      GetWordCompletions(chains[0]->PositionToHandle(k), prefix, array, &count, most);
  SetLength(array, count);
  // 5.
  if (capitalised) {
    for (long k = 0; k < count; ++k) {
      RefVar string(GetArraySlotRef(array.Get(), k));
      UniChar* chars = GetCString(string);
      if (chars[0] != 0) chars[0] = UToUpper(chars[0]);
    }
  }
  DoneChains(chains);
  return array.Get();
}

namespace dictionary_natives_cpp {
namespace {

// Packages' native code disposes a dictionary it registered through the public glue row, with the
// receiver and the id as `RefVar`s in r0 and r1; the answer is a reference in r0.
bool Glue_FDisposeDictionary(void*, ARMTrapContext& trap) {
  RefVar id(trap.world->ArgRef(trap.Arg(1)));
  trap.Return(trap.RefToARM(FDisposeDictionary(RefVar(NILREF), id)));
  return true;
}

}  // namespace
}  // namespace dictionary_natives_cpp

void RegisterDictionaryNatives() {
  ARMRegisterGlue("FDisposeDictionary", dictionary_natives_cpp::Glue_FDisposeDictionary);
  // The number in each row is the count of arguments after the receiver: FAddDictionary takes a
  // frame and a custom value, so 2. The table is static because it is passed as a template
  // argument.
  static constexpr SNativeRegistration kNatives[] = {
      {"FZerithResult", FZerithResult, 0},
      {"FLookupCompletions", FLookupCompletions, 3},
      {"FConvertDictionaryData", FConvertDictionaryData, 1},
      {"FZerithRegisterDictionary", FZerithRegisterDictionary, 0},
      {"FZerithUnregisterDictionary", FZerithUnregisterDictionary, 0},
      {"FAddDictionary__FRC6RefVarN21", FAddDictionary, 2},
      {"FGetDictionaryData__FRC6RefVarT1", FGetDictionaryData, 1},
      {"FSetDictionaryData__FRC6RefVarN21", FSetDictionaryData, 2},
  };
  RegisterNativeFunctions<kNatives>();
}

// ----- The 'dict' part handler -----

long TDictPartHandler::InstallFrame(const RefVar& partFrame, const PartId&, SourceType, PartInfo*) {
  // The ids are gathered outside the guarded call, so they are still at hand when it throws. The
  // result starts as failed for the same reason: an exception leaves it unset.
  RefVar ids(MakeArray(0));
  long result = kDictPartInstallFailed;
  TExceptionHandler handler;
  if (handler.Run([&] { result = AddDictionaries(partFrame, ids); }) != nullptr)
    result = kDictPartInstallFailed;
  if (result != 0) {
    // Whatever was registered before the failure goes again.
    for (long k = 0; k < Length(ids); ++k)
      FDisposeDictionary(RefVar(NILREF), RefVar(GetArraySlotRef(ids.Get(), k)));
    return kDictPartInstallFailed;
  }
  // The array of ids comes back as the remove object in RemoveFrame, which disposes each
  // dictionary by its id.
  SetFrameRemoveObject(ids);
  return 0;
}

long TDictPartHandler::AddDictionaries(const RefVar& partFrame, const RefVar& ids) {
  // 1.
  RefVar dictionaries(InheritedDictionarySlot(partFrame, "dictionaries"));
  RefVar list(InheritedDictionarySlot(dictionaries, "dictionaryList"));
  if (!IsArray(list) || Length(list) == 0) return kDictPartInstallFailed;
  // 2.
  for (long k = 0; k < Length(list); ++k) {
    RefVar source(GetArraySlotRef(list.Get(), k));
    if (!IsFrame(source)) return kDictPartInstallFailed;
    // Registration writes _proto, dictID and custom into the frame it is given, so each source is
    // copied slot by slot into a new one and the part's own frame is left unchanged. The slot
    // values themselves are shared.
    RefVar frame(AllocateFrame());
    for (TObjectIterator it(source); !it.Done(); it.Next()) {
      RefVar tag(Intern(SymbolName(it.Tag())));
      RefVar value(it.Value());
      SetFrameSlot(frame, tag, value);
    }
    // Any value but nil counts as custom here and is turned into the one symbol that registration
    // recognises.
    RefVar custom(NOTNIL(InheritedDictionarySlot(source, "custom")) ? Intern("custom") : NILREF);
    FAddDictionary(RefVar(NILREF), frame, custom);
    if (gREPout != nullptr) {
      gREPout->Print("Dict-");
      if (gTracePrintObjectHook != nullptr) gTracePrintObjectHook(frame, 0);
      gREPout->Print("\r");
    }
    RefVar id(InheritedDictionarySlot(frame, "dictID"));
    // Each id is noted as soon as its dictionary is registered, so that a failure at a later list
    // element can undo the earlier ones.
    AddArraySlot(ids, id);
  }
  // 3.
  return 0;
}

// An empty or missing list of ids is reported as a failure; an id whose dictionary has already
// gone is passed over, since the answer of FDisposeDictionary is not looked at.
long TDictPartHandler::RemoveFrame(const RefVar& removeObject, const PartId&, unsigned long) {
  if (!IsArray(removeObject) || Length(removeObject) == 0) return kDictPartInstallFailed;
  for (long k = 0; k < Length(removeObject); ++k)
    FDisposeDictionary(RefVar(NILREF), RefVar(GetArraySlotRef(removeObject.Get(), k)));
  return 0;
}
