// The nub's functions where none runs: FKivoAlive answers nil; FKivoSend and the listener's stop answer
// -1; a listener or a download that cannot start its communications task (the command-line program runs
// no tasks) answers the error as an integer and leaves no nub; connection types 1 and 2 and a string as
// plainText answer -16014.
Print(['alive, FKivoAlive()]);
Print(['send, FKivoSend({a: 1})]);
Print(['stop, FKivoListener(nil, 0, nil, nil, nil)]);
Print(['tethered, FSetupTetheredListener(nil, 0, nil)]);
Print(['start, FKivoListener(true, 0, nil, nil, nil)]);
Print(['alive, FKivoAlive()]);
Print(['download, FKivoDownload(0, nil, nil, nil)]);
Print(['pkgDownload, FpkgDownload(0, nil)]);
Print(['type1, FKivoListener(true, 1, nil, nil, nil)]);
Print(['type2, FSetupTetheredListener(true, 2, nil)]);
Print(['plainString, FKivoListener(true, 0, "yes", nil, nil)]);
Print(['alive, FKivoAlive()]);
