// The network printers panel: a preferences item that lists the IPP printers the DNS-SD browse finds,
// once for each page language they take, adds one as a printer of the Print slip's choice (kept in the
// panel's application preferences and made the current printer) or removes one added before; and the
// keeper of the certificate pins of TLS printers with the slip that asks whether to trust a certificate.
// The program compiles this text at installation and keeps its value as |NetworkPrinters:host|, which
// is sent Start. ROM objects by this system's magic pointers: @80 static text, @179 slip, @3250 text
// button, @228 text list, @385 preferences item, @285 the default user configuration.
{
  kAppSymbol: '|NetworkPrinters:host|,

  // A printer frame of the Print slip for a found printer and a page language ('postScript, or any
  // other for HP PCL), naming the printer by its service and keeping the URI it was found at.
  PrinterFrame: func(found, kind)
    if kind = 'postScript then
      {name: found.name & " (PostScript)", driverName: "THostIPPPSDriver", imagingName: "TPSPrinter",
       type: 'serialSym, prModel: nil,
       printerPageBounds: {eightByEleven: {bottom: 775, right: 576}, a4: {bottom: 797, right: 559}},
       printableOrigin: {top: 8, left: 8}, hostService: Clone(found.name), hostURI: Clone(found.uri)}
    else
      {name: found.name & " (HP PCL)", driverName: "ThpPCL", imagingName: "TDotPrinter",
       type: 'serialSym, prModel: 100,
       printerPageBounds: {eightByEleven: {bottom: 756, right: 576}, a4: {bottom: 797, right: 559}},
       printableOrigin: {top: 14, left: 18}, hostService: Clone(found.name), hostURI: Clone(found.uri)},

  // Offers the printer in the Print slip's choice unless a printer of its name is there.
  Offer: func(printer) begin
    if not IsArray(AvailablePrinters) then return nil;
    foreach offered in AvailablePrinters do
      if IsString(offered.name) and StrEqual(offered.name, printer.name) then return nil;
    AddArraySlot(AvailablePrinters, printer);
  end,

  AddPrinter: func(found, kind) begin
    local printer := :PrinterFrame(found, kind);
    :Offer(printer);
    local prefs := GetAppPrefs(kAppSymbol, {printers: []});
    if not IsArray(prefs.printers) then prefs.printers := [];
    local kept := nil;
    foreach keptPrinter in prefs.printers do
      if StrEqual(keptPrinter.name, printer.name) then begin
        keptPrinter.hostURI := Clone(printer.hostURI);
        keptPrinter.hostService := Clone(printer.hostService);
        kept := true;
      end;
    if not kept then AddArraySlot(prefs.printers, Clone(printer));
    EntryChange(prefs);
    // Made current as the Print slip makes a printer current; the two most recent stay listed.
    local current := Clone(printer);
    current.printerType := 'serialSym;
    current.printerName := printer.name;
    local recent := if IsArray(userConfiguration.printers) then Clone(userConfiguration.printers) else [];
    for i := Length(recent) - 1 to 0 by -1 do
      if IsString(recent[i].printerName) and StrEqual(recent[i].printerName, printer.name) then
        ArrayRemoveCount(recent, i, 1);
    ArrayInsert(recent, Clone(current), 0);
    if Length(recent) > 2 then SetLength(recent, 2);
    SetUserConfig('printers, recent);
    SetUserConfig('currentPrinter, current);
    printer
  end,

  RemovePrinter: func(name) begin
    local prefs := GetAppPrefs(kAppSymbol, {printers: []});
    if IsArray(prefs.printers) then begin
      for i := Length(prefs.printers) - 1 to 0 by -1 do
        if StrEqual(prefs.printers[i].name, name) then ArrayRemoveCount(prefs.printers, i, 1);
    end;
    EntryChange(prefs);
    if IsArray(AvailablePrinters) then begin
      for i := Length(AvailablePrinters) - 1 to 0 by -1 do
        if IsString(AvailablePrinters[i].name) and StrEqual(AvailablePrinters[i].name, name) then
          ArrayRemoveCount(AvailablePrinters, i, 1);
    end;
    local recent := if IsArray(userConfiguration.printers) then Clone(userConfiguration.printers) else [];
    for i := Length(recent) - 1 to 0 by -1 do
      if IsString(recent[i].printerName) and StrEqual(recent[i].printerName, name) then
        ArrayRemoveCount(recent, i, 1);
    SetUserConfig('printers, recent);
    local current := userConfiguration.currentPrinter;
    if current and IsString(current.printerName) and StrEqual(current.printerName, name) then
      SetUserConfig('currentPrinter,
                    if Length(recent) > 0 then Clone(recent[0]) else @285.currentPrinter);
    Print("network printers: removed " & name);
  end,

  PinFor: func(place) begin
    local prefs := GetAppPrefs(kAppSymbol, nil);
    if not prefs or not IsArray(prefs.pins) then return nil;
    local fingerprint := nil;
    foreach pin in prefs.pins do
      if StrEqual(pin.place, place) then fingerprint := pin.fingerprint;
    fingerprint
  end,

  Pin: func(place, fingerprint) begin
    local prefs := GetAppPrefs(kAppSymbol, {printers: []});
    if not IsArray(prefs.pins) then prefs.pins := [];
    local pinned := nil;
    foreach pin in prefs.pins do
      if StrEqual(pin.place, place) then begin
        pin.fingerprint := Clone(fingerprint);
        pinned := true;
      end;
    if not pinned then AddArraySlot(prefs.pins, {place: Clone(place), fingerprint: Clone(fingerprint)});
    EntryChange(prefs);
  end,

  // Opens the slip that asks whether to trust a certificate; the caller polls its answer.
  AskTrust: func(name, uri, fingerprint, known) begin
    local message := if known then
      "The certificate of " & (if name then name else uri) & " has changed. It was\n" & known &
        "\nand is now\n" & fingerprint & "\nTrust the new certificate?"
    else
      (if name then name else "The printer") & " (" & uri & ") has a certificate this Veltor does not know:\n" &
        fingerprint & "\nTrust it?";
    local title := if known then "Certificate changed" else "Unknown certificate";
    local slip := BuildContext({_proto: trustSlip, message: message, title: title});
    slip:Open();
    slip
  end,

  trustSlip: {_proto: @179, viewFlags: 580, viewBounds: {left: 0, top: 110, right: 250, bottom: 310},
              trustSlip: true, answer: nil, message: "", title: "",
              Reply: func(what) begin
                answer := what;
                :Close();
              end,
              stepChildren: [
                {_proto: @80, viewBounds: {left: 10, top: 8, right: 240, bottom: 24}, viewJustify: 0,
                 viewFont: {family: 'vesk, face: 1, size: 10},
                 viewSetupFormScript: func() self.text := title},
                {_proto: @80, viewBounds: {left: 10, top: 26, right: 240, bottom: 166}, viewJustify: 0,
                 viewSetupFormScript: func() self.text := message},
                {_proto: @3250, viewBounds: {left: -136, top: -26, right: -76, bottom: -10},
                 viewJustify: 8388774, text: "Cancel", buttonClickScript: func() :Parent():Reply('cancel)},
                {_proto: @3250, viewBounds: {left: -68, top: -26, right: -8, bottom: -10},
                 viewJustify: 8388774, text: "Trust", buttonClickScript: func() :Parent():Reply('trust)}]},

  // The last kept printer of that name, or nil.
  Added: func(name) begin
    local prefs := GetAppPrefs(kAppSymbol, nil);
    if not prefs or not IsArray(prefs.printers) then return nil;
    local found := nil;
    foreach kept in prefs.printers do
      if StrEqual(kept.name, name) then found := kept;
    found
  end,

  // Offers again the printers added in earlier runs.
  Restore: func() begin
    local prefs := GetAppPrefs(kAppSymbol, nil);
    if prefs and IsArray(prefs.printers) then
      foreach kept in prefs.printers do :Offer(Clone(kept));
  end,

  // The panel's rows: each found printer once for each language it takes, marked when added, then the
  // printers added before that the browse does not find now.
  Rows: func() begin
    local rows := [];
    foreach found in HostFoundPrinters() do begin
      if found.postScript then
        AddArraySlot(rows, {found: found, kind: 'postScript, name: found.name & " (PostScript)",
                            text: found.name & " - PostScript"});
      if found.pcl then
        AddArraySlot(rows, {found: found, kind: 'pcl, name: found.name & " (HP PCL)",
                            text: found.name & " - HP PCL"});
    end;
    foreach row in rows do
      if :Added(row.name) then row.text := row.text & " (added)";
    local prefs := GetAppPrefs(kAppSymbol, nil);
    if prefs and IsArray(prefs.printers) then
      foreach kept in prefs.printers do begin
        local listed := nil;
        foreach row in rows do
          if StrExactCompare(row.name, kept.name) = 0 then listed := true;
        if not listed then AddArraySlot(rows, {name: kept.name, text: kept.name & " (added, not found)"});
      end;
    rows
  end,

  // A 16 by 12 one-bit printer.
  MakeIcon: func() begin
    local bits := MakeBinary(16 + 4 * 12, 'bits);
    for i := 0 to 15 do StuffByte(bits, i, 0);
    StuffByte(bits, 5, 4);
    StuffByte(bits, 13, 12);
    StuffByte(bits, 15, 16);
    local rows := [0x0FF0, 0x0810, 0x0810, 0x7FFE, 0x4002, 0x4062, 0x4002, 0x7FFE, 0x0810, 0x0810, 0x0FF0,
                   0x0000];
    for r := 0 to 11 do begin
      StuffByte(bits, 16 + 4 * r, rows[r] div 256);
      StuffByte(bits, 17 + 4 * r, rows[r] mod 256);
      StuffByte(bits, 18 + 4 * r, 0);
      StuffByte(bits, 19 + 4 * r, 0);
    end;
    {bits: bits, bounds: {left: 0, top: 0, right: 16, bottom: 12}}
  end,

  panel: {_proto: @385, overview: "Network Printers", icon: nil, height: 170,
          viewBounds: {left: 0, top: 0, right: 0, bottom: 170}, rows: nil, chosenRow: nil,
          viewSetupDoneScript: func() begin
            inherited:?viewSetupDoneScript();
            HostLookForPrinters();
            :Refresh(0);
          end,
          Refresh: func(tries) begin
            if not self.viewCObject then return nil;
            rows := |NetworkPrinters:host|:Rows();
            local list := nil;
            local status := nil;
            foreach child in :ChildViewFrames() do begin
              if child.listItems then list := child;
              if child.statusText then status := child;
            end;
            if list then begin
              list.listItems := foreach row in rows collect row.text;
              if list.SetupList then list:SetupList();
              list:RedoChildren();
            end;
            local looking := HostLookingForPrinters();
            local text := if Length(rows) = 0 then
              (if looking then "Looking..." else "No IPP printers found.")
            else NumberStr(Length(rows)) & " way(s) to print found.";
            if status then SetValue(status, 'text, text);
            if looking and tries < 20 then AddDelayedCall(func() :Refresh(tries + 1), [], 250);
          end,
          AddSelected: func() begin
            if not rows or not chosenRow or chosenRow < 0 or chosenRow >= Length(rows) or
               not rows[chosenRow].found then
              return GetRoot():Notify(3, "Network Printers", "Pick a printer the network has in the list first.");
            local row := rows[chosenRow];
            local printer := |NetworkPrinters:host|:AddPrinter(row.found, row.kind);
            Print("network printers: added " & printer.name & " at " & printer.hostURI);
            :Refresh(20);
            :SetStatus("Added " & printer.name);
          end,
          RemoveSelected: func() begin
            if not rows or not chosenRow or chosenRow < 0 or chosenRow >= Length(rows) or
               not |NetworkPrinters:host|:Added(rows[chosenRow].name) then
              return GetRoot():Notify(3, "Network Printers", "Pick a printer that has been added in the list first.");
            local name := rows[chosenRow].name;
            |NetworkPrinters:host|:RemovePrinter(name);
            chosenRow := nil;
            :Refresh(20);
            :SetStatus("Removed " & name);
          end,
          SetStatus: func(text) begin
            foreach child in :ChildViewFrames() do
              if child.statusText then SetValue(child, 'text, text);
          end,
          stepChildren: [
            {_proto: @80, viewBounds: {left: 10, top: 20, right: -10, bottom: 36}, viewJustify: 48,
             text: "Printers found on the network:"},
            {_proto: @228, viewBounds: {left: 10, top: 40, right: -10, bottom: 118}, viewJustify: 48,
             listItems: [], selection: -1,
             ButtonClickScript: func(index) :Parent().chosenRow := index},
            {_proto: @3250, viewBounds: {left: 10, top: 126, right: 82, bottom: 140}, text: "Look again",
             buttonClickScript: func() begin
               HostLookForPrinters();
               AddDelayedCall(func() :Parent():Refresh(0), [], 300);
             end},
            {_proto: @3250, viewBounds: {left: 90, top: 126, right: 140, bottom: 140}, text: "Add",
             buttonClickScript: func() :Parent():AddSelected()},
            {_proto: @3250, viewBounds: {left: 148, top: 126, right: 210, bottom: 140}, text: "Remove",
             buttonClickScript: func() :Parent():RemoveSelected()},
            {_proto: @80, viewBounds: {left: 10, top: 146, right: -10, bottom: 162}, viewJustify: 48,
             text: "", statusText: true}]},

  Start: func() begin
    :Restore();
    panel.icon := :MakeIcon();
    RegPrefs(kAppSymbol, panel);
  end
}
