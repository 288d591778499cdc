/*
 * Starts test processes and shell commands and collects their results. spawnSelf runs the current
 * executable again with a gtest filter and passes it the descriptor number of a pipe's write end
 * through an environment variable. The child detects that variable with isChild and writes one
 * byte to the pipe in childReady, which spawnSelf can wait for. waitChild turns a wait status into
 * an exit code or a negated signal number, and runCommand reads all of a popen command's output
 * before taking its status. ServerProgram spawns a program with its stdout on a pipe, reads lines
 * until one names its listening address, and stop signals and reaps it.
 */
#include "support/ChildProcess.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace tavlo::test {

namespace {

// Name of the environment variable that carries the write end's descriptor number to the child;
// isChild only tests whether it is present.
constexpr const char* kChildFd = "TAVLO_CHILD_READY_FD";

} // namespace

pid_t spawnSelf(const std::string& filter, const std::vector<std::string>& extraEnv, bool waitReady) {
    int fds[2];
    // Both ends start close-on-exec so no other spawned process inherits them; the next line
    // clears the flag on the write end alone, so the child keeps it and the read end stays with
    // the parent.
    if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
    ::fcntl(fds[1], F_SETFD, 0); // the child inherits the write end
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    // Appended after extraEnv; for example with fds[1] == 7 the child sees TAVLO_CHILD_READY_FD=7.
    env.push_back(std::string(kChildFd) + "=" + std::to_string(fds[1]));
    std::vector<char*> envp;
    // envp points into env's strings, so env must stay unchanged until posix_spawn has returned.
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string self = "/proc/self/exe";
    std::string filterArgument = "--gtest_filter=" + filter;
    char* argv[] = {self.data(), filterArgument.data(), nullptr};
    pid_t pid = -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only the child's standard output goes to /dev/null; its standard error is still the
    // parent's.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    // The parent closes its copy of the write end just before, so this read returns 0 instead of
    // blocking when the child exits without calling childReady; that case kills and reaps the
    // child and yields -1.
    char ready = 0;
    if (waitReady && pid > 0 && ::read(fds[0], &ready, 1) != 1) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        pid = -1;
    }
    ::close(fds[0]);
    return pid;
}

bool isChild() { return std::getenv(kChildFd) != nullptr; }

void childReady() {
    const char* fd = std::getenv(kChildFd);
    char ready = 'r';
    // Without the variable this does nothing; a failed write aborts the child, which the parent's
    // read then sees as an early end.
    if (fd && ::write(std::atoi(fd), &ready, 1) != 1) std::abort();
}

int waitChild(pid_t child) {
    int status = 0;
    // -1000 marks a failed wait and cannot collide with exit codes 0 to 255 or negated signals; a
    // child ended by SIGKILL (9) gives -9.
    if (::waitpid(child, &status, 0) != child) return -1000;
    return WIFSIGNALED(status) ? -WTERMSIG(status) : WEXITSTATUS(status);
}

CommandRun runCommand(const std::string& command) {
    CommandRun run;
    FILE* out = popen(command.c_str(), "r");
    if (!out) return run;
    char buffer[512];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, out)) run.output.append(buffer, n);
    // pclose comes only after all output has been read. An abnormal end, such as death by a
    // signal, becomes -1; a failed popen leaves the default -1 and empty output.
    const int status = pclose(out);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

} // namespace tavlo::test

namespace tavlo::test {

ServerProgram::ServerProgram(std::vector<std::string> args, const std::vector<std::string>& extraEnv)
    : args_(std::move(args)) {
    // The environment is copied once here, so every start uses this snapshot plus extraEnv.
    for (char** variable = environ; *variable; ++variable) env_.emplace_back(*variable);
    env_.insert(env_.end(), extraEnv.begin(), extraEnv.end());
}

bool ServerProgram::start() {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return false;
    std::vector<char*> argv, envp;
    for (std::string& arg : args_) argv.push_back(arg.data());
    for (std::string& variable : env_) envp.push_back(variable.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stdout becomes the pipe's write end; the dup2 copy lacks close-on-exec, while
    // out[1] itself closes at exec.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    // argv[0] is used as the program path as given, with no PATH search.
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // The parent holds only the read end, so fgets reaches end-of-file when the server exits,
    // which ends the loop with false.
    output_ = ::fdopen(out[0], "r");
    address_.clear();
    char line[512];
    constexpr std::string_view kListening = " listening on ";
    while (pid_ > 0 && std::fgets(line, sizeof line, output_)) {
        std::string text(line);
        if (size_t at = text.find(kListening); at != std::string::npos) {
            address_ = text.substr(at + kListening.size());
            while (!address_.empty() && (address_.back() == '\n' || address_.back() == '\r')) address_.pop_back();
            return true;
        }
    }
    return false;
}

void ServerProgram::stop(int signal) {
    if (pid_ > 0) {
        ::kill(pid_, signal);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    // output_ stays open from start until here, after the server has been signalled and reaped.
    if (output_) std::fclose(output_);
    output_ = nullptr;
}

int ServerProgram::port() const {
    const size_t colon = address_.rfind(':');
    return colon == std::string::npos ? 0 : std::atoi(address_.c_str() + colon + 1);
}

} // namespace tavlo::test
