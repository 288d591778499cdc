/*
 * The open-orders list reads the local Order rows with no closed date whose store batch is still
 * open, narrowed to the signed-in user's own orders unless the session holds AllOrders or
 * AllAreaOrders. It shows them in a table, split into sections by order type when
 * OpenOrdersGrouped is set. refresh re-reads the local rows first; with a non-lite session it then
 * asks the order handler for the server's summaries and re-reads when they arrive. main_, the
 * owning orders screen, receives picked orders, logouts and read failures. Notification observers
 * hold the list weakly and do their work on the main thread.
 */
#include "screens/shell/OrdersOpenViewController.h"

#include "core/order/Order.h"
#include "core/session/DBHelper.h"
#include "core/session/Parameters.h"
#include "core/session/Session.h"
#include "core/util/TavloLog.h"
#include "core/util/Utils.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Text.h"
#include "platform/store/ObjectContext.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "screens/common/GatewayName.h"
#include "screens/common/PadPanes.h"
#include "screens/common/ReadFailure.h"
#include "screens/common/ScreenKit.h"
#include "screens/shell/OrdersMainController.h"
#include "sync/exchange/CommHelper.h"
#include "sync/handlers/OrderHandler.h"

namespace tavlo::screens {

using namespace ui;

namespace {

// The reuse identifier for both dequeueing and creating cells in cellForRow, so cells this list
// makes can be reused.
constexpr const char* kCellIdentifier = "Cell";
// What the open list shows of its orders, read with its rows (the order type, its sections, too).
const std::vector<std::string> kShownKeyPaths = {"name", "user.name", "user.userId", "total", "created", "remoteId"};

// Returns null when the cell has no view with that tag or the view is not a Label; callers then
// skip that field.
Label* labelOf(TableViewCell& cell, int tag) { return dynamic_cast<Label*>(cell.viewWithTag(tag)); }

} // namespace

// The lambda captures the order by reference, so the returned lookup must not outlive the object.
OrderValues orderValues(const ManagedObject& order) {
    return [&order](std::string_view keyPath) { return order.value(keyPath); };
}

// Fills the labels of a cell laid out by getCellContentView and skips any that are missing. The
// total is read as an integer amount and formatted as currency. The server label keeps the colour
// set when the cell was made.
void showOrderRow(TableViewCell& cell, const OrderValues& order, const Color& name, const Color& total) {
    if (Label* label = labelOf(cell, OrdersOpenViewController::kNameTag)) {
        label->setText(order("name").text());
        label->setTextColor(name);
    }
    if (Label* label = labelOf(cell, OrdersOpenViewController::kServerTag)) label->setText(order("user.name").text());
    if (Label* label = labelOf(cell, OrdersOpenViewController::kTotalTag)) {
        label->setText(Utils::formatCurrency(order("total").integer()));
        label->setTextColor(total);
    }
    if (Label* label = labelOf(cell, OrdersOpenViewController::kCreatedTag))
        label->setText(Utils::naturalStringForDate(order("created").date()));
}

// Opens a read scope only for a lite session with a context, otherwise returns nullopt. Callers
// keep the result in a local so the scope lasts for the rest of their body.
std::optional<ObjectContext::ReadScope> localReads(const Session* session, ObjectContext* context) {
    if (!context || !session || !session->isLite()) return std::nullopt;
    return std::optional<ObjectContext::ReadScope>(std::in_place, *context);
}

OrdersOpenViewController::OrdersOpenViewController() : SignedInController(kInterfaceName) {}

OrdersOpenViewController::~OrdersOpenViewController() = default;

// ---- the query

bool OrdersOpenViewController::keepsQuery() const { return Parameters::flag(Parameter::OpenOrdersCached, context()); }

// Two filters always apply. The owner filter is added only when both order rights are missing, and
// it compares against an empty id when the session has none. Grouped lists sort by type and then
// name, with sections keyed on type; other lists sort by name only. Only kShownKeyPaths are read
// with the rows.
std::unique_ptr<FetchedResultsController> OrdersOpenViewController::makeFetchedResultsController() {
    std::vector<Predicate> filters{Predicate::format("closed == nil"), Predicate::format("storeBatch.closedOn == nil")};
    if (!session_->isGranted(Right::AllOrders) && !session_->isGranted(Right::AllAreaOrders))
        filters.push_back(Predicate::format("user.userId == %@", session_->userId().value_or("")));
    FetchRequest request("Order", Predicate::andPredicates(filters));
    std::optional<std::string> sections;
    if (Parameters::flag(Parameter::OpenOrdersGrouped, context())) {
        request.sortDescriptors = {{"type"}, {"name"}};
        sections = "type";
    } else {
        request.sortDescriptors = {{"name"}};
    }
    auto results = std::make_unique<FetchedResultsController>(*context(), std::move(request), sections);
    results->setValueKeyPaths(kShownKeyPaths);
    return results;
}

// Returns null without a context. The controller is built once and kept while OpenOrdersCached is
// set; otherwise every call builds a fresh one and passes it the previous one through takeRoom
// before replacing it.
FetchedResultsController* OrdersOpenViewController::fetchedResultsController() {
    if (!context()) return nullptr;
    if (!results_ || !keepsQuery()) {
        std::unique_ptr<FetchedResultsController> made = makeFetchedResultsController();
        if (results_) made->takeRoom(*results_);
        results_ = std::move(made);
    }
    return results_.get();
}

// A missing context or a missing results controller counts as success. The fetch runs under a read
// scope on the context.
bool OrdersOpenViewController::fetchRows(Error* error) {
    if (!context()) return true;
    ObjectContext::ReadScope read(*context());
    FetchedResultsController* results = fetchedResultsController();
    return !results || results->performFetch(error);
}

// On failure, readFailed logs the error and leaves the screen, so no reload happens.
void OrdersOpenViewController::refreshData() {
    if (Error error; !fetchRows(&error))
        return readFailed(format("Unable to read %@: %@", recordsName(), error.localizedDescription()));
    tableView().reloadData();
    showWhenEmpty();
}

// Stops scanning at the first section with rows. With zero sections, or only empty ones, an
// 80-point grey note with the localized emptyText becomes the table header; otherwise any header
// is removed.
void OrdersOpenViewController::showWhenEmpty() {
    TableView& table = tableView();
    bool empty = true;
    for (int section = 0; empty && section < numberOfSections(table); ++section)
        empty = numberOfRows(table, section) == 0;
    if (!empty) {
        if (table.tableHeaderView()) table.setTableHeaderView(nullptr);
        return;
    }
    auto note = std::make_shared<Label>(Rect(0, 0, table.bounds().width(), 80));
    note->setAutoresizingMask(Autoresizing::FlexibleWidth);
    note->setText(localized(emptyText()));
    note->setFont(Font::boldSystem(17));
    note->setTextColor(Color::gray());
    note->setTextAlignment(TextAlignment::Center);
    note->setBackgroundColor(Color::clear());
    table.setTableHeaderView(note);
}

// When main_ is attached, the whole orders screen is left rather than just this list.
void OrdersOpenViewController::readFailed(const std::string& logText) {
    TAVLO_LOG_MAIL("%@", logText);
    ViewController& lists = main_ ? static_cast<ViewController&>(*main_) : *this;
    leaveAfterReadFailure(lists, format(localized("Unable to read %@, contact technical support"), recordsName()),
                          animated());
}

// ---- refreshing from the server

bool OrdersOpenViewController::signedOutOnDisabledTerminal() {
    // Returns false and changes nothing when the terminal row is present and enabled. Otherwise it
    // alerts, signs out through main_ if attached, and returns true.
    if (!OrdersMainController::isTerminalDisabled(context())) return false;
    OrdersMainController::alertTerminalDisabled();
    if (main_) main_->logout();
    return true;
}

// Order matters: the disabled-terminal check runs before the session check, and an invalid session
// pops the navigation stack to its root, using main_'s navigation controller when there is one.
void OrdersOpenViewController::refresh() {
    auto read = localReads(session_.get(), context());
    if (session_ && OrdersMainController::isTerminalDisabled(context())) {
        TAVLO_LOG("%@", session_->terminalName().value_or(""));
        signedOutOnDisabledTerminal();
        return;
    }
    if (!session_ || !session_->isValid()) {
        NavigationController* navigation = main_ ? main_->navigationController() : navigationController();
        if (navigation) navigation->popToRoot(animated());
        return;
    }
    // The orders the terminal holds show at once; in gateway mode the server's, which replace
    // them, follow when its answer comes, asked beside the main loop.
    refreshData();
    // refreshing_ blocks a second server request while one is pending.
    if (session_->isLite() || refreshing_) return;
    std::shared_ptr<OrderHandler> handler = OrderHandler::instance();
    // With no handler this reports a failed update, which shows the gateway alert.
    if (!handler) return refreshed(false, Error("Tavlo", 1, "No order handler"));
    refreshing_ = true;
    // The answer holds the list weakly, so an answer that arrives after the list is gone is
    // dropped.
    std::weak_ptr<ViewController> self = weak_from_this();
    handler->startOrderSummaries(session_->storeId(), session_->password(), session_->userId(),
                                 CommHelper::gateway().value_or(""), openOrders_, context(), self,
                                 [self](bool updated, bool, const Error& error) {
                                     if (auto list = std::static_pointer_cast<OrdersOpenViewController>(self.lock()))
                                         list->refreshed(updated, error);
                                 });
}

// Clears the pending flag before anything else, so a failed answer still allows the next refresh.
// A failure alerts with the gateway's name; success re-reads only while the session is valid and
// the view is loaded.
void OrdersOpenViewController::refreshed(bool updated, const Error& error) {
    refreshing_ = false;
    if (!updated) {
        alert("Alert", gatewayFailureAndWhatToDo(error, gatewayNameFirst(CommHelper::gateway(), context())), {"Ok"});
        return;
    }
    if (session_ && session_->isValid() && isViewLoaded()) refreshData();
}

// ---- life cycle

void OrdersOpenViewController::viewDidLoad() {
    // A failed first fetch is logged and leaves the screen, but showWhenEmpty still runs after it.
    tableView().setRowHeight(50);
    if (Error error; !fetchRows(&error)) readFailed(format("Unable to read orders: %@", error.localizedDescription()));
    showWhenEmpty();
    // Only on a phone, and only for the open-orders list when LayoutNoAutoShow is off, turning the
    // device to landscape opens the table layout.
    if (isPad()) {
        warnOfPortraitPad();
    } else if (openOrders_ && !Parameters::flag(Parameter::LayoutNoAutoShow, context())) {
        std::weak_ptr<ViewController> self = shared_from_this();
        orientation_ = ScopedObserver(Device::kOrientationDidChangeNotification, nullptr, [self](const Notification&) {
            performOnMainThread([self] {
                if (auto list = std::static_pointer_cast<OrdersOpenViewController>(self.lock()))
                    list->orientationChanged();
            });
        });
    }
}

// Acts only in landscape, with the store open and main_ attached; it passes false so the layout
// does not update when it appears.
void OrdersOpenViewController::orientationChanged() {
    Application* app = Application::current();
    if (!app || !isLandscape(app->device().orientation())) return;
    if (session_ && session_->isStoreOpen() && main_) main_->showTableLayout(false);
}

void OrdersOpenViewController::viewWillAppear(bool animated) {
    TableViewController::viewWillAppear(animated);
    // Does nothing without a valid session and a context.
    if (!session_ || !session_->isValid() || !context()) return;
    auto read = localReads(session_.get(), context());
    if (OrdersMainController::isTerminalDisabled(context())) {
        OrdersMainController::alertTerminalDisabled();
        TAVLO_LOG_MAIL("Login attempt on disabled terminal, user was not allowed");
        if (main_) main_->logout();
        return;
    }
    // Refreshes only when updateOnAppear_ is already set, then sets it so that every later
    // appearance refreshes.
    if (updateOnAppear_) refresh();
    updateOnAppear_ = true;
}

void OrdersOpenViewController::viewDidAppear(bool) {
    // The change observer is installed only in gateway mode with SynchOrdersAuto on, and
    // viewWillDisappear removes it.
    if (!session_ || session_->isLite() || !Parameters::flag(Parameter::SynchOrdersAuto, context())) return;
    // Posted by the handlers' background operations too: the re-read waits for the main thread.
    std::weak_ptr<ViewController> self = shared_from_this();
    ordersChange_ = ScopedObserver(OrderHandler::kOrdersChangeNotification, nullptr, [self](const Notification&) {
        performOnMainThread([self] {
            if (auto list = std::static_pointer_cast<OrdersOpenViewController>(self.lock())) list->refreshData();
        });
    });
}

// Resetting drops the observer, so changes made while the list is hidden do not trigger re-reads.
void OrdersOpenViewController::viewWillDisappear(bool) { ordersChange_.reset(); }

uint32_t OrdersOpenViewController::supportedInterfaceOrientations() const { return idiomOrientations(); }

// ---- the table

int OrdersOpenViewController::numberOfSections(TableView&) {
    // Reads results_ directly without building it, so the table has zero sections until the first
    // fetch.
    FetchedResultsController* results = results_.get();
    return results ? static_cast<int>(results->sections().size()) : 0;
}

int OrdersOpenViewController::numberOfRows(TableView&, int section) {
    // Sections out of range have no rows.
    if (!results_ || section < 0 || section >= static_cast<int>(results_->sections().size())) return 0;
    return static_cast<int>(results_->sections()[section].numberOfObjects());
}

std::optional<std::string> OrdersOpenViewController::titleForHeader(TableView&, int section) {
    // Ungrouped lists have empty titles. In grouped lists each section name is an order type's XML
    // label, shown as its UI label.
    if (!results_ || !results_->sectionNameKeyPath()) return std::string();
    if (section < 0 || section >= static_cast<int>(results_->sections().size())) return std::string();
    return Order::typeUILabel(Order::typeFromXMLLabel(results_->sections()[section].name));
}

std::vector<std::string> OrdersOpenViewController::sectionIndexTitles(TableView&) {
    // Without grouping the index has a single empty title.
    if (!results_ || !results_->sectionNameKeyPath()) return {std::string()};
    std::vector<std::string> titles;
    for (const FetchedResultsController::Section& section : results_->sections())
        titles.push_back(Order::typeAbbreviation(Order::typeFromXMLLabel(section.name)));
    return titles;
}

std::shared_ptr<TableViewCell> OrdersOpenViewController::getCellContentView(const std::string& identifier) {
    // Name and server labels sit at the left edge. Total and created are right-aligned and keep
    // their distance from the right edge as the cell resizes. For example, with width 320 the
    // total spans x 192–292 and the created date spans x 182–292.
    const double width = tableView().bounds().width();
    auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, identifier, Rect(0, 0, width, 60));
    View& content = cell->contentView();
    kit::addPlainLabel(content, Rect(10, 3, 10, 25), {.font = Font::system(14), .tag = kMarkTag});
    kit::addPlainLabel(content, Rect(20, 3, 180, 25), {.font = Font::system(18), .tag = kNameTag});
    kit::addPlainLabel(content, Rect(20, 25, 180, 25), {.font = Font::boldSystem(10), .tag = kServerTag})
        ->setTextColor(Color::lightGray());
    auto total =
        kit::addPlainLabel(content, Rect(width - 128, 3, 100, 25), {.font = Font::boldSystem(12), .tag = kTotalTag});
    total->setTextAlignment(TextAlignment::Right);
    total->setTextColor(Color::blue());
    total->setAutoresizingMask(Autoresizing::FlexibleLeftMargin);
    auto created =
        kit::addPlainLabel(content, Rect(width - 138, 25, 110, 25), {.font = Font::boldSystem(10), .tag = kCreatedTag});
    created->setTextAlignment(TextAlignment::Right);
    created->setTextColor(Color::lightGray());
    created->setAutoresizingMask(Autoresizing::FlexibleLeftMargin);
    return cell;
}

