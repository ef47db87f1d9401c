// The older endpoint functions on a frame without a client: the commands answer -1, the queries nil,
// CISetInputSpec still keeps its input frame in nextinputspec, the dispose functions only clear ciprivate, and
// instantiation without options and without configOptions answers -26004. An integer in ciprivate that
// names no live client, and an endpoint address never handed out, find nothing. CIStopCCL with no
// waiter does nothing.
ep := {
  calls: [
    ['SetOptions, func() CISetOptions(nil)], ['GetOptions, func() CIGetOptions(nil)],
    ['State, func() CIState()], ['Connect, func() CIConnect(nil, nil)], ['Listen, func() CIListen(nil)],
    ['Caller, func() CICaller()], ['Accept, func() CIAccept()], ['Reject, func() CIReject()],
    ['Release, func() CIRelease()], ['Disconnect, func() CIDisconnect()], ['Abort, func() CIAbort()],
    ['Output, func() CIOutput("x", nil)], ['FlushOutput, func() CIFlushOutput()],
    ['OutputFrame, func() CIOutputFrame({a: 1}, nil)], ['Input, func() CIInput()],
    ['FlushPartial, func() CIFlushPartial()], ['FlushInput, func() CIFlushInput()],
    ['InputAvailable, func() CIInputAvailable()], ['Partial, func() CIPartial()],
    ['ReadyForOutput, func() CIReadyForOutput("x")], ['OutputDone, func() CIOutputDone()],
    ['BytesAvailable, func() CIBytesAvailable()], ['SetSync, func() CISetSync(true)],
    ['JustBind, func() CIJustBind()], ['JustUnBind, func() CIJustUnBind()],
    ['JustListen, func() CIJustListen(nil)], ['JustConnect, func() CIJustConnect(nil, nil)],
    ['JustDisconnect, func() CIJustDisconnect()], ['JustRelease, func() CIJustRelease()],
    ['JustOpen, func() CIJustOpen()], ['JustClose, func() CIJustClose()]],
  Run: func() foreach pair in calls do Print([pair[0], call pair[1] with ()]),
  Spec: func(s) CISetInputSpec(s),
  Dispose: func() CIDispose(),
  Leave: func() CIDisposeLeavingTEndpoint()};
ep:Run();
Print([(ep:Spec({byteCount: 3})), ep.nextinputspec.byteCount]);
ep.ciprivate := 4096;
Print([(ep:Dispose()), ep.ciprivate]);
ep.ciprivate := 8192;
Print([(ep:Leave()), ep.ciprivate]);
Print(CIInstantiate({}, nil));
Print(CIInstantiateFromEndpoint({}, nil, 8192));
Print(CIStopCCL());
Print("done");
