// Error codes of the script objects. Object errors are thrown under "evt.ex.fr" and type errors under
// "evt.ex.fr.type", most of them with a frame of `errorCode` and the offending value; the exhausted
// object heap is thrown under "evt.ex.outofmem". Logic names these constants, never the numbers.
#pragma once

// Object errors.
constexpr long kFramesErrNotAnObject = -48200;        // an object was needed; got an integer or immediate
constexpr long kFramesErrBadMagicPointer = -48201;    // a magic pointer that names no table entry
constexpr long kFramesErrEmptyPath = -48202;          // a path expression with no elements
constexpr long kFramesErrBadPathElement = -48203;     // a path element neither integer nor symbol
constexpr long kFramesErrPathFailed = -48204;         // a path that cannot be followed
constexpr long kFramesErrOutOfBounds = -48205;        // an index outside an array or frame
constexpr long kFramesErrMungeIntoItself = -48206;    // a munger's receiver and source are one object
constexpr long kFramesErrLongOutOfRange = -48207;     // a 32-bit value read from a binary needs over 30 bits
constexpr long kFramesErrGCDuringGC = -48209;         // a collection started inside a collection
constexpr long kFramesErrNotComparable = -48210;      // two values that have no order between them
constexpr long kFramesErrStringTooLong = -48211;      // a length-prefixed string of over 255 characters
constexpr long kFramesErrNilObjectPointer = -48212;   // a locking object pointer made from NIL
constexpr long kFramesErrNilPointerAccess = -48213;   // the address of a locking pointer holding NIL
constexpr long kFramesErrReadOnly = -48214;           // a change to a read-only object
constexpr long kFramesErrUnsupported = -48215;       // an operation that this system does not support
constexpr long kFramesErrOutOfObjectMemory = -48216;  // the object heap is exhausted after a collection
constexpr long kFramesErrNegativeSize = -48218;       // a negative length or slot count
constexpr long kFramesErrSizeTooLarge = -48219;       // a length or slot count at or above the limit
constexpr long kFramesErrObjectLocked = -48220;       // a locked object cannot move
constexpr long kFramesErrDeclawedRef = -48221;        // a reference into an object area that went away
constexpr long kFramesErrBadExceptionName = -48222;   // an object exception name without "type.ref"

// Type errors.
constexpr long kFramesErrNotAFrame = -48400;
constexpr long kFramesErrNotAnArray = -48401;
constexpr long kFramesErrNotAString = -48402;
constexpr long kFramesErrNotAPointer = -48403;
constexpr long kFramesErrNotANumber = -48404;
constexpr long kFramesErrNotAReal = -48405;
constexpr long kFramesErrNotAnInteger = -48406;
constexpr long kFramesErrNotACharacter = -48407;
constexpr long kFramesErrNotABinary = -48408;
constexpr long kFramesErrNotAPathExpression = -48409;
constexpr long kFramesErrNotASymbol = -48410;
constexpr long kFramesErrNotAFunction = -48411;
constexpr long kFramesErrNotAFrameOrArray = -48412;
constexpr long kFramesErrSourceNotAnArray = -48413;   // a munger's source
constexpr long kFramesErrSourceNotAString = -48414;   // a munger's source
constexpr long kFramesErrSourceNotABinary = -48415;   // a munger's source
constexpr long kFramesErrSetLengthOfFrame = -48416;
constexpr long kFramesErrNotAnObjectForLength = -48418;
constexpr long kFramesErrNotAnArrayOrString = -48419;  // indexing something that is neither

// Errors read back out of exceptions.
constexpr long kStoreErrUnreadFaultBlock = -48007;  // "evt.ex.fr.store": an entry with no reader
constexpr long kErrNoErrorNumber = -8007;           // an exception that stands for no known error number

// Object files, ROM images and imported object areas (returned, never thrown).
constexpr long kImportErrMalformed = -10006;  // a file or run that is unreadable, cut short or inconsistent
constexpr long kImportErrNoMemory = -10007;   // memory for imported objects, or a mapping, could not be had
