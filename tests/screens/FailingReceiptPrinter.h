#pragma once

#include "printing/EscPosPrinter.h"
#include "support/LoopbackListener.h"
#include "support/LoopbackPrinter.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavlo::screens::test {

// The two ways a network receipt printer fails a receipt, and what the screen then says: it
// refuses the connection, or it takes a few bytes and hangs up.
struct ReceiptPrinterFault {
    const char* printer;
    std::optional<size_t> dropAfter; // a printer that takes this much, then hangs up
    std::string reason;
};

inline const std::vector<ReceiptPrinterFault>& receiptPrinterFaults() {
    static const std::vector<ReceiptPrinterFault> faults = {
        {"refuses", std::nullopt, "Cannot connect to printer, verify printer is on and has paper"},
        {"cuts", size_t{10}, "The printer did not take the whole receipt, verify printer is on and has paper"},
    };
    return faults;
}

// The terminal's receipt printer failing so on loopback, and a good printer it can be moved to
// (as when the person mends the printer and tries again).
class FailingReceiptPrinter {
public:
    explicit FailingReceiptPrinter(const ReceiptPrinterFault& fault)
        : cutting(fault.dropAfter),
          printer(std::make_shared<EscPosPrinter>(
              fault.dropAfter ? cutting.url()
                              : "127.0.0.1:" + std::to_string(tavlo::test::LoopbackListener::closedPort()),
              2)) {}

    void mend() { printer->setUrl(good.url()); }

    tavlo::test::LoopbackPrinter cutting, good; // the printer that hangs up, the one that prints
    std::shared_ptr<EscPosPrinter> printer;
};

} // namespace tavlo::screens::test
