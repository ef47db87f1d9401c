// The registration of script communications' functions for scripts.
#pragma once

// The comm trace functions and `Translate`.
void RegisterCommTraceNatives();
