loadedValue := 40;
loadedValue + 2;
