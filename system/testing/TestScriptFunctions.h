// The test script functions: scripts activate and drive the test agent, report through its global
// reporter, read data files, and let a local test manager fetch the report lines. Activation installs,
// in the activating world, the handler of the agent's script events and the 'tsps' part handler whose
// frames hold runnable test scripts.
#pragma once

#include "kernel/Events.h"
#include "objects/RefHandles.h"
#include "packages/FramePartHandler.h"

class TVeltTestScriptEventHandler : public TAEventHandler {
 public:
  void AEHandlerProc(TUMsgToken* token, unsigned long* size, TAEvent* event) override;
  TUMsgToken fPendingToken;
};

class TtspsPart : public TFramePartHandler {
 public:
  long InstallFrame(const RefVar& partFrame, const PartId& part, SourceType type, PartInfo* info) override;
  long RemoveFrame(const RefVar& removeObject, const PartId& part, unsigned long type) override;
};

extern RefStruct* gTestMgrAppContext;
extern RefStruct* gTestScriptPartFrame;
extern bool gTestWillExit;
extern TVeltTestScriptEventHandler* gVeltTestScriptHandler;
extern TtspsPart* gtspsPartHandler;

// Runs the installed test script part's `testScript` under a handler that reports "evt.ex"
// exceptions as "Test script failed!! ".
void RunTestScriptPart();
// The words of an argument string: quoted words run to the next mark of the same kind; at most 10.
Ref TestParameterArray(const char* name, const char* arguments);

void RegisterTestAgentNatives();

Ref FActivateTestAgent(const RefVar& receiver, const RefVar& managerName, const RefVar& clientName);
Ref FDeactivateTestAgent(const RefVar& receiver);
Ref FTestGetParameterString(const RefVar& receiver);
Ref FTestGetParameterArray(const RefVar& receiver);
Ref FTestReportError(const RefVar& receiver, const RefVar& text);
Ref FTestReportMessage(const RefVar& receiver, const RefVar& text);
Ref FStdioOn(const RefVar& receiver);
Ref FStdioOff(const RefVar& receiver);
Ref FTestReadTextFile(const RefVar& receiver, const RefVar& name, const RefVar& id, const RefVar& size);
Ref FTestReadDataFile(const RefVar& receiver, const RefVar& name, const RefVar& id, const RefVar& size);
Ref FTestFlushReportQueue(const RefVar& receiver);
Ref FTestMSetParameterString(const RefVar& receiver, const RefVar& which, const RefVar& first,
                             const RefVar& second);
Ref FTestWillCallExit(const RefVar& receiver);
Ref FTestExit(const RefVar& receiver);
Ref FTestMStartTestFrame(const RefVar& receiver, const RefVar& name, const RefVar& second);
Ref FTestMStartTestCase(const RefVar& receiver, const RefVar& flag);
Ref FTestMGetReportMsg(const RefVar& receiver);
Ref FTestMDropConnection(const RefVar& receiver);
