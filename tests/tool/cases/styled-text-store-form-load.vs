// The second run of the styled-text store case: the store file the first run saved is read again, and
// the external form from the soup entry is loaded into a new styled-text view, which then has the text,
// styles and rulers the first view had, saves the same form again, and shows the same screen.
DefGlobalFn('t, func(label, f) begin
  local r;
  try r := call f with ()
  onexception |evt.ex| do r := [CurrentException().name, CurrentException().error];
  Display(label & " => ");
  Print(r);
end);
// Equal values: arrays element by element, frames slot by slot, strings by their characters and
// other binaries by their class and bytes.
DefGlobalFn('same, func(a, b) begin
  if IsArray(a) and IsArray(b) then begin
    if Length(a) <> Length(b) then return nil;
    for i := 0 to Length(a) - 1 do if not same(a[i], b[i]) then return nil;
    return true;
  end;
  if IsFrame(a) and IsFrame(b) then begin
    if Length(a) <> Length(b) then return nil;
    foreach tag, value in a do if not same(value, GetVariable(b, tag)) then return nil;
    return true;
  end;
  if IsString(a) and IsString(b) then return StrEqual(a, b);
  if IsBinary(a) and IsBinary(b) then begin
    if Length(a) <> Length(b) or ClassOf(a) <> ClassOf(b) then return nil;
    for i := 0 to Length(a) - 1 do if ExtractByte(a, i) <> ExtractByte(b, i) then return nil;
    return true;
  end;
  a = b
end);
vars.entry := GetStores()[0]:GetSoup("Styled forms"):Query(nil):Entry();
t("form kept", func() foreach tag, value in vars.entry.form collect [tag, ClassOf(value)]);
vars.w := BuildContext({_proto: @3202, viewClass: 108, viewFlags: 1,
                        viewBounds: {left: 10, top: 10, right: 310, bottom: 200}});
vars.w:Open();
t("load the form", func() vars.w:Internalize(vars.entry.form));
vars.whole := {first: 0, last: vars.w:GetCountCharacters()};
t("modified after loading", func() vars.w:IsModified());
t("same text", func() same(vars.w:GetRangeData(vars.whole, 'text), vars.entry.text));
t("same styles", func() same(vars.w:GetRangeData(vars.whole, 'styles), vars.entry.styles));
t("same rulers", func() same(vars.w:GetRangeData(vars.whole, 'rulers), vars.entry.rulers));
t("same form saved again", func() same(vars.w:Externalize(), vars.entry.form));
t("styles", func() vars.w:GetRangeData(vars.whole, 'styles));
t("rulers", func() vars.w:GetRangeData(vars.whole, 'rulers));
RefreshViews();
