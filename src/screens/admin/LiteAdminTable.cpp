// The administration screen's table: which row sits where, how it reads, what a tap on it does,
// and the checks a drawer row makes before it offers to cash in or out.
#include "screens/admin/LiteAdminViewController.h"

#include "core/session/Parameters.h"
#include "core/session/Session.h"
#include "core/util/Utils.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/foundation/Text.h"
#include "platform/store/ObjectContext.h"
#include "platform/ui/Label.h"
#include "platform/ui/render/Theme.h"
#include "screens/common/NoSale.h"
#include "screens/common/ScreenKit.h"

#include <algorithm>

namespace tavlo::screens {

using namespace ui;
namespace theme = ui::render::theme;

namespace {

// Dynamic cells carry a title and a detail label found by tag; simple cells use the cell's own
// text label.
constexpr const char* kDynamicCell = "DynamicCell";
constexpr const char* kSimpleCell = "SimpleCell";

// The rows of the first two drawers: one row even without a drawer, which says so.
size_t drawerRows(size_t drawers) { return std::clamp<size_t>(drawers, 1, 2); }

// Every refusal uses the store-server error domain and code -1, with a localized message.
Error refusal(const char* message) { return Utils::getError(localized(message), Utils::kStoreServerErrorDomain, -1); }

// Reads "<user>.name" through the row, for example "openedBy.name". The result is empty when there
// is no row or the name is missing.
std::string nameOf(const ManagedObjectPtr& row, const char* user) {
    return row ? row->text(std::string(user) + ".name").value_or("") : std::string();
}

// "<what> <when> (<who>)", or without the name when there is none.
std::string stamped(const char* what, std::optional<Date> when, const std::string& who) {
    if (who.empty()) return format("%@ %@", localized(what), Utils::naturalStringForDate(when));
    return format("%@ %@ (%@)", localized(what), Utils::naturalStringForDate(when), who);
}

// A dequeued cell of the same identifier is returned as it is, with its labels already added. That
// is why setLines and cellForRow set text and colour on every call.
std::shared_ptr<TableViewCell> makeCell(TableView& table, const char* identifier) {
    if (auto reused = table.dequeueReusableCell(identifier)) return reused;
    auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, identifier,
                                                Rect(0, 0, table.bounds().size.width, table.rowHeight()));
    cell->setBackgroundColor(theme::red());
    cell->contentView().setBackgroundColor(theme::red());
    View& content = cell->contentView();
    // The title label sits at y 3, 22 high, and the detail label at y 25, 16 high. Both are inset
    // 8 points on each side and stretch with the row width.
    if (std::string(identifier) == kDynamicCell) {
        double width = content.bounds().size.width;
        kit::addPlainLabel(content, {},
                           {.font = Font::boldSystem(18),
                            .colour = Color::white(),
                            .alignment = TextAlignment::Center,
                            .tag = LiteAdminViewController::kTitleTag,
                            .resizing = Autoresizing::FlexibleWidth,
                            .shrinksToFit = true})
            ->setFrame(Rect(8, 3, width - 16, 22));
        kit::addPlainLabel(content, {},
                           {.font = Font::system(12),
                            .colour = Color::white(),
                            .alignment = TextAlignment::Center,
                            .tag = LiteAdminViewController::kDetailTag,
                            .resizing = Autoresizing::FlexibleWidth,
                            .shrinksToFit = true})
            ->setFrame(Rect(8, 25, width - 16, 16));
    } else {
        cell->textLabel().setTextAlignment(TextAlignment::Center);
        cell->textLabel().setBackgroundColor(Color::clear());
        cell->textLabel().setFont(Font::boldSystem(18));
    }
    return cell;
}

void setLines(TableViewCell& cell, const std::string& title, const std::string& detail, bool available) {
    // The labels are looked up by tag, so this must only be called on kDynamicCell cells. On a
    // simple cell both casts give null.
    auto* titleLabel = dynamic_cast<Label*>(cell.viewWithTag(LiteAdminViewController::kTitleTag));
    auto* detailLabel = dynamic_cast<Label*>(cell.viewWithTag(LiteAdminViewController::kDetailTag));
    titleLabel->setText(title);
    // A row whose action is not available keeps its title but greys it out.
    titleLabel->setTextColor(available ? Color::white() : Color::lightGray());
    // Alone, the title sits in the middle of the row; with a detail, above it.
    Rect frame = titleLabel->frame();
    // For example, with a content height of 44 and a title 22 high, a title alone is placed at y
    // 11.
    frame.origin.y = detail.empty() ? (cell.contentView().bounds().size.height - frame.size.height) / 2 : 3;
    titleLabel->setFrame(frame);
    detailLabel->setText(detail);
    // The detail colour is reset to white on every call because the no-drawer row greys it, and a
    // reused cell would otherwise keep the grey.
    detailLabel->setTextColor(Color::white());
}

} // namespace

