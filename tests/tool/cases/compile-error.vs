Print(1);
Print(2);
Print(99999999999999999999);
Print(4);
