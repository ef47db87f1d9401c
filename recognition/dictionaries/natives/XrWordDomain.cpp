// The xrs-to-word domain and its word units. The main parameter block keeps the handheld layout: its
// own fields after the control block are big-endian at offsets 268-351 (see CursiveParameters.h).
#include "recognition/dictionaries/natives/XrWordDomain.h"

#include <cctype>
#include <cstring>

#include "base/BigEndian.h"
#include "base/Memory.h"
#include "base/RomBugs.h"
#include "recognition/cursive-trajectory/CursiveCharacters.h"
#include "recognition/cursive-words/OrthoDatabase.h"
#include "recognition/cursive-words/WordDriver.h"
#include "recognition/cursive-words/WordGraphRecords.h"
#include "recognition/cursive-words/WordTraces.h"
#include "recognition/dictionaries/CursiveResources.h"
#include "recognition/dictionaries/DictionaryChains.h"
#include "recognition/dictionaries/LearningData.h"
#include "recognition/dictionaries/natives/FlyLearning.h"
#include "recognition/dictionaries/natives/StrXrDomain.h"
#include "recognition/framework/Controller.h"
#include "recognition/framework/RecognitionManager.h"
#include "recognition/framework/TabletBuffer.h"

namespace xr_word_domain_cpp {
namespace {

// Offsets in the control block and in the block's own part.
constexpr unsigned long kRCLanguage = 6;
// Bit 0 goes off when there is neither a main nor a user chain, bit 3 follows the lexical chain,
// and `AdjustRecParmStruct` can add bit 2.
constexpr unsigned long kRCSearchFlags = 8;
constexpr unsigned long kRCLearningOn = 34;
// Goes to 1 only after `HasLearningData` has confirmed the data, and back to 0 where a set-up step
// finds none.
constexpr unsigned long kRCUseLearnInfo = 36;
constexpr unsigned long kRCLowFlags = 144;
constexpr unsigned long kRCScoreLetters = 175;
constexpr unsigned long kRCLetterSet = 4;
// `TakeReadings` passes these flags to `GCFillLearningHandle`. Bit 1 asks for the pen trace, and
// 0x40 goes on and off with orthography training.
constexpr unsigned long kRCLearnHandleFlags = 178;
// Bits 0x03 turn the use of the orthographic database on, and bit 0x08 its training.
constexpr unsigned long kRCOrthoFlags = 185;
constexpr unsigned long kRemovedPosition = 292;
constexpr unsigned long kScoreLetters = 268;
constexpr unsigned long kFieldType = 272;
constexpr unsigned long kSpeed = 276;
// The two punctuation texts start 21 bytes apart and the second ends just before offset 350, so
// each has room for 20 characters and a zero.
constexpr unsigned long kLeadingPunctuation = 308;
constexpr unsigned long kEndingPunctuation = 329;
constexpr unsigned long kKeepModes = 350;
constexpr unsigned long kScriptFlag = 351;
constexpr uint16_t kSelectionThreeLowFlags = 0x0800;
// The array in `TakeReadings` has one more entry than this, for the null that ends the stroke
// list.
constexpr long kTraceOnStack = 19;
constexpr unsigned long kMaxSpeed = 9;

// For many codes the pointer itself carries a number instead of pointing to one. This turns it
// back into that number.
long ArgumentValue(unsigned long* argument) {
  return static_cast<long>(reinterpret_cast<uintptr_t>(argument));
}

// The block's own fields are stored big-endian, so they have to be read and written through this
// pair and not as plain integers.
uint32_t Get32(XRWORDPARAM* param, unsigned long offset) {
  return ReadBig32(XRWByte(param, offset));
}
void Set32(XRWORDPARAM* param, unsigned long offset, uint32_t value) {
  WriteBig32(XRWByte(param, offset), value);
}

// The built-in punctuation a word may begin and end with.
constexpr const char* kDefaultLeadingPunctuation = "\"'([{";
constexpr const char* kDefaultEndingPunctuation = "\"'.,;:!?)]}";

// Both fields are cleared in full first, so a shorter text leaves nothing of a longer one behind.
// Lengths are not checked here: the caller must make sure that each text fits its field.
void SetPunctuation(XRWORDPARAM* param, const char* leading, const char* ending) {
  char* lead = reinterpret_cast<char*>(XRWByte(param, kLeadingPunctuation));
  char* end = reinterpret_cast<char*>(XRWByte(param, kEndingPunctuation));
  std::memset(lead, 0, kXrWordPunctuationLength + 1);
  std::memset(end, 0, kXrWordPunctuationLength + 1);
  std::memcpy(lead, leading, std::strlen(leading));
  std::memcpy(end, ending, std::strlen(ending));
}

// Serves both the disposal code and a set-up that failed halfway. Null entries are skipped and
// each pointer is nulled once its data are unloaded, so a second call finds nothing to free.
void UnloadData(XRWORDPARAM* param) {
  rc_type* rc = &param->rc;
  for (auto& voc : rc->voc) {
    Handle handle = static_cast<Handle>(voc);
    if (handle != nullptr) UnloadVoc(&handle);
    voc = nullptr;
  }
  Handle dte = static_cast<Handle>(rc->dte);
  if (dte != nullptr) dti_unload(&dte);
  rc->dte = nullptr;
  Handle triads = static_cast<Handle>(rc->triads);
  if (triads != nullptr) triads_unload(&triads);
  rc->triads = nullptr;
}

// The learning data are reached through the letter prototypes, so a block without prototypes has
// none.
bool HasLearningData(rc_type* rc) {
  return rc->dte != nullptr && GetDTELearnInfoHandle(static_cast<Handle>(rc->dte)) != nullptr;
}

// Whether every character of an 8-bit text has at least one variant among the block's letter
// prototypes; false without prototypes or text.
bool EveryCharacterHasVariants(rc_type* rc, const char* text) {
  Handle dte = static_cast<Handle>(rc->dte);
  if (text == nullptr || dte == nullptr) return false;
  auto* dti = static_cast<DTIHeader*>(HWRMemoryLockHandle(dte));
  if (dti == nullptr) return false;
  bool verified = true;
  // Stops at the first character without a variant. An empty text never enters the loop and counts
  // as verified.
  for (const char* c = text; *c != '\0' && verified; ++c)
    if (GetNumVarsOfChar(static_cast<unsigned char>(*c), dti) == 0) verified = false;
  HWRMemoryUnlockHandle(dte);
  return verified;
}

// Runs the body on the letter prototypes locked with their learning data; -1 when they cannot be
// locked (everything is unlocked again).
template <typename Body>
long WithLearningData(rc_type* rc, Body&& body) {
  Handle dte = static_cast<Handle>(rc->dte);
  if (dte == nullptr) return -1;
  auto* dti = static_cast<DTIHeader*>(HWRMemoryLockHandle(dte));
  if (dti == nullptr) return -1;
  // Stays -1 unless the body runs, so a failed `dti_lock` or absent learning data reads as a
  // failure to the caller.
  long result = -1;
  if (dti_lock(dti) == 0 && dti->learnData != nullptr) result = body(dti);
  dti_unlock(dti);
  HWRMemoryUnlockHandle(dte);
  return result;
}

// Allocates the database on the first request and keeps it afterwards, so using and training
// orthography share one database.
long MakeOrthography(rc_type* rc) {
  if (rc->ortho_db == nullptr) rc->ortho_db = AllocOrtographLearnInfo();
  return rc->ortho_db == nullptr ? -1 : 0;
}

// Where `RCByte` gives no address for the offset, the write is dropped, and `GetRCByte` below
// reads 0.
void SetRCByte(rc_type* rc, unsigned long offset, uint8_t value) {
  if (uint8_t* byte = RCByte(rc, offset)) *byte = value;
}
uint8_t GetRCByte(rc_type* rc, unsigned long offset) {
  const uint8_t* byte = RCByte(rc, offset);
  return byte != nullptr ? *byte : 0;
}

// The field type is stored only after the control block has accepted it, so a refused type leaves
// the stored one in place. The speed is applied again because its settings depend on the field
// type.
long ApplyFieldType(XRWORDPARAM* param, uint32_t fieldType) {
  if (SetXrWordFieldType(fieldType, &param->rc) < 0) return -1;
  Set32(param, kFieldType, fieldType);
  return SetXrWordFieldSpeed(Get32(param, kSpeed), &param->rc, fieldType);
}

}  // namespace
}  // namespace xr_word_domain_cpp

