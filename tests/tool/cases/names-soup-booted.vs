// A first start, booted, with a new store in memory: the store holds the names soup, made with the
// ROM's index descriptions, and nothing is printed on standard error.
Print(GetStores()[0]:GetSoupNames());
Print(GetStores()[0]:GetSoup("Names"):GetIndexes());
