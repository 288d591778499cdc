// What a kitchen ticket says: its header, then the printer's new and changed lines with their
// combo parts, details and sides.
#include "printing/KitchenAnnouncer.h"

#include "core/order/ComboSelection.h"
#include "core/order/Order.h"
#include "core/session/DBHelper.h"
#include "core/session/Parameters.h"
#include "core/util/Utils.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/foundation/Text.h"
#include "platform/store/ManagedObject.h"
#include "printing/KitchenTicketOutput.h"

#include <algorithm>

namespace tavlo {

namespace {

// Print modes (ESC !) and the ticket's line widths in characters.
constexpr int kNormal = 0, kDoubleHeight = 16, kDoubleWidth = 32;
// A double-width line fits half as many characters: 16 instead of 32.
constexpr int kLineWidth = 32, kDoubleWidthLineWidth = 16;

// A negative indent is treated as 0.
std::string indented(std::string_view text, int by) {
    return std::string(static_cast<size_t>(std::max(by, 0)), ' ') + std::string(text);
}

// The name of the row whose `key` is `id`, nil when there is none.
std::optional<std::string> rowText(const char* entity, const char* key, const std::optional<std::string>& id,
                                   const char* attribute, ObjectContext* context) {
    if (!id) return std::nullopt;
    // Builds a predicate such as "userId == %@" with the id as its argument; the first matching
    // row is read.
    ManagedObjectPtr row = DBHelper::getObject(entity, format("%s == %%@", key), *id, context);
    return row ? row->text(attribute) : std::nullopt;
}

bool contains(const std::vector<std::string>& ids, const std::optional<std::string>& id) {
    // A nil id is never contained, so lines without a recipe match no printer here.
    return id && std::find(ids.begin(), ids.end(), *id) != ids.end();
}

} // namespace

// A combo matches when any of its parts from getAllSelections has one of the recipes; the combo's
// own recipe id is not looked at.
bool KitchenAnnouncer::needsAnounce(const Selection& selection, const std::vector<std::string>& recipes) {
    if (const auto* combo = dynamic_cast<const ComboSelection*>(&selection)) {
        std::vector<SelectionPtr> parts = combo->getAllSelections();
        return std::any_of(parts.begin(), parts.end(),
                           [&](const SelectionPtr& part) { return contains(recipes, part->recipeId()); });
    }
    return contains(recipes, selection.recipeId());
}

void KitchenAnnouncer::writeTicket(const Order& order, const std::string& name, const std::vector<std::string>& recipes,
                                   bool printLocal, int leadLines, int trailLines, KitchenTicketOutput& out,
                                   bool mayBeDuplicate) const {
    // Lead lines are fed before the reset, so zero or a negative count feeds nothing.
    if (leadLines >= 1) out.feed(leadLines);
    // Resets the printer before anything prints, so modes left over from an earlier job cannot
    // carry onto this ticket.
    out.reset();
    out.printMode(kNormal);
    out.justification(1);
    out.font(0);
    if (printLocal) {
        out.line(format(localized("Unable to print to %@"), name));
        out.line(format(localized("Please take to %@"), name));
    }
    if (mayBeDuplicate) out.line(localized("CHECK KITCHEN - MAY BE DUPLICATE"));
    // One blank line separates any warning header from the date line.
    if (printLocal || mayBeDuplicate) out.line("");
    out.line(format("TAVLO (%@)", DateFormatter::format(Date::now(), "MMM d, yyyy h:mm a")));
    out.line("");

    out.printMode(kDoubleWidth);
    out.line(name);
    out.printMode(kNormal);
    out.line("");

    out.printMode(kDoubleHeight);
    out.emphasized(true);
    out.line(order.name().value_or(""));
    std::optional<std::string> message = kitchenMessage(order);
    if (message && !message->empty()) out.line(*message);
    out.printMode(kNormal);
    out.emphasized(false);
    out.line("");

    out.justification(0);
    out.font(0);
    out.emphasized(false);
    out.line(
        format(localized("Server: %@"), rowText("User", "userId", order.serverId(), "name", context_).value_or("")));

    out.printMode(kDoubleHeight);
    out.emphasized(true);
    // Only the Type line is coloured; colour is set back to 0 right after it, and not at all when
    // colours are off.
    if (supportsColors_) out.color(kitchenColorCode(order));
    out.line(format(localized("Type: %@"), Order::typeUILabel(order.orderType())));
    if (supportsColors_) out.color(0);
    out.printMode(kNormal);
    out.emphasized(false);
    out.line("");

    // Top-level pass with no parent; combos recurse into their parts from within write.
    write(order, order.getSelections(), nullptr, recipes, out);

    out.line("");
    // Always feeds one line more than asked, e.g. trailLines 3 feeds 4 before the cut.
    out.feedAndCut(trailLines + 1);
    // Any set value of the setting sounds the buzzer, whatever its text.
    if (Parameters::text(Parameter::KitchenPrinterAnnunciators, context_)) out.buzzer();
}

void KitchenAnnouncer::write(const Order& order, const std::vector<SelectionPtr>& selections, const Selection* parent,
                             const std::vector<std::string>& recipes, KitchenTicketOutput& out) const {
    std::vector<SelectionPtr> lines = selections;
    if (itemsAlphabetized_)
        std::stable_sort(lines.begin(), lines.end(), [](const SelectionPtr& a, const SelectionPtr& b) {
            return a->name().value_or("") < b->name().value_or("");
        });
    // A combo's part is made where its own recipe is, whenever the combo's units print.
    const bool parentPrints = parent && printsUnits(*parent);
    // Only parts read this setting; it makes their count scale with the combo's new units.
    const bool absolute = parent && Parameters::flag(Parameter::AnnouncerShowComboAbsoluteQuantities, context_);
    for (const SelectionPtr& selection : lines) {
        const bool own = needsAnounce(*selection, recipes);
        // A top-level line of this printer with voided units and nothing new to print shows only
        // its VOID line.
        if (!parent && own && selection->voidedQuantity() > 0 && !printsUnits(*selection)) {
            writeVoid(*selection, recipes, out);
            continue;
        }
        // A part prints when its combo's units do, even if the part itself has none to print.
        if (!own || !(printsUnits(*selection) || parentPrints)) continue;
        // Top-level lines print their unsent units; a part prints its count per combo, or that
        // count times the combo's new units: part quantity 2 in a combo with newQuantity 3 prints
        // "6-" when absolute, else "2-".
        const int units =
            !parent ? selection->newQuantity() : selection->quantity() * (absolute ? parent->newQuantity() : 1);
        const std::string quantity = format("%d-", units);
        const int width = writeFontProperties(*selection, out);
        const std::string portion = selection->multiplierLabel();
        const std::string label =
            format("%@%@%@%@ ", quantity, portion, portion.empty() ? "" : " ", selection->name().value_or(""));
        if (const auto* combo = dynamic_cast<const ComboSelection*>(selection.get())) {
            // The quantity's width is taken from the line width: 32 with "2-" leaves 30 for
            // centering the label between '*' fills.
            const int field = std::max(width - static_cast<int>(quantity.size()), 0);
            if (showComboName_)
                writeSelection(*combo, Utils::center(label, '*', static_cast<unsigned>(field)), false, 0, out);
            write(order, combo->getAllSelections(), combo, recipes, out);
            // Closes the combo block with a full row of stars matching the line width.
            if (showComboName_) out.line(std::string(static_cast<size_t>(width), '*'));
        } else {
            writeSelection(*selection, label, false, 0, out);
        }
        // A top-level line that printed new units also lists any units voided from it, after its
        // own block.
        if (!parent && selection->voidedQuantity() > 0) writeVoid(*selection, recipes, out);
    }
}

void KitchenAnnouncer::writeVoid(const Selection& selection, const std::vector<std::string>& recipes,
                                 KitchenTicketOutput& out) const {
    const auto line = [&](const Selection& voided, int units) {
        // The font comes from the outer line, so each part of a voided combo prints in the combo's
        // style.
        writeFontProperties(selection, out);
        color(colorMainSelection_, out);
        out.line(format("%@ %d %@", localized("VOID"), units, voided.name().value_or("")));
    };
    const auto* combo = dynamic_cast<const ComboSelection*>(&selection);
    // A plain line voids its own voided units in one line.
    if (!combo) return line(selection, selection.voidedQuantity());
    for (const SelectionPtr& part : combo->getAllSelections())
        if (contains(recipes, part->recipeId())) line(*part, part->quantity() * selection.voidedQuantity());
}

void KitchenAnnouncer::writeSelection(const Selection& selection, const std::string& label, bool side, int padding,
                                      KitchenTicketOutput& out) const {
    color(side ? colorSideSelection_ : colorMainSelection_, out);
    out.line(indented(label, padding));
    // Sides and nested details indent 2 past their label; top-level details indent 3 when the
    // changed-lines mode has the double-width bit, else 5. With mode 16, a side sits at 5 and its
    // own details at 7.
    const int detail = padding != 0 ? padding + 2 : (modeChanges_ & kDoubleWidth) ? 3 : 5;
    if (showRecipeDesc_) {
        if (std::optional<std::string> description =
                rowText("Recipe", "recipeId", selection.recipeId(), "descript", context_)) {
            color(colorRecipeDesc_, out);
            out.line(indented(*description, detail));
        }
    }
    if (selection.comment()) {
        color(colorDescription_, out);
        out.line(indented(*selection.comment(), detail));
    }
    // A preparation whose row is missing still prints an indented blank line.
    for (const Preparation& preparation : selection.getPreparations()) {
        color(colorPreparation_, out);
        out.line(indented(
            rowText("Preparation", "preparationId", preparation.preparationId(), "name", context_).value_or(""),
            detail));
    }
    for (const SelectionPtr& sideLine : selection.getSides()) {
        const int units = sideLine->quantity();
        // A quantity of 1 shows no prefix; 2 gives "2-Fries".
        const std::string sideLabel =
            format("%@%@", units != 1 ? format("%d-", units) : std::string(), sideLine->name().value_or(""));
        // Recurses with side set, so sides take the side colour and their details indent 2
        // further.
        writeSelection(*sideLine, sideLabel, true, detail, out);
    }
}

int KitchenAnnouncer::writeFontProperties(const Selection& selection, KitchenTicketOutput& out) const {
    out.justification(0);
    out.font(0);
    // New or modified lines take modeBold_ and emphasis; other lines print normally.
    if (selection.new_() || selection.modified()) {
        out.printMode(modeBold_);
        out.emphasized(true);
        // The width tells callers how many characters a line fits in the chosen mode, e.g. 16 when
        // modeBold_ is 48.
        return (modeBold_ & kDoubleWidth) ? kDoubleWidthLineWidth : kLineWidth;
    }
    out.printMode(kNormal);
    out.emphasized(false);
    return kLineWidth;
}

void KitchenAnnouncer::color(bool second, KitchenTicketOutput& out) const {
    // Sends colour 1 for the second colour and 0 for the first; nothing is sent when colours are
    // off.
    if (supportsColors_) out.color(second ? 1 : 0);
}

} // namespace tavlo
