// The profiler's script functions: nothing to report before profiling, then a report of what ran.
Print(HostVSProfileReport(nil));
Print(HostVSProfileRunning());
Print(HostVSProfileStart());
Print(HostVSProfileRunning());
Print(HostVSProfileStop());
Print(HostVSProfileRunning());
Print(HostVSProfileReport("/nonexistent/directory/profile"));