namespace xwd = xr_word_domain_cpp;

// Turns a weight into a penalty, ten times its distance from 100. Weight 100 gives 0, 85 gives 150
// and 120 gives 200.
long XrWordScore(long weight) {
  return weight <= 100 ? 10 * (100 - weight) : 10 * (weight - 100);
}

// Fills the control block, loads the vocabularies, letter prototypes and triads, and then attaches
// learning data for the letter-set selection. A failed load or allocation unloads what the block
// holds and returns -1.
long InitializeXrWordParam(XRWORDPARAM* param, long selection) {
  InitXrWordParam(param, selection);
  rc_type* rc = &param->rc;
  // The same flag that `kXrWordLetterSet` gives to selection 3, here dependent on `RomBugFixed`.
  if (selection == 3 && RomBugFixed()) RCSetH(rc, xwd::kRCLowFlags, xwd::kSelectionThreeLowFlags);
  GCSetUpRecTableAndCharset(rc, true);
  Handle vocs[kRCVocabularyCount] = {};
  Handle dte = nullptr;
  Handle triads = nullptr;
  void* mainChain = nullptr;
  void* userChain = nullptr;
  int loaded = LoadVocAndData(nullptr, nullptr, nullptr, vocs, &dte, &triads, &mainChain, &userChain);
  for (int k = 0; k < kRCVocabularyCount; ++k)
    rc->voc[k] = vocs[k];
  // The handles go into the block before the result is checked, so that `UnloadData` can also
  // release a load that succeeded only in part.
  rc->dte = dte;
  rc->triads = triads;
  if (loaded != 0 || dte == nullptr) {
    xwd::UnloadData(param);
    return -1;
  }
  param->main_chain = mainChain;
  param->user_chain = userChain;
  if (AllocLearnInfo(&dte, selection) != 0) {
    xwd::UnloadData(param);
    return -1;
  }
  // `AllocLearnInfo` was given the address of the local handle, so the block takes the handle back
  // from it.
  rc->dte = dte;
  if (!xwd::HasLearningData(rc)) RCSetH(rc, xwd::kRCUseLearnInfo, 0);
  *XRWByte(param, xwd::kScoreLetters) = 1;
  return 0;
}

