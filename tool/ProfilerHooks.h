// The script profiler's ties to the tool: its set-up at interpreter start-up and the names its report
// gives functions (global names and debug names).
#pragma once

// Installs the profiler's set-up hook and its naming hooks; called before the object system starts.
void InstallProfilerHooks();
