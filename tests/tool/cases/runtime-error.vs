Print(1);
Print(nowhere);
Print(3);