void OrdersOpenViewController::showOrder(TableViewCell& cell, const OrderValues& order) {
    // The user's own orders show a black name and a blue total; every other order, or any order
    // without a session, shows both in light grey.
    bool own = session_ && order("user.userId").text() == session_->userId();
    showOrderRow(cell, order, own ? Color::black() : Color::lightGray(), own ? Color::blue() : Color::lightGray());
}

bool OrdersOpenViewController::holdsRow(IndexPath path) const {
    // Checks the path against the current sections, so stale index paths read no values in
    // cellForRow or didSelectRow.
    if (!results_ || path.section < 0 || path.row < 0) return false;
    const auto& sections = results_->sections();
    const auto section = static_cast<size_t>(path.section);
    return section < sections.size() && static_cast<size_t>(path.row) < sections[section].numberOfObjects();
}

std::shared_ptr<TableViewCell> OrdersOpenViewController::cellForRow(TableView& table, IndexPath path) {
    // New cells are built only when none can be dequeued, so every cell carries the tagged labels
    // showOrderRow expects.
    std::shared_ptr<TableViewCell> cell = table.dequeueReusableCell(kCellIdentifier);
    if (!cell) cell = getCellContentView(kCellIdentifier);
    if (holdsRow(path)) {
        const auto section = static_cast<size_t>(path.section), row = static_cast<size_t>(path.row);
        showOrder(*cell, [&](std::string_view keyPath) { return results_->valueAt(section, row, keyPath); });
    }
    return cell;
}

void OrdersOpenViewController::didSelectRow(TableView& table, IndexPath path) {
    // Hands the row's remoteId as text to the orders screen; the row is deselected whether or not
    // an order was opened.
    if (holdsRow(path) && main_)
        main_->loadOrder(
            results_->valueAt(static_cast<size_t>(path.section), static_cast<size_t>(path.row), "remoteId").text());
    table.deselectRow(path, animated());
}

} // namespace tavlo::screens
