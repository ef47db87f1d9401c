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

// The script side's card events: the card server's notices and new cards reach scripts through this
// function with the event's symbol and an array of its arguments. It keeps the last event in the
// global lastCardEvent as [symbol, arguments] and answers nil.
handlecardevent := func(event, arguments)
  begin
    vars.lastCardEvent := [event, arguments];
    nil
  end;