// The single entry for all parameter codes. Depending on the code, `argument` is a plain number,
// the address of a result, an array of pointers or a record. Codes 0 and 2 work without a block;
// the others return -1 when it is null.
long XrWordParameter(long code, unsigned long* argument, XRWORDPARAM* param, long letterSetSelection) {
  long value = xwd::ArgumentValue(argument);
  if (code == 0) {
    if (argument != nullptr) *argument = sizeof(XRWORDPARAM);
    return 0;
  }
  // Asks whether the code passed as the value is handled: 0 for yes, -1 for no. For example,
  // 0x20020 lies in 0x20019-0x20024 and outside the excluded 0x2001A-0x2001F, so it gives 0, while
  // 0x2001B and 0x20018 give -1.
  if (code == 2) {
    auto in = [value](long low, long high) { return value >= low && value <= high; };
    bool supported = in(0, 3) || in(0x20001, 0x2000A) || in(0x20010, 0x20012) || in(0x20014, 0x20017) ||
                     (in(0x20019, 0x20024) && !in(0x2001A, 0x2001F)) ||
                     (in(0x20029, 0x20041) && !in(0x2002A, 0x2002F) && !in(0x2003A, 0x2003F)) ||
                     in(0x20043, 0x20047);
    return supported ? 0 : -1;
  }
  if (param == nullptr) return -1;
  rc_type* rc = &param->rc;
  // The chain codes read or write two pointers through this view, the lexical codes three, so the
  // caller's array must be that long.
  auto** pair = reinterpret_cast<void**>(argument);
  switch (code) {
    case 1:
      // The defaults below are set only on a block that loaded completely. A failure returns
      // before them.
      if (InitializeXrWordParam(param, letterSetSelection) != 0) return -1;
      param->removed_dict = nullptr;
      *XRWByte(param, xwd::kKeepModes) = 0;
      *XRWByte(param, xwd::kScriptFlag) = 1;
      xwd::Set32(param, xwd::kSpeed, 0);
      xwd::Set32(param, xwd::kFieldType, 1);
      // The stored values and the control block are brought to the same state: field type 1 first,
      // then speed 0, which is applied for that type.
      SetXrWordFieldType(1, rc);
      SetXrWordFieldSpeed(0, rc, 1);
      xwd::SetPunctuation(param, xwd::kDefaultLeadingPunctuation, xwd::kDefaultEndingPunctuation);
      return 0;
    case 3:
      xwd::UnloadData(param);
      return 0;
    case kXrWordGetChains:
      if (pair == nullptr) return -1;
      pair[0] = param->main_chain;
      pair[1] = param->user_chain;
      return 0;
    case kXrWordSetChains: {
      if (pair == nullptr) return -1;
      param->main_chain = pair[0];
      param->user_chain = pair[1];
      // `SetUpVocAdders` takes the address of a handle, so the first vocabulary goes through a
      // local and is stored back afterwards.
      Handle voc = static_cast<Handle>(rc->voc[0]);
      SetUpVocAdders(pair[0], pair[1], &voc, "Zorble's voc", 0);
      rc->voc[0] = voc;
      // With no chain to search, bit 0 of the search flags is cleared and the others stay: flags
      // of 9 become 8.
      if (pair[0] == nullptr && pair[1] == nullptr)
        RCSetH(rc, xwd::kRCSearchFlags, RCGetH(rc, xwd::kRCSearchFlags) & ~1u);
      return 0;
    }
    case kXrWordGetFieldType:
      if (argument == nullptr) return -1;
      *argument = xwd::Get32(param, xwd::kFieldType);
      return 0;
    case kXrWordSetFieldType:
      return xwd::ApplyFieldType(param, static_cast<uint32_t>(value));
    case kXrWordGetSpeed:
      if (argument == nullptr) return -1;
      *argument = xwd::Get32(param, xwd::kSpeed);
      return 0;
    case kXrWordSetSpeed:
      // Speeds run from 0 to 9. Others are refused before anything changes, so the stored speed
      // and the control block stay in step.
      if (value < 0 || static_cast<unsigned long>(value) > xwd::kMaxSpeed) return -1;
      SetXrWordFieldSpeed(static_cast<uint32_t>(value), rc, xwd::Get32(param, xwd::kFieldType));
      xwd::Set32(param, xwd::kSpeed, static_cast<uint32_t>(value));
      return 0;
    case kXrWordRestoreDictionary: {
      auto* chain = static_cast<TDictChain*>(param->main_chain);
      // Puts back the dictionary that `kXrWordRemoveDictionary` took out. The pointer is nulled
      // afterwards, so a second restore adds nothing.
      if (param->removed_dict != nullptr && chain != nullptr)
        chain->AddDictToChain(static_cast<ZerithDictionary>(param->removed_dict));
      param->removed_dict = nullptr;
      return 0;
    }
    case kXrWordRemoveDictionary: {
      auto* chain = static_cast<TDictChain*>(param->main_chain);
      // One dictionary at a time can be out. Until it is restored, further removals return 0 and
      // change nothing, as does a block without a main chain.
      if (param->removed_dict != nullptr || chain == nullptr) return 0;
      // Only the low 16 bits of the argument count as the position, which fits the 16-bit field
      // where it is kept.
      auto position = static_cast<unsigned long>(value & 0xFFFF);
      ZerithDictionary dictionary = chain->PositionToHandle(position);
      if (dictionary == nullptr) return 0;
      chain->RemoveDictFromChain(dictionary);
      param->removed_dict = dictionary;
      WriteBig16(XRWByte(param, xwd::kRemovedPosition), static_cast<uint16_t>(position));
      return 0;
    }
    case kXrWordLearn:
      return XRWDoLearning(reinterpret_cast<const SXrWordLearningRecord*>(argument), param);
    case kXrWordResetLearning:
      return xwd::WithLearningData(rc, [rc](DTIHeader* dti) -> long {
        // The letter weights go back to their defaults first. The orthographic database is cleared
        // as well if there is one; without it, resetting the weights is enough for success.
        if (SetDefVexes(dti) != 0) return -1;
        if (rc->ortho_db != nullptr) {
          auto* database = static_cast<uint8_t*>(HWRMemoryLockHandle(static_cast<Handle>(rc->ortho_db)));
          if (database == nullptr) return -1;
          ORInitDB(database, ORGetDBSize());
          HWRMemoryUnlockHandle(static_cast<Handle>(rc->ortho_db));
        }
        return 0;
      });
    case kXrWordSetVariantState: {
      auto* record = reinterpret_cast<SXrWordVariantRecord*>(argument);
      // The index is checked before it is used in the table below, which has entries for 0, 1 and
      // 2 only.
      if (record == nullptr || record->state_index < 0 || record->state_index > 2) return -1;
      // The caller works with three steps, the learning data with finer states. Step 1 is written
      // as state 3, and `kXrWordGetVariantState` reads 3 back as step 1.
      static constexpr int kStates[3] = {0, 3, 7};
      int state = kStates[record->state_index];
      // The letter set comes from this block's control block and not from the current global
      // selection.
      int letterSet = RCGetH(rc, xwd::kRCLetterSet);
      return xwd::WithLearningData(rc, [&](DTIHeader* dti) -> long {
        return SetVariantState(static_cast<int>(record->letter), static_cast<int>(record->group), state,
                               letterSet, dti);
      });
    }
    case kXrWordGetVariantState: {
      auto* record = reinterpret_cast<SXrWordVariantRecord*>(argument);
      if (record == nullptr) return -1;
      int letterSet = RCGetH(rc, xwd::kRCLetterSet);
      return xwd::WithLearningData(rc, [&](DTIHeader* dti) -> long {
        int state = GetVariantState(static_cast<int>(record->letter), static_cast<int>(record->group),
                                    letterSet, dti);
        if (state < 0) return -1;
        // States 0-2 give step 0, states 3-6 step 1 and higher ones step 2. State 5, for instance,
        // reads as 1.
        record->state_index = state <= 2 ? 0 : state <= 6 ? 1 : 2;
        return 0;
      });
    }
    case kXrWordLearnInfoSize:
      if (argument == nullptr) return -1;
      *argument = xwd::HasLearningData(rc) ? kXrWordLearnInfoHandleSize : 0;
      // Without learning data the caller gets both a size of 0 and the result -1.
      return *argument != 0 ? 0 : -1;
    case kXrWordLearnInfoHandle: {
      if (argument == nullptr || !xwd::HasLearningData(rc)) return -1;
      *reinterpret_cast<Handle*>(argument) = GetDTELearnInfoHandle(static_cast<Handle>(rc->dte));
      // The handle still belongs to the letter prototypes, so the caller may use it but must not
      // free it.
      return 0;
    }
    case kXrWordGetLexical:
      if (pair == nullptr) return -1;
      pair[0] = param->lex_chain;
      pair[1] = param->script_slots[0];
      pair[2] = param->script_slots[1];
      return 0;
    case kXrWordSetLexical:
      if (pair == nullptr) return -1;
      param->lex_chain = pair[0];
      param->script_slots[0] = pair[1];
      param->script_slots[1] = pair[2];
      // The lexical chain is kept twice: in the block for `kXrWordGetLexical`, and in the control
      // block, where `AdjustRecParmStruct` looks at it. Bit 3 of the search flags follows it, so
      // all three must change together.
      rc->lex_chain = pair[0];
      RCSetH(rc, xwd::kRCSearchFlags,
             pair[0] != nullptr ? (RCGetH(rc, xwd::kRCSearchFlags) | 8u)
                                : (RCGetH(rc, xwd::kRCSearchFlags) & ~8u));
      return 0;
    case kXrWordSampleText: {
      // Accepts a text that is not empty and does nothing else with it.
      const char* text = reinterpret_cast<const char*>(argument);
      return text != nullptr && text[0] != '\0' ? 0 : -1;
    }
    case kXrWordVerifySymbols:
      return xwd::EveryCharacterHasVariants(rc, reinterpret_cast<const char*>(argument)) ? 0 : -1;
    case kXrWordScoreLetters:
      *XRWByte(param, xwd::kScoreLetters) = 1;
      return 0;
    case kXrWordNoScoreLetters:
      *XRWByte(param, xwd::kScoreLetters) = 0;
      return 0;
    case kXrWordNoLearnInfo:
      // Only the flag changes. The learning data stay attached, so `kXrWordUseLearnInfo` can
      // switch them on again.
      RCSetH(rc, xwd::kRCUseLearnInfo, 0);
      return 0;
    case kXrWordUseLearnInfo:
      if (!xwd::HasLearningData(rc)) return -1;
      RCSetH(rc, xwd::kRCUseLearnInfo, 1);
      return 0;
    case kXrWordSetPunctuation: {
      auto** texts = reinterpret_cast<const char**>(argument);
      if (texts == nullptr || texts[0] == nullptr || texts[1] == nullptr) return -1;
      // Both texts are measured before either is stored, so a refused pair leaves the old
      // punctuation whole.
      if (std::strlen(texts[0]) > kXrWordPunctuationLength ||
          std::strlen(texts[1]) > kXrWordPunctuationLength)
        return -1;
      xwd::SetPunctuation(param, texts[0], texts[1]);
      return 0;
    }
    case kXrWordGetPunctuation: {
      auto** buffers = reinterpret_cast<char**>(argument);
      if (buffers == nullptr || buffers[0] == nullptr || buffers[1] == nullptr) return -1;
      // The whole field is copied with its zeros, so each buffer needs `kXrWordPunctuationLength`
      // + 1 bytes however short the text is.
      std::memcpy(buffers[0], XRWByte(param, xwd::kLeadingPunctuation), kXrWordPunctuationLength + 1);
      std::memcpy(buffers[1], XRWByte(param, xwd::kEndingPunctuation), kXrWordPunctuationLength + 1);
      return 0;
    }
    case kXrWordDefaultPunctuation:
      xwd::SetPunctuation(param, xwd::kDefaultLeadingPunctuation, xwd::kDefaultEndingPunctuation);
      return 0;
    case kXrWordCommand:
      SetXrWordRC(static_cast<uint32_t>(value), param);
      return 0;
    case kXrWordLearningOn:
      RCSetH(rc, xwd::kRCLearningOn, 1);
      return 0;
    case kXrWordLearningOff:
      RCSetH(rc, xwd::kRCLearningOn, 0);
      return 0;
    case kXrWordUseOrthography:
      if (xwd::MakeOrthography(rc) != 0) return -1;
      xwd::SetRCByte(rc, xwd::kRCOrthoFlags, xwd::GetRCByte(rc, xwd::kRCOrthoFlags) | 0x03);
      return 0;
    case kXrWordNoOrthography:
      // The database itself is kept, with what it has learned, for the next
      // `kXrWordUseOrthography`.
      xwd::SetRCByte(rc, xwd::kRCOrthoFlags, xwd::GetRCByte(rc, xwd::kRCOrthoFlags) & ~0x03);
      return 0;
    case kXrWordTrainOrthography:
      if (xwd::MakeOrthography(rc) != 0) return -1;
      // Training needs two flags: 0x08 among the orthography flags and 0x40 among the learning
      // handle flags. `kXrWordNoOrthographyTraining` has to clear both.
      xwd::SetRCByte(rc, xwd::kRCOrthoFlags, xwd::GetRCByte(rc, xwd::kRCOrthoFlags) | 0x08);
      RCSetH(rc, xwd::kRCLearnHandleFlags, RCGetH(rc, xwd::kRCLearnHandleFlags) | 0x40);
      return 0;
    case kXrWordNoOrthographyTraining:
      xwd::SetRCByte(rc, xwd::kRCOrthoFlags, xwd::GetRCByte(rc, xwd::kRCOrthoFlags) & ~0x08);
      RCSetH(rc, xwd::kRCLearnHandleFlags, RCGetH(rc, xwd::kRCLearnHandleFlags) & ~0x40u);
      return 0;
    case kXrWordOrthographySize:
      if (argument == nullptr) return -1;
      *argument = rc->ortho_db != nullptr ? kXrWordOrthographyHandleSize : 0;
      return rc->ortho_db != nullptr ? 0 : -1;
    case kXrWordOrthographyHandle:
      if (argument == nullptr || rc->ortho_db == nullptr) return -1;
      *reinterpret_cast<Handle*>(argument) = static_cast<Handle>(rc->ortho_db);
      // This is the block's own handle and not a copy. The block goes on using it, so the caller
      // must not free it.
      return 0;
    case kXrWordLetterSet: {
      Handle dte = static_cast<Handle>(rc->dte);
      // The learning data for the new selection come first. If they cannot be had, the letter set
      // and its flags stay as they were.
      if (AllocLearnInfo(&dte, value) != 0) return -1;
      rc->dte = dte;
      // Cleared first so that the flag of selection 3 does not outlive a change to another
      // selection.
      RCSetH(rc, xwd::kRCLowFlags, 0);
      RCSetH(rc, xwd::kRCLetterSet, LetterSetCode(value));
      if (value == 3) RCSetH(rc, xwd::kRCLowFlags, xwd::kSelectionThreeLowFlags);
      // The stored field type and speed are applied again on top of the new letter set, the type
      // before the speed that depends on it.
      if (SetXrWordFieldType(xwd::Get32(param, xwd::kFieldType), rc) < 0) return -1;
      long result =
          SetXrWordFieldSpeed(xwd::Get32(param, xwd::kSpeed), rc, xwd::Get32(param, xwd::kFieldType));
      if (!xwd::HasLearningData(rc)) RCSetH(rc, xwd::kRCUseLearnInfo, 0);
      return result;
    }
    case kXrWordLanguage: {
      // Only bits 0 and 3 of the value are kept: 11 becomes 1 + 8 = 9, and 2 becomes 0.
      RCSetH(rc, xwd::kRCLanguage, (value & 1) + ((value & 8) != 0 ? 8 : 0));
      // The table and character set are set up again once the new language is in place, and the
      // field type and speed are then applied on top.
      GCSetUpRecTableAndCharset(rc, true);
      long result = xwd::ApplyFieldType(param, xwd::Get32(param, xwd::kFieldType));
      if (!xwd::HasLearningData(rc)) RCSetH(rc, xwd::kRCUseLearnInfo, 0);
      return result;
    }
    case kXrWordGetLanguage: {
      if (argument == nullptr) return -1;
      unsigned long language = RCGetH(rc, xwd::kRCLanguage);
      *argument = (language & 1u) + ((language & 8u) != 0 ? 8u : 0u);
      return 0;
    }
    // An unknown code with a block also returns 0, so success does not prove that a code is
    // handled. Code 2 answers that.
    default:
      return 0;
  }
}

