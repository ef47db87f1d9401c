// Large objects: the progress frame that the streaming code clones for a script's progress callback,
// filled in with the package's size, name and parts and the amount read so far.
canonicalpackagecallbackinfo := {packageSize: nil, numberOfParts: nil, packageName: nil, currentPartNumber: nil,
                                 amountRead: nil};
