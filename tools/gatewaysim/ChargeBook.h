#pragma once

#include "KeptTransaction.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavlo {
class SqlConnection;
}

namespace tavlo::gatewaysim {

// What a card gateway holds, kept in a SQLite file of its own ("gatewaysim.sqlite" in its data
// folder) so that a gateway started again goes on where it was: every transaction it kept, in its
// order, and the next reference it hands out, so that no reference is given twice and the open
// batch stays open. Used under the gateway's lock.
class ChargeBook {
public:
    struct Held {
        std::vector<KeptTransaction> kept;
        long nextReference = 0; // 0: none kept yet
    };

    // Opens the file in the folder (made when missing); throws std::runtime_error with the reason
    // when it cannot.
    explicit ChargeBook(const std::filesystem::path& folder);
    ~ChargeBook();
    ChargeBook(const ChargeBook&) = delete;
    ChargeBook& operator=(const ChargeBook&) = delete;

    static constexpr const char* kFileName = "gatewaysim.sqlite";

    Held read();
    // Writes the transactions at the positions `changed` of `kept` and the next reference in one
    // transaction; the reason when they could not be (nothing written).
    std::optional<std::string> write(const std::vector<KeptTransaction>& kept, const std::vector<size_t>& changed,
                                     long nextReference);

private:
    std::unique_ptr<SqlConnection> connection_;
};

} // namespace tavlo::gatewaysim