// The drawer list is read from the session on each call, so an index past its end gives nullopt
// rather than a stale id.
std::optional<std::string> LiteAdminViewController::drawerAt(size_t index) {
    std::vector<std::string> drawers = session_->cashDrawerIds();
    if (index >= drawers.size()) return std::nullopt;
    return drawers[index];
}

// ---- where the rows sit

int LiteAdminViewController::numberOfSections(TableView&) { return session_ && session_->isLite() ? 4 : 3; }

// In lite mode there are four sections: store, cash management, services and reports. In gateway
// mode there are three, with the reports in section 2.
std::optional<std::string> LiteAdminViewController::titleForHeader(TableView&, int section) {
    switch (section) {
    case 0: return localized("Store");
    case 1: return localized("Cash Management");
    case 2: return localized(session_->isLite() ? "Value Added Services" : "Reports");
    case 3: return localized("Reports");
    default: return std::nullopt;
    }
}

// These counts must match what rowAt returns. For example, in lite mode with three drawers there
// are 2 drawer rows plus 2, giving 4. In gateway mode with no drawers and user cash-outs allowed
// there is 1 row plus 1, giving 2.
int LiteAdminViewController::numberOfRows(TableView&, int section) {
    bool lite = session_->isLite();
    switch (section) {
    case 0: return 2;
    case 1: {
        size_t rows = drawerRows(session_->cashDrawerIds().size());
        if (lite) rows += 2;                                                         // Payments, Petty Cash
        else if (!Parameters::flag(Parameter::NoUserCashOuts, context())) rows += 1; // Users
        return static_cast<int>(rows);
    }
    case 2: return lite ? 2 : 3;
    case 3: return 3;
    default: return 0;
    }
}

LiteAdminViewController::Row LiteAdminViewController::rowAt(IndexPath path) {
    bool lite = session_->isLite();
    // The report and service rows are looked up by row index in these tables.
    static constexpr Row reports[] = {Row::SalesStatus, Row::TotalSales, Row::CashDrawerReport};
    static constexpr Row services[] = {Row::Customers, Row::ClockInOut};
    if (path.row < 0) return Row::None;
    const size_t row = static_cast<size_t>(path.row);
    switch (path.section) {
    case 0: return row == 0 ? Row::OpenStore : row == 1 ? Row::CloseStore : Row::None;
    case 1: {
        size_t drawers = session_->cashDrawerIds().size();
        size_t shown = drawerRows(drawers);
        // With no drawers, the single drawer row is NoDrawer; otherwise rows 0 and 1 map to the
        // first two drawers.
        if (row < shown) return drawers == 0 ? Row::NoDrawer : row == 0 ? Row::Drawer0 : Row::Drawer1;
        size_t extra = row - shown;
        if (lite) return extra == 0 ? Row::Payments : extra == 1 ? Row::PettyCash : Row::None;
        // The Users row appears under the same parameter check that numberOfRows uses, so the two
        // stay in step.
        return extra == 0 && !Parameters::flag(Parameter::NoUserCashOuts, context()) ? Row::Users : Row::None;
    }
    case 2:
        if (lite) return row < 2 ? services[row] : Row::None;
        return row < 3 ? reports[row] : Row::None;
    // Section 3 only has rows in lite mode.
    case 3: return lite && row < 3 ? reports[row] : Row::None;
    default: return Row::None;
    }
}

// ---- how they read

