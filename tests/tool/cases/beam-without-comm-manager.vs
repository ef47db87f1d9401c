// Beaming where no comm manager runs. ZapSend tells its frame that it waits to send, asks for the first
// item and commits it with the error of getting an endpoint (no endpoint class is registered), sets the frame idle (the dialog, then the
// status), hands it the error and returns it; the frame has no ep slot afterwards. ZapReceive does the
// same without asking for an item. ZapCancel(0) does nothing; a value that is no integer raises the
// not-an-integer exception. StartIRSniffing twice, then StopIRSniffing twice, do nothing visible.
beamer := {
  ItemCount: func(target) begin Print(['ItemCount, target]); 1 end,
  BeamNextItem: func(target, oneO) begin Print(['BeamNextItem, target, oneO]); {title: "Note"} end,
  BeamCommitSend: func(item, error) Print(['BeamCommitSend, item.title, error]),
  SetStatus: func(status, progress) Print(['SetStatus, status, progress]),
  SetStatusDialog: func(status, view, progress) Print(['SetStatusDialog, status, view, progress]),
  HandleError: func(error) Print(['HandleError, error]),
  GetDefaultOwnerStore: func() Print(['GetDefaultOwnerStore])};
Print(['ZapSend, ZapSend(beamer, 'notes)]);
Print(['ep, HasSlot(beamer, 'ep)]);
Print(['ZapReceive, ZapReceive(beamer)]);
Print(['ZapCancel, ZapCancel(0)]);
Print(['ZapCancel, try ZapCancel('notAnAddress) onexception |evt.ex.fr.type| do CurrentException().data.errorCode]);
Print(['StartIRSniffing, StartIRSniffing(), StartIRSniffing()]);
Print(['StopIRSniffing, StopIRSniffing(), StopIRSniffing()]);
Print("done");
