// A comm trace frame: CFInstantiate makes a collector and keeps its address and the description
// table's in the frame; CFRecord records words; CFDispose clears both slots. With no collector, a forged
// address, a nil receiver or a code that is not an integer, the functions do nothing.
trace := {name: "serial", traceElements: [{Trace: "open"}, {}, {Trace: "close"}],
          Make: func() CFInstantiate(), Record: func(c, v) CFRecord(c, v), Drop: func() CFDispose()};
Print([(trace:Record(3, $A)), (trace:Drop())]);
trace:Make();
Print([IsInteger(trace.privateeventcollector), IsInteger(trace.privatetraceevents)]);
foreach value in [$A, nil, true, 'sym, 300, "text"] do trace:Record(3, value);
trace:Record('notACode, 1);
Print(trace:Drop());
Print([trace.privateeventcollector, trace.privatetraceevents]);
// A dispose again, and addresses that were never handed out, are ignored.
trace:Drop();
trace.privateeventcollector := 1024;
trace.privatetraceevents := 2048;
trace:Record(1, 2);
trace:Drop();
Print([trace.privateeventcollector, trace.privatetraceevents]);
Print(CFInstantiate());
Print("done");
