/*
 * Prepares a data folder as a lite till and runs the terminal program on it without a display.
 * makeLiteTill writes store parameters into the context through setParam and saves, then writes
 * the user defaults, throwing if either step fails. runTerminalHeadless builds a shell command and
 * hands it to runCommand.
 */
#include "support/LiteTill.h"

#include "platform/foundation/Error.h"
#include "platform/foundation/UserDefaults.h"
#include "support/LoopbackListener.h"

#include <stdexcept>

namespace tavlo::test {

namespace {

constexpr const char* kStoreId = "S-LITE";

void setParam(ObjectContext& context, const std::string& name, const std::string& value) {
    // Updates the first row with this name or inserts one, so calling again changes a value
    // instead of adding a duplicate.
    ManagedObjectPtr row = context.fetchFirst("StoreParam", "name == %@", name);
    if (!row) {
        row = context.insert("StoreParam");
        row->setValue("name", name);
    }
    row->setValue("value", value);
}

} // namespace

void makeLiteTill(ObjectContext& context, const std::map<std::string, std::string>& larchSettings) {
    setParam(context, "IPHONE_STORE_ID", kStoreId);
    setParam(context, "TAVLO_LITE", "YES");
    // No multicast group joined, nothing sent to a store server at the start.
    setParam(context, "HH_IGNORE_BROADCASTS", "YES");
    setParam(context, "HH_IGNORE_TERMINAL_INFO", "YES");
    setParam(context, "PAYMENT_CREDIT_HOST", "LARCH");
    // Applied after the fixed parameters, so a setting with the same name replaces one of them.
    for (const auto& [name, value] : larchSettings) setParam(context, name, value);
    Error error;
    if (!context.save(&error)) throw std::runtime_error("cannot save the till: " + error.localizedDescription());
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    defaults.setObject(std::string(kStoreId), "store_id");
    defaults.setObject(std::string("pw"), "password");
    // The gateway address uses a loopback port taken from LoopbackListener::closedPort.
    defaults.setObject("http://127.0.0.1:" + std::to_string(LoopbackListener::closedPort()), "gateway");
    if (!defaults.synchronize()) throw std::runtime_error("cannot write the till's settings");
}

CommandRun runTerminalHeadless(const std::filesystem::path& program, const std::filesystem::path& dataFolder) {
    // The display variables are unset so the program gets none; the paths are single-quoted so
    // spaces survive the shell, and 2>&1 folds errors into the captured output.
    return runCommand("env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER TAVLO_HOME='" + dataFolder.string() +
                      "' '" + program.string() + "' 2>&1");
}

} // namespace tavlo::test
