// PC cards: the frames that the card information function fills for scripts, the card alerts' places
// and texts, and the script side's card event function.

// What GetCardInfo answers: the card information version, one socket frame per socket holding a card,
// and the counts of sockets and cards.
canonicalcardinfo := {cardInfoVersion: nil, socketInfos: [], totalSockets: nil, totalCards: nil};

// One socket holding a card: its number, the card's types, the strings, manufacturer and functions of
// its information structure, its devices' types and the hardware locations of its handler's devices.
canonicalsocketinfo := {socketNumber: nil, cardTypes: [], cisManufacturerName: nil, cisProductName: nil,
                        cisProductInfo0: nil, cisProductInfo1: nil, cisManufacturerId: nil,
                        cisManufacturerIdInfo: nil, cisFunctions: [], cisDeviceTypes: [],
                        cardHWLocationIds: nil};

// One function of a card: its function code and the data bytes of each function extension.
canonicalciscardfunctioninfo := {cisFunctionId: nil, cisFunctionExts: []};

// The card alerts: one text and no button, 224 pixels wide and 64 high; a reason text left for the
// reinsert alert moves both bottoms 32 pixels down.
kcardalertbounds := {top: 0, left: 0, bottom: 64, right: 224};
kcardalerttextbounds := {top: 8, left: 10, bottom: 56, right: 214};
ucardreinsertalerttext := "This card is still in use. Please insert it again.";
ucardpositionalerttext := "Please push the card all the way into its slot.";

// The script side's card events: the card server's notices, new cards and the mounting of card
// stores reach scripts through this function with the event's symbol and an array of its arguments.
// It keeps the last event in the global lastCardEvent as [symbol, arguments]. A store that is mounted
// brings the packages its package directory lists; a store that goes takes the packages installed
// from it with it. Nothing here can ask the user, so every question is answered nil (no).
handlecardevent := func(event, arguments)
  begin
    vars.lastCardEvent := [event, arguments];
    if event = 'StoreMounted then
      begin
        local store := arguments[0];
        local soup := if store:HasSoup(@systemsoupname) then store:GetSoup(@systemsoupname);
        local directory := if soup then soup:Query(@packagequery):Entry();
        if directory and IsArray(directory.pssids) then
          foreach pssid in Clone(directory.pssids) do
            try Activate1XPackage(pssid, store) onexception |evt.ex| do nil;
      end
    else if event = 'StoreUnMounted then
      begin
        local store := arguments[0];
        foreach package in GetPackages() do
          if package.store = store then
            try DeActivate1XPackage(package.id) onexception |evt.ex| do nil;
      end;
    nil
  end;

// The name a card's store gets when it was formatted as it was mounted.
freshcardname := "Storage card";

// Which card slots are busy, and why: vars.busyCardSlots holds, for each socket number, NIL or an
// array of the slot's marks, each [reason, name]. A slot is busy while it holds a mark. Mounting a
// card's stores marks its slot with 'StoreMounted for the time of the mount.
markslotbusy := func(reason, socket, name)
  begin
    if not IsArray(vars.busyCardSlots) then vars.busyCardSlots := Array(0, nil);
    while Length(vars.busyCardSlots) <= socket do AddArraySlot(vars.busyCardSlots, nil);
    if not vars.busyCardSlots[socket] then vars.busyCardSlots[socket] := Array(0, nil);
    AddArraySlot(vars.busyCardSlots[socket], [reason, name]);
    nil
  end;

// Takes the newest mark of that reason off the slot.
markslotnotbusy := func(reason, socket)
  begin
    local marks := if IsArray(vars.busyCardSlots) and socket < Length(vars.busyCardSlots) then
                     vars.busyCardSlots[socket];
    local done := nil;
    if marks then
      for i := Length(marks) - 1 to 0 by -1 do
        if not done and marks[i][0] = reason then
          begin
            ArrayRemoveCount(marks, i, 1);
            done := true
          end;
    nil
  end;

// NIL for a free slot; for a busy one the name of its newest mark when that is a string (what the user
// is told is using the card), else 'because.
isslotbusy := func(socket)
  begin
    local marks := if IsArray(vars.busyCardSlots) and socket < Length(vars.busyCardSlots) then
                     vars.busyCardSlots[socket];
    if marks and Length(marks) > 0 then
      begin
        local name := marks[Length(marks) - 1][1];
        if IsString(name) then name else 'because
      end
  end;

// Converts the soups of a store of version 3 or older when it is mounted. The soups of such stores
// are read here as they are, so nothing needs rewriting; the caller then sets the store's version.
convert1xstore := func(store, oldVersion) nil;
