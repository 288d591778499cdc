#pragma once

#include <optional>
#include <string>

namespace tavlo {
class Error;
class ObjectContext;
} // namespace tavlo

namespace tavlo::screens {

// What a person is told of the store gateway, in the store's own words: the gateway by the name
// the store gives the terminal at its network address (the store's terminal list), else "the
// store server"; never its address.
std::string gatewayName(const std::optional<std::string>& url, ObjectContext* context);
// The same with a capital first letter, to begin a sentence.
std::string gatewayNameFirst(const std::optional<std::string>& url, ObjectContext* context);
// What went wrong with an exchange with the gateway at `url`, in the person's words: a gateway
// that did not answer in the time allowed is named and said so; another failure says what it is.
std::string gatewayFailure(const Error& error, const std::optional<std::string>& url, ObjectContext* context);

} // namespace tavlo::screens