// ----- The domain -----

TXrWordDomain* TXrWordDomain::Make(TController* controller) {
  auto* domain = new TXrWordDomain;
  if (domain->IXrWordDomain(controller) != 0) {
    domain->TDomain::Dispose();
    return nullptr;
  }
  return domain;
}

// Declares that the domain builds word units out of stroke groups. It registers with the
// controller last, so a domain whose set-up failed is never registered.
long TXrWordDomain::IXrWordDomain(TController* controller) {
  if (IDomain(controller, kCursiveWordUnitType, kXrWordDomainName) != 0) return -1;
  if (AddPieceType(kCursiveStrokeGroupUnitType) != 0) return -1;
  fDelay = 0;
  if (controller != nullptr) controller->RegisterDomain(this);
  return 0;
}

long TXrWordDomain::DomainParameter(long id, unsigned long* out, Handle block) {
  // These two codes need no block, so they are answered before the block is checked.
  if (id == 0 || id == 2) return XrWordParameter(id, out, nullptr);
  if (block == nullptr || *block == nullptr) return -1;
  // `XrWordParameter` works on a raw pointer into the block and may allocate memory, so the block
  // must not move meanwhile. The earlier state is restored instead of simply unlocking, which
  // keeps a lock the caller already held.
  long state = HGetState(block);
  HLock(block);
  // A new block takes the letter set of the current selection.
  long result = XrWordParameter(id, out, reinterpret_cast<XRWORDPARAM*>(*block),
                                static_cast<long>(gLetterSetSelection));
  HSetState(block, state);
  return result;
}

