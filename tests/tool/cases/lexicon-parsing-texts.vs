// Dates and times read out of texts that hold both, in either order, with the blanks and commas a
// sentence puts between them; and dates read day first where the locale writes them so.
foreach t in ["December 25, 2026 9:05 pm", "December 25, 2026, 9:05 pm", "9:05 pm, Dec 25",
              "9:05 pm Dec. 25, 2026", "12/25/2026, 7:15"] do begin
  d := StringToDateFrame(t);
  Print([t, d.status, d.year, d.month, d.Date, d.hour, d.minute])
end;
// The long date as the locale writes it, with its weekday; a weekday alone.
foreach t in ["Monday, December 14, 2026", "Fri, 9:05 pm"] do begin
  d := StringToDateFrame(t);
  Print([t, d.status, d.year, d.month, d.Date, d.dayOfWeek, d.hour])
end;
// A day named by a word, and the time after it.
d := StringToDateFrame("tomorrow 9 am");
Print([d.status, d.hour, d.minute]);
// A lone letter or separator is no date.
foreach t in ["M", "12/"] do Print([t, StringToDateFrame(t).status]);
SetLocale("United Kingdom");
foreach t in ["Monday 14 December 2026", "3/4/2026", "14/12/2026 14:30", "14 December 2026", "3 Feb. 2027", "December 14, 2026"] do begin
  d := StringToDateFrame(t);
  Print([t, d.status, d.year, d.month, d.Date, d.hour, d.minute])
end;
Print(StringToDateFrame("12/25/2026").status);
SetLocale("Australia");
d := StringToDateFrame("25/12/2026");
Print([d.year, d.month, d.Date]);
SetLocale("Canada (French locale)");
d := StringToDateFrame("2026-06-14 14 h 05");
Print([d.year, d.month, d.Date, d.hour, d.minute]);
foreach t in ["lundi 14 juin 2026", "1er aout", "14 fevr. 2026 9 h 30"] do begin
  d := StringToDateFrame(t);
  Print([t, d.status, d.year, d.month, d.Date, d.dayOfWeek, d.hour])
end;
SetLocale("U.S.");
d := StringToDateFrame("3/4/2026");
Print([d.year, d.month, d.Date]);
