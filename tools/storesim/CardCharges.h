#pragma once

#include "platform/foundation/Clock.h"

#include <libxml/tree.h>

#include <map>
#include <optional>
#include <string>

namespace tavlo::storesim {

// The demo store's card key pair and its charges. A terminal of the demo encrypts the card
// fields of its payments with the public half (which the server hands it with a key-mismatch
// answer); the server decrypts them with the private half and charges the card through a
// Larch-style gateway (form-encoded requests at "<gateway>/capture", XML replies).
class CardCharges {
public:
    // Base64 of the DER SubjectPublicKeyInfo of the demo key, as terminals install it.
    static const std::string& publicKey();
    // A Base64 field encrypted with the demo key (PKCS #1 v1.5), decrypted; nil when it is not.
    static std::optional<std::string> decrypt(const std::string& base64);

    struct Outcome {
        bool approved = false;
        std::string result;    // the gateway's Result code ("" when it did not answer)
        std::string text;      // the gateway's own words for a decline or a failure
        std::string approval;  // AuthCode
        std::string reference; // PNRef
        // No answer came, or none that could be read: the gateway may have carried it out.
        bool unanswered = false;
    };

    CardCharges(std::string gatewayUrl, std::string user, std::string password);
    // Charges one card payment of the order document (the `payment` element, its card fields
    // encrypted with the demo key), for its sub-total, tip and gratuity, under the invoice
    // number given (the payment's reference on the server).
    Outcome charge(xmlDocPtr doc, xmlNodePtr payment, const std::string& invoice) const;
    // Voids the charge the gateway keeps under its reference (PNRef).
    Outcome voidCharge(const std::string& reference) const;
    // Pays `amountCents` (with `tipCents` of it the tip) back to the card of the charge kept under
    // the reference, under the invoice number given.
    Outcome payBack(const std::string& reference, long amountCents, long tipCents, const std::string& invoice) const;
    // Sets the tip of the charge kept under the reference, in place of the one it had.
    Outcome adjust(const std::string& reference, long tipCents) const;
    // Settles the gateway's open batch (a batch with nothing in it counts as settled).
    Outcome settle() const;
    // The sale the gateway holds under the invoice number, asked as a till asks after a request
    // whose answer was lost (the gateway's detail list of the invoice, a day either side of
    // `sent`): an approved sale not voided, with its reference, approval and tip; not approved
    // when the gateway has none; nil when it could not be asked.
    struct Found {
        Outcome sale;
        long tipCents = 0;
    };
    std::optional<Found> saleUnder(const std::string& invoice, Date sent) const {
        return keptUnder(invoice, sent, "Sale");
    }
    // The same of any kind the detail list names ("Sale", "Credit" for a return).
    std::optional<Found> keptUnder(const std::string& invoice, Date sent, const std::string& listedAs) const;

private:
    // The request of a transaction type: the card web service's fields in their order, each
    // once (empty where `values` has none), then ExtData with the elements given.
    std::string request(const std::string& transType, const std::map<std::string, std::string>& values,
                        const std::string& extData) const;
    Outcome post(const std::string& body) const;

    std::string gatewayUrl_, user_, password_;
};

} // namespace tavlo::storesim
