#pragma once

#include <csignal>
#include <cstdio>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tavlo::test {

// This test program started again as a child process that runs only the tests of `filter`, its
// environment this one's plus `extraEnv` ("NAME=value"), its output dropped. With `waitReady` the
// call returns once the child said it is ready (childReady), -1 when it ended before that.
pid_t spawnSelf(const std::string& filter, const std::vector<std::string>& extraEnv, bool waitReady);
// In the child: whether it runs as one (spawnSelf started it), and telling the parent it is ready.
bool isChild();
void childReady();
// Waits for the child; its exit code, or -signal when a signal ended it.
int waitChild(pid_t child);

// A shell command run to its end: its exit code (-1 when it did not exit) and what it wrote to
// its standard output (add "2>&1" to the command for its errors too).
struct CommandRun {
    int status = -1;
    std::string output;
};
CommandRun runCommand(const std::string& command);

} // namespace tavlo::test

namespace tavlo::test {

// A loopback server program (storesim, gatewaysim, printersim, as ./run starts them) run as a
// child process with its arguments, its environment this one's plus `extraEnv`: started, and
// ended as a crash ends it or as ./run stops it, as often as a test likes.
class ServerProgram {
public:
    explicit ServerProgram(std::vector<std::string> args, const std::vector<std::string>& extraEnv = {});
    ~ServerProgram() { stop(SIGKILL); }
    ServerProgram(const ServerProgram&) = delete;
    ServerProgram& operator=(const ServerProgram&) = delete;

    // Starts it and waits until it says where it listens; false when it ended instead.
    bool start();
    // Ends it with the signal (SIGKILL: a crash; SIGTERM: ./run's end) and waits for it.
    void stop(int signal = SIGTERM);
    // Where its "listening on" line says it listens ("http://127.0.0.1:PORT" or "127.0.0.1:PORT").
    const std::string& address() const { return address_; }
    // The port of that address.
    int port() const;

private:
    std::vector<std::string> args_, env_;
    pid_t pid_ = -1;
    FILE* output_ = nullptr;
    std::string address_;
};

} // namespace tavlo::test
