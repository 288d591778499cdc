// Start-up to the first frame of a terminal whose store (20,000 items) is already loaded: the goal
// is under 300 ms. Two measures:
// - in this process: the object store opened, the application launched (the home step, the
//   handlers set up and started, the sign-in screen shown) and its first frame drawn at the pad's
//   1024x768; fonts are already loaded after the first round;
// - the program itself without a display: from its start to the line saying its first screen is
//   written (process start, fonts, the same start-up, the frame and its PNG), which it writes out
//   at once into the pipe; its ending is not timed. The program starts once: its floor is
//   - the program's bare start: the same process started with an argument it refuses, so that it
//     loads its libraries, says how it is used and ends. The first screen should take this and
//     the in-process start-up, and little more (a program that started itself again would pay
//     the bare start twice).
//
//   build/bench/startup_bench
#include "core/session/DBHelper.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Application.h"
#include "platform/ui/SplitViewController.h"
#include "platform/ui/render/Snapshot.h"
#include "screens/shell/StartupScreens.h"
#include "screens/shell/TavloMobileAppDelegate.h"
#include "sync/handlers/AppShell.h"
#include "sync/storeload/OperationSynchStore.h"
#include "sync/storeload/StoreDataGenerator.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

extern char** environ;

namespace {

using namespace tavlo;

constexpr size_t kItems = 20000;

// A data directory holding a terminal of store "BENCH" with its whole store loaded, for the
// length of the benchmark. The gateway is a closed loopback port: the handlers' runs fail at once.
struct LoadedTerminal {
    LoadedTerminal() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tavlo-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path = pattern;
        setenv("TAVLO_HOME", path.c_str(), 1);
        std::string reply = StoreDataGenerator::reply(kItems);
        OperationSynchStore load("http://127.0.0.1:9", "BENCH", "secret", true, std::nullopt, 30, false,
                                 DBHelper::sharedStore());
        load.setDataSource([&reply](const StoreDataRequest&, Error*) { return reply; });
        load.start();
        if (!load.succeeded()) throw std::runtime_error("the store load failed");
        // The sign-in screen's announcements listener would join a multicast group.
        std::shared_ptr<ObjectContext> context = DBHelper::mainContext();
        DBHelper::saveStoreParam("HH_IGNORE_BROADCASTS", std::string("YES"), context.get());
        context->save();
        DBHelper::closeSharedStore();
        UserDefaults& defaults = UserDefaults::standardUserDefaults();
        defaults.setObject(std::string("BENCH"), "store_id");
        defaults.setObject(std::string("secret"), "password");
        defaults.setObject(std::string("127.0.0.1:9"), "gateway");
        defaults.synchronize();
    }
    ~LoadedTerminal() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::filesystem::path path;
};

void BM_StartUpToTheFirstFrame(benchmark::State& state) {
    LoadedTerminal terminal;
    screens::registerStartupScreens();
    for (auto _ : state) {
        auto app = std::make_shared<ui::Application>(ui::DeviceIdiom::Tablet);
        ui::Application::install(app);
        auto delegate = std::make_shared<screens::TavloMobileAppDelegate>();
        app->setDelegate(delegate);
        app->launch();
        RunLoop::main().runUntilIdle();
        ui::render::Bitmap frame = ui::render::snapshot(app->window(), app->window().bounds().size);
        benchmark::DoNotOptimize(frame.rgba().data());

        state.PauseTiming();
        // The phone shows the sign-in screen in its navigation; the pad presents it over its split view.
        const bool signIn =
            delegate->navigationController() != nullptr ||
            (delegate->splitViewController() && delegate->splitViewController()->presentedViewController());
        app->terminate();
        AppShell::endHandlers();
        delegate->waitForBackgroundWork();
        ui::Application::install(nullptr);
        DBHelper::closeSharedStore(); // the next round opens the store again
        if (!signIn) {
            state.SkipWithError("the sign-in screen was not reached");
            break;
        }
        state.ResumeTiming();
    }
    state.SetLabel("20000 items, 1024x768");
}
BENCHMARK(BM_StartUpToTheFirstFrame)->Unit(benchmark::kMillisecond);

// The program's output until a line holding `text`; false when it ended or said nothing for 30 s.
bool readUntil(int fd, const std::string& text) {
    std::string seen;
    char buffer[256];
    while (seen.find(text) == std::string::npos) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 30000) <= 0) return false;
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) return false;
        seen.append(buffer, static_cast<size_t>(n));
    }
    return true;
}

void BM_ProgramStartUpToTheFirstScreen(benchmark::State& state) {
    LoadedTerminal terminal;
    const std::string program = std::string(TAVLO_BINARY_DIR) + "/src/app/tavlo";
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        if (entry.rfind("DISPLAY=", 0) != 0 && entry.rfind("WAYLAND_DISPLAY=", 0) != 0) env.push_back(entry);
    }
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    for (auto _ : state) {
        int out[2];
        if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = -1;
        if (::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data()) != 0)
            throw std::runtime_error("cannot start " + program);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        bool shown = readUntil(out[0], "the first screen is in");

        state.PauseTiming();
        // The rest of its output read to its end: a closed pipe would end it by SIGPIPE.
        for (char rest[256]; ::read(out[0], rest, sizeof rest) > 0;) {}
        ::close(out[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (!shown || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the program did not draw its first screen");
            break;
        }
        state.ResumeTiming();
    }
    state.SetLabel("20000 items, 1024x768 PNG");
}
BENCHMARK(BM_ProgramStartUpToTheFirstScreen)->Unit(benchmark::kMillisecond);

void BM_ProgramBareStart(benchmark::State& state) {
    const std::string program = std::string(TAVLO_BINARY_DIR) + "/src/app/tavlo";
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("--no-such-argument"), nullptr};
    for (auto _ : state) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = -1;
        if (::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ) != 0)
            throw std::runtime_error("cannot start " + program);
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        ::waitpid(pid, &status, 0);
        // It refuses the argument with its usage (status 2).
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 2) {
            state.SkipWithError("the program did not refuse the argument");
            break;
        }
    }
    state.SetLabel("floor: load, refuse, end");
}
BENCHMARK(BM_ProgramBareStart)->Unit(benchmark::kMillisecond);

} // namespace
