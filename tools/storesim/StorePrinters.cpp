/*
 * Builds and runs the store simulator's print jobs: kitchen tickets, receipts, payment slips,
 * drawer kicks, report slips and plain print requests. A builder returns no job when there is no
 * printer address or nothing to print. A job holds copies of the order XML and the till handle, so
 * it can run after the request's document is gone. print hands a job with a run function to that
 * function; this is how kitchen tickets drive the KitchenAnnouncer printer by printer. Any other
 * job is written over an EscPosPrinter at the job's url, either through its layout or line by
 * line, and a failure comes back as a message. Kitchen tickets compare the units the kitchen, and
 * each printer, already has with what the order now asks for.
 */
#include "StorePrinters.h"
#include "ElementText.h"
#include "TillStore.h"

#include "core/order/Order.h"
#include "core/session/DBHelper.h"
#include "core/session/Session.h"
#include "platform/foundation/Error.h"
#include "platform/store/ManagedObject.h"
#include "printing/EscPosPrinter.h"
#include "printing/KitchenAnnouncer.h"
#include "printing/ReceiptHelper.h"
#include "xml/XmlHelper.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace tavlo::storesim {

namespace {

// How long an EscPosPrinter waits to connect, both for direct printing and for the kitchen's
// fallback receipt printer.
constexpr int kConnectSeconds = 3;

std::string attribute(xmlNodePtr node, const char* name) {
    return XmlHelper::getAttributeValue(node, name).value_or("");
}

// The element children of parent with the given name, in document order; a null parent gives an
// empty list.
std::vector<xmlNodePtr> children(xmlNodePtr parent, const char* name) {
    std::vector<xmlNodePtr> out;
    for (xmlNodePtr c = parent ? xmlFirstElementChild(parent) : nullptr; c; c = xmlNextElementSibling(c))
        if (XmlHelper::isElementNamed(c, name)) out.push_back(c);
    return out;
}

} // namespace

// Maps each selection's remoteId to the units the order asks for, with a delete action asking 0.
// For example, A with quantity 2 and B marked delete give {A:2, B:0}; a repeated id keeps its last
// value.
std::map<std::string, long> StorePrinters::askedUnits(xmlDocPtr doc, xmlNodePtr order) {
    std::map<std::string, long> units;
    for (xmlNodePtr s : children(order, "selection"))
        units[attribute(s, "remoteId")] = attribute(s, "action") == "delete" ? 0 : childNumber(doc, s, "quantity");
    return units;
}

