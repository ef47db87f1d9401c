// Error codes and exit statuses of the command-line tool and its read-eval-print loop; logic names
// these constants, never the numbers.
#pragma once

// Thrown as "evt.ex.fr.comp": the loop was started without both translators.
constexpr long kREPErrNoTranslators = -48600;
// Thrown as "evt.ex.translator": the output stream could not be flushed.
constexpr long kTranslatorErrFlush = -1;

// The program's exit statuses.
constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;  // no usable object file, or the display could not start
constexpr int kExitUsage = 2;    // a usage error
