Print("naïve ☃ 😀");
Print('café);
Print('|x☃y|);
Print(StrLen("é"));
Print($é);
Print(Chr(127));
Print(Intern("a" & Chr(127)));
