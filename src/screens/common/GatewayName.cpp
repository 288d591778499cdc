/*
 * Turns a gateway URL and an exchange error into text for a person. gatewayName looks up the
 * terminal whose networkName equals the unformatted URL and uses its name. It falls back to the
 * localized "the store server" when the URL, the context, the terminal or its name is missing or
 * empty. The failure functions sort the error through CommHelper::failureOf and name the gateway
 * for transport failures. When the gateway said something itself, its own description stands.
 * thenSaid joins the clauses.
 */
#include "screens/common/GatewayName.h"

#include "core/util/Utils.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/foundation/Text.h"
#include "platform/store/ObjectContext.h"
#include "sync/exchange/CommHelper.h"

#include <cctype>

namespace tavlo::screens {

std::string gatewayName(const std::optional<std::string>& url, ObjectContext* context) {
    const std::optional<std::string> address = Utils::unformatURL(url);
    ManagedObjectPtr terminal =
        address && context ? context->fetchFirst("Terminal", "networkName == %@", *address) : nullptr;
    const std::optional<std::string> name = terminal ? terminal->text("name") : std::nullopt;
    return name && !name->empty() ? *name : localized("the store server");
}

std::string gatewayNameFirst(const std::optional<std::string>& url, ObjectContext* context) {
    std::string name = gatewayName(url, context);
    // Only the first byte goes through std::toupper; the rest of the name is kept as it is.
    if (!name.empty()) name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    return name;
}

namespace {

// Why the exchange failed, the gateway named `gateway`.
std::string why(const Error& error, const std::string& gateway) {
    switch (CommHelper::failureOf(error)) {
    case CommHelper::Failure::NoAnswer: return format(localized("%@ did not answer"), gateway);
    case CommHelper::Failure::NotReached: return format(localized("%@ could not be reached"), gateway);
    case CommHelper::Failure::FailedPage: return format(localized("%@ could not carry out the request"), gateway);
    // Said leaves the switch so that the error's own description is returned unchanged.
    case CommHelper::Failure::Said: break;
    }
    return error.localizedDescription();
}

} // namespace

std::string gatewayFailure(const Error& error, const std::optional<std::string>& url, ObjectContext* context) {
    return why(error, gatewayNameFirst(url, context));
}

// A gateway that did not answer is checked as one that could not be reached: it may have stopped,
// or be too busy to answer.
std::string gatewayFailureAndWhatToDo(const Error& error, const std::string& gateway, const std::string& unanswered) {
    switch (CommHelper::failureOf(error)) {
    case CommHelper::Failure::NoAnswer:
        // Without an `unanswered` text, a lost answer falls through to the unreachable case and
        // gets the advice to check that the gateway runs.
        if (!unanswered.empty()) return thenSaid(why(error, gateway), unanswered);
        [[fallthrough]];
    case CommHelper::Failure::NotReached:
        return thenSaid(why(error, gateway), localized("Check that it is running, then try again."));
    case CommHelper::Failure::FailedPage: return thenSaid(why(error, gateway), localized("Please try again."));
    case CommHelper::Failure::Said: break;
    }
    return error.localizedDescription();
}

std::string mayHaveBeenDone(const Error& error, const std::string& unanswered) {
    // Only NoAnswer means the request may have gone through; any other failure yields an empty
    // string.
    return CommHelper::failureOf(error) == CommHelper::Failure::NoAnswer ? unanswered : std::string();
}

std::string thenSaid(const std::string& said, const std::string& more) {
    if (said.empty()) return more;
    if (more.empty()) return said;
    // Example: ("Order is locked", "Try again?") gives "Order is locked. Try again?"; a `said`
    // ending in '.', '?' or '!' is joined with a space alone.
    const char last = said.back();
    return format(last == '.' || last == '?' || last == '!' ? "%@ %@" : "%@. %@", said, more);
}

} // namespace tavlo::screens