bool TXrWordDomain::SetParameters(char** block) {
  TDomain::SetParameters(block);
  if (block == nullptr || block == kInvalidParameters || *block == nullptr) return false;
  auto* param = reinterpret_cast<XRWORDPARAM*>(*block);
  // The domain works on its own copy of the control block. Later changes to the block reach it
  // only through another call of this method, which is why `SetUpChains` ends with one.
  fRC = param->rc;
  fScoreLetters = *XRWByte(param, xwd::kScoreLetters) != 0;
  fFieldType = xwd::Get32(param, xwd::kFieldType);
  fSpeed = xwd::Get32(param, xwd::kSpeed);
  fMainChain = param->main_chain;
  fUserChain = param->user_chain;
  fKeepModes = *XRWByte(param, xwd::kKeepModes) != 0;
  GCSetUpRecTableAndCharset(&fRC, false);
  return false;
}

// Passes the field type of the area's word block on to the domain that makes the stroke groups, so
// both stages expect the same kind of input. If a block or that domain is missing, nothing is
// changed.
void TXrWordDomain::ConfigureSubDomain(TRecArea* area) {
  if (area == nullptr) return;
  Handle words = area->GetInfoFor(kCursiveWordUnitType, true);
  Assoc* strokes = area->GroupAssocFor(kCursiveStrokeGroupUnitType);
  Handle strokeBlock = area->GetInfoFor(kCursiveStrokeGroupUnitType, true);
  if (words == nullptr || strokes == nullptr || strokes->domain == nullptr || strokeBlock == nullptr) return;
  unsigned long fieldType = 0;
  if (DomainParameter(kXrWordGetFieldType, &fieldType, words) != 0) return;
  // The field type travels as the pointer value itself, not as the address of the local variable.
  strokes->domain->DomainParameter(kStrXrSetFieldType, reinterpret_cast<unsigned long*>(fieldType),
                                   strokeBlock);
}