std::optional<StorePrinters::Job> StorePrinters::kitchenTickets(xmlDocPtr doc, xmlNodePtr order, KitchenUnits& had,
                                                                bool again) const {
    // What the kitchen has of each line, and what the order now asks of it.
    const std::map<std::string, long> wanted = askedUnits(doc, order);
    // had.lines is updated in place to the wanted units, before any early return, so the caller
    // records them even when nothing prints. base keeps the units held before this send, and a
    // line the kitchen never had starts at 0.
    std::map<std::string, long> base; // of the lines sent
    for (const auto& [id, units] : wanted) {
        base[id] = had.lines.contains(id) ? had.lines[id] : 0;
        had.lines[id] = units;
    }
    // A split's new check holds lines the kitchen has already: they count as announced, so that
    // the check's next send does not cook them again.
    if (childText(doc, order, "doNotAnnounce") == "true" || catalogue_.printers.empty() || !catalogue_.till)
        return std::nullopt;
    // A send that changes no printer's units (a payment, the order closed) has nothing for the kitchen.
    auto unchanged = [&](const std::map<std::string, long>& units) {
        // True when each line in units is either no longer asked for or asked at the same count.
        return std::all_of(units.begin(), units.end(), [&](const auto& line) {
            auto asked = wanted.find(line.first);
            return asked == wanted.end() || asked->second == line.second;
        });
    };
    // For example, base {A:2} with wanted {A:2} and no printer ahead prints nothing, while wanted
    // {A:3} goes on.
    if (unchanged(base) &&
        std::all_of(had.ahead.begin(), had.ahead.end(), [&](const auto& printer) { return unchanged(printer.second); }))
        return std::nullopt;
    // The receipt printer of the till that sent the order takes a ticket its kitchen printer could
    // not, as the terminal's own does.
    std::string fallback = childText(doc, order, "printerUrl");
    // The terminal's mapped printer is used only when the order names no printerUrl of its own.
    if (auto till = catalogue_.terminalPrinters.find(childText(doc, order, "terminalId"));
        fallback.empty() && till != catalogue_.terminalPrinters.end())
        fallback = till->second;
    // Printing again cannot reach a printer without an address: its ticket is not kept due.
    std::set<std::string> unaddressed;
    // Within the run, a failure on one of these printers still lets the job count as done.
    for (const StoreCatalogue::Printer& printer : catalogue_.printers)
        if (printer.url.empty()) unaddressed.insert(printer.name);
    Job job{"kitchen printer", "", {}, std::nullopt, {}, {}, {}, {}};
    // Everything is captured by value, so the job can run later on another thread without the
    // request's document.
    job.run = [till = catalogue_.till, sent = elementXml(doc, order), base, ahead = had.ahead, wanted, fallback,
               unaddressed, again](const Job& self) -> Printed {
        XmlDocPtr copy = XmlHelper::parse(sent);
        Error error;
        std::vector<std::string> failed;
        till->use([&](Session& session) {
            // The ticket is rebuilt from the captured XML inside the till's session, so the
            // announcer works on a real order.
            std::unique_ptr<Order> ticket = TillStore::order(copy.get(), xmlDocGetRootElement(copy.get()), session);
            // The lines as the terminal marks them before a send, for one printer: new units, and
            // units voided since the printer had them.
            auto markFor = [&](const std::string& printer) {
                auto own = ahead.find(printer);
                for (const SelectionPtr& line : ticket->getSelections()) {
                    const std::string id = line->remoteId().value_or("");
                    // base holds every selection of the sent order; at() throws if the rebuilt
                    // order has a selection id it lacks.
                    long has = base.at(id);
                    if (own != ahead.end())
                        if (auto mine = own->second.find(id); mine != own->second.end()) has = mine->second;
                    const long asked = wanted.at(id);
                    // For example, has 2 and asked 5 give new 3, voided 0, modified; has 3 and
                    // asked 1 give new 0, voided 2; has 0 and asked 2 give new 2, marked new.
                    line->setNewQuantity(static_cast<int32_t>(std::max(asked - has, 0L)));
                    line->setVoidedQuantity(static_cast<int32_t>(std::max(has - asked, 0L)));
                    line->setNew(has == 0 && asked > 0);
                    line->setModified(has > 0 && asked > has);
                }
            };
            // Without an address there is no fallback stream. The stream is cleared after
            // announcing so it does not stay on the session.
            session.setPrinterStream(fallback.empty() ? nullptr
                                                      : std::make_shared<EscPosPrinter>(fallback, kConnectSeconds));
            KitchenAnnouncer announcer(session);
            announcer.setPrintedAgain(again);
            // The printers with something of the order to make, in the announcer's order.
            std::vector<std::string> due;
            for (const ManagedObjectPtr& printer :
                 DBHelper::getObjects("Printer", "disabled == nil || disabled == NO", PredicateArgument(), "name",
                                      session.managedObjectContext())) {
                const std::string name = printer->text("name").value_or("");
                markFor(name);
                if (announcer.needsAnnouncement(*ticket, *printer)) due.push_back(name);
            }
            // Each printer's ticket is told as it went out, so that a server stopped before the
            // next does not print it again; the last one's is the job's.
            for (size_t i = 0; i < due.size(); ++i) {
                // Marked again, because the selections still hold the marks of the last printer in
                // the loop above.
                markFor(due[i]);
                Error failure;
                // Announcing one printer at a time ties each failure to its printer.
                announcer.announce(*ticket, {due[i]}, &failure);
                const bool taken = !failure.isSet();
                if (!taken) {
                    // Only the last failure's error is kept for the message; every failed printer
                    // is listed.
                    error = failure;
                    failed.push_back(due[i]);
                }
                // Printers before the last are recorded at once when taken, or when unaddressed
                // and so beyond any retry; the last is left to the job's own completion. Jobs
                // without a printedAt callback skip this.
                if ((taken || unaddressed.contains(due[i])) && i + 1 < due.size() && self.printedAt)
                    self.printedAt(due[i]);
            }
            session.setPrinterStream(nullptr);
        });
        // No error means every due printer took its ticket.
        if (!error.isSet()) return {};
        // Done only when every failed printer lacks an address. For example, a failure only on an
        // unaddressed printer still reports its message but counts as done.
        const bool done = std::all_of(failed.begin(), failed.end(),
                                      [&](const std::string& printer) { return unaddressed.contains(printer); });
        return {error.localizedDescription(), done};
    };
    return job;
}

