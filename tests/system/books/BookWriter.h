// Test books written from a short description: a number of pages of text blocks, with one long item
// split over three blocks on page 2, a picture larger than its block, a bitmap and a form on page 3,
// two renderings and, on request, a help book. The book frame is made in VeltorScript and left in the
// global variables `vars.book` (the part frame in `vars.part`).
#pragma once

#include <string>

namespace book_writer {

struct BookDescription {
  std::string isbn = "1-55555-100-1";
  std::string title = "The Test Book";
  long pages = 6;
  long version = 2;
  bool help = false;
};

// The VeltorScript source that makes the book of the description.
std::string BookSource(const BookDescription& description);

}  // namespace book_writer