namespace {
// An empty chain counts as no chain. `SetUpChains` then passes null, and the search flags for it
// are switched off.
bool HoldsDictionary(TDictChain* chain) {
  return chain != nullptr && chain->Count() > 0;
}
}  // namespace

void SetUpChains(TXrWordDomain* domain, Handle block, TDictChain* mainChain, TDictChain* userChain,
                 TDictChain* lexicalChain) {
  if (domain == nullptr || block == nullptr) return;
  void* chains[2] = {HoldsDictionary(mainChain) ? mainChain : nullptr,
                     HoldsDictionary(userChain) ? userChain : nullptr};
  domain->DomainParameter(kXrWordSetChains, reinterpret_cast<unsigned long*>(chains), block);
  // Three entries, because `kXrWordSetLexical` reads three. The null entries clear both script
  // slots.
  void* lexical[3] = {HoldsDictionary(lexicalChain) ? lexicalChain : nullptr, nullptr, nullptr};
  domain->DomainParameter(kXrWordSetLexical, reinterpret_cast<unsigned long*>(lexical), block);
  // Copies the changed block into the domain. Without this the domain would go on with its
  // previous chains.
  domain->SetParameters(block);
}

void SetUpChains(TXrWordDomain* domain, TUnit* unit) {
  TRecArea* area = unit != nullptr ? unit->GetArea() : nullptr;
  if (domain == nullptr || area == nullptr) return;
  char** block = area->GetInfoFor(kCursiveWordUnitType, false);
  if (block == nullptr) return;
  // The area's extensions are taken in the order main, user, lexical. An entry that is null or not
  // a `TDictChain` becomes null through the cast and counts as absent.
  SetUpChains(domain, block, dynamic_cast<TDictChain*>(area->fExtensions[0]),
              dynamic_cast<TDictChain*>(area->fExtensions[1]),
              dynamic_cast<TDictChain*>(area->fExtensions[2]));
}

