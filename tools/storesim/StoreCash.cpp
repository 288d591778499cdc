#include "LiveDay.h"
#include "StoreReplies.h"

#include <libxml/tree.h>

#include <algorithm>
#include <cstdint>
#include <limits>

#include "core/session/Parameters.h"
#include "core/session/Session.h"
#include "platform/foundation/Clock.h"
#include "xml/XmlFields.h"
#include "xml/XmlHelper.h"

// The cash: the drawers' counts in and out, a user's cash out, the drawers opened, and their reports.
namespace tavlo::storesim {

namespace {

// The cents of a drawer's count: each breakdown's amount times its count, added up; nil when the
// sum is beyond what a number holds.
std::optional<long> countedCash(xmlDocPtr doc, xmlNodePtr what, const char* breakdown) {
    long cents = 0;
    for (xmlNodePtr count : XmlHelper::getChildRun(what, breakdown)) {
        long each = 0;
        if (__builtin_mul_overflow(childNumber(doc, count, "amount"), childNumber(doc, count, "count"), &each) ||
            __builtin_add_overflow(cents, each, &cents))
            return std::nullopt;
    }
    // The drawer's records keep an amount as the till does, in 32 bits.
    if (cents > std::numeric_limits<int32_t>::max() || cents < std::numeric_limits<int32_t>::min()) return std::nullopt;
    return cents;
}

} // namespace

std::string StoreServer::countDrawer(Asked& asked) {
    const bool in = asked.kind == "cashInCashDrawer";
    std::optional<long> cents = countedCash(asked.doc, asked.what, in ? "cashInBreakDown" : "cashOutBreakDown");
    if (!cents) asked.whole = reply(element("error", "The cash count is beyond any amount"));
    else if (in) keepCashIn(asked, *cents);
    else keepCashOut(asked.doc, asked.what, *cents);
    return "";
}

std::string StoreServer::cashOutUser(Asked& asked) {
    keepUserCashOut(asked.doc, asked.what);
    return "";
}

std::string StoreServer::openDrawer(Asked& asked) {
    // The drawer opens for a no-sale, and for the count of a cash out, as a till opens its own.
    if (catalogue_)
        if (std::optional<StorePrinters::Job> kick =
                StorePrinters(*catalogue_)
                    .drawerKick(asked.doc, asked.what, asked.kind == "noSale" ? "terminalId" : "cashOutTerminalId"))
            asked.jobs.push_back(std::move(*kick));
    return "";
}

void StoreServer::keepCashIn(Asked& asked, long cents) {
    xmlDocPtr doc = asked.doc;
    xmlNodePtr what = asked.what;
    LiveDay& h = *live_;
    const std::string id = "CIO-" + std::to_string(h.nextCashId);
    h.unwritten.put("counter", "nextCashId", std::to_string(h.nextCashId + 1));
    const std::string record =
        "<cashInOut id=\"" + id + "\">" + element("cashDrawerId", childText(doc, what, "cashDrawerId")) +
        element("userId", childText(doc, what, "userId")) + element("cashInAmount", std::to_string(cents)) +
        element("cashInDate", XmlHelper::wireDate(Date::now())) +
        element("cashInTerminalId", childText(doc, what, "cashInTerminalId")) + "</cashInOut>";
    h.unwritten.put("cash", id, record);
    doTillWork({"cashIn", id, tillCount(drawerCount(doc, what, "cashInTerminalId", cents), {})});
    // The drawer opens for the float, and its report prints, as a till in lite mode does both.
    if (catalogue_) {
        const std::string url = childText(doc, what, "printerUrl");
        StorePrinters printers(*catalogue_);
        if (std::optional<StorePrinters::Job> kick = printers.drawerKick(url, childText(doc, what, "cashDrawerId")))
            asked.jobs.push_back(std::move(*kick));
        TillStore::CashReportAsked report;
        report.id = id;
        drawerReport("Cash In", doc, what, report);
    }
}

void StoreServer::keepCashOut(xmlDocPtr doc, xmlNodePtr what, long cents) {
    LiveDay& h = *live_;
    const std::string drawer = childText(doc, what, "cashDrawerId");
    doTillWork({"cashOut", drawer,
                tillCount(drawerCount(doc, what, "cashOutTerminalId", cents),
                          {std::to_string(std::max<long>(childNumber(doc, what, "count"), 1))})});
    // The drawer's report, its payments listed unless the store hides them on a cash out.
    if (catalogue_ && catalogue_->till) {
        bool payments = true;
        catalogue_->till->use([&](Session& session) {
            payments = !Parameters::flag(Parameter::CashOutHidePayments, session.managedObjectContext());
        });
        TillStore::CashReportAsked asked;
        asked.drawerId = drawer;
        asked.cashedOut = true;
        asked.detailed = payments;
        drawerReport("Cash Out", doc, what, asked);
    }
    for (const auto& [id, record] : h.cash) {
        XmlDocPtr kept = XmlHelper::parse(record);
        xmlNodePtr cash = xmlDocGetRootElement(kept.get());
        if (childText(kept.get(), cash, "cashDrawerId") != drawer || XmlHelper::getFirstChildNode(cash, "cashOutDate"))
            continue;
        h.unwritten.put("cash", id,
                        record.substr(0, record.size() - std::string("</cashInOut>").size()) +
                            element("cashOutAmount", std::to_string(cents)) +
                            element("cashOutDate", XmlHelper::wireDate(Date::now())) +
                            element("cashOutTerminalId", childText(doc, what, "cashOutTerminalId")) +
                            element("cashOutCount", childText(doc, what, "count")) + "</cashInOut>");
    }
}

void StoreServer::keepUserCashOut(xmlDocPtr doc, xmlNodePtr what) {
    LiveDay& h = *live_;
    const std::string user = childText(doc, what, "userId");
    h.unwritten.put("cashedOutUser", user, "");
    // The user's record, as the terminals read it with the day's cash records.
    const std::string id = "CIO-" + std::to_string(h.nextCashId);
    h.unwritten.put("counter", "nextCashId", std::to_string(h.nextCashId + 1));
    const std::string now = XmlHelper::wireDate(Date::now());
    h.unwritten.put("cash", id,
                    "<cashInOut id=\"" + id + "\">" + element("userId", user) + element("cashInAmount", "0") +
                        element("cashInDate", now) + element("cashOutAmount", "0") + element("cashOutDate", now) +
                        element("cashOutTerminalId", childText(doc, what, "cashOutTerminalId")) + "</cashInOut>");
    doTillWork({"userCashOut", id, tillCount(drawerCount(doc, what, "cashOutTerminalId", 0), {})});
    if (!catalogue_ || !catalogue_->till) return;
    // Its report, laid out as a till in lite mode lays out a cash in/out.
    TillStore::CashReportAsked asked;
    asked.id = id;
    drawerReport("User Cash Out", doc, what, asked);
}

void StoreServer::drawerReport(const std::string& title, xmlDocPtr doc, xmlNodePtr what,
                               const TillStore::CashReportAsked& asked) {
    if (!catalogue_ || !catalogue_->till) return;
    // Laid out once the request's count is in the store's copy (keepDay), after what it prints now.
    live_->slipsAfterWork.push_back([this, title, asked, printer = childText(doc, what, "printerUrl"),
                                     user = childText(doc, what, "userId")](std::vector<StorePrinters::Job>& jobs) {
        std::optional<std::vector<std::string>> lines = catalogue_->till->cashReport(asked);
        if (!lines) return;
        if (std::optional<StorePrinters::Job> slip =
                StorePrinters(*catalogue_).slip(printer, title, user, std::move(*lines)))
            jobs.push_back(std::move(*slip));
    });
}

std::string StoreServer::tillCount(const TillStore::DrawerCount& count, std::vector<std::string> more) {
    std::vector<std::string> fields{count.drawerId, count.userId, count.terminalId, std::to_string(count.cents),
                                    std::to_string(count.at.timeIntervalSince1970())};
    fields.insert(fields.end(), more.begin(), more.end());
    return DayStore::joined(fields);
}

TillStore::DrawerCount StoreServer::drawerCount(xmlDocPtr doc, xmlNodePtr what, const char* terminal, long cents) {
    return {childText(doc, what, "cashDrawerId"), childText(doc, what, "userId"), childText(doc, what, terminal),
            static_cast<int32_t>(cents)};
}

std::optional<std::vector<std::string>> StoreServer::cashReport(const std::string& kind, xmlDocPtr doc, xmlNodePtr what,
                                                                std::optional<std::string>& whole) {
    if (kind != "getCashInOutReport" || !catalogue_ || !catalogue_->till) return std::nullopt;
    TillStore::CashReportAsked asked;
    asked.id = XmlHelper::getNodeValue(doc, what, "cashInOutId");
    asked.drawerId = XmlHelper::getNodeValue(doc, what, "cashDrawerId");
    // A user's cash out is asked by the user.
    if (!asked.id && !asked.drawerId) asked.userId = XmlHelper::getNodeValue(doc, what, "userId");
    if (!asked.id && !asked.drawerId && !asked.userId) return std::nullopt;
    asked.inDate = XmlFields(what, doc).time("cashInDate");
    asked.cashedOut = XmlHelper::getFirstChildNode(what, "cashOutDate") != nullptr;
    asked.detailed = childText(doc, what, "detailed") != "false";
    std::optional<std::vector<std::string>> lines = catalogue_->till->cashReport(asked);
    if (!lines)
        whole = reply(element("error", asked.userId ? "No cash out of that user" : "No cash in/out of that drawer"));
    return lines;
}

} // namespace tavlo::storesim
