// The pieces receipts and slips are made of: store and order headers, the customer, the order's
// lines, its totals, the tip guide, a payment's details and the footer.
#include "printing/ReceiptHelper.h"

#include "core/order/ComboSelection.h"
#include "core/order/Order.h"
#include "core/order/Tender.h"
#include "core/ports/PrinterStream.h"
#include "core/records/Customer.h"
#include "core/session/DBHelper.h"
#include "core/session/Parameters.h"
#include "core/session/Session.h"
#include "core/util/Utils.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/foundation/Text.h"

#include <algorithm>
#include <cmath>

namespace tavlo {

namespace {

using Text = ReceiptHelper::Text;

// Clamps a negative width to zero before the unsigned conversion, so a label wider than the line
// gets no padding instead of a huge pad count.
unsigned room(int width) { return static_cast<unsigned>(std::max(width, 0)); }
std::string money(int64_t cents) { return Utils::formatCurrency(cents); }
// "Label: value" with the localised label.
std::string labelled(const char* label, const std::string& value) { return format("%@: %@", localized(label), value); }
// An engaged but empty string counts as absent, so a blank store or customer field prints no line.
bool present(const Text& text) { return text && !text->empty(); }

// "City, State Zip", each part only when present.
std::string cityLine(const Text& city, const Text& state, const Text& zip) {
    // Separators are added only after something is already on the line: with no city, state "ST"
    // and zip "12345" give "ST 12345", and with only a zip the line is just the zip.
    std::string line = city.value_or("");
    if (present(state)) line += (line.empty() ? "" : ", ") + *state;
    if (present(zip)) line += (line.empty() ? "" : " ") + *zip;
    return line;
}

// Totals and payment amounts print in double width on half the columns of a wide printer.
int amountWidth(int width, PrinterStream& stream, bool normalOtherwise) {
    // The cut-off is 42 columns: a 42-column printer gets 21-column amount lines and a 40-column
    // one keeps 40. With `normalOtherwise` false, a narrow printer keeps whatever font attribute
    // is already set.
    if (width >= 42) {
        stream.setFontAttribute(32);
        return width / 2;
    }
    if (normalOtherwise) stream.setFontAttribute(0);
    return width;
}

} // namespace

std::string ReceiptHelper::rightAligned(const std::string& label, const std::string& value, int width) {
    // Counts characters rather than bytes by skipping UTF-8 continuation bytes (10xxxxxx). "Café:
    // " is 7 bytes but 6 characters, so on width 42 the value is padded to 36 and still ends at
    // column 42.
    const int used = static_cast<int>(
        label.size() - std::count_if(label.begin(), label.end(), [](char c) { return (c & 0xC0) == 0x80; }));
    return label + Utils::lpad(value, ' ', room(width - used));
}

void ReceiptHelper::writeStoreHeader(ObjectContext* context, bool withWebSite, bool withDate, PrinterStream& s) {
    auto value = [&](Parameter parameter) { return Parameters::text(parameter, context); };
    s.reset();
    s.reset();
    // Emphasis is left on when this returns. The next block (writeOrderHeader, or the clock
    // ticket) turns it off, so a caller that prints between them prints emphasized.
    s.setJustification(1);
    s.setFont(0);
    s.setEmphasized(true);
    if (Text name = value(Parameter::StoreName); present(name)) s.writeLine(*name);
    if (Text address = value(Parameter::StoreAddress); present(address)) s.writeLine(*address);
    const std::string city =
        cityLine(value(Parameter::StoreCity), value(Parameter::StoreState), value(Parameter::StoreZip));
    if (!city.empty()) s.writeLine(city);
    // The fax goes in brackets after the telephone, or stands alone when there is no telephone
    // number.
    std::string phone = value(Parameter::StoreTelephone).value_or("");
    if (Text fax = value(Parameter::StoreFax); present(fax))
        phone += (phone.empty() ? "" : " ") + format("(%@: %@)", localized("fax"), *fax);
    if (!phone.empty()) s.writeLine(phone);
    if (withWebSite)
        if (Text web = value(Parameter::StoreWebSite); present(web)) s.writeLine(*web);
    if (withDate) {
        s.writeLine(DateFormatter::format(Date::now(), "MMM d h:mm aa"));
        s.writeLine();
    }
}

// Ends with justification 0 and emphasis off, so printReport's own settings start from a known
// state.
void ReceiptHelper::writeReportHeader(const std::string& title, const Text& storeName, const Text& employee,
                                      PrinterStream& s) {
    s.reset();
    s.reset();
    s.setJustification(1);
    s.setFont(0);
    s.setEmphasized(true);
    s.writeLine(title);
    s.writeLine(labelled("Store", storeName.value_or("")));
    s.writeLine(labelled("By", employee.value_or("")));
    s.writeLine(labelled("Date", DateFormatter::format(Date::now(), "MMM d, yyyy HH:mm:ss")));
    s.writeLine();
    s.setJustification(0);
    s.setEmphasized(false);
}

void ReceiptHelper::writeOrderHeader(const Order& order, Session& session, int w, PrinterStream& s) {
    s.setJustification(0);
    s.setFont(0);
    s.setEmphasized(false);
    const std::string created = order.created() ? DateFormatter::format(*order.created(), "MMM d, yyy h:mm a") : "";
    // The server line prints only when the order names one, and a user row that is not found gives
    // an empty name.
    if (order.serverId()) {
        ManagedObjectPtr user =
            DBHelper::getObject("User", "(userId == %@)", order.serverId(), session.managedObjectContext());
        const std::string name = user ? user->text("name").value_or("") : "";
        // Only the first word of the user's name is kept; with no space, find returns npos and
        // substr keeps the whole name.
        const std::string server = labelled("Server", name.substr(0, name.find(' ')));
        // With fewer than one guest, no guest count is shown, so the server line is only truncated
        // to the width.
        if (order.seats() < 1) s.writeLine(Utils::trunc(server, room(w)));
        else s.writeLine(rightAligned(server, format("%@: %ld", localized("Guests"), order.seats()), w));
    }
    s.writeLine(labelled("Order Name", order.name().value_or("")));
    if (order.orderId())
        s.writeLine(rightAligned(Utils::trunc(labelled("Order", *order.orderId()), room(w)), created, w));
    else s.writeLine(created);
    s.writeLine(labelled("Order Type", Order::typeUILabel(order.orderType())));
}

void ReceiptHelper::writeCustomer(const Order& order, int w, Session& session, PrinterStream& s) {
    // Orders without either customer key print nothing, not even the closing empty line.
    if (!order.customerId() && !order.customerRemoteId()) return;
    ObjectContext* context = session.managedObjectContext();
    // The local customer id takes precedence; the remote id is used only when the local one is
    // unset. A missing row leaves a default Customer, so only the empty lines print.
    ManagedObjectPtr row = order.customerId()
                               ? DBHelper::getObject("Customer", "customerId==%@", order.customerId(), context)
                               : DBHelper::getObject("Customer", "remoteId==%@", order.customerRemoteId(), context);
    Customer customer;
    if (row) customer.read(*row);
    auto line = [&](const Text& text) {
        if (present(text)) s.writeLine(Utils::trunc(*text, room(w)));
    };
    const Text name = customer.name(), company = customer.companyField();
    if (present(name)) {
        s.setEmphasized(true);
        line(name);
    }
    // The company prints only when it differs from the name. It is emphasized only when there is
    // no name and it takes the name's place.
    if (present(company) && (!present(name) || *company != *name)) {
        s.setEmphasized(!present(name));
        line(company);
    }
    s.setEmphasized(false);
    line(customer.street());
    const std::string city = cityLine(customer.city(), customer.state(), customer.postalCode());
    if (!city.empty()) line(city);
    line(customer.mobile());
    line(customer.phone());
    // Directions print only on delivery orders, after an empty line.
    if (order.orderType() == OrderType::Delivery && present(customer.directions())) {
        s.writeLine();
        const std::string& directions = *customer.directions();
        // Pieces of the line's width, cut on characters, not bytes.
        for (std::string rest = directions; !rest.empty();) {
            // Each piece is taken from the rest and then erased from it by its byte size. The
            // empty check ends the loop when the width is zero, so it cannot spin on an empty
            // piece.
            std::string piece = Utils::rpad(rest, ' ', room(w));
            if (piece.empty()) break;
            if (piece.size() > rest.size()) piece = rest; // the last piece, not padded
            s.writeLine(piece);
            rest.erase(0, piece.size());
        }
    }
    s.writeLine();
}

void ReceiptHelper::writeOrderDetails(const Order& order, int w, Session& session, PrinterStream& s) {
    // Read once and passed down through every combo, line and side, so one order never mixes the
    // two modes.
    const bool pricedOnly = Parameters::flag(Parameter::PricedItemsOnly, session.managedObjectContext());
    for (const SelectionPtr& selection : order.activeSelections()) {
        // Combos are told apart by their dynamic type: a combo prints its own priced line and then
        // its parts.
        if (auto* combo = dynamic_cast<const ComboSelection*>(selection.get()))
            writeCombo(*combo, w, false, pricedOnly, session, s);
        else writeSelection(*selection, w, false, pricedOnly, false, session, s);
    }
}

void ReceiptHelper::writeCombo(const ComboSelection& combo, int w, bool, bool pricedOnly, Session& session,
                               PrinterStream& s) {
    writeSelection(combo, w, false, pricedOnly, false, session, s);
    // Parts pass comboPart true, so they print without amounts and the combo's line carries the
    // price. Parts are not indented.
    for (const SelectionPtr& part : combo.getAllSelections())
        writeSelection(*part, w, false, pricedOnly, true, session, s);
}

void ReceiptHelper::writeSelection(const Selection& selection, int w, bool indented, bool pricedOnly, bool comboPart,
                                   Session& session, PrinterStream& s) {
    std::optional<int64_t> amount;
    // For example, quantity 2 at a unit charge of 350 gives 700. Combo parts get no amount, so
    // neither they nor their sides show prices.
    if (!comboPart) amount = int64_t(selection.quantity()) * selection.getUnitCharge();
    writeLine(selection, amount, w, indented, pricedOnly, session, s);
}

// The line's amount counts its sides' up-charges: each side it prints shows what it adds (nothing
// for a side the line includes), and the line keeps the rest, so that the amounts printed add up
// to the line's. A side's own sides are in its amount.
void ReceiptHelper::writeLine(const Selection& selection, std::optional<int64_t> amount, int w, bool indented,
                              bool pricedOnly, Session& session, PrinterStream& s) {
    std::vector<std::pair<const Selection*, std::optional<int64_t>>> sides;
    // The sides are gathered before the line prints because each side's share has to come off the
    // line's amount first. With pricedOnly set, a side whose unit charge is zero or less is
    // skipped, and its charge stays in the line.
    for (const SelectionPtr& side : selection.getSides()) {
        if (pricedOnly && side->getUnitCharge() <= 0) continue;
        std::optional<int64_t> adds;
        if (amount) {
            // A side's share is scaled by the line's quantity after the line's multiplier: a net
            // side charge of 50 on a quantity-2 line adds 100, so an amount of 700 prints as 600
            // with the side at 100.
            adds = int64_t(selection.quantity()) * selection.applyMultiplier(selection.getSideCharge(*side));
            *amount -= *adds;
        }
        sides.emplace_back(side.get(), adds);
    }
    const std::string prefix = indented ? "     " : "";
    const std::string item = prefix + format("%ld - %@", selection.quantity(), selection.name().value_or(""));
    // An indented line below one cent prints without a price, so an included side (share 0) shows
    // only its name.
    if (!amount || (indented && *amount < 1)) {
        s.writeLine(Utils::trunc(item, room(w - 1)));
    } else {
        const std::string price = money(*amount);
        // The name is cut one column short of the price, so at least one space separates them.
        // With w 42 and a 5-character price, the name keeps 36 columns and the price is padded to
        // 6.
        const std::string cut = Utils::trunc(item, room(w - 1 - static_cast<int>(price.size())));
        s.writeLine(rightAligned(cut, price, w));
    }
    const std::string sub = "    ";
    if (selection.compBy())
        s.writeLine(Utils::trunc(
            format("%@%@ (%@)", sub, selection.compName().value_or(""), Utils::formatPercent(selection.compPercent())),
            room(w)));
    for (const Preparation& p : selection.getPreparations()) {
        ManagedObjectPtr row = DBHelper::getObject("Preparation", "preparationId == %@", p.preparationId(),
                                                   session.managedObjectContext());
        const std::string name = row ? row->text("name").value_or("") : "";
        // The charge shows only in pricedOnly mode and only when it is at least one cent;
        // otherwise just the preparation's name prints.
        const int32_t charge = selection.getCharge(p.preparationId().value_or(""));
        const std::string text =
            pricedOnly && charge >= 1 ? format("%@%@ (%@)", sub, name, money(charge)) : format("%@%@", sub, name);
        s.writeLine(Utils::trunc(text, room(w)));
    }
    // Sides recurse indented with their own share as their amount, and their own sides are
    // subtracted from that share in the same way.
    for (const auto& [side, adds] : sides) writeLine(*side, adds, w, true, pricedOnly, session, s);
}

void ReceiptHelper::writeOrderTotals(const Order& order, int w, Session& session, PrinterStream& s) {
    // Also sets the font attribute for every line below; writeTipGuide and writePaymentDetails set
    // it again.
    const int width = amountWidth(w, s, true);
    s.setEmphasized(false);
    auto line = [&](const std::string& label, int64_t amount) {
        s.writeLine(rightAligned(label, money(amount), width));
    };
    line(localized("SubTotal") + ": ", order.getSubTotal());
    // Both parts are widened to 64 bits before adding. The sum prints negated so that it reads as
    // a reduction, and it prints only when either part is at least one cent.
    const int64_t reductions = int64_t(order.getCompTotal()) + order.getDiscountTotal();
    if (order.getCompTotal() >= 1 || order.getDiscountTotal() >= 1) line(localized("Disc. Total") + ": ", -reductions);
    // Each tax with its own rate where the check carries several: one rate over them all would
    // be a rate the guest was not charged.
    const std::string tax = localized("Tax");
    const std::vector<OrderTax>& taxes = order.taxes();
    // A single label with the total tax prints when the store hides rates or the order lists no
    // taxes. One tax prints with its rate, and several taxes print one line each with that tax's
    // own amount.
    if (Parameters::flag(Parameter::PrintOrderHideTaxRate, session.managedObjectContext()) || taxes.empty())
        line(tax + ": ", order.getTaxTotal());
    else if (taxes.size() == 1)
        line(format("%@ (%@): ", tax, Utils::formatPercent(taxes.front().percentage())), order.getTaxTotal());
    else
        for (const OrderTax& each : taxes)
            line(format("%@ (%@): ", tax, Utils::formatPercent(each.percentage())), order.getTax(each.name()));
    if (order.getGratuity() >= 1) line(localized("Gratuity") + ": ", order.getGratuity());
    s.writeLine(Utils::lpad("_______", ' ', room(width)));
    // The total and the amount due include the gratuity. For example, due 1000 with gratuity 200,
    // of which 200 is paid, leaves 1000 due.
    line(localized("Total"), int64_t(order.getTotal()) + order.getGratuity());
    if (order.getPaid() >= 1) line(localized("Amt. Paid"), order.getPaid());
    else s.writeLine();
    line(localized("Amt. Due"), int64_t(order.getDue()) + order.getGratuity() - order.getGratuityPaid());
}

void ReceiptHelper::writeTipGuide(const Order& order, const Payment* payment, int, Session& session, PrinterStream& s) {
    ObjectContext* context = session.managedObjectContext();
    s.setFont(0);
    s.setJustification(1);
    s.setEmphasized(true);
    // Resets the font attribute that writeOrderTotals may have set, so the guide prints at normal
    // width.
    s.setFontAttribute(0);
    s.writeLine();
    s.writeLine("TIP GUIDE");
    s.writeLine();
    s.setEmphasized(false);
    s.setJustification(0);
    const bool afterTax = Parameters::flag(Parameter::TipGratuityAfterTax, context);
    // The base is the payment's subtotal when a payment is given, otherwise the order's subtotal.
    // The tax is added only when the store tips after tax.
    int64_t base = payment ? payment->subTotal() : order.getSubTotal();
    if (afterTax) base += payment ? taxAmount(order, *payment) : order.getTaxTotal();
    for (Parameter parameter : {Parameter::TipPercentage1, Parameter::TipPercentage2}) {
        Text percentage = Parameters::text(parameter, context);
        // Unset percentages, and those below 1, are skipped; the other percentage is still tried.
        if (!percentage || intValue(*percentage) < 1) continue;
        // The tip is rounded to the nearest cent: 15 on a base of 2000 gives llround(15 × 2000 /
        // 100) = 300. The doubled % in the next format prints a literal percent sign.
        const auto tip = static_cast<int64_t>(std::llround(intValue(*percentage) * static_cast<double>(base) / 100.0));
        s.writeLine(format("%@%%: %@", *percentage, money(tip)));
    }
}

// The share goes by what the payment pays of the order: its tip and gratuity carry no tax, so a
// payment of the whole order with a tip carries the order's tax, not more.
int64_t ReceiptHelper::taxAmount(const Order& order, const Payment& payment) {
    // A payment of the exact total takes the whole tax, so rounding cannot leave it a cent short.
    if (payment.subTotal() == order.getTotal()) return order.getTaxTotal();
    // Guards the division below. An order totalling zero gives every payment zero tax.
    if (order.getTotal() == 0) return 0;
    // The share is in proportion to the total: a payment of 2500 on a total of 10000 with 800 tax
    // gives llround(2500 × 800 / 10000) = 200.
    return std::llround(static_cast<double>(payment.subTotal()) * order.getTaxTotal() / order.getTotal());
}

void ReceiptHelper::writePaymentDetails(const Payment& payment, const Order& order, bool merchant, int w,
                                        Session& session, PrinterStream& s) {
    ObjectContext* context = session.managedObjectContext();
    const Tender& tender = payment.tender();
    // The card block prints when the tender always asks for it, or, for a gift-address tender,
    // only when the store has a gift URL.
    const bool showsCard =
        tender.slipCard == SlipCard::Always ||
        (tender.slipCard == SlipCard::WithGiftAddress && present(Parameters::text(Parameter::GiftUrl, context)));
    if (payment.approval())
        s.writeLine(payment.refNum() ? rightAligned(labelled("Approval", *payment.approval()),
                                                    labelled("Ref Num", *payment.refNum()), w)
                                     : labelled("Approval", *payment.approval()));
    else if (payment.refNum()) s.writeLine("Ref Num: " + *payment.refNum());

    std::string typeLabel = Payment::uiLabel(payment.type());
    Text taxLine;
    if (!showsCard) {
        if (tender.slipNamesCustomer && present(payment.name())) s.writeLine(labelled("Customer", *payment.name()));
    } else {
        if (payment.number()) s.writeLine(labelled("Last 4", *payment.number()));
        if (present(payment.cardType())) typeLabel = format("%@: %@", typeLabel, *payment.cardType());
        // The tax line is held back so that it prints after Payment Type. A voided payment shows
        // no tax.
        if (!payment.isVoided()) taxLine = labelled("Tax", money(taxAmount(order, payment)));
    }
    s.writeLine(labelled("Payment Type", typeLabel));
    if (taxLine) s.writeLine(*taxLine);
    s.writeLine();

    // Change-giving tenders reprint the whole order with its totals. Tendered is the applied
    // amount plus change: 1750 applied with 250 change shows 2000.
    if (tender.givesChange && !payment.isVoided()) {
        writeOrderDetails(order, w, session, s);
        s.writeLine();
        writeOrderTotals(order, w, session, s);
        s.writeLine();
        const int width = amountWidth(w, s, true);
        s.writeLine(rightAligned(localized("Tendered"), money(int64_t(payment.subTotal()) + payment.change()), width));
        s.writeLine(rightAligned(localized("Applied"), money(payment.subTotal()), width));
        s.writeLine(rightAligned(localized("Change Due"), money(payment.change()), width));
    } else {
        // Passing false leaves a narrow printer's font attribute as it is.
        const int width = amountWidth(w, s, false);
        const std::string blank = "__________";
        s.writeLine(rightAligned(localized("Amount"), money(payment.subTotal()), width));
        const bool hideTip = Parameters::flag(Parameter::HideTipLine, context);
        bool tipLine = false;
        if (tender.signedSlip) {
            // Gratuity and the subtotal with gratuity print only when both the tip and the
            // gratuity are non-zero.
            if (payment.tip() != 0 && payment.gratuity() != 0) {
                s.writeLine(rightAligned(localized("Gratuity"), money(payment.gratuity()), width));
                s.writeLine(rightAligned(localized("SubTotal"), money(int64_t(payment.subTotal()) + payment.gratuity()),
                                         width));
            }
            if (!hideTip) {
                tipLine = true;
                // A recorded tip is printed. Without one, an underscore blank follows an empty
                // line so a tip can be written in.
                if (payment.tip() >= 1) {
                    s.writeLine(rightAligned(localized("Tip"), money(payment.tip()), width));
                } else {
                    s.writeLine();
                    s.writeLine(rightAligned(localized("Tip"), blank, width));
                }
            }
        }
        if (!hideTip) {
            // A non-zero tip prints the payment's total under a rule (the rule only after a tip
            // line). Otherwise Total is a blank to fill in.
            if (payment.tip() != 0) {
                if (tipLine) s.writeLine(Utils::lpad(blank, ' ', room(width)));
                s.writeLine();
                s.writeLine(rightAligned(localized("Total"), money(payment.getTotal()), width));
            } else {
                s.writeLine();
                s.writeLine(rightAligned(localized("Total"), blank, width));
            }
        }
    }
    // Resets the font attribute and emphasis that the amount lines may have changed, so the
    // signature block and copy label print normally.
    s.setFontAttribute(0);
    s.setEmphasized(false);

    if (tender.signedSlip) {
        s.writeLine();
        s.writeLine();
        // The label is padded with underscores to the full line, which leaves room to sign.
        s.writeLine(Utils::rpad(localized("Signature") + ": ", '_', room(w)));
        s.setJustification(1);
        if (present(payment.name())) {
            s.writeLine();
            s.writeLine(*payment.name());
        }
        s.writeLine();
        s.writeLine(localized("I AGREE TO PAY THE ABOVE CHARGES"));
        s.writeLine(localized("IN ACCORDANCE WITH THE CREDIT"));
        s.writeLine(localized("CARD ISSUERS AGREEMENT"));
        s.setJustification(0);
    }
    s.writeLine();
    s.setJustification(1);
    s.writeLine();
    s.writeLine(merchant ? localized("******* Merchant Copy *******") : localized("******* Customer Copy *******"));
}

void ReceiptHelper::writeReceiptFooter(ObjectContext* context, PrinterStream& s) {
    const std::vector<std::string> lines = Parameters::receiptFooter(context);
    // Formatting is set only when there are footer lines; the empty line at the end prints either
    // way.
    if (!lines.empty()) {
        s.setJustification(1);
        s.setFont(0);
        s.setFontAttribute(0);
        s.setEmphasized(false);
        s.writeLine();
        for (const std::string& line : lines) s.writeLine(line);
    }
    s.writeLine();
}

} // namespace tavlo