// Fits a control block to the domain's current settings: first the letter scoring and the
// dictionary search bit, then the character classes by recognition mode and field type.
void AdjustRecParmStruct(TXrWordDomain* domain, rc_type* rc) {
  constexpr unsigned long kRecMode = 0;
  constexpr unsigned long kCharClasses = 2;
  if (domain == nullptr || rc == nullptr) return;
  xwd::SetRCByte(rc, xwd::kRCScoreLetters, domain->fScoreLetters ? 1 : 0);
  unsigned search = RCGetH(rc, xwd::kRCSearchFlags);
  if ((search & 1) != 0 && domain->fMainChain == nullptr && domain->fUserChain == nullptr)
    RCSetH(rc, xwd::kRCSearchFlags, search & ~1u);
  // With the modes kept, the character classes stay as configured. The two adjustments above still
  // apply.
  if (domain->fKeepModes) return;
  unsigned mode = RCGetH(rc, kRecMode);
  uint32_t fieldType = domain->fFieldType;
  // Mode 1 with a lexical chain. If the field type has none of the bits 0x45, all classes are
  // dropped. Otherwise, without a user chain, the bits 0x26 go: classes 0x27 become 0x01.
  if (rc->lex_chain != nullptr && mode == 1) {
    if ((fieldType & 0x45) == 0) {
      RCSetH(rc, kCharClasses, 0);
    } else if (domain->fUserChain == nullptr) {
      RCSetH(rc, kCharClasses, RCGetH(rc, kCharClasses) & ~0x26u);
    }
    return;
  }
  // In modes 4 and 5 a field type with bit 0 adds class bit 0 and search bit 2 to what is already
  // set.
  if ((mode == 4 || mode == 5) && (fieldType & 1) != 0) {
    RCSetH(rc, kCharClasses, RCGetH(rc, kCharClasses) | 1u);
    RCSetH(rc, xwd::kRCSearchFlags, RCGetH(rc, xwd::kRCSearchFlags) | 4u);
  }
}

long TXrWordDomain::Group(TUnit* piece, dInfoRec*) {
  auto* stxr = dynamic_cast<TStrXrUnit*>(piece);
  // A piece of another type, or a stroke group already flagged as finished, starts no new word.
  if (stxr == nullptr || stxr->TestFlags(kStrXrUnitFinished)) return 1;
  TAreaList* areas = stxr->GetAreas();
  TXrWordUnit* unit = TXrWordUnit::Make(this, static_cast<unsigned long>(stxr->fLevel) + 1, areas);
  // The list from `GetAreas` is released here whether or not the unit could be made.
  if (areas != nullptr) areas->Dispose();
  if (unit == nullptr || unit->AddSub(stxr) < 0) {
    if (unit != nullptr) unit->Dispose();
    if (fController != nullptr) fController->SignalMemoryError();
    return 1;
  }
  // Passes the mark on to the word, so that `Classify` does not look for readings.
  if (stxr->TestFlags(kStrXrUnitNoReadings)) unit->SetFlags(kStrXrUnitNoReadings);
  // The word has exactly one piece, so its list is closed before the controller hears of the
  // group.
  unit->EndSubs();
  if (fController != nullptr) fController->NewGroup(unit);
  return 1;
}

void TXrWordDomain::Classify(TUnit* piece) {
  auto* unit = dynamic_cast<TXrWordUnit*>(piece);
  if (unit != nullptr && !unit->TestFlags(kStrXrUnitNoReadings)) {
    // The area's dictionaries are installed before the readings are taken, because `TakeReadings`
    // uses the domain's control block.
    SetUpChains(this, unit);
    TakeReadings(this, unit);
    if (unit->InterpretationCount() == 0) unit->SetFlags(kStrXrUnitNoReadings);
  }
  // The controller is told in every case, also for a unit without readings.
  if (fController != nullptr) fController->NewClassification(piece);
}

void TXrWordDomain::Reclassify(TUnit* piece) {
  auto* unit = dynamic_cast<TXrWordUnit*>(piece);
  if (unit == nullptr) return;
  // Runs from the last to the first, so that a deletion does not shift the indices still to come.
  for (long i = unit->InterpretationCount() - 1; i >= 0; --i)
    unit->DeleteInterpretation(i);
  if (unit->learn_handle != nullptr) HWRMemoryFreeHandle(unit->learn_handle);
  unit->learn_handle = nullptr;
  TakeReadings(this, unit);
}