std::shared_ptr<TableViewCell> LiteAdminViewController::cellForRow(TableView& table, IndexPath path) {
    // Store and drawer rows use the two-line dynamic cell; every other row uses the simple cell
    // with centred text.
    Row row = rowAt(path);
    switch (row) {
    case Row::OpenStore:
    case Row::CloseStore: {
        auto cell = makeCell(table, kDynamicCell);
        showStoreRow(*cell, row == Row::OpenStore);
        return cell;
    }
    case Row::NoDrawer:
    case Row::Drawer0:
    case Row::Drawer1: {
        auto cell = makeCell(table, kDynamicCell);
        showDrawerRow(*cell, row == Row::NoDrawer ? std::nullopt : drawerAt(row == Row::Drawer0 ? 0 : 1));
        return cell;
    }
    default: break;
    }
    auto cell = makeCell(table, kSimpleCell);
    std::optional<std::string> text;
    Color colour = Color::white();
    switch (row) {
    case Row::Payments:
        text = localized("Payments");
        // Payments is greyed out while the store is closed, but a tap still reaches payments().
        if (!session_->isStoreOpen()) colour = Color::lightGray();
        break;
    case Row::PettyCash: text = localized("Petty Cash"); break;
    case Row::Users: text = localized("Users"); break;
    case Row::Customers: text = localized("Customers"); break;
    case Row::ClockInOut: text = localized("Clock In/Out"); break;
    case Row::SalesStatus: text = localized("Sales Status"); break;
    case Row::TotalSales: text = localized("Total Sales"); break;
    case Row::CashDrawerReport: text = localized("Cash Drawer"); break;
    default: break;
    }
    cell->textLabel().setText(text);
    cell->textLabel().setTextColor(colour);
    return cell;
}

// The open row shows who opened the current batch, and when, only while the store is open. At that
// time the row is also greyed, since it cannot be used. The close row shows the latest batch's
// close while the store is closed, and is only available while the store is open.
void LiteAdminViewController::showStoreRow(TableViewCell& cell, bool openRow) {
    bool open = session_->isStoreOpen();
    if (openRow) {
        ManagedObjectPtr day = open ? context()->fetchFirst("StoreBatch", "closedOn == nil") : nullptr;
        setLines(cell, localized("Open Store"),
                 day ? stamped("Opened", day->date("openedOn"), nameOf(day, "openedBy")) : std::string(), !open);
        return;
    }
    // The latest batch is the one whose openedOn equals the greatest openedOn.
    ManagedObjectPtr latest = open ? nullptr : context()->fetchFirst("StoreBatch", "max(openedOn) == openedOn");
    setLines(cell, localized("Close Store"),
             latest ? stamped("Closed", latest->date("closedOn"), nameOf(latest, "closedBy")) : std::string(), open);
}

void LiteAdminViewController::showDrawerRow(TableViewCell& cell, const std::optional<std::string>& drawerId) {
    if (!drawerId) {
        setLines(cell, localized("Cash Drawer"), localized("Not configured"), false);
        auto* detail = dynamic_cast<Label*>(cell.viewWithTag(kDetailTag));
        detail->setTextColor(Color::lightGray());
        return;
    }
    std::string name = Session::cashDrawerName(drawerId, context()).value_or("");
    // A drawer that is not cashed in offers Cash In; one that is cashed in offers Cash Out.
    if (!session_->isCashedIn(drawerId)) {
        setLines(cell, format("%@ %@", localized("Cash In"), name), localized("Cash drawer has not been cashed in"),
                 true);
        return;
    }
    // If no open record is found for a cashed-in drawer, the detail stays empty and setLines
    // centres the title.
    ManagedObjectPtr open =
        context()->fetchFirst("CashInOut", "outDate == nil && cashDrawer.cashDrawerId == %@", *drawerId);
    setLines(cell, format("%@ %@", localized("Cash Out"), name),
             open ? format("%@ %@ (%@)", localized("Cashed in"), Utils::naturalStringForDate(open->date("inDate")),
                           nameOf(open, "inBy"))
                  : std::string(),
             true);
}

// ---- what a tap does

void LiteAdminViewController::didSelectRow(TableView& table, IndexPath path) {
    // The store server is asked: the rows wait for its answer.
    if (!asking_.isWaiting()) processSelect(path);
    // The row is deselected whether or not the tap was acted on.
    table.deselectRow(path, animated());
}

