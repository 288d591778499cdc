// Feeds arbitrary request bodies to the loopback card gateway's reader: the form and its ExtData,
// then every field read as an amount, must never crash, overflow or read out of bounds.
#include "GatewayForm.h"

#include <cstdint>
#include <string>

using namespace tavlo::gatewaysim;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    if (auto fields = readForm(body))
        for (const auto& [name, value] : *fields) (void)cents(value);
    (void)cents(body);
    return 0;
}
