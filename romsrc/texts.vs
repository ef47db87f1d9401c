// Texts that host code answers in place of a result, such as the error texts of formatted numbers.

// The error texts of FormattedNumberStr: not a number, a result too large, a result too small.
errnotanumber := "Keine Zahl";
errnumbertoolarge := "Zahl zu gro\u00DF\u";
errnumbertoosmall := "Zahl zu klein";

// The card reinsert alert's text while a package's parts are walked and its card is missing: "^0" is
// the package's name.
upackneedscardalerttext := "Package \"^0\" is still using this card. Please insert the card again.";

// The book search's status while it searches a book: the texts before and after the book's title.
searchstatusprefix := "Searching ";
searchstatussuffix := "...";
