// A try-string character that is not a character is refused with the character type error.
AddTryString("a");
Print(InTryString(65));
Print(TryStringLength());
