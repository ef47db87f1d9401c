// Test bodies run as kernel tasks: each body becomes a task of a fresh kernel world, and its failed
// assertions come back as the world's failures.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "tests/support/KernelTestHost.h"

// Runs each body as a task of its own (priority 10, named "TSK1", "TSK2", ... in order) in a fresh
// world, after the user-level lock lists are made. A failed assertion of a body becomes a failure of
// the world ("file:line: message").
KernelWorldResult RunInTasks(const std::vector<std::function<void()>>& bodies, unsigned seconds = 600);
// Boots the kernel and runs `body` as its 'main' task, its failed assertions becoming the world's
// failures.
KernelWorldResult RunBootedTest(const std::function<void()>& body, const BootedWorldOptions& options = {});
// Whether the world ended normally with no failures, and what went wrong otherwise.
::testing::AssertionResult WorldPassed(const KernelWorldResult& result);
