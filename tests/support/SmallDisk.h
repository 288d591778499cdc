#pragma once

#include "support/NetworkNamespace.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

namespace tavlo::test {

// Runs `body` in a child process with a mount namespace of its own (inside a user namespace of
// its own when the test is not root), where `folder` (made when missing) is a memory file system
// of `bytes`. Nothing mounted there reaches the machine: it goes with the child. A test failure
// in the body makes the child exit 1; its messages go to the output as usual. `unavailable` says
// why the file system could not be made (the test skips).
NamespaceRun runOnSmallDisk(const std::filesystem::path& folder, size_t bytes, const std::function<void()>& body);

// Inside the body: fills the file system of `folder` to its last byte with the file "filler" there.
void fillDisk(const std::filesystem::path& folder);
// Inside the body: mounts the file system of `folder` read-only, or writable again; "" or what failed.
std::string setDiskReadOnly(const std::filesystem::path& folder, bool readOnly);

} // namespace tavlo::test
