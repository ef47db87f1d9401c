// Error codes of the VeltorScript compiler. Every compile error is thrown as
// "evt.ex.fr.comp;type.ref.frame" with a frame of errorCode, value (when there is one), filename and
// lineNumber; logic names these constants, never the numbers.
#pragma once

constexpr long kCompErrSyntax = -48601;               // syntax error (value: the message)
constexpr long kCompErrAssignToConstant = -48603;     // assignment to a constant
constexpr long kCompErrBadExists = -48604;            // exists of something other than a variable or path
constexpr long kCompErrGlobalAndConstant = -48606;    // a global variable and a global constant, one name
constexpr long kCompErrConstantTwice = -48607;        // a constant declared twice in one function
constexpr long kCompErrConstantAndLocal = -48608;     // a constant and a local variable, one name
constexpr long kCompErrNotConstant = -48609;          // a constant whose value is not a constant expression
constexpr long kCompErrUnterminated = -48610;         // end of input inside a quoted string or symbol
constexpr long kCompErrHexGroupBroken = -48611;       // \u or the closing delimiter inside a hex group
constexpr long kCompErrEscapeInHex = -48612;          // an escape other than \u in hexadecimal mode
constexpr long kCompErrNotHexDigit = -48613;          // a non-hex character in hexadecimal mode
constexpr long kCompErrLineDirectiveWord = -48614;    // "#line" misspelt, or no space after it
constexpr long kCompErrLineDirectiveNumber = -48615;  // no line number in a line directive
constexpr long kCompErrLineDirectiveName = -48616;    // bad file-name part of a line directive
constexpr long kCompErrCharUnicode = -48617;          // $\u not followed by four hex digits
constexpr long kCompErrCharHex = -48618;              // $\ not followed by two hex digits
constexpr long kCompErrBadCharacter = -48619;         // a character that starts no token
constexpr long kCompErrIntegerTooBig = -48620;        // an integer literal too big for an integer
constexpr long kCompErrRealOverflow = -48621;         // a real literal that overflows
constexpr long kCompErrPathExpected = -48623;         // a path node expected
constexpr long kCompErrNumberTooLong = -48625;        // a number's text longer than 255 characters
constexpr long kCompErrBadDirective = -48626;         // "#" not followed by "line"
constexpr long kCompErrBadMagicPointer = -48628;      // "@" not followed by a digit

// The texts of the compiler's "evt.ex.msg" exceptions.
inline constexpr const char* kSymbolTooBigMessage = "Symbol too big";
inline constexpr const char* kNoBufferSpaceMessage = "Compiler can't get buffer space";
inline constexpr const char* kMissingTrailByteMessage = "Expected 2nd byte of 2-byte character, got EOF";
inline constexpr const char* kBreakOutsideLoopMessage = "BREAK statement outside a loop";
inline constexpr const char* kNotOneFunctionMessage =
    "CompileFunction: the source must be one func expression";
inline constexpr const char* kCantOpenFileMessage = "couldn't open file";

// The texts of compile errors -48601 raised while generating code.
inline constexpr const char* kForLoopClosureMessage = "can't close over a for-loop index variable";
// A function whose code, literals or variables outgrow the 16-bit operands of the instructions.
inline constexpr const char* kTooManyLiteralsMessage = "Function too big: more than 65535 literals";
inline constexpr const char* kCodeTooLongMessage = "Function too big: more than 65535 bytes of code";
inline constexpr const char* kTooManyVariablesMessage = "Function too big: too many variables";
inline constexpr const char* kTooManyArgumentsMessage = "Too many arguments";
inline constexpr const char* kTooManyElementsMessage = "Too many elements in an array or frame constructor";
inline constexpr const char* kTooManyHandlersMessage = "Too many exception handlers";
inline constexpr const char* kNestedTooDeeplyMessage = "Expression nested too deeply";
inline constexpr const char* kUnknownNodeMessage = "Unknown parse-tree node";

// Warnings.
inline constexpr const char* kWarningFormat = "File \"%s\"; Line %d ### Warning: %s\r";
inline constexpr const char* kEqualAtTopLevelWarning = "= at top level...did you mean := ?";
inline constexpr const char* kEqualWithNoEffectWarning = "= with no effect...did you mean := ?";
inline constexpr const char* kNoEffectWarning = "Statement has no effect";
inline constexpr const char* kAmperAmperInIfWarning = "&& used in IF statement...did you mean AND?";
inline constexpr const char* kParentReferenceWarning =
    "References to the variable \"_parent\" have undefined behavior";
