// Registered dictionaries for scripts and packages: registering and unregistering dictionary frames
// (ids from 200 on), reading and replacing the data of in-memory dictionaries, converting old data
// whose capitals live in attributes, completions of a word, the engine's last result, and the part
// handler that installs and removes the dictionaries of 'dict' parts.
#pragma once

#include "objects/RefHandles.h"
#include "packages/FramePartHandler.h"

// The id the next registered dictionary gets.
extern long gNextCustomDictionaryID;
constexpr long kFirstCustomDictionaryID = 200;

// Registers the frame's dictionary in the dictionary list and `dictionaries`; answers its id. A frame
// without a dictionary throws "dict not initialized" and changes nothing.
long RegisterDictionaryFrame(const RefVar& frame);
// Unregisters the dictionary of the id and disposes it: true, or NIL when the id has none.
Ref FDisposeDictionary(const RefVar& rcvr, const RefVar& id);

Ref FZerithResult(const RefVar& rcvr);
Ref FLookupCompletions(const RefVar& rcvr, const RefVar& word, const RefVar& maximum, const RefVar& view);
Ref FConvertDictionaryData(const RefVar& rcvr, const RefVar& data);
Ref FZerithRegisterDictionary(const RefVar& self);
Ref FZerithUnregisterDictionary(const RefVar& self);
Ref FAddDictionary(const RefVar& rcvr, const RefVar& frame, const RefVar& custom);
Ref FGetDictionaryData(const RefVar& rcvr, const RefVar& id);
Ref FSetDictionaryData(const RefVar& rcvr, const RefVar& id, const RefVar& data);

void RegisterDictionaryNatives();

// The handler of 'dict' parts: the part frame's `dictionaries.dictionaryList` frames are copied,
// registered and printed ("Dict-"); removal disposes them. The frames part is imported or read as the
// frames handlers read theirs.
class TDictPartHandler : public TFramePartHandler {
 public:
  long InstallFrame(const RefVar& partFrame, const PartId& part, SourceType type, PartInfo* info) override;
  long RemoveFrame(const RefVar& removeObject, const PartId& part, unsigned long type) override;
  // Registers copies of the part frame's dictionaries, appending their ids: 0, or -10401 for none.
  long AddDictionaries(const RefVar& partFrame, const RefVar& ids);
};
