// The objects that the system world's start-up reads to build the script globals: the templates of the
// global variables and of the inheritance frame, and the ROM's global functions.

// The template of the global variables frame: start-up clones it and copies in what the frame holds.
varsmapstarter := {};

// The template of the inheritance frame, which scripts see as `classes`.
initialinheritanceframe := {};

// The ROM's global functions, copied into the functions frame at start-up.
gfunky := {GlobalFnExists: @globalfnexists, GlobalVarExists: @globalvarexists, GetGlobalFn: @getglobalfn,
           UnDefGlobalFn: @undefglobalfn, GetSoupDef: @getsoupdef, CreateUSoupMember: @createusoupmember,
           CreateSoupFromSoupDef: @createsoupfromsoupdef, SupplantSoupDef: @supplantsoupdef,
           GetSoupIndexesFromSoupDef: @getsoupindexesfromsoupdef, RegUnionSoup: @regunionsoup,
           UnRegUnionSoup: @unregunionsoup, GetDefaultStore: @getdefaultstore, GetUserConfig: @getuserconfig,
           XmitSoupChange: @xmitsoupchange, BadWickedNaughtyZoop: @badwickednaughtyzoop,
           RecognitionMemoryWarning: @recognitionmemorywarning,
           ExpandSettings: @expandsettings};

// The ROM's own steps of start-up, after the script globals take their templates and at the end, to
// run the initialisation scripts: this system's start-up does all of it in host code, so neither has
// anything left to do.
bootinitvsglobals := func() nil;
bootruninitscripts := func() nil;
