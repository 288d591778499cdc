/*
 * Test fixture that starts the loopback card gateway, points a Larch handler's host configuration
 * at it, and opens the business day in a terminal store. Helpers build swiped transactions and
 * approved sales through the handler. Other helpers read back what was saved, through a fresh
 * object context on the same store. `openBatch` records how many gateway requests exist at that
 * point, and `requestsSinceOpening` and `countSinceOpening` count only what came after. Before any
 * `openBatch`, they count every request.
 */
#pragma once

#include "CardGateway.h"
#include "payments/LarchHandler.h"
#include "platform/store/ObjectContext.h"
#include "support/StoreFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>

namespace tavlo::test {

// A terminal store with the business day open, the loopback card gateway, and the Larch handler
// configured for it (time zone UTC).
class LarchGateway : public ::testing::Test {
protected:
    using Answer = gatewaysim::Answer;
    static constexpr const char* kCard = "4111111111111111";
    static constexpr const char* kExpiry = "2811";
    static constexpr const char* kSecurityCode = "987";
    // The track begins with `kCard`, then '=' and `kExpiry`, so the swiped fields agree with the
    // track.
    static constexpr const char* kTrack2 = "4111111111111111=28111010000098700000";

    LarchGateway() {
        // Started before the configuration is built, because the capture and details URLs are read
        // from the running gateway.
        gateway.start();
        config = {{"HOST_LARCH_CAPTURE_URL", gateway.captureUrl()},
                  {"HOST_LARCH_DETAILS_URL", gateway.detailsUrl()},
                  {"HOST_LARCH_USER", "merchant1"},
                  {"HOST_LARCH_PASSWORD", "secret"},
                  {"HOST_LARCH_RP", "42"},
                  {"HOST_LARCH_SETTLE_TZ_ABBREV", "UTC"}};
        // Saved here so that contexts made later by `saved()` also see the open day.
        store.addStoreBatch("DAY-1", dayOpened, std::nullopt);
        store.save();
        handler = std::make_unique<LarchHandler>(store.context().get());
    }

    int32_t openBatch() {
        Error error;
        // A positive number means a batch was opened; on failure the error's description is shown
        // with the test failure.
        int32_t number = handler->openBatch(config, dayOpened, &error);
        EXPECT_GT(number, 0) << error.localizedDescription();
        // Taken after opening, so the requests the opening itself sends are excluded from later
        // counts.
        requestsAtOpening = gateway.requests().size();
        return number;
    }
    // What the gateway was sent since the batch was last opened (an opening asks the gateway what
    // an empty batch holds), and how many of one kind ("TrxDetail" for the detail list).
    std::vector<gatewaysim::GatewayRequest> requestsSinceOpening() {
        std::vector<gatewaysim::GatewayRequest> all = gateway.requests();
        // The min keeps the erase inside the list even when the gateway now holds fewer requests
        // than were recorded.
        all.erase(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(std::min(requestsAtOpening, all.size())));
        return all;
    }
    size_t countSinceOpening(const std::string& transType) {
        size_t count = 0;
        for (const gatewaysim::GatewayRequest& request : requestsSinceOpening()) {
            auto type = request.fields.find("TransType");
            // Requests to "/details" count as "TrxDetail", and others count by their TransType
            // field. A request with no TransType counts as "". After one sale and one details
            // fetch, "Sale" and "TrxDetail" each count 1.
            count += (request.path == "/details"     ? std::string("TrxDetail")
                      : type == request.fields.end() ? std::string()
                                                     : type->second) == transType;
        }
        return count;
    }

    // A swiped card transaction of `cents` with every card field a swipe brings.
    std::shared_ptr<PaymentTransaction> swiped(int32_t cents) {
        Error error;
        std::shared_ptr<PaymentTransaction> t = handler->newTransaction(config, &error);
        EXPECT_TRUE(t) << error.localizedDescription();
        // The failure has already been recorded, so callers get a null transaction and must check
        // it.
        if (!t) return nullptr;
        // The subtotal is the cents as a decimal string, so 1250 is stored as "1250".
        t->setValue(std::to_string(cents), "SUB_TOTAL");
        t->setValue(kCard, "NUMBER");
        t->setValue(kExpiry, "EXP_DATE");
        t->setValue(kTrack2, "TRACK_2");
        t->setValue(kSecurityCode, "CARD_CONF");
        return t;
    }

    // An approved sale; its number.
    std::string sale(int32_t cents, const std::optional<std::string>& tip = std::nullopt) {
        std::shared_ptr<PaymentTransaction> t = swiped(cents);
        if (!t) return {};
        if (tip) t->setValue(*tip, "TIP");
        Error error;
        EXPECT_TRUE(handler->sale(*t, config, &error)) << error.localizedDescription();
        // Gives "" when the sale got no transaction id, and `storedRow` cannot parse that.
        return t->transactionId().value_or("");
    }

    // What the store file holds: a context that reads only what was saved.
    std::unique_ptr<ObjectContext> saved() { return std::make_unique<ObjectContext>(store.context()->store()); }
    ManagedObjectPtr storedRow(ObjectContext& context, const std::string& id) {
        // The id must be numeric, since `std::stoi` throws on an empty or non-numeric string.
        return context.fetchFirst("Transaction", "transactionId == %d", std::stoi(id));
    }
    std::map<std::string, std::string> storedFields(const std::string& id) {
        std::map<std::string, std::string> fields;
        auto context = saved();
        if (ManagedObjectPtr row = storedRow(*context, id))
            for (const ManagedObjectPtr& field : row->toMany("transactionFields"))
                fields[field->text("name").value_or("")] = field->text("value").value_or("");
        return fields;
    }
    // Gives "" when no PNRef field was stored, because `operator[]` inserts an empty value.
    std::string reference(const std::string& id) { return storedFields(id)["PNRef"]; }
    bool isVoided(const std::string& id) {
        auto context = saved();
        ManagedObjectPtr row = storedRow(*context, id);
        // A transaction counts as voided only when its row exists and its "voided" attribute is
        // set. `isSettled` applies the same test to a batch.
        return row && !row->isNil("voided");
    }
    bool isSettled(int32_t batchId) {
        auto context = saved();
        ManagedObjectPtr batch = context->fetchFirst("Batch", "batchId == %d", batchId);
        return batch && !batch->isNil("settled");
    }

    StoreFixture store;
    Date dayOpened = Date(1'700'000'000.0); // 2023-11-14 22:13:20 UTC
    // The user name and password match HOST_LARCH_USER and HOST_LARCH_PASSWORD in the
    // configuration, so the handler's requests are authenticated.
    gatewaysim::CardGateway gateway{gatewaysim::CardGateway::Options{"merchant1", "secret", 3}};
    HostConfig config;
    std::unique_ptr<LarchHandler> handler;
    size_t requestsAtOpening = 0;
};

} // namespace tavlo::test
