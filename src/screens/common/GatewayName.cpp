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
    if (!name.empty()) name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    return name;
}

std::string gatewayFailure(const Error& error, const std::optional<std::string>& url, ObjectContext* context) {
    if (CommHelper::gotNoAnswer(error)) return format(localized("%@ did not answer"), gatewayNameFirst(url, context));
    return error.localizedDescription();
}

} // namespace tavlo::screens
