// The natives that read and write one value at a byte offset of a binary object: characters, bytes,
// 16- and 32-bit numbers, C and length-prefixed strings, and copies of a range. Values are laid out
// big-endian, as the handheld stores them, whatever the binary's class: a binary held in host byte
// order is viewed in the handheld's order while it is read or written. Nothing is written when a check
// fails.
#pragma once

#include "objects/Ref.h"

class RefVar;

Ref FExtractChar(const RefVar& rcvr, const RefVar& binary, const RefVar& offset);
Ref FStuffChar(const RefVar& rcvr, const RefVar& binary, const RefVar& offset, const RefVar& value);
Ref FExtractUniChar(const RefVar& rcvr, const RefVar& binary, const RefVar& offset);
Ref FStuffUniChar(const RefVar& rcvr, const RefVar& binary, const RefVar& offset, const RefVar& value);
Ref FExtractByte(const RefVar& rcvr, const RefVar& binary, const RefVar& offset);
Ref FStuffByte(const RefVar& rcvr, const RefVar& binary, const RefVar& offset, const RefVar& value);
Ref FExtractWord(const RefVar& rcvr, const RefVar& binary, const RefVar& offset);
Ref FStuffWord(const RefVar& rcvr, const RefVar& binary, const RefVar& offset, const RefVar& value);
Ref FExtractLong(const RefVar& rcvr, const RefVar& binary, const RefVar& offset);
Ref FStuffLong(const RefVar& rcvr, const RefVar& binary, const RefVar& offset, const RefVar& value);
Ref FExtractXLong(const RefVar& rcvr, const RefVar& binary, const RefVar& offset);
Ref FExtractCString(const RefVar& rcvr, const RefVar& binary, const RefVar& offset);
Ref FStuffCString(const RefVar& rcvr, const RefVar& binary, const RefVar& offset, const RefVar& string);
Ref FExtractPString(const RefVar& rcvr, const RefVar& binary, const RefVar& offset);
Ref FStuffPString(const RefVar& rcvr, const RefVar& binary, const RefVar& offset, const RefVar& string);
Ref FExtractBytes(const RefVar& rcvr, const RefVar& binary, const RefVar& offset, const RefVar& length,
                  const RefVar& objClass);

// Binds these natives by host name, in the order above.
void RegisterBinaryNatives();