void LiteAdminViewController::processSelect(IndexPath path) {
    std::vector<std::string> drawers = session_->cashDrawerIds();
    switch (rowAt(path)) {
    case Row::OpenStore:
        // The right is checked only after the user confirms, not before the question is asked.
        confirm(localized("Are you sure you want to open the store?"), [this]() {
            if (granted(Right::CloseStore)) openStore();
        });
        return;
    case Row::CloseStore:
        // Closing does nothing, without any alert, when the store is already closed.
        if (!session()->isStoreOpen()) return;
        confirm(localized("Are you sure you want to close the store?"), [this]() {
            if (granted(Right::CloseStore)) closeStore();
        });
        return;
    case Row::NoDrawer: return alert("Alert", localized("No cash drawer has been configured"), {"Ok"});
    case Row::Drawer0: return drawerAction(0);
    case Row::Drawer1: return drawerAction(1);
    case Row::Payments: return payments();
    case Row::Users: return cashOutUsers();
    case Row::Customers: return customers();
    case Row::ClockInOut: return attendance();
    case Row::SalesStatus: return reportSalesStatus();
    case Row::TotalSales: return reportTotalSales();
    // With no drawers the user gets an alert, with one the report opens directly, and with several
    // the user picks a drawer first.
    case Row::CashDrawerReport: {
        if (drawers.empty()) return alert("Alert", localized("There are no drawers configured on this device"), {"Ok"});
        if (drawers.size() == 1) return reportCashDrawer(drawers.front());
        chooseDrawer(*this, "Select a drawer", drawers, context(),
                     [this](const std::string& drawer) { reportCashDrawer(drawer); });
        return;
    }
    // Petty Cash and unknown rows do nothing on a tap.
    case Row::PettyCash:
    case Row::None: return;
    }
}

// The store must be open. Cash in is tried first, then cash out, and otherwise the error left by
// the checks is shown.
void LiteAdminViewController::drawerAction(size_t index) {
    std::optional<std::string> drawer = drawerAt(index);
    if (!drawer) return;
    if (!session_->isStoreOpen())
        return alert(
            "Alert",
            localized("Store is currently closed. A manager must open the store in order to work on the drawer"),
            {"Ok"});
    Error error;
    // The drawer is read again when the answer comes.
    if (canCashIn(*drawer, &error)) {
        // The answer looks the drawer up again by index, so a drawer removed in the meantime means
        // nothing happens. The tag tells the confirmations for the two drawers and the two actions
        // apart.
        confirm(localized("Are you sure you want to cash in?"), [this, index]() {
            if (std::optional<std::string> now = drawerAt(index))
                amountPrompt(localized("Cash In"), &LiteAdminViewController::cashIn, *now);
        })->setTag(index == 0 ? kCashInDrawer0Tag : kCashInDrawer1Tag);
        return;
    }
    // canCashOut only fails without setting an error when the drawer is not cashed in. In that
    // case canCashIn has already failed on the right and left its own message, which is the one
    // shown.
    if (canCashOut(*drawer, &error)) {
        confirm(localized("Are you sure you want to cash out?"), [this, index]() {
            if (std::optional<std::string> now = drawerAt(index)) preCashOutCD(*now);
        })->setTag(index == 0 ? kCashOutDrawer0Tag : kCashOutDrawer1Tag);
        return;
    }
    alert("Alert", error.localizedDescription(), {"Ok"});
}

// A drawer already cashed in is refused before the right is checked.
bool LiteAdminViewController::canCashIn(const std::string& drawerId, Error* error) {
    if (session_->isCashedIn(drawerId)) {
        Error::set(error, refusal("Cash drawer is already cashed in"));
        return false;
    }
    if (session_->isGranted(Right::CashInCashDrawer)) return true;
    Error::set(error, refusal("You do not have access to cash in the drawer, please have the manager do it"));
    return false;
}

bool LiteAdminViewController::canCashOut(const std::string& drawerId, Error* error) {
    if (!session_->isCashedIn(drawerId)) return false;
    if (!session_->isGranted(Right::CashOutCashDrawer)) {
        Error::set(error, refusal("You do not have access to cash out the drawer, please have the manager do it"));
        return false;
    }
    // Open orders only block a cash-out in lite mode; ordersOpen reports none when there is no
    // context.
    if (session_->isLite() && ordersOpen()) {
        Error::set(error, refusal("Please close all orders before cashing out drawer"));
        return false;
    }
    return true;
}

bool LiteAdminViewController::ordersOpen() { return context() && context()->exists("Order", "closed == nil"); }

} // namespace tavlo::screens
