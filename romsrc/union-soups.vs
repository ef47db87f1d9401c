// The global functions of soup definitions and the union soup registry, which the system world and
// applications call to make and find union soups and their members.

getsoupdef := func(name) begin
  local reg := BFetch(UnionSoupRegistry, name, '|str<|, '[pathExpr: soupDef, name]);
  if reg then return reg.soupDef;
  foreach store in GetStores() do
    if store:HasSoup(name) then begin
      local def := store:GetSoup(name):GetInfo('soupDef);
      if def then return def
    end;
  nil
end;

createusoupmember := func(name, store) begin
  local def := GetSoupDef(name);
  if def then CreateSoupFromSoupDef(def, store, '_velt)
  else Throw('|evt.ex.nosoupdef;type.ref|, {errorCode: 0, value: name})
end;

createsoupfromsoupdef := func(soupDef, store, xmit) begin
  local soup := store:CreateSoup(soupDef.name, soupDef.indexes);
  soup:SetInfo('soupDef, soupDef);
  local hook := soupDef.initHook;
  if IsFunction(hook) then call hook with (soup, soupDef)
  else if hook and GlobalFnExists('GetRoot) then begin
    local app := GetRoot().(soupDef.ownerApp);
    if app then Perform(app, hook, [soup, soupDef])
  end;
  if xmit then XmitSoupChange(soupDef.name, xmit, 'soupCreated, soup);
  soup
end;

supplantsoupdef := func(soup, soupDef) soup:SetInfo('soupDef, soupDef);

getsoupindexesfromsoupdef := func(name) begin
  local def := GetSoupDef(name);
  if def then def.indexes else nil
end;

regunionsoup := func(app, soupDef) begin
  local reg := BFetch(UnionSoupRegistry, soupDef.name, '|str<|, '[pathExpr: soupDef, name]);
  app := EnsureInternal(app);
  if reg then begin
    if not IsReadOnly(reg) then BInsert(reg.apps, app, '|sym<|, nil, true)
  end else begin
    reg := {soupDef: EnsureInternal(soupDef), apps: [app]};
    BInsert(UnionSoupRegistry, reg, '|str<|, '[pathExpr: soupDef, name], app <> '_RegisterCardSoup)
  end;
  GetUnionSoupAlways(soupDef.name)
end;

unregunionsoup := func(name, app) begin
  local reg := BFetch(UnionSoupRegistry, name, '|str<|, '[pathExpr: soupDef, name]);
  if reg and not IsReadOnly(reg) then begin
    BDelete(reg.apps, app, '|sym<|, nil, nil);
    if Length(reg.apps) = 0 then
      BDelete(UnionSoupRegistry, name, '|str<|, '[pathExpr: soupDef, name],
              if app = '_RegisterCardSoup then 1 else nil)
  end;
  nil
end;

getdefaultstore := func() begin
  local stores := GetStores();
  local sig := GetUserConfig('defaultStoreSig);
  foreach store in stores do
    if store:GetSignature() = sig then return store;
  stores[0]
end;

getuserconfig := func(slot) userConfiguration.(slot);

xmitsoupchange := func(name, app, change, arg)
  if GlobalFnExists('AddDeferredCall) and GlobalFnExists('XmitSoupChangeNow) then
    AddDeferredCall(functions.XmitSoupChangeNow, [name, app, change, arg]);

badwickednaughtyzoop := func(what, kind) begin
  local message;
  if IsInteger(what) then begin
    message := "Nasty practice #" & what;
    if kind then message := message & "(" & kind & ")";
    message := message & "\n"
  end else
    message := "Use of" && kind && "API:-  " & what & "\n";
  if vars.NoEvilLiveOn then begin
    Write(message);
    BreakLoop()
  end else if kind <> 'obsolete then Write(message)
end;

// The union soups' methods written in script, which the union soup prototype's methods frame holds
// beside its native ones.
unionsoupmethods := {
  Add: func(entry) begin
    BadWickedNaughtyZoop("usoup:Add(" & self:GetName() & ")", 'discontinued);
    self:AddToStore(entry, GetStores()[0])
  end,
  flush: func() begin
    BadWickedNaughtyZoop("usoup:Flush(" & self:GetName() & ")", 'discontinued);
    self:NaughtyFlush()
  end,
  GetSoupList: func() Clone(self.soupList),
  GetMember: func(store) begin
    local name := self:GetName();
    local soup := store:GetSoup(name);
    if not soup then soup := CreateUSoupMember(name, store);
    soup
  end,
  AddToStore: func(entry, store) self:GetMember(store):Add(entry),
  AddToDefaultStore: func(entry) self:AddToStore(entry, GetDefaultStore()),
  HasTags: func() begin
    local members := self.soupList;
    if Length(members) > 0 then begin
      for k := Length(members) - 1 to 0 by -1 do
        if not members[k]:HasTags() then return nil;
      return true
    end;
    local def := GetSoupDef(self:GetName());
    if def and def.indexes then
      for k := Length(def.indexes) - 1 to 0 by -1 do
        if def.indexes[k].type = 'tags then return true;
    nil
  end};

// The union soups' native methods, as the program's own table makes them when the ROM is built; a start
// copies this frame and adds the methods written in script above.
unionsoupnativemethods := ROMConstant('unionsoupnativemethods);
