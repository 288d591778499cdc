#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace tavlo::gatewaysim {

// What the gateway reads of a request, apart from the transport: its fields and its amounts.

// A form body "name=value&..." (values percent-encoded) into fields, the elements of its ExtData
// ("<TipAmt>1.00</TipAmt>...") among them; nullopt when it is not that, or names a field twice.
std::optional<std::map<std::string, std::string>> readForm(const std::string& body);

// "12.34", "12.3", "12" -> cents; nullopt for anything else, more than 12 digits of dollars
// among it.
std::optional<int64_t> cents(const std::string& text);

} // namespace tavlo::gatewaysim
