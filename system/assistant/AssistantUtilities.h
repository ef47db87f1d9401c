// The assistant's small list and string utilities, shared by its lexicon, class hierarchy, phrase
// generator and parser. Lists are arrays; "identical" means the same object. Nothing here keeps state.
// 8-bit text is a nul-terminated copy in the system encoding.
#pragma once

#include <string>

#include "base/UnicodeText.h"
#include "objects/Ref.h"

class RefVar;

// The same object: equal references, symbols of the same name, or a magic pointer and the object it
// names.
bool SameAssistantObject(Ref a, Ref b);
// A ROM object of magic pointer table 0, or NIL without the ROM's objects.
Ref AssistantROMObject(long index);

// Lists.
// `Append` (the compiler has a function of that name and arguments).
Ref UMAppend(const RefVar& list, const RefVar& item);
Ref member_p(const RefVar& list, const RefVar& x);
bool IsReadOnly(const RefVar& object);
Ref UniqueAppendList(const RefVar& list, const RefVar& items);
Ref UniqueAppendListGen(const RefVar& a, const RefVar& b);
Ref UniqueAppendString(const RefVar& list, const RefVar& string);
Ref UniqueAppendItem(const RefVar& list, const RefVar& item);
// The index of the first string element of the list equal to the string, or -1; other elements are
// passed over.
long FindStringInList(const RefVar& list, const RefVar& string);

// 8-bit text.
char* Bstrcpy(char* destination, const char* source);
char* DownCase(char* text);
// The string's characters in the system encoding, at most limit bytes.
std::string EightBitText(const RefVar& string, long limit = 255);
// A string of 8-bit text in the system encoding.
Ref StringFromEightBit(const char* text, long count);

// Strings.
Ref NStringCat(const RefVar& a, const RefVar& b);
Ref GlueStrings(const RefVar& list);
Ref GenerateSubstrings(const RefVar& text);
Ref CleanString(const RefVar& string);
Ref MakeLowerCase(const RefVar& string);
Ref UMStringEQ(const RefVar& a, const RefVar& b);
Ref UMPartialStrMatch(const RefVar& a, const RefVar& b);
Ref UMHasStopString(const RefVar& words);
Ref StringAssoc(const RefVar& key, const RefVar& list);
Ref StringShorten(const RefVar& string);
Ref StringAnnotate(const RefVar& a, const RefVar& b);
long UMPrevSubStr(const RefVar& string, long position);
Ref StringDicer(const RefVar& string, long maximum);
Ref TrimBlanksAndPunct(const RefVar& string);
bool IsBlankOrPunct(UniChar c);
// The words of SplitString, or NIL for a text with none.
Ref AssistantWords(const RefVar& text);

// Script functions: the receiver, then the arguments.
Ref FAppend(const RefVar& receiver, const RefVar& list, const RefVar& item);
Ref FUniqueAppendList(const RefVar& receiver, const RefVar& list, const RefVar& items);
Ref FUniqueAppendListGen(const RefVar& receiver, const RefVar& a, const RefVar& b);
Ref FGlueStrings(const RefVar& receiver, const RefVar& list);
Ref FGenerateSubstrings(const RefVar& receiver, const RefVar& text);
Ref FCleanString(const RefVar& receiver, const RefVar& string);
Ref FMakeLowerCase(const RefVar& receiver, const RefVar& string);
Ref FStringAssoc(const RefVar& receiver, const RefVar& key, const RefVar& list);
Ref FStringShorten(const RefVar& receiver, const RefVar& string);
Ref FStringAnnotate(const RefVar& receiver, const RefVar& a, const RefVar& b);
Ref FUMPrevSubStr(const RefVar& receiver, const RefVar& string, const RefVar& position);
