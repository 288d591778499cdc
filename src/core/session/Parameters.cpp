/*
 * Looks up each parameter's table row and reads it in that row's scope: the store row, the
 * terminal's value then the store's, or the row of this device's terminal. A value that is absent
 * falls back to the row's default, and the flag and number reads convert that text. Terminal-scope
 * reads and explicit terminal ids both go through terminalText, so the default applies to them the
 * same way. Host settings and receipt footer lines are found by name pattern, and save always
 * writes a store row.
 */
#include "core/session/Parameters.h"

#include "core/session/DBHelper.h"
#include "core/session/IDBroker.h"
#include "core/util/Utils.h"
#include "platform/foundation/Text.h"
#include "platform/store/ObjectContext.h"

namespace tavlo {

namespace {

// A stored value wins even when it is an empty string, because only an absent value takes the
// fallback. An empty fallback means the row has no default, so an absent value stays absent.
std::optional<std::string> orDefault(std::optional<std::string> value, const ParameterInfo& info) {
    if (!value && !info.fallback.empty()) return std::string(info.fallback);
    return value;
}

} // namespace

std::optional<std::string> Parameters::text(Parameter parameter, ObjectContext* context) {
    const ParameterInfo& row = info(parameter);
    switch (row.scope) {
    case ParameterScope::Store: return orDefault(DBHelper::getStoreValue(row.name, context), row);
    case ParameterScope::Either: return orDefault(DBHelper::getValue(row.name, context), row);
    case ParameterScope::Terminal:
        // The terminal id comes from this device's identifier on every call, then goes through
        // terminalText so the row's default applies as in the other scopes.
        return terminalText(parameter, DBHelper::getTerminalId(IDBroker::deviceIdentifier(), context), context);
    }
    // Reached only for a scope value outside the three enumerators.
    return std::nullopt;
}

bool Parameters::flag(Parameter parameter, ObjectContext* context) { return boolValue(text(parameter, context)); }

int32_t Parameters::number(Parameter parameter, ObjectContext* context) { return intValue(text(parameter, context)); }

std::optional<std::string> Parameters::unlistedText(std::string_view name, ObjectContext* context) {
    return DBHelper::getValue(name, context);
}

std::optional<std::string> Parameters::terminalText(Parameter parameter, const std::optional<std::string>& terminalId,
                                                    ObjectContext* context) {
    const ParameterInfo& row = info(parameter);
    return orDefault(DBHelper::getTerminalValue(row.name, terminalId, context), row);
}

bool Parameters::terminalFlag(Parameter parameter, const std::optional<std::string>& terminalId,
                              ObjectContext* context) {
    return boolValue(terminalText(parameter, terminalId, context));
}

void Parameters::save(Parameter parameter, const std::optional<std::string>& value, ObjectContext* context) {
    // Always writes a store row under the parameter's stored name, whatever scope the table gives
    // it.
    DBHelper::saveStoreParam(name(parameter), value, context);
}

std::map<std::string, std::string> Parameters::hostSettings(std::string_view host, ObjectContext* context) {
    std::map<std::string, std::string> settings;
    // A null context yields an empty map rather than a fetch.
    if (!context) return settings;
    // The host is placed into the pattern unchanged (Session::getHostConfig upper-cases it first),
    // and rows come sorted by name in ascending order.
    FetchRequest request("StoreParam", Predicate::format("name LIKE %@", format("HOST_%@_*", std::string(host))),
                         {{"name", true}});
    for (const ManagedObjectPtr& row : context->fetch(request)) {
        std::optional<std::string> name = row->text("name");
        std::optional<std::string> value = row->text("value");
        // Rows missing a name or a value are skipped. If two rows share a name, the later one
        // overwrites the earlier.
        if (name && value) settings[*name] = *value;
    }
    return settings;
}

std::optional<std::string> Parameters::hostSetting(const std::map<std::string, std::string>& settings,
                                                   Parameter parameter) {
    // The key is the parameter's table name, so only a host setting whose full stored name equals
    // a table name is found.
    auto found = settings.find(std::string(name(parameter)));
    if (found == settings.end()) return std::nullopt;
    return found->second;
}

std::vector<std::string> Parameters::receiptFooter(ObjectContext* context) {
    std::vector<std::string> lines;
    for (const ManagedObjectPtr& row :
         DBHelper::getObjects("StoreParam", "name LIKE %@", std::string("RECEIPT_FOOTER_LINE_*"), "name", context))
        lines.push_back(row->text("value").value_or(""));
    return lines;
}

} // namespace tavlo
