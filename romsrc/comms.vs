// Script communications.

// The name of the built-in modem set-up: the modem navigator runs only when the user's current
// modem set-up has this name.
builtinmodemname := "Built-in modem";

// The user's current modem set-up: this system keeps no set-ups but the built-in modem's.
getcurrentmodemsetup := func() {modemName: @builtinmodemname};

// The dialing entry of a country, as an array whose first element is the entry: this system carries no
// table of countries, so no entry is found and the dialing option keeps its country code.
getcountryentry := func(country) nil;
