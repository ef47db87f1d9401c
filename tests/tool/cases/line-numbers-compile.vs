// A compile error is reported at its own line, counting this one as line 1.
Print(1);
Print(99999999999999999999);
