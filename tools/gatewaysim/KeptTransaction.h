#pragma once

#include <cstdint>
#include <string>

namespace tavlo::gatewaysim {

// A transaction the gateway approved and keeps, as its detail list reports it.
struct KeptTransaction {
    std::string reference; // PNRef, the gateway's key (TRX_HD_Key)
    std::string invoice;   // InvNum as sent
    std::string transType; // Sale or Return, as requested (the detail list names a return "Credit")
    int64_t amountCents = 0;
    int64_t tipCents = 0;
    bool voided = false;
    bool settled = false;
    bool approved = true; // false: a declined entry the detail list also shows
    int64_t time = 0;     // when it was kept, seconds since 1970 (0: the moment it is added)
    std::string approvalCode;
    std::string lastFour; // of the card number

    bool operator==(const KeptTransaction&) const = default;
};

} // namespace tavlo::gatewaysim
