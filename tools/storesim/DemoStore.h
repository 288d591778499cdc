#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tavlo::storesim {

// The demo restaurant: a hand-made store-data reply (resources/demo/demo-store.xml) with what
// changes from run to run filled in.
struct DemoStore {
    // The printers' addresses ("127.0.0.1:PORT") by name: "grill" and "bar" in the kitchen,
    // "receipt" at the till. A printer not named here is left without an address.
    std::map<std::string, std::string> printers;
    // Store parameters (key, value) added to the store's own.
    std::vector<std::pair<std::string, std::string>> params;
    // The store's stamp ("storeDateUpdated", milliseconds since 1970) in place of the fixture's
    // (empty: the fixture's).
    std::string stamp;

    // Keeps the printers and parameters in `folder` (the server's data folder), and stamps the
    // store anew when they are not those kept there at the last run: a terminal that holds the
    // store then loads their new addresses with its next store sync. Throws std::runtime_error
    // when they cannot be kept.
    void keepSettingsIn(const std::filesystem::path& folder);
    static constexpr const char* kSettingsFileName = "demo-settings";

    static std::filesystem::path fixture();
    // The reply for the terminal `device` (its "uid"), which becomes the store's till number
    // `till` ("T2", "Till 2", number 2 for till 2). Throws std::runtime_error when the fixture
    // cannot be read.
    std::string reply(const std::string& device, int till = 1) const;

    // What the demo's users sign in with: the manager may do everything, the servers take,
    // send, split and pay orders, the host may only sign in.
    static constexpr int kHostNumber = 1000, kManagerNumber = 1001, kServerNumber = 1002;
};

} // namespace tavlo::storesim
