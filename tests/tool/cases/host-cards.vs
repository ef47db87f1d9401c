// Card image files made, inserted into the host card sockets and removed again; bad sizes, sockets
// out of range and paths answer -10006, a socket that is no integer throws.
DefGlobalFn('t, func(label, f) begin
  local r;
  try r := call f with ()
  onexception |evt.ex| do r := [CurrentException().name, CurrentException().error];
  Display(label & " => ");
  Print(r);
end);
t("create 2 MB", func() HostCreateCard(cardDir & "/host.card", 2));
t("insert into socket 0", func() HostInsertCard(0, cardDir & "/host.card"));
t("insert the same card into socket 1", func() HostInsertCard(1, cardDir & "/host.card"));
t("remove socket 0", func() HostRemoveCard(0));
t("remove socket 0 again", func() HostRemoveCard(0));
t("remove socket 1", func() HostRemoveCard(1));
t("create with an odd size", func() HostCreateCard(cardDir & "/odd.card", 3));
t("create with size 66", func() HostCreateCard(cardDir & "/big.card", 66));
t("create with size 0", func() HostCreateCard(cardDir & "/none.card", 0));
t("create with a size that is no integer (4 MB)", func() HostCreateCard(cardDir & "/four.card", "many"));
t("insert the 4 MB card", func() HostInsertCard(1, cardDir & "/four.card"));
t("insert a card never made", func() HostInsertCard(0, cardDir & "/odd.card"));
t("insert into socket 2", func() HostInsertCard(2, cardDir & "/host.card"));
t("insert a path that is no string", func() HostInsertCard(0, 'symbol));
t("create in a missing directory", func() HostCreateCard(cardDir & "/missing/x.card", 2));
t("remove socket 5", func() HostRemoveCard(5));
t("remove socket 1", func() HostRemoveCard(1));
// A socket that is no integer throws the not-an-integer error.
t("insert with a socket that is no integer", func()
  try HostInsertCard("0", cardDir & "/host.card") onexception |evt.ex.fr.type| do CurrentException().data);
t("remove a socket that is no integer", func()
  try HostRemoveCard(nil) onexception |evt.ex.fr.type| do CurrentException().data);
