// The objects that the system world's start-up reads to build the script globals: the templates of the
// global variables and of the inheritance frame, and the ROM's global functions.

// The template of the global variables frame: start-up clones it and copies in what the frame holds.
// The PostScript printer's font table and symbol family are globals scripts may change; so are the
// labels of the phone classes.
varsmapstarter := {psfonts: @psfonts, symbolfont: @symbolfont, PhoneTypes: @phonetypes};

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
           RecognitionInkWordWarning: @recognitioninkwordwarning,
           ExpandSettings: @expandsettings, RegisterNewPackage: @registernewpackage,
           HandleCardEvent: @handlecardevent, MarkSlotBusy: @markslotbusy,
           MarkSlotNotBusy: @markslotnotbusy, IsSlotBusy: @isslotbusy,
           |Convert1.XStore|: @convert1xstore,
           OpenKeypadFor: @openkeypadfor, DoCorrection: @docorrection,
           ConvertDropToShape: @convertdroptoshape,
           // The cursive recognizer's letter weights while it sleeps: this system's own pair, which keeps
           // them in a global for the run (nil when none differs from the defaults).
           saveLetterWeights: func() begin vars.savedLetterWeights := GetLetterWeights(); nil end,
           loadLetterWeights: func()
             begin
               if vars.savedLetterWeights then SetLetterWeights(vars.savedLetterWeights);
               nil
             end,
           // Saves the user's dictionary when a spelling document ends: nothing outlives the run here.
           SaveUserDictionary: func() nil,
           // An application's preferences: the system soup's entry tagged with the application's
           // symbol as text, made from a deep copy of the default (and the system soup with it, on
           // the default store) when there is none yet; nil without a default, and the default itself
           // when no store is mounted.
           GetAppPrefs: func(appSymbol, default)
             begin
               local tag := SymbolName(appSymbol);
               local soup := GetUnionSoup(@systemsoupname);
               if not soup then begin
                 if Length(GetStores()) = 0 then return default;
                 GetDefaultStore():CreateSoup(@systemsoupname, @systemsoupindexes);
                 soup := GetUnionSoup(@systemsoupname);
               end;
               local entry := Query(soup, {type: 'index, indexPath: 'tag, beginKey: tag,
                                           endTest: func(e) not StrEqual(e.tag, tag)}):Entry();
               if entry or not default then return entry;
               local prefs := DeepClone(default);
               prefs.tag := tag;
               soup:AddToDefaultStore(prefs)
             end,
           // Lists an application's preferences item in the preferences, after those listed before it;
           // registering an application again replaces its item. The items are kept in the global
           // frame `prefsItems`, by application symbol, in the order they came.
           RegPrefs: func(appSymbol, item)
             begin
               if not IsFrame(vars.prefsItems) then vars.prefsItems := Clone({});
               vars.prefsItems.(appSymbol) := item;
               item
             end,
           // Sets one of the user's preferences; answers the value.
           SetUserConfig: func(slot, value)
             begin
               if not IsFrame(vars.userConfiguration) then vars.userConfiguration := Clone({});
               userConfiguration.(slot) := value;
               value
             end,
           // Writes the user's preferences out: this system keeps them in the globals for the run and
           // none in the system soup (see loadglobals), so there is nothing to write.
           FlushUserConfig: func() nil,
           // Whether a view is shown: the visible bit of its view flags.
           Visible: func(view) band(GetViewFlags(view), 1) <> 0,
           // Installs a frames part: runs the part frame's install script with the part frame, when it
           // has one, and answers the part frame as the cookie that RemovePart is given back.
           InstallPart: func(info)
             begin
               local partFrame := info.partFrame;
               if partFrame.InstallScript then partFrame:InstallScript(partFrame);
               partFrame
             end,
           // Removes a frames part: runs the part frame's remove script, when it has one.
           RemovePart: func(info, cookie)
             begin
               local partFrame := info.partFrame;
               if partFrame.RemoveScript then partFrame:RemoveScript(partFrame);
               nil
             end,
           // The communication configurations of 'comm' parts, kept in one global array.
           RegCommConfigArray: func(configurations)
             begin
               if not IsArray(vars.commConfigurations) then vars.commConfigurations := Array(0, nil);
               foreach configuration in configurations do
                 AddArraySlot(vars.commConfigurations, configuration);
               nil
             end,
           UnRegCommConfigArray: func(configurations)
             begin
               local kept := vars.commConfigurations;
               if IsArray(kept) then
                 foreach configuration in configurations do
                   for i := Length(kept) - 1 to 0 by -1 do
                     if kept[i] = configuration then ArrayRemoveCount(kept, i, 1);
               nil
             end,
           // Docking. Each does the least the docker needs of it: this system has no applications
           // whose data need converting or expanding, so entries pass unchanged.
           ExpandDirectoryEntry: func(entry) entry,
           |Restore2.0SystemEntry|: func(entry) entry,
           GetOwnerApp: func(soupName) nil,
           GetConversionFrame: func(owner) nil,
           ConvertFrame: func(owner, conversion, fromFormat, toFormat, entry, flag) entry,
           RemAllButBuiltinFromDir: func() nil,
           // The record of a soup that a session changed: {soupName, what, count}, appended to the
           // session's changes, which scripts read after the session.
           ConnAddChangedSoup: func(changes, soupName, what, count)
             begin
               AddArraySlot(changes, {soupName: soupName, what: what, count: count});
               changes
             end,
           // Tells the applications of the soups a session changed: there are none to tell.
           ConnSendChanges: func(restore, changes) nil,
           GetPackageEntry: @getpackageentry, RemovePackage: @removepackage,
           ZapPackagesForFullRestore: @zappackagesforfullrestore,
           RestoreAPackageFromPieces: @restoreapackagefrompieces,
           GetBackupAllPackagesCursor: @getbackupallpackagescursor,
           // Script communications: the modem navigator's.
           GetCurrentModemSetup: @getcurrentmodemsetup, GetCountryEntry: @getcountryentry,
           // The booted system world's start-up and event handler call these. Packages are activated
           // by the package manager as their stores mount, so the start-up has none left to activate;
           // no application registers for power status changes or docking.
           ActivateStorePackages: func(store) nil,
           BadBatteryAlert: func()
             if GetRoot().Notify then GetRoot():Notify(3, "Battery", "The batteries are too low to go on."),
           BadAdapterAlert: func()
             if GetRoot().Notify then GetRoot():Notify(3, "Power", "The power adapter cannot be used."),
           CallPowerStatusChangeFns: func() nil,
           AutoDock: func(dockState, dockConnected) nil};

// The ROM's own steps of start-up, after the script globals take their templates and at the end, to
// run the initialisation scripts: this system's start-up does all of it in host code, so neither has
// anything left to do.
bootinitvsglobals := func() nil;
bootruninitscripts := func() nil;
