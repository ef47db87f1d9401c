// A frame without a client: the commands throw evt.ex.comm -54014, the state and set-state answer nil,
// the dispose functions only clear ciprivate, and instantiation refuses a nil frame (-54014) and nil
// options (-26004). An integer in ciprivate that names no live client, and an endpoint address that was
// never handed out, find nothing.
ep := {
  Bind: func() CINewBind(nil, nil),
  Connect: func() CINewConnect(nil, {async: true}),
  Output: func() CINewOutput("hello", nil, nil),
  Spec: func() CINewSetInputSpec({form: 'string}),
  Input: func() CINewInput(),
  Partial: func() CINewPartial(),
  Pending: func() CIRequestsPending('async),
  Abort: func() CINewAbort(nil),
  StreamIn: func() CISStreamIn({}),
  StreamOut: func() CISStreamOut({a: 1}, nil),
  State: func() CINewState(),
  SetState: func() CINewSetState(3),
  Dispose: func() CINewDispose(),
  DisposeTool: func() CINewDisposeLeavingTool(),
  DisposeEndpoint: func() CINewDisposeLeavingTEndpoint()};
foreach name in ['Bind, 'Connect, 'Output, 'Spec, 'Input, 'Partial, 'Pending, 'Abort, 'StreamIn,
                 'StreamOut] do
  try Perform(ep, name, []) onexception |evt.ex.comm| do Print([name, CurrentException().error]);
Print([(ep:State()), (ep:SetState())]);
ep.ciprivate := 1024;
try ep:Bind() onexception |evt.ex.comm| do Print(['forged, CurrentException().error]);
Print(ep:State());
Print([(ep:Dispose()), ep.ciprivate]);
ep.ciprivate := 2048;
Print([(ep:DisposeTool()), ep.ciprivate]);
ep.ciprivate := 4096;
Print([(ep:DisposeEndpoint()), ep.ciprivate]);
try CINewInstantiate(nil, {}) onexception |evt.ex.comm| do Print(['nilFrame, CurrentException().error]);
try CINewInstantiate({}, nil) onexception |evt.ex.comm| do Print(['nilOptions, CurrentException().error]);
try CISNewInstantiate({}, nil) onexception |evt.ex.comm| do Print(['streamNilOptions, CurrentException().error]);
try CINewInstantiateFromEndpoint({}, nil, 8192)
  onexception |evt.ex.comm| do Print(['address, CurrentException().error]);
try CISNewInstantiateFromEndpoint({}, nil, "not an address")
  onexception |evt.ex.comm| do Print(['address, CurrentException().error]);
