/*
 * Sends kitchen tickets for an order. announce looks up the enabled Printer rows sorted by name
 * and keeps those named in `only` (all of them when it is empty) whose recipes cover a changed
 * line. For each one it tries the printer's own ESC/POS socket first. When that fails, the ticket
 * goes to this terminal's printer stream instead, the printer's name joins failedPrinters_ and an
 * error names it. The constructor reads most settings into members once, while the colour and
 * message settings for each order type are looked up on every call through orderTypeKeys; both
 * print paths share writeTicket through a KitchenTicketOutput.
 */
#include "printing/KitchenAnnouncer.h"

#include "core/order/ComboSelection.h"
#include "core/order/Order.h"
#include "core/ports/PrinterStream.h"
#include "core/session/DBHelper.h"
#include "core/session/Parameters.h"
#include "core/session/Session.h"
#include "core/util/TavloLog.h"
#include "core/util/Utils.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/foundation/Text.h"
#include "platform/net/Sockets.h"
#include "platform/store/ManagedObject.h"
#include "printing/EscPos.h"
#include "printing/KitchenTicketOutput.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <unistd.h>

namespace tavlo {

namespace {

// Every ticket error shares the store-server error domain with code -1, so callers cannot tell the
// failures apart by code, only by text.
Error ticketError(const std::string& text) { return Utils::getError(text, Utils::kStoreServerErrorDomain, -1); }

// Pairs an order type with its two settings; an order type missing from the table has neither a
// colour nor a message.
struct OrderTypeKeys {
    OrderType type;
    Parameter color;
    Parameter message;
};

constexpr OrderTypeKeys orderTypeKeys[] = {
    {OrderType::PickUp, Parameter::PickUpKitchenColor, Parameter::PickUpKitchenMessage},
    {OrderType::Catering, Parameter::CateringKitchenColor, Parameter::CateringKitchenMessage},
    {OrderType::DriveThru, Parameter::DriveThruKitchenColor, Parameter::DriveThruKitchenMessage},
    {OrderType::DineIn, Parameter::DineInKitchenColor, Parameter::DineInKitchenMessage},
    {OrderType::Delivery, Parameter::DeliveryKitchenColor, Parameter::DeliveryKitchenMessage},
    {OrderType::TakeOut, Parameter::TakeOutKitchenColor, Parameter::TakeOutKitchenMessage},
};

// Linear search over the six rows; answers nullptr for any other order type, and both callers then
// fall back to no colour or no message.
const OrderTypeKeys* keysOf(OrderType type) {
    for (const OrderTypeKeys& keys : orderTypeKeys)
        if (keys.type == type) return &keys;
    return nullptr;
}

// Logs a colour setting the printer cannot take, once per setting and value.
void logBadColor(Parameter color, const std::string& value) {
    // Keyed by setting name plus value, so the same bad value is logged once per process, while a
    // new bad value for the same setting is logged again.
    const std::string key(Parameters::name(color));
    static std::mutex mutex;
    static std::set<std::string> logged;
    {
        std::lock_guard lock(mutex);
        // insert fails on a duplicate pair, which returns before logging; the lock covers only the
        // set, not the log call.
        if (!logged.insert(key + "=" + value).second) return;
    }
    TAVLO_LOG("Kitchen colour %@ is \"%@\", not 0 or 1: printing in the first colour", key, value);
}

// A missing address gets the printer's name added; an unresolved name and any other failure get
// fixed texts.
std::string connectError(EscPos::ConnectFailure failure, const std::string& name) {
    switch (failure) {
    case EscPos::ConnectFailure::NoAddress:
        return format("%@ (%@)", localized("Printer has not been configured properly, contact support"), name);
    case EscPos::ConnectFailure::Unresolved:
        return localized("Printer cannot be resolved to a valid IP address, verify configuration");
    default: return localized("Unable to connect to printer, verify printer is on");
    }
}

// Case-insensitive, so "NIL" and "Null" also count as no printer.
bool isNoPrinter(const std::string& url) {
    std::string lower = toLower(url);
    return lower == "nil" || lower == "null";
}

} // namespace

KitchenAnnouncer::KitchenAnnouncer(Session& session) : session_(session), context_(session.managedObjectContext()) {
    std::optional<std::string> mode = Parameters::text(Parameter::PrinterManagerChangesMode, context_);
    // An unset or empty setting gives 16, the double-height mode; otherwise the text's integer is
    // used as an ESC ! mode for both changed and bold lines.
    modeChanges_ = modeBold_ = mode && !mode->empty() ? intValue(*mode) : 16;
    newItemsOnly_ = Parameters::flag(Parameter::PrintNewOnly, context_);
    itemsAlphabetized_ = Parameters::flag(Parameter::AnnouncerAlphabetizeItems, context_);
    showRecipeDesc_ = Parameters::flag(Parameter::AnnouncerShowRecipeDescription, context_);
    showComboName_ = Parameters::flag(Parameter::AnnouncerShowComboName, context_);
    colorMainSelection_ = Parameters::flag(Parameter::MainSelectionColor, context_);
    colorSideSelection_ = Parameters::flag(Parameter::SideColor, context_);
    colorPreparation_ = Parameters::flag(Parameter::PreparationColor, context_);
    colorDescription_ = Parameters::flag(Parameter::DescriptionColor, context_);
    colorRecipeDesc_ = Parameters::flag(Parameter::RecipeDescriptionColor, context_);
}

void KitchenAnnouncer::install() {
    Announcer::setMaker([](Session& session) { return std::make_unique<KitchenAnnouncer>(session); });
}

void KitchenAnnouncer::announce(const Order& order, const std::vector<std::string>& only, Error* error) {
    // Cleared on each call, so it only ever lists the printers of the last announce.
    failedPrinters_.clear();
    std::vector<ManagedObjectPtr> printers =
        DBHelper::getObjects("Printer", "disabled == nil || disabled == NO", PredicateArgument(), "name", context_);
    for (const ManagedObjectPtr& printer : printers) {
        const std::string name = printer->text("name").value_or("");
        // An empty `only` means every enabled printer; otherwise names not in it are skipped.
        if (!only.empty() && std::find(only.begin(), only.end(), name) == only.end()) continue;
        if (!needsAnnouncement(order, *printer)) continue;
        const int lead = printer->int32("leadLines"), trail = printer->int32("trailLines");
        Error failure;
        bool reached = false;
        // On success the printer is done; everything below runs only for a failed kitchen print.
        if (printOnKitchenPrinter(order, name, *printer, lead, trail, &reached, &failure)) continue;
        // Failed printers are listed whether or not the local copy then prints.
        failedPrinters_.push_back(name);
        Error local;
        // `reached` tells printLocally the kitchen printer may still print part of this ticket, so
        // the local copy is headed as a possible duplicate.
        bool taken = printLocally(order, name, *printer, lead, trail, reached, &local);
        if (!taken) TAVLO_LOG("Unable to print the ticket for %@ locally: %@", name, local.localizedDescription());
        // The notice tells staff to carry the ticket only when the local copy printed; otherwise
        // it asks them to check the paper.
        std::string notice = localized(taken ? "Unable to connect. Take ticket to printer"
                                             : "Unable to connect. Verify there is paper in printer");
        // Overwritten for each failing printer, so after the loop `error` holds only the last
        // failure, with the socket error's text when there was one.
        Error::set(error,
                   ticketError(failure.isSet() ? format("%@ %@ (%@)", notice, name, failure.localizedDescription())
                                               : format("%@ %@", notice, name)));
    }
}

bool KitchenAnnouncer::announce(const Order& order, const std::string& name, const ManagedObject& printer,
                                bool printLocal, int leadLines, int trailLines, Error* error) {
    // A local print here is never flagged by this call as a possible duplicate, though
    // printedAgain_ still flags it inside printLocally.
    if (printLocal) return printLocally(order, name, printer, leadLines, trailLines, false, error);
    // No `reached` is asked for, so printOnKitchenPrinter skips setting it.
    return printOnKitchenPrinter(order, name, printer, leadLines, trailLines, nullptr, error);
}

bool KitchenAnnouncer::printOnKitchenPrinter(const Order& order, const std::string& name, const ManagedObject& printer,
                                             int leadLines, int trailLines, bool* reached, Error* error) const {
    std::optional<std::string> url = printer.text("url");
    // A url of "nil" or "null" counts as printed with nothing sent; a missing url still goes on to
    // connect.
    if (url && isNoPrinter(*url)) return true;
    const int timeout = session_.printTimeout();
    EscPos::ConnectFailure failure;
    // A negative socket means no connection, with the reason left in `failure`.
    int sock = EscPos::connect(url, timeout, &failure);
    if (sock < 0) {
        Error::set(error, ticketError(connectError(failure, name)));
        return false;
    }
    EscPosTicketOutput ticket;
    // printLocal is false, so the ticket has no "take to" header; only printedAgain_ can mark it
    // as a duplicate.
    writeTicket(order, name, recipes(printer), false, leadLines, trailLines, ticket, printedAgain_);
    // Taken whole only when every byte went out and the printer closed in order after them.
    bool taken = EscPos::send(ticket.commands(), sock) >= 0 && Sockets::finishSending(sock, std::max(timeout, 1));
    ::close(sock);
    // True only when the socket connected but the ticket was not taken whole; false both on
    // success and when connect failed earlier.
    if (reached) *reached = !taken;
    if (!taken) {
        Error::set(error, ticketError(localized(
                              "The printer did not take the whole ticket, verify printer is on and has paper")));
        return false;
    }
    return true;
}

bool KitchenAnnouncer::printLocally(const Order& order, const std::string& name, const ManagedObject& printer,
                                    int leadLines, int trailLines, bool mayBeDuplicate, Error* error) const {
    // A terminal may have no stream; that is reported as an error rather than skipped.
    std::shared_ptr<PrinterStream> stream = session_.printerStream();
    if (!stream) {
        Error::set(error, ticketError(localized("This terminal has no receipt printer")));
        return false;
    }
    // On failure `error` is left as open set it.
    if (!stream->open(error)) return false;
    StreamTicketOutput ticket(*stream);
    // Marked as a possible duplicate when the kitchen printer was reached or the ticket is a
    // reprint.
    writeTicket(order, name, recipes(printer), true, leadLines, trailLines, ticket, mayBeDuplicate || printedAgain_);
    stream->close();
    // The stream's write failure is checked after closing it, so a ticket that opened but lost
    // bytes still fails.
    if (stream->writeFailed()) {
        Error::set(error, ticketError(localized(
                              "The printer did not take the whole ticket, verify printer is on and has paper")));
        return false;
    }
    return true;
}

// A deleted line never prints. A new line prints only with units not yet sent (newQuantity 2
// prints, 0 does not). A modified line prints unless the only-new-items setting is on.
bool KitchenAnnouncer::printsUnits(const Selection& selection) const {
    if (selection.deleted()) return false;
    if (selection.new_()) return selection.newQuantity() > 0;
    return selection.modified() && !newItemsOnly_;
}

bool KitchenAnnouncer::isChange(const Selection& selection) const {
    // Also counts a line whose only change is voided units, so a void alone still reaches the
    // printer.
    return printsUnits(selection) || selection.voidedQuantity() > 0;
}

bool KitchenAnnouncer::needsAnnouncement(const Order& order, const ManagedObject& printer) const {
    const std::vector<std::string> printerRecipes = recipes(printer);
    // A printer with no recipes never gets a ticket.
    if (printerRecipes.empty()) return false;
    // Answers true at the first matching line; only top-level lines are checked here.
    for (const SelectionPtr& selection : order.getSelections()) {
        if (!isChange(*selection)) continue;
        // A combo has no recipe of its own: it is the printer's when one of its parts is.
        if (dynamic_cast<const ComboSelection*>(selection.get())) {
            if (needsAnounce(*selection, printerRecipes)) return true;
            continue;
        }
        // Any other line without a recipe is every printer's.
        const std::optional<std::string>& recipeId = selection->recipeId();
        if (!recipeId || std::find(printerRecipes.begin(), printerRecipes.end(), *recipeId) != printerRecipes.end())
            return true;
    }
    return false;
}

// Recipes without a recipeId are skipped; the ids keep the order of the to-many relation.
std::vector<std::string> KitchenAnnouncer::recipes(const ManagedObject& printer) {
    std::vector<std::string> ids;
    ids.reserve(100);
    for (const ManagedObjectPtr& recipe : printer.toMany("recipes"))
        if (std::optional<std::string> id = recipe->text("recipeId")) ids.push_back(std::move(*id));
    return ids;
}

// Answers a character, '0' or '1', rather than the numbers 0 or 1; 0 also stands for no colour
// setting.
char KitchenAnnouncer::kitchenColorCode(const Order& order) const {
    const OrderTypeKeys* keys = keysOf(order.orderType());
    if (!keys) return 0;
    std::optional<std::string> setting = Parameters::text(keys->color, context_);
    if (!setting) return 0;
    // Only the exact texts "0" and "1" are taken; any other text, such as " 1", is logged and
    // answers 0.
    if (*setting == "0" || *setting == "1") return (*setting)[0];
    logBadColor(keys->color, *setting);
    return 0;
}

std::optional<std::string> KitchenAnnouncer::kitchenMessage(const Order& order) const {
    const OrderTypeKeys* keys = keysOf(order.orderType());
    // Present only when the order type has a row in orderTypeKeys and the setting is set; it may
    // still be empty.
    return keys ? Parameters::text(keys->message, context_) : std::nullopt;
}

} // namespace tavlo