std::optional<StorePrinters::Job> StorePrinters::receipt(xmlDocPtr copyDoc, xmlNodePtr copyOrder) const {
    const std::string url = childText(copyDoc, copyOrder, "printerUrl");
    const bool print = childText(copyDoc, copyOrder, "print") == "true";
    const bool kick = XmlHelper::getFirstChildNode(copyOrder, "cashDrawerUrl") != nullptr;
    // A receipt job needs a printer url and either print set or a cashDrawerUrl child.
    if (url.empty() || (!print && !kick)) return std::nullopt;
    // The empty layout lets a drawer-only job open the drawer without printing anything.
    Job job{"receipt printer", url, {}, std::nullopt, [](PrinterStream&) {}, {}, {}, {}};
    // The drawer number is the numeric value of cashDrawerUrl.
    if (kick) job.drawer = static_cast<int>(childNumber(copyDoc, copyOrder, "cashDrawerUrl"));
    // Without a till, a receipt asked to print still only kicks the drawer, if one was asked for.
    if (print && catalogue_.till) {
        job.layout = [till = catalogue_.till, order = elementXml(copyDoc, copyOrder)](PrinterStream& stream) {
            XmlDocPtr doc = XmlHelper::parse(order);
            till->use([&](Session& session) {
                std::unique_ptr<Order> receipt = TillStore::order(doc.get(), xmlDocGetRootElement(doc.get()), session);
                Error ignored; // the stream keeps its own failure
                ReceiptHelper::printReceipt(*receipt, session, &ignored, stream);
            });
        };
    }
    return job;
}

std::vector<StorePrinters::Job> StorePrinters::paymentSlips(xmlDocPtr copyDoc, xmlNodePtr copyOrder,
                                                            const std::set<std::string>& taken) const {
    const std::string url = childText(copyDoc, copyOrder, "printerUrl");
    std::vector<Job> jobs;
    // No slips without a printer url, payments new to this send, or a till.
    if (url.empty() || taken.empty() || !catalogue_.till) return jobs;
    const std::string sent = elementXml(copyDoc, copyOrder);
    catalogue_.till->use([&](Session& session) {
        std::unique_ptr<Order> order = TillStore::order(copyDoc, copyOrder, session);
        for (const std::shared_ptr<Payment>& payment : order->payments()) {
            // Only this send's new payments, and never a voided one.
            if (!taken.contains(payment->remoteId().value_or("")) || payment->isVoided()) continue;
            // A captured value that is present but empty counts as not captured.
            const bool captured = payment->captured() && !payment->captured()->empty();
            const ReceiptHelper::SlipCopies copies =
                ReceiptHelper::slipCopies(*payment, *order, captured, session.managedObjectContext());
            // The merchant copy comes first, then the customer copy, each only when slipCopies
            // asks for it.
            for (const bool merchant : {true, false}) {
                if (merchant ? !copies.merchant : !copies.customer) continue;
                Job job{"receipt printer", url, {}, std::nullopt, {}, {}, {}, {}};
                // At print time the layout rebuilds the order in its own session and prints the
                // payment whose remoteId matches the captured id.
                job.layout = [till = catalogue_.till, sent, id = *payment->remoteId(),
                              merchant](PrinterStream& stream) {
                    XmlDocPtr doc = XmlHelper::parse(sent);
                    till->use([&](Session& printing) {
                        std::unique_ptr<Order> copy =
                            TillStore::order(doc.get(), xmlDocGetRootElement(doc.get()), printing);
                        for (const std::shared_ptr<Payment>& each : copy->payments())
                            if (each->remoteId() == id) {
                                Error ignored; // the stream keeps its own failure
                                ReceiptHelper::printPayment(*each, *copy, merchant, false, printing, &ignored, stream);
                            }
                    });
                };
                jobs.push_back(std::move(job));
            }
        }
    });
    return jobs;
}

