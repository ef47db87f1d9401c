// Soup names and index descriptions that the store refuses, with their error codes; nothing is left
// behind.
store := GetStores()[0];
func Code(f) begin
  try
    call f with ()
  onexception |evt.ex.fr.store| do
    return CurrentException().error
  onexception |evt.ex.fr| do
    return CurrentException().data.errorCode;
  'created
end;
Print(Code(func() store:CreateSoup("1234567890123456789012345678901234567890", nil)));
Print(Code(func() store:CreateSoup("123456789012345678901234567890123456789", nil)));
Print(Code(func() store:CreateSoup("123456789012345678901234567890123456789", nil)));
Print(Code(func() store:CreateSoup('aSymbol, nil)));
Print(Code(func() store:CreateSoup("Bad", [{structure: 'foo, path: 'a, type: 'int}])));
Print(Code(func() store:CreateSoup("Bad", [{structure: 'slot, path: 'a, type: 'date}])));
Print(Code(func() store:CreateSoup("Bad", [{structure: 'slot, path: 'a, type: 'int},
                                          {structure: 'slot, path: 'a, type: 'string}])));
Print(Code(func() store:CreateSoup("Bad", [{structure: 'multiSlot, path: ['a, 'b], type: ['int]}])));
Print(Code(func() store:CreateSoup("Bad", [{structure: 'slot, path: 'a, type: 'string, sortID: 77}])));
Print(store:GetSoupNames());
