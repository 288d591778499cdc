#pragma once

#include "StoreCatalogue.h"

#include <libxml/tree.h>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tavlo {
class PrinterStream;
}

namespace tavlo::storesim {

// What a store server prints for its terminals in gateway mode, as ESC/POS over TCP: the kitchen
// tickets of the lines it is sent (each unit once, as the terminal's announcer prints them), the receipt of an order sent with a print
// request (and the drawer it names kicked), a no-sale's drawer kick, and the lines of a print
// request.
class StorePrinters {
public:
    struct Line {
        std::string text;
        bool bold = false;
    };
    // What came of a job: the failure to tell, if any, and whether the job is done with: printed
    // whole, or failed only where printing it again cannot help (a kitchen printer without an
    // address, which gets nothing of a ticket kept to print again).
    struct Printed {
        std::optional<std::string> failure;
        bool done = true;
    };
    struct Job {
        std::string printer; // its name, for a failure's message
        std::string url;
        std::vector<Line> lines;
        std::optional<int> drawer; // the drawer pin to kick (after the lines, before a layout)
        // A layout written by one of the terminal's writers, in place of the lines.
        std::function<void(PrinterStream&)> layout;
        // A job that reaches its printers itself (the kitchen's), in place of all the above; it
        // is handed the job, whose `printedAt` it calls.
        std::function<Printed(const Job&)> run;
        // What follows once the job is done with (Printed::done), if anything.
        std::function<void()> printed;
        // What follows once one printer's part of a job that reaches several (a kitchen ticket on
        // its printer) is done with, while the others are still to come, if anything.
        std::function<void(const std::string& printer)> printedAt;
    };

    // What the kitchen has of an order's lines: the units of each line (remoteId) that every
    // kitchen printer has, and, by printer, the units of the printers that took a ticket the
    // others did not yet.
    struct KitchenUnits {
        std::map<std::string, long> lines;
        std::map<std::string, std::map<std::string, long>> ahead;
    };

    // The printers of the catalogue, which must outlive this object.
    explicit StorePrinters(const StoreCatalogue& catalogue) : catalogue_(catalogue) {}

    // The kitchen tickets of what changed in an order's lines since what the kitchen has (`had`:
    // its lines' units updated to the order's), as the terminal's kitchen announcer prints them
    // from the store's printers and their recipes, one printer after the other: new lines and
    // added units, and the units voided since; each printer's part done with is told to
    // `printedAt` as it goes, but for the last. A ticket a kitchen printer does not take goes to
    // the receipt printer of the till that sent the order, with the notice to take it over, and
    // the job answers the announcer's error; it is done with when the printers that did not take
    // it have no address. Tickets printed `again` (where the server cannot tell whether an
    // earlier print reached the printer) say they may be duplicates. Nothing when no printer's
    // units changed, nor for a split order (`doNotAnnounce`), whose lines are in the kitchen
    // already (they count as announced), nor when the store prints no kitchen tickets itself.
    std::optional<Job> kitchenTickets(xmlDocPtr doc, xmlNodePtr order, KitchenUnits& had, bool again = false) const;
    // The units the order's lines (by remoteId) ask of the kitchen: none of a line deleted.
    static std::map<std::string, long> askedUnits(xmlDocPtr doc, xmlNodePtr order);
    // The receipt of the server's copy of the order, laid out by the terminal's receipt writer,
    // when the document it was last sent asks for one (`print` with a `printerUrl`); the drawer
    // of `cashDrawerUrl` is kicked first, and it is kicked without a receipt too (a cash payment
    // the terminal sends without a print request).
    std::optional<Job> receipt(xmlDocPtr copyDoc, xmlNodePtr copyOrder) const;
    // The slips of the payments `taken` (their remoteIds) of the server's copy of the order, on
    // the order's `printerUrl`: each copy the terminal's slip writer prints in lite mode once a
    // payment is taken (the merchant's to sign, the customer's with the tendered amount and the
    // change), one job each.
    std::vector<Job> paymentSlips(xmlDocPtr copyDoc, xmlNodePtr copyOrder, const std::set<std::string>& taken) const;
    // The drawer the request names kicked on the receipt printer of the terminal it names (in its
    // `terminal` element): a no-sale's, and a cash out's before the count.
    std::optional<Job> drawerKick(xmlDocPtr doc, xmlNodePtr request, const char* terminal = "terminalId") const;
    // The drawer kicked on the printer at `url`, as a till opens it for a cash in's float.
    std::optional<Job> drawerKick(const std::string& url, const std::string& drawerId) const;
    // A report under its title and the employee's name, laid out by the terminal's report printout
    // as a till in lite mode prints it (a cash in's or cash out's drawer report), on the printer at
    // `url`.
    std::optional<Job> slip(const std::string& url, const std::string& title, const std::string& employeeId,
                            std::vector<std::string> lines) const;
    // The `line`s of a print request, on its `printerUrl`.
    static std::optional<Job> printRequest(xmlDocPtr doc, xmlNodePtr request);

    // Prints the job.
    static Printed print(const Job& job);

private:
    const StoreCatalogue& catalogue_;
};

} // namespace tavlo::storesim