void TakeReadings(TXrWordDomain* domain, TXrWordUnit* unit) {
  auto* stxr = dynamic_cast<TStrXrUnit*>(unit->GetSub(0));
  // Without finished answers the unit keeps its state: no interpretations are added, and geometry
  // and learning handle are left alone.
  if (stxr == nullptr || stxr->needs_work || stxr->n_answers <= 0 || stxr->answers == nullptr) return;
  for (long i = 0; i < stxr->n_answers; ++i) {
    const rec_w_type* answer = stxr->Answer(i);
    long weight = RecWordWeight(answer);
    // An empty word or a weight of 0 ends the list, and later answers are not looked at.
    if (answer->word[0] == 0 || weight == 0) break;
    if (unit->InterpretationCount() >= kXrWordInterpretationRoom) break;
    long at = unit->AddWordInterpretation();
    if (at < 0) break;
    // One byte longer than the field, because a word may fill the field without a closing zero.
    char word[kRecWordLength + 1];
    std::memcpy(word, answer->word, kRecWordLength);
    word[kRecWordLength] = '\0';
    unit->SetCharWordString(at, word);
    unit->SetScore(at, XrWordScore(weight));
    // The dictionary number is read as signed 16 bits and negative ones share the label -4: 0xFFFF
    // is -1 and becomes -4, while 5 stays 5.
    long label = static_cast<int16_t>(RecWordDictionary(answer));
    unit->SetLabel(at, label < 0 ? -4 : label);
  }
  unit->geometry =
      SXrWordGeometry{stxr->left_x,   stxr->right_x,   stxr->base_left, stxr->base_right,
                      stxr->top_left, stxr->top_right, stxr->slant,     {stxr->base_line2, stxr->base_line3}};
  if (unit->learn_handle != nullptr) HWRMemoryFreeHandle(unit->learn_handle);
  // The learning handle changes owner. The stroke unit's pointer is nulled so that only the word
  // unit frees it, in `IDispose`, in `Reclassify` or when it is replaced here.
  unit->learn_handle = stxr->learn_handle;
  stxr->learn_handle = nullptr;
  long flags = RCGetH(&domain->fRC, xwd::kRCLearnHandleFlags);
  PS_point_type* trace = nullptr;
  short points = 0;
  // The pen trace is collected only on request. Up to 19 strokes fit the local array with their
  // closing null; 20 need an allocated list of 21 entries.
  if ((flags & 2) != 0) {
    long count = stxr->CountStrokes();
    TStroke* onStack[xwd::kTraceOnStack + 1] = {};
    TStroke** strokes = onStack;
    if (count > xwd::kTraceOnStack)
      strokes =
          static_cast<TStroke**>(HWRMemoryAlloc(static_cast<unsigned long>(count + 1) * sizeof(TStroke*)));
    // If the list cannot be allocated, the trace stays null and the learning handle is filled
    // without points.
    if (strokes != nullptr) {
      for (long s = 0; s < count; ++s)
        strokes[s] = stxr->GetStroke(s);
      strokes[count] = nullptr;
      short nStrokes = 0;
      if (NewGetTraceFromStrokes(strokes, &trace, &nStrokes, &points) != 0) {
        trace = nullptr;
        points = 0;
      }
      if (strokes != onStack) HWRMemoryFree(strokes);
    }
    // Strokes that continue an earlier line are merged into one trace, which may change the number
    // of points.
    if (trace != nullptr && stxr->cont_strokes != 0)
      GCMergeLinesAndRemoveDash(trace, &points, stxr->cont_dx, stxr->cont_dy, stxr->cont_strokes, 0);
  }
  GCFillLearningHandle(&unit->learn_handle, flags, &domain->fRC, trace, points, nullptr, nullptr,
                       static_cast<const rec_w_type*>(stxr->answers), stxr->n_answers, nullptr, 0);
  // The trace belongs to this function and is freed only after `GCFillLearningHandle` has used it.
  if (trace != nullptr) HWRMemoryFree(trace);
}

// ----- The word unit -----

TXrWordUnit* TXrWordUnit::Make(TDomain* domain, unsigned long level, TAreaList* areas) {
  auto* unit = new TXrWordUnit;
  if (unit->IStdWordUnit(domain, level, areas, sizeof(UnitInterpretation)) != 0) {
    unit->Dispose();
    return nullptr;
  }
  return unit;
}

void TXrWordUnit::IDispose() {
  // The unit's own handle is freed before the base class takes the unit apart.
  if (learn_handle != nullptr) HWRMemoryFreeHandle(learn_handle);
  learn_handle = nullptr;
  TStdWordUnit::IDispose();
}

namespace xr_word_domain_cpp {
namespace {
// A tablet value in screen units as 16.16: value / scale, the scale being 16.16 tablet units per pixel.
Fixed TabletToScreen(int32_t value, Fixed scale) {
  // A scale of 0 would mean dividing by zero, so tablet units are then taken as pixels.
  if (scale == 0) return static_cast<Fixed>(static_cast<int64_t>(value) << 16);
  // The 64-bit shift keeps the fraction and avoids overflow. With 200 units and a scale of 2.0
  // (0x20000) the result is 100.0, or 0x640000.
  return static_cast<Fixed>((static_cast<int64_t>(value) << 32) / scale);
}
}  // namespace
}  // namespace xr_word_domain_cpp

void TXrWordUnit::GetWordBase(FPoint* left, FPoint* right, long) {
  FPoint scale{};
  xGetTabScale(&scale);
  *left =
      FPoint{xwd::TabletToScreen(geometry.left_x, scale.x), xwd::TabletToScreen(geometry.base_left, scale.y)};
  *right = FPoint{xwd::TabletToScreen(geometry.right_x, scale.x),
                  xwd::TabletToScreen(geometry.base_right, scale.y)};
}

long TXrWordUnit::GetWordSlant(long) {
  // The slant is a whole number and is returned as 16.16, so 3 becomes 0x30000.
  return static_cast<long>(static_cast<int64_t>(geometry.slant) << 16);
}

long TXrWordUnit::GetWordSize(long) {
  FPoint scale{};
  xGetTabScale(&scale);
  // The height is base line minus top, measured at both ends of the word and averaged. Heights of
  // 100 and 120 units at a scale of 2.0 give 50.0 and 60.0, so the size is 55.0.
  Fixed left = xwd::TabletToScreen(geometry.base_left - geometry.top_left, scale.y);
  Fixed right = xwd::TabletToScreen(geometry.base_right - geometry.top_right, scale.y);
  return (static_cast<long>(left) + right) / 2;
}

void* TXrWordUnit::GetTrainingData(long) {
  if (learn_handle == nullptr) return nullptr;
  // The caller gets a copy and releases it with `DisposeTrainingData`, while the unit keeps its
  // own handle. Null means there are no learning data or no memory for the copy.
  long size = GetHandleSize(learn_handle);
  Handle copy = NewHandle(size);
  if (copy == nullptr) return nullptr;
  std::memcpy(*copy, *learn_handle, static_cast<size_t>(size));
  return copy;
}

void TXrWordUnit::DisposeTrainingData(void* data) {
  if (data != nullptr) DisposHandle(static_cast<Handle>(data));
}
