// Script communications.

// The name of the built-in modem set-up: the modem navigator runs only when the user's current
// modem set-up has this name.
builtinmodemname := "Built-in modem";
