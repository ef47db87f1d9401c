// Test support for pipes: runs a body under a handler and answers the code of the "evt.ex.pipe"
// exception it threw (0 when it threw none).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "base/Exceptions.h"

template <typename Body>
long PipeError(Body&& body) {
  TExceptionHandler handler;
  Exception* caught = handler.Run(body);
  if (caught == nullptr) return 0;
  EXPECT_STREQ(caught->name, exPipeException);
  return static_cast<long>(reinterpret_cast<intptr_t>(caught->data));
}
