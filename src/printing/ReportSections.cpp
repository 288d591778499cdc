// The sections of the close report. Each begins with a rule of "=", an empty line and its title;
// columns are laid out for the width asked for, so that no line is wider and no label is cut.
#include "printing/ReportGenerator.h"

#include "core/order/Order.h"
#include "core/order/Payment.h"
#include "core/session/DBHelper.h"
#include "core/session/Session.h"
#include "platform/foundation/LocalizedStrings.h"
#include "printing/ReportText.h"

#include <cmath>

namespace tavlo {

using namespace report;
using Lines = ReportGenerator::Lines;

namespace {

// The rule of "=", an empty line, the title and, unless the caller draws its own, a dash rule.
Lines head(const std::string& title, int width, bool dashRule = true) {
    // The title arrives already laid out: ORDERS and DISCOUNT SUMMARY pass it centred, and the
    // other sections pass it flush left.
    Lines lines{rule('=', width), "", title};
    if (dashRule) lines.push_back(rule('-', width));
    return lines;
}

// "  Sub Total:" with the amount at the right end of the line.
std::string amountLine(const std::string& label, int64_t amount, int width) {
    // The prefix's size is taken off the width so the amount ends in the last column. With width
    // 40 and label "Tip", "  Tip: " is 7 long and the amount is right-aligned in the other 33.
    const std::string text = "  " + localized(label) + ": ";
    return text + right(money(amount), width - static_cast<int>(text.size()));
}

// A label at the left and a text at the right end of the line, one blank before the end.
std::string labelled(const std::string& label, const std::string& value, int width) {
    // Width 40 gives the label 27 columns and the value 12, 39 in all. The value then ends in the
    // same column as the group amounts of sectionGroupSalesByArea, whose rows end with a blank.
    return left(label, width - 13) + right(value, 12);
}

// The discount and comp tables: name, units and amount, with a totals row.
void countTotalTable(Lines& lines, const std::string& nameHead,
                     const std::map<std::string, ReportValues::CountTotal>& rows, int64_t total, int width) {
    // The name, count and amount widths add up to the full width: with width 40 the name gets 24,
    // the units 4 and the amount 12.
    const int nameWidth = width - 16;
    auto row = [&](const std::string& name, const std::string& count, const std::string& amount) {
        return left(name, nameWidth) + right(count, 4) + right(amount, 12);
    };
    lines.push_back(row(localized(nameHead), localized("Qty"), localized("Total")));
    lines.push_back(rule('-', width));
    // Units are summed from the rows, but the amount in the totals row is the caller's figure, not
    // a sum of the row amounts.
    int64_t count = 0;
    for (const auto& [name, entry] : rows) {
        lines.push_back(row(name, std::to_string(entry.count), money(entry.total)));
        count += entry.count;
    }
    lines.push_back(rule('-', width));
    lines.push_back(row(localized("Total"), std::to_string(count), money(total)));
    lines.emplace_back("");
}

} // namespace

// There is one block per order type in paymentTotals, in map order: a centred banner with the
// type's order count, each payment entry grouped by label and card, then that type's totals.
Lines ReportGenerator::sectionOrders(const ReportValues& v, int width) {
    Lines lines = head(centred(localized("ORDERS"), width), width);
    const std::string cash = Payment::uiLabel(Payment::kCash);
    for (const auto& [orderType, byLabel] : v.paymentTotals) {
        // A type with payments but no entry in orderTotals shows 0 orders.
        auto count = v.orderTotals.find(orderType);
        lines.emplace_back("");
        lines.push_back(centred(format("----- %@:%@ %@ -----", Order::typeUILabel(orderType),
                                       count == v.orderTotals.end() ? 0 : count->second, localized("Orders")),
                                width));
        lines.emplace_back("");
        // Refunds print each entry as given but enter the totals negated: a refund entry with sub
        // total 500 shows 500 on its own lines and -500 under TOTALS.
        const int64_t sign = orderType == OrderType::Refund ? -1 : 1;
        ReportValues::PaymentEntry sums;
        int64_t nonCashGratuity = 0;
        for (const auto& [label, byCard] : byLabel)
            for (const auto& [card, entry] : byCard) {
                // Full width, as every line under it: the report is shown and printed centred.
                lines.push_back(left(format("%@:%d", entry.type, entry.count), width));
                lines.push_back(amountLine("Sub Total", entry.subTotal, width));
                // Gratuity gets a line only when it is at least 1; Tip and Total print even at
                // zero.
                if (entry.gratuity >= 1) lines.push_back(amountLine("Gratuity", entry.gratuity, width));
                lines.push_back(amountLine("Tip", entry.tip, width));
                lines.push_back(amountLine("Total", entry.total, width));
                sums.subTotal += sign * entry.subTotal;
                sums.gratuity += sign * entry.gratuity;
                sums.tip += sign * entry.tip;
                sums.total += sign * entry.total;
                // Entries whose label differs from the cash payment label count as non-cash
                // gratuity, signed like the totals.
                if (label != cash) nonCashGratuity += sign * entry.gratuity;
            }
        lines.push_back(left(localized("TOTALS:"), width));
        lines.push_back(amountLine("Sub Total", sums.subTotal, width));
        // The test is on the signed sum, so a refund block with gratuity, whose sum is negative,
        // shows neither Gratuity nor Non Cash.
        if (sums.gratuity >= 1) {
            lines.push_back(amountLine("Gratuity", sums.gratuity, width));
            lines.push_back(format("    %@: %@", localized("Non Cash"), money(nonCashGratuity)));
        }
        lines.push_back(amountLine("Tip", sums.tip, width));
        lines.push_back(amountLine("Total", sums.total, width));
    }
    return lines;
}

// The columns are count 4, a blank, type width-26, total 10 and gratuity plus tip 10, width-1 in
// all; with width 40 the type gets 14.
Lines ReportGenerator::sectionPaymentsSummary(const ReportValues& v, int width) {
    Lines lines = head(localized("PAYMENTS SUMMARY"), width);
    auto row = [&](const std::string& count, const std::string& type, int64_t total, int64_t extra) {
        return right(count, 4) + " " + left(type, width - 26) + right(money(total), 10) + right(money(extra), 10);
    };
    lines.push_back(right(localized("Qty"), 4) + " " + left(localized("Payment Type"), width - 26) +
                    right(localized("Total"), 10) + right(localized("Grat+Tip"), 10));
    lines.push_back(rule('-', width));
    int64_t count = 0;
    // Rows follow the payment types in subGrandTotals. value() reads the other maps by that type
    // and gives 0 for a type one of them lacks.
    for (const auto& [type, sub] : v.subGrandTotals) {
        auto value = [&, &entry = type](const std::map<std::string, int64_t>& m) {
            auto it = m.find(entry);
            return it == m.end() ? int64_t(0) : it->second;
        };
        lines.push_back(row(std::to_string(value(v.subGrandTotalCounts)), type, value(v.totalGrandTotals),
                            value(v.gratuityGrandTotals) + value(v.tipGrandTotals)));
        count += value(v.subGrandTotalCounts);
    }
    lines.emplace_back("");
    // Cash back gets a line only when it is at least 1, and it sits in parentheses in the total
    // column.
    if (v.cashBackTotal >= 1)
        lines.push_back(right("", 4) + " " + left(localized("CASH BACK"), width - 26) +
                        right("(" + money(v.cashBackTotal) + ")", 10));
    lines.push_back(rule('-', width));
    // The count, the blank and width-16 end where the total column ends (both at width-11), so the
    // net figure sits under the totals. For example, pay 12000 less cash back 2000 prints 10000.
    lines.push_back(right(std::to_string(count), 4) + " " +
                    right(money(v.payGrandTotal - v.cashBackTotal), width - 16) +
                    right(money(v.gratuityGrandTotal + v.tipGrandTotal), 10));
    return lines;
}

Lines ReportGenerator::sectionTaxes(const ReportValues& v, int width) {
    Lines lines = head(localized("TAXES"), width);
    // A line is one blank, the key, the amount and one blank, exactly width long: width 40 and key
    // "GST" leave the amount 35 columns.
    auto line = [&](const std::string& key, int64_t amount) {
        return " " + key + right(money(amount), width - 2 - static_cast<int>(key.size())) + " ";
    };
    for (const auto& [key, amount] : v.taxTotals) lines.push_back(line(key, amount));
    lines.push_back(line(localized("Total:"), v.taxTotal));
    return lines;
}

Lines ReportGenerator::sectionSales(const ReportValues& v, int width) {
    Lines lines = head(localized("SALES"), width);
    // Net is sales after comps and discounts, and gross adds tax back. Sub total 10000, comps 500,
    // discounts 1000 and tax 850 give net 8500 and gross 9350.
    const int64_t net = v.subTotal - v.compTotal - v.discountTotal;
    auto line = [&](const std::string& label, const std::string& value, int end) {
        const std::string text = " " + localized(label) + ": ";
        return text + right(value, end - static_cast<int>(text.size()));
    };
    lines.push_back(left(format(" %@: %ld", localized("Total Seats"), v.seatCount), width - 1));
    lines.emplace_back("");
    lines.push_back(line("Gross Sales", money(net + v.taxTotal), width - 1));
    // This line ends one column later than its neighbours, so the closing parenthesis takes that
    // column and the digits line up with the amounts above and below.
    lines.push_back(line("Taxes", "(" + money(v.taxTotal) + ")", width));
    lines.push_back(line("Net Sales", money(net), width - 1));
    return lines;
}

Lines ReportGenerator::sectionStats(const ReportValues& v, int width) {
    Lines lines = head(localized("STATISTICS"), width);
    // A zero divisor gives 0. Otherwise the quotient is rounded half away from zero, so 1001 over
    // 2 gives 501 and -1001 over 2 gives -501.
    auto average = [](int64_t amount, int64_t divisor) -> int64_t {
        if (divisor == 0) return 0;
        return static_cast<int64_t>(std::llround(static_cast<double>(amount) / static_cast<double>(divisor)));
    };
    const int64_t net = v.subTotal - v.compTotal - v.discountTotal;
    // Per-seat averages divide dine-in figures only by the seat count, while per-order averages
    // use all sales.
    const int64_t dineInNet = v.subTotalDineIn - v.compTotalDineIn - v.discountTotalDineIn;
    auto row = [&](const char* label, const std::string& value) {
        lines.push_back(left(" " + localized(label), width - 13) + " " + right(value, 12));
    };
    row("Orders", std::to_string(v.orderCount));
    row("Avg/Order (Net)", money(average(net, v.orderCount)));
    row("Avg/Order (Gross)", money(average(net + v.taxTotal, v.orderCount)));
    row("Seats", std::to_string(v.seatCount));
    row("Avg/Seat (Net)", money(average(dineInNet, v.seatCount)));
    row("Avg/Seat (Gross)", money(average(dineInNet + v.taxTotalDineIn, v.seatCount)));
    lines.emplace_back("");
    return lines;
}

Lines ReportGenerator::sectionDiscounts(const ReportValues& v, int width) {
    // With no discounts the section is left out whole, title included; sectionComps does the same
    // for comps.
    if (v.discountTotals.empty()) return {};
    Lines lines = head(centred(localized("DISCOUNT SUMMARY"), width), width);
    // The total goes in negated so the totals row shows discounts as a deduction; comps pass
    // theirs as it stands.
    countTotalTable(lines, "Discount", v.discountTotals, -v.discountTotal, width);
    return lines;
}

Lines ReportGenerator::sectionComps(const ReportValues& v, int width) {
    if (v.compTotals.empty()) return {};
    Lines lines = head(localized("COMPLIMENTARY SUMMARY"), width);
    countTotalTable(lines, "Complimentary", v.compTotals, v.compTotal, width);
    return lines;
}

Lines ReportGenerator::sectionGroupSalesByArea(const ReportValues& v, int width) {
    Lines lines = head(localized("GROUP SALES BY AREA"), width);
    ObjectContext* context = session_->managedObjectContext();
    auto sum = [](const std::map<std::string, int64_t>& m, const std::string& key) {
        auto it = m.find(key);
        return it == m.end() ? int64_t(0) : it->second;
    };
    for (const auto& [areaId, groups] : v.areaRecipeGroups) {
        // Each area is looked up by id in the session's store. A missing area, or one without a
        // name, is printed as "No area".
        ManagedObjectPtr area = DBHelper::getObject("Area", "areaId == %@", areaId, context);
        std::optional<std::string> name = area ? area->text("name") : std::nullopt;
        lines.push_back(left(" " + name.value_or(localized("No area")), width - 1));
        int64_t subTotal = 0;
        for (const auto& [group, amount] : groups) {
            // Two blanks, the group in width-15, the amount in 12 and a trailing blank make
            // exactly width.
            lines.push_back("  " + left(group, width - 15) + right(money(amount), 12) + " ");
            subTotal += amount;
        }
        const int64_t comps = sum(v.areaCompTotals, areaId), discounts = sum(v.areaDiscountTotals, areaId);
        lines.push_back(right("--------------", width));
        lines.push_back(labelled("  " + localized("Sub Total:"), money(subTotal), width));
        lines.push_back(labelled("  " + localized("Comp Total:"), money(-comps), width));
        lines.push_back(labelled("  " + localized("Discount Total:"), money(-discounts), width));
        lines.push_back(right("--------------", width));
        // Net comes from areaNetTotals, not from the group sub total above: net 5000 with comps
        // 300 and discounts 200 prints 4500.
        lines.push_back(
            labelled("  " + localized("Net Sales:"), money(sum(v.areaNetTotals, areaId) - comps - discounts), width));
        lines.emplace_back("");
    }
    return lines;
}

Lines ReportGenerator::sectionItemsSold(const ReportValues& v, int width) {
    Lines lines = head(localized("ITEMS SOLD"), width);
    // Price 9, count 5 and amount 10 take 24 columns, so every row is exactly width long.
    const int nameWidth = width - 24;
    auto row = [&](const std::string& name, const std::string& price, const std::string& count,
                   const std::string& amount) {
        return left(name, nameWidth) + right(price, 9) + right(count, 5) + right(amount, 10);
    };
    // One table layout serves both maps. nameOf turns each item key into the printed name: as it
    // stands for items, and by lookup for preparations.
    auto table = [&](const std::map<std::string, ReportValues::UnitsByPrice>& groups, auto nameOf) {
        for (const auto& [group, items] : groups) {
            lines.push_back(left(group, width));
            lines.emplace_back("");
            lines.push_back(row(localized("ITEM"), localized("PRICE"), "#", localized("AMOUNT")));
            lines.push_back(rule('-', width));
            for (const auto& [item, byPrice] : items)
                for (const auto& [price, units] : byPrice)
                    lines.push_back(row(nameOf(item), money(price), std::to_string(units), money(price * units)));
            lines.emplace_back("");
        }
    };
    table(v.itemsSoldGroups, [](const std::string& name) { return name; });
    if (!v.itemsSoldPreparations.empty()) {
        ObjectContext* context = session_->managedObjectContext();
        lines.emplace_back("");
        lines.push_back(localized("PREPARATIONS"));
        lines.emplace_back("");
        table(v.itemsSoldPreparations, [context](const std::string& id) {
            ManagedObjectPtr preparation = DBHelper::getObject("Preparation", "preparationId==%@", id, context);
            return preparation ? preparation->text("name").value_or("") : std::string();
        });
        lines.emplace_back("");
    }
    return lines;
}

Lines ReportGenerator::sectionMiscellaneous(const ReportValues& v, int width) {
    Lines lines = head(localized("MISCELLANEOUS"), width);
    const std::string label = " " + localized("Cash - Non Cash Tips") + ": ";
    // This is cash minus the gratuity and tip grand totals, ending one column before width: cash
    // 20000, gratuity 1500 and tip 500 print 18000.
    lines.push_back(label + right(money(v.cashGrandTotal - v.gratuityGrandTotal - v.tipGrandTotal),
                                  width - 1 - static_cast<int>(label.size())));
    lines.emplace_back("");
    return lines;
}

} // namespace tavlo
