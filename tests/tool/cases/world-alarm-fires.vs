// The system alarm fires at its time on the simulated clock, and the run waits for it.
start := TimeInSeconds();
FSetSysAlarm(start + 30, func(label) begin Print(label); Print(TimeInSeconds() - start) end, ["alarm"]);
"set"
