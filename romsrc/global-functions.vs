// Global functions written in VeltorScript: the ROM carries them compiled. Without ROM objects the host
// compiles the same sources at start-up.

// Whether a global function or a global variable of that name exists.
globalfnexists := func(name) HasSlot(functions, name);
globalvarexists := func(name) HasSlot(vars, name);

// The global function of that name, or nil.
getglobalfn := func(name) functions.(name);

// Removes the global function of that name; nil.
undefglobalfn := func(name) begin RemoveSlot(functions, name); nil end;

// The warning recognition gives once a day after it ran short of memory, called with true (nil when
// the user asked for no notice). This system's own form, not one the handheld carried: it shows
// nothing and answers nil.
recognitionmemorywarning := func(quiet) nil;

// The notice recognition gives once a day when a word was kept as ink because it was not recognized
// with confidence, called with true when the user asked for it to be brief. This system's own form,
// not one the handheld carried: it shows nothing and answers nil.
recognitioninkwordwarning := func(brief) nil;
