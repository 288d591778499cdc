/*
 * Shows the floor plan of one area inside a zooming scroll view, lets the user switch areas
 * through a picker, and redraws the plan when orders change. setSession must come before the
 * screen appears: it hands the session to the plan and reads the areas that the toolbar and picker
 * use. Each appearance rebuilds the toolbar, and the Logout and Orders buttons copy the actions
 * given to setObserver. While the screen is visible, an order-change notification observer redraws
 * the plan on the main thread. refreshOrders asks OrderHandler for order summaries under the
 * refreshing_ wait, and refreshedOrders handles the answer.
 */
#include "screens/layout/TableLayoutViewController.h"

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
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/InterfaceRegistry.h"
#include "platform/ui/NavigationController.h"
#include "screens/common/GatewayName.h"
#include "sync/exchange/CommHelper.h"
#include "sync/handlers/OrderHandler.h"

#include <algorithm>

namespace tavlo::screens {

using namespace ui;

TableLayoutViewController::TableLayoutViewController(std::shared_ptr<TableLayoutView> planView)
    : SignedInController(kInterfaceName), planView_(std::move(planView)) {
    // With no view given, a plan of kPlanWidth by kPlanHeight (1024 by 768) is made, so planView_
    // is never null after construction.
    if (!planView_) planView_ = std::make_shared<TableLayoutView>(Rect(0, 0, kPlanWidth, kPlanHeight));
    planView_->setBackgroundColor(Color::white());
}

TableLayoutViewController::~TableLayoutViewController() {
    // The picker and the scroll view hold this controller as their data source and delegates.
    if (picker_) {
        picker_->setDataSource(nullptr);
        picker_->setDelegate(nullptr);
    }
    // Only a loaded view is cast to the scroll view, so a controller that was never shown does not
    // reach for one.
    if (isViewLoaded()) scrollView().setDelegate(nullptr);
}

void TableLayoutViewController::setSession(std::shared_ptr<Session> session) {
    // The parameter has been moved into keepSession, so the stored session_ is what reaches the
    // plan and readAreas.
    keepSession(std::move(session));
    planView_->setSession(session_);
    readAreas();
}

void TableLayoutViewController::setObserver(TableSelected selected, Action logout, Action orders) {
    selected_ = std::move(selected);
    logout_ = std::move(logout);
    orders_ = std::move(orders);
}

ScrollView& TableLayoutViewController::scrollView() const {
    // The cast holds because loadView installs a ScrollView as the root view; const_cast lets
    // const callers reach the non-const view().
    return static_cast<ScrollView&>(*const_cast<TableLayoutViewController*>(this)->view());
}

void TableLayoutViewController::readAreas() {
    // Clearing first means a second session replaces the list instead of adding to it. With no
    // context the list stays empty and the plan keeps the area it had.
    areas_.clear();
    ObjectContext* context = contextOf(session_.get());
    if (!context) return;
    // Disabled areas are not offered, as in the area list.
    for (const ManagedObjectPtr& row :
         context->fetch(FetchRequest("Area", Predicate::format("disabled == NO"), {{"name"}}))) {
        Area area;
        area.read(*row);
        // Areas with no locations are dropped, so every entry in areas_ has something to draw.
        if (!area.locations().empty()) areas_.push_back(std::move(area));
    }
    std::optional<std::string> displayed = session_->terminalDisplayArea();
    auto shown =
        std::find_if(areas_.begin(), areas_.end(), [&](const Area& a) { return displayed && a.areaId() == displayed; });
    // When the terminal names no display area, or names one that was filtered out, the first area
    // by name is shown. For example, display area "Patio" disabled with areas "Bar" and "Hall"
    // shows "Bar".
    if (shown == areas_.end() && !areas_.empty()) shown = areas_.begin();
    // With no areas the plan gets no area, and buildToolbar then leaves out the area button.
    planView_->setArea(shown == areas_.end() ? std::nullopt : std::optional<Area>(*shown));
}

void TableLayoutViewController::loadView() {
    auto scroll = std::make_shared<ScrollView>(screenFrame());
    scroll->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    scroll->setBackgroundColor(Color::darkGray());
    scroll->addSubview(planView_);
    // The content starts at the plan's own frame (1024 by 768 at zoom 1).
    scroll->setContentSize(planView_->frame().size);
    setView(scroll);
}

void TableLayoutViewController::viewDidLoad() {
    setupZooming();
    // The 1 by 1 hidden field exists only to carry the picker as its input view and the toolbar as
    // its accessory.
    pickerField_ = std::make_shared<TextField>(Rect(0, 0, 1, 1));
    pickerField_->setHidden(true);
    view()->addSubview(pickerField_);
    picker_ = std::make_shared<PickerView>(Rect(0, 0, view()->bounds().width(), 216));
    picker_->setShowsSelectionIndicator(true);
    pickerField_->setInputView(picker_);
    auto bar = std::make_shared<Toolbar>(Rect(0, 0, view()->bounds().width(), Toolbar::kHeight));
    bar->setBarStyle(BarStyle::Black);
    // Cancel and Done both only close the picker.
    bar->setItems({BarButtonItem::system(SystemItem::Cancel, [this](BarButtonItem&) { closePicker(); }),
                   BarButtonItem::flexibleSpace(),
                   BarButtonItem::system(SystemItem::Done, [this](BarButtonItem&) { closePicker(); })});
    pickerField_->setInputAccessoryView(bar);
}

void TableLayoutViewController::buildToolbar() {
    const std::optional<Area>& area = planView_->area();
    // The button is rebuilt on every appearance; showArea later retitles this same instance.
    areaButton_ = BarButtonItem::titled(area ? area->name().value_or("") : std::string(), BarButtonStyle::Done,
                                        [this](BarButtonItem&) { someButtonTouched(); });
    auto done = [](const char* title, const Action& action) {
        // The action is copied into the button, so a later setObserver takes effect only at the
        // next buildToolbar.
        return BarButtonItem::titled(localized(title), BarButtonStyle::Done, [action](BarButtonItem&) {
            if (action) action();
        });
    };
    // Without areas there is nothing to pick: no area button.
    BarItems items{done("Logout", logout_), BarButtonItem::flexibleSpace()};
    if (area) items.insert(items.end(), {areaButton_, BarButtonItem::flexibleSpace()});
    items.push_back(done("Orders", orders_));
    setToolbarItems(items);
}

void TableLayoutViewController::viewWillAppear(bool) {
    buildToolbar();
    if (NavigationController* navigation = navigationController()) {
        // The toolbar holds the screen's buttons, so it is shown while the navigation bar is
        // hidden.
        navigation->setToolbarHidden(false, true);
        navigation->setNavigationBarHidden(true);
    }
    setupPicker();
    centerScrollViewContents();
}

void TableLayoutViewController::viewDidAppear(bool) {
    // The first showing refreshes only when the opener asked for it.
    if (updateOnAppear_) refreshOrders();
    else updateOnAppear_ = true;
    // A host stand keeps the plan in sight: colours and times follow every order sent or read.
    // The handlers post from their own threads; the plan is drawn on the main one.
    std::weak_ptr<ViewController> self = weak_from_this();
    // Assigning replaces any earlier observer. The weak pointer keeps the notification from
    // holding the controller alive, and a destroyed controller is skipped.
    ordersChange_ = ScopedObserver(OrderHandler::kOrdersChangeNotification, nullptr, [self](const Notification&) {
        performOnMainThread([self] {
            if (auto layout = std::static_pointer_cast<TableLayoutViewController>(self.lock())) layout->refreshView();
        });
    });
}

// Resetting the observer stops the redraws while the screen is not shown.
void TableLayoutViewController::viewWillDisappear(bool) { ordersChange_.reset(); }

uint32_t TableLayoutViewController::supportedInterfaceOrientations() const { return OrientationMask::Landscape; }

void TableLayoutViewController::showArea(const Area& area) {
    planView_->setArea(area);
    if (areaButton_) areaButton_->setTitle(area.name().value_or(""));
    refreshView();
}

void TableLayoutViewController::refreshView() {
    // Marking and then displaying draws the plan at once rather than at the next drawing pass.
    planView_->setNeedsDisplay();
    planView_->displayIfNeeded();
}

void TableLayoutViewController::refreshOrders() {
    // With no session, or in lite mode, nothing is requested and refreshedOrders is not called.
    if (!session_ || session_->isLite()) return;
    ObjectContext* context = contextOf(session_.get());
    std::shared_ptr<OrderHandler> handler = OrderHandler::instance();
    // A missing handler is reported like a failed refresh without opening the wait.
    if (!handler) return refreshedOrders(false, Error(Utils::kStoreServerErrorDomain, -1, "No order handler"));
    // When the wait refuses to begin, no request is made and nothing is reported.
    if (!refreshing_.begin(*this, gatewayName(CommHelper::gateway(), context))) return;
    std::weak_ptr<ViewController> self = weak_from_this();
    handler->startOrderSummaries(session_->storeId(), session_->password(), session_->userId(),
                                 CommHelper::gateway().value_or(""), true, context, self,
                                 [self](bool updated, bool, const Error& error) {
                                     auto layout = std::static_pointer_cast<TableLayoutViewController>(self.lock());
                                     if (!layout) return;
                                     // The wait ends before the result is handled, so an alert
                                     // shown there is not covered by it.
                                     layout->refreshing_.end();
                                     layout->refreshedOrders(updated, error);
                                 });
}

void TableLayoutViewController::refreshedOrders(bool updated, const Error& error) {
    // Any result without an update counts as a failure: it is always logged, but alerted only when
    // the AlertLayoutRefreshErrors parameter is set.
    if (updated) return refreshView();
    ObjectContext* context = contextOf(session_.get());
    if (Parameters::flag(Parameter::AlertLayoutRefreshErrors, context))
        alert("Alert", gatewayFailureAndWhatToDo(error, gatewayNameFirst(CommHelper::gateway(), context)), {"Ok"});
    TAVLO_LOG("Error refreshing table layout orders: %@", error.localizedDescription());
}

void registerTableLayoutScreen() {
    // The registry's factory uses the default plan view.
    InterfaceRegistry::shared().addController(TableLayoutViewController::kInterfaceName,
                                              [] { return std::make_shared<TableLayoutViewController>(); });
}

} // namespace tavlo::screens