std::optional<StorePrinters::Job> StorePrinters::drawerKick(xmlDocPtr doc, xmlNodePtr request,
                                                            const char* terminal) const {
    // terminal names the request child that holds the terminal id; an unmapped terminal gives no
    // kick.
    auto printer = catalogue_.terminalPrinters.find(childText(doc, request, terminal));
    if (printer == catalogue_.terminalPrinters.end()) return std::nullopt;
    return drawerKick(printer->second, childText(doc, request, "cashDrawerId"));
}

std::optional<StorePrinters::Job> StorePrinters::drawerKick(const std::string& url, const std::string& drawerId) const {
    auto pin = catalogue_.drawerPins.find(drawerId);
    // The job needs a url and a pin mapped for the drawer id; that pin becomes the drawer number
    // opened.
    if (url.empty() || pin == catalogue_.drawerPins.end()) return std::nullopt;
    return Job{"receipt printer", url, {}, pin->second, [](PrinterStream&) {}, {}, {}, {}};
}

std::optional<StorePrinters::Job> StorePrinters::slip(const std::string& url, const std::string& title,
                                                      const std::string& employeeId,
                                                      std::vector<std::string> lines) const {
    if (url.empty()) return std::nullopt;
    auto employee = catalogue_.users.find(employeeId);
    Job job{"receipt printer", url, {}, std::nullopt, {}, {}, {}, {}};
    // The employee's name falls back to the raw id when the catalogue has no such user.
    job.layout = [title, store = catalogue_.storeName, till = catalogue_.till,
                  name = employee == catalogue_.users.end() ? employeeId : employee->second,
                  lines = std::move(lines)](PrinterStream& stream) {
        int trailing = 0;
        // Without a till, no trailing lines are added.
        if (till)
            till->use(
                [&](Session& session) { trailing = ReceiptHelper::trailingLines(session.managedObjectContext()); });
        Error ignored; // the stream keeps its own failure
        ReceiptHelper::printReport(title, store, name, lines, trailing, &ignored, stream);
    };
    return job;
}

// Static and free of the catalogue: every line child becomes one printed line, its text empty when
// the line has no value.
std::optional<StorePrinters::Job> StorePrinters::printRequest(xmlDocPtr doc, xmlNodePtr request) {
    const std::string url = childText(doc, request, "printerUrl");
    if (url.empty()) return std::nullopt;
    Job job{"printer", url, {}, std::nullopt, {}, {}, {}, {}};
    for (xmlNodePtr line : children(request, "line"))
        job.lines.push_back({XmlHelper::getValue(line, doc).value_or("")});
    return job;
}

StorePrinters::Printed StorePrinters::print(const Job& job) {
    // A job with a run function does all its own printing and reporting; url, lines and drawer are
    // not used here.
    if (job.run) return job.run(job);
    EscPosPrinter printer(job.url, kConnectSeconds);
    Error error;
    if (!printer.open(&error))
        return {"Unable to print to " + job.printer + " (" + error.localizedDescription() + ")", false};
    if (job.layout) {
        // A layout job opens the drawer before printing; a line job opens it after the feed.
        if (job.drawer) printer.openDrawer(*job.drawer);
        job.layout(printer);
    } else {
        printer.reset();
        for (const Line& line : job.lines) {
            printer.setEmphasized(line.bold);
            printer.writeLine(line.text);
        }
        printer.feed(3, true);
        if (job.drawer) printer.openDrawer(*job.drawer);
    }
    // The write failure is read before close, since the stream keeps its own failure rather than
    // reporting it to the layout.
    const bool failed = printer.writeFailed();
    printer.close();
    if (failed) return {"Unable to print to " + job.printer + " (the printer stopped taking the job)", false};
    return {};
}

} // namespace tavlo::storesim
