// GetNames: the characters of a network address before its first colon, for a string or each string of
// an array; anything else gives nil.
Print(GetNames("host.example:8080"));
Print(GetNames("plain"));
Print(GetNames(":leading"));
Print(GetNames(["a:1", "b:2:3", 42]));
Print(GetNames(42));
Print(GetNames(nil));
