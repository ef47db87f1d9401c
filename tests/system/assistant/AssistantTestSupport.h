// A fixture that boots the build's ROM objects (romsrc-objects.bin) with their dictionary rows, starts
// the assistant's lexicon, class hierarchy and phrase generator over them, and takes everything down
// again afterwards; and small helpers that make and read script values.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "interpreter/LexicalDictionaries.h"
#include "objects/ArraySlots.h"
#include "objects/ROMMagicPointerIndices.h"
#include "recognition/dictionaries/DictionaryList.h"
#include "system/assistant/AssistantLexicon.h"
#include "system/assistant/AssistantUtilities.h"
#include "system/assistant/PhraseGenerator.h"
#include "system/assistant/TaskTemplates.h"
#include "tests/interpreter/StartupTestSupport.h"

namespace assistant_test_support {

// The ROM rows of the lexical dictionaries (the ROM's dictionary frames name them).
constexpr long kDateRow = 7;
constexpr long kTimeRow = 16;
constexpr long kPhoneRow = 15;
constexpr long kNumberRow = 116;

class AssistantTest : public ObjectSystemTest {
 protected:
  void SetUp() override {
    ObjectSystemTest::SetUp();
    gObjectHeapSize = 2 * 1024 * 1024;
    ASSERT_EQ(ImportBuiltObjectsFromFile(VELTOR_ROMSRC_OBJECTS_FILE), 0) << VELTOR_ROMSRC_OBJECTS_FILE;
    InitObjects();
    InitROMDictionaryData();
    RefVar none(NILREF);
    InitUMPhraseSupport(none, none);
    InitUMTaskTemplates(none, none);
    InitUMDictionary(none, none);
    gDateLexDictionary = GetROMDictionary(kDateRow);
    gTimeLexDictionary = GetROMDictionary(kTimeRow);
    gPhoneLexDictionary = GetROMDictionary(kPhoneRow);
    gNumberLexDictionary = GetROMDictionary(kNumberRow);
  }
  void TearDown() override {
    DoneUMDictionary();
    for (Handle* lexicon :
         {&gDateLexDictionary, &gTimeLexDictionary, &gPhoneLexDictionary, &gNumberLexDictionary})
      if (*lexicon != nullptr) DisposDictionary(lexicon);
    for (const uint8_t*& row : gROMDictionaryData)
      row = nullptr;
    gUMResolveStringHook = nullptr;
    gActionClass = gObjectClass = NILREF;
    ObjectSystemTest::TearDown();
  }
};

inline Ref Str(const char* text) {
  return MakeString(text);
}

inline std::string Text(Ref string) {
  std::string text;
  if (!IsString(string)) return "<not a string>";
  RefVar held(string);
  for (const UniChar* c = GetCString(held); *c != 0; ++c)
    text.push_back(static_cast<char>(*c));
  return text;
}

inline Ref Sym(const char* name) {
  return Intern(name);
}

inline Ref Slot(const RefVar& frame, const char* name) {
  if (!IsFrame(frame)) return NILREF;
  RefVar tag(Intern(name));
  return GetFrameSlotRef(frame, tag);
}

inline void SetSlot(const RefVar& frame, const char* name, const RefVar& value) {
  RefVar tag(Intern(name));
  SetFrameSlot(frame, tag, value);
}

inline void SetGlobal(const char* name, const RefVar& value) {
  RefVar vars(gVarFrame);
  SetSlot(vars, name, value);
}

inline Ref Strings(const std::vector<std::string>& texts) {
  RefVar array(MakeArray(0));
  for (const std::string& text : texts) {
    RefVar s(MakeString(text.c_str()));
    AddArraySlot(array, s);
  }
  return array.Get();
}

// The elements are held as each is made: a braced list's elements are made in order.
inline Ref Refs(std::initializer_list<RefVar> values) {
  RefVar array(MakeArray(0));
  for (const RefVar& value : values)
    AddArraySlot(array, value);
  return array.Get();
}

inline std::vector<std::string> Texts(Ref array) {
  std::vector<std::string> texts;
  if (!IsArray(array)) return texts;
  RefVar held(array);
  for (long i = 0; i < Length(held); ++i)
    texts.push_back(ISNIL(GetArraySlotRef(held, i)) ? "<nil>" : Text(GetArraySlotRef(held, i)));
  return texts;
}

inline Ref AssistFrame(const char* slot) {
  RefVar frames(AssistFrames());
  return Slot(frames, slot);
}

}  // namespace assistant_test_support
