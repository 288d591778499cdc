#pragma once

#include <filesystem>
#include <functional>

namespace tavlo::simhttp {

// A loopback server's port kept in a file from one run to the next, so that the addresses its
// peers were given at its last run (a store's printers and card host, a terminal's server) hold
// again: the server listens where it did when that port is free, and on any free port when not.
class KeptPort {
public:
    explicit KeptPort(std::filesystem::path file) : file_(std::move(file)) {}

    // The port of the last run; 0 when none is kept (no file, or no port in it).
    int last() const;
    // Listens by `listen(port)`, which answers the port it listens on or throws when it cannot:
    // on the kept port, or when there is none or it is taken on `otherwise` (0: any free port).
    // Keeps the port it listens on; throws std::runtime_error when that cannot be written.
    int listen(const std::function<int(int)>& listen, int otherwise = 0) const;

private:
    std::filesystem::path file_;
};

} // namespace tavlo::simhttp
