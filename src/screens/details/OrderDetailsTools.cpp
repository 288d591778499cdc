// The order details' actions: back, rename, the customer, and the tools (void all, comp all with
// the comp comment, split, open discount).
#include "screens/details/OrderDetailsViewController.h"

#include "core/order/Order.h"
#include "core/order/OrderDiscount.h"
#include "core/order/Selection.h"
#include "core/session/DBHelper.h"
#include "core/session/IDBroker.h"
#include "core/session/Parameters.h"
#include "core/session/Session.h"
#include "core/util/TavloLog.h"
#include "core/util/Utils.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/foundation/Text.h"
#include "platform/store/ObjectContext.h"
#include "platform/ui/InterfaceRegistry.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"
#include "screens/common/KitchenTicketAlert.h"
#include "screens/common/prompts/AmountViewController.h"
#include "screens/common/prompts/AuthenticateViewController.h"
#include "screens/common/prompts/TextViewController.h"
#include "screens/details/SplitViewController.h"

#include <algorithm>

namespace tavlo::screens {

using namespace ui;

// Shown whenever a tool or a rename is refused because the signed-in session lacks the right.
void OrderDetailsViewController::noAccess() {
    alert("Alert", localized("You do not have the required access"), {"OK"});
}

// Every prompt in this file is shown through here. The screen is wrapped in its own navigation
// controller so it has a bar, and it is shown as a form sheet; dismissPresented takes it down
// again.
void OrderDetailsViewController::presentSheet(const std::shared_ptr<ViewController>& screen) {
    auto sheet = std::make_shared<NavigationController>(screen);
    sheet->setModalPresentationStyle(ModalPresentationStyle::FormSheet);
    present(sheet, animated());
}

// The sheet is held by the outermost container (the split view on a pad), which answers for it.
void OrderDetailsViewController::dismissPresented() {
    // Does nothing when no sheet is up, so callers may call it on every path, even when the answer
    // came from a pushed screen rather than a sheet.
    if (presentedViewController()) dismiss(animated());
}

// The elapsed timer is stopped before the pop so it does not keep firing. After the pop, action_
// is run when it is set.
void OrderDetailsViewController::orderView() {
    stopTimer();
    if (NavigationController* navigation = navigationController()) navigation->pop(animated());
    if (action_) action_();
}

// ---- name

void OrderDetailsViewController::orderName() {
    // Renaming needs the RenameOrder right. The prompt starts from the current name, takes at most
    // 128 characters, and its second value is ignored.
    if (!granted(Right::RenameOrder)) {
        noAccess();
        return;
    }
    auto prompt = std::make_shared<TextViewController>();
    prompt->setTitle(localized("Modify name"));
    prompt->setText(order_->name());
    prompt->setMaxLength(128);
    prompt->setObserver(
        [this](const std::optional<std::string>& text, const std::optional<std::string>&) { saveName(text); });
    presentSheet(prompt);
}

void OrderDetailsViewController::saveName(const std::optional<std::string>& name) {
    // An empty, missing or unchanged name leaves the order as it is, yet the sheet is still
    // dismissed and the rows are reloaded. The title button is rebuilt only for a real change.
    if (name && !name->empty() && name != order_->name()) {
        order_->setName(name);
        setTitleButton(*name);
    }
    dismissPresented();
    // A sheet beside the rows (a pad's) leaves them on screen: they show the new name now.
    tableView().reloadData();
}

// ---- customer

void OrderDetailsViewController::showCustomers() {
    // The picker is looked up in the registry by interface name; if the result is not a
    // CustomerPicker, nothing is shown. Remove is offered only when the order already has a
    // customer.
    std::shared_ptr<ViewController> list = InterfaceRegistry::shared().instantiate(CustomerPicker::kInterfaceName);
    auto* picker = dynamic_cast<CustomerPicker*>(list.get());
    if (!picker) return;
    list->setTitle(localized("Select Customer"));
    picker->setSession(session_.get());
    picker->setAllowRemove(customer_.has_value());
    picker->setObserver([this](const std::optional<Customer>& chosen) { saveCustomer(chosen); });
    presentSheet(list);
}

void OrderDetailsViewController::showCustomer() {
    // Works only for an order with a loaded customer. The form opens on that customer's ids with a
    // Done button, and whatever it hands back goes through saveCustomer, just like a pick.
    if (!customer_) return;
    std::shared_ptr<ViewController> form = InterfaceRegistry::shared().instantiate(CustomerForm::kInterfaceName);
    auto* customerForm = dynamic_cast<CustomerForm*>(form.get());
    if (!customerForm) return;
    form->setTitle(localized("Customer"));
    customerForm->setSession(session_.get());
    customerForm->setRemoteId(customer_->remoteId());
    customerForm->setCustomerId(customer_->customerId());
    customerForm->setDone(true);
    customerForm->setObserver([this](const std::optional<Customer>& chosen) { saveCustomer(chosen); });
    presentSheet(form);
}

void OrderDetailsViewController::saveCustomer(const std::optional<Customer>& chosen) {
    // Choosing the same customer again changes nothing; only the sheet goes.
    if (chosen && customer_ && chosen->equals(&*customer_)) {
        dismissPresented();
        return;
    }
    // The order's current name is the fallback. When the customer is cleared from an order that
    // had none, this name goes to saveName unchanged, and saveName treats it as no change.
    std::optional<std::string> name = order_->name();
    const bool hadCustomer = customer_.has_value();
    customer_.reset();
    if (chosen) {
        const auto chosenName = chosen->name();
        // The order takes the customer's name, or the company when the name is missing or empty.
        // For example, a customer with no name and company "Acme" renames the order "Acme". With
        // neither, name is null and saveName keeps the old name.
        name = chosenName && !chosenName->empty() ? chosenName : chosen->company();
        order_->setCustomerId(chosen->customerId());
        order_->setCustomerRemoteId(chosen->remoteId());
        customer_ = chosen;
    } else {
        order_->setCustomerId(std::nullopt);
        order_->setCustomerRemoteId(std::nullopt);
        // Removing a customer the order had resets the order's name to "?".
        if (hadCustomer) name = std::string("?");
    }
    saveName(name);
}

// ---- void all

void OrderDetailsViewController::voidConfirmation() {
    alert("Confirmation", localized("Are you sure you want to void all items in this order?"),
          {"No", {localized("Yes")}}, [this](int button) {
              if (button != 0) voidAll();
          });
}

void OrderDetailsViewController::voidAll() {
    // Any active line whose newQuantity differs from its quantity needs the RemoveItem right to
    // void. Without that right, an authentication prompt asks for someone who has it, and that
    // user's id is recorded as the one who forced the void.
    const auto active = order_->activeSelections();
    const bool sentBefore = std::any_of(active.begin(), active.end(), [](const SelectionPtr& selection) {
        return selection->newQuantity() != selection->quantity();
    });
    if (sentBefore && !granted(Right::RemoveItem)) {
        auto prompt = std::make_shared<AuthenticateViewController>();
        prompt->setTitle(localized("Void Order"));
        prompt->setSession(session_);
        prompt->setPermissions({Rights::text(Right::RemoveItem)});
        // The prompt stays up after it succeeds, because voidAll(forcedBy) dismisses the sheet
        // itself.
        prompt->setPopWhenDone(false);
        prompt->setObserver([this](const std::any&, const std::string& userId) { voidAll(userId); });
        presentSheet(prompt);
        return;
    }
    // When there are no such lines, or the right is held, the signed-in user is recorded.
    voidAll(session_->userId());
}

void OrderDetailsViewController::voidAll(const std::optional<std::string>& forcedBy) {
    // Each active line is removed under the id of whoever forced it. Payments are left alone and
    // the user is only warned about them; then the screen returns to the order.
    dismissPresented();
    for (const SelectionPtr& selection : order_->activeSelections())
        order_->removeSelection(selection, forcedBy, session_.get());
    if (order_->hasPayments())
        alert("Alert",
              localized("Items have been voided, however, order contains payments. Remember to void all "
                        "payments for this order"),
              {"OK"});
    orderView();
}

// ---- comps

void OrderDetailsViewController::comps() {
    if (!granted(Right::Complimentary)) {
        noAccess();
        return;
    }
    std::shared_ptr<ViewController> list = InterfaceRegistry::shared().instantiate(CompListScreen::kInterfaceName);
    if (auto* comps = dynamic_cast<CompListScreen*>(list.get())) {
        comps->setSession(session_.get());
        comps->setCurrentComp(orderComp());
        comps->setAnswer([this](const std::optional<std::string>& compId, const std::optional<std::string>& by) {
            comped(compId, by);
        });
    }
    if (NavigationController* navigation = navigationController()) navigation->push(list, animated());
}

void OrderDetailsViewController::comped(const std::optional<std::string>& compId,
                                        const std::optional<std::string>& authorizedBy) {
    // comped_ collects the lines comped in this step, for the comment prompt. It is emptied first
    // so lines from an earlier comp do not take the new comment.
    comped_.clear();
    // A null comp id takes the comp off every line, active or not: name, by, description and
    // percent are all cleared.
    if (!compId) {
        for (const SelectionPtr& selection : order_->selections()) {
            selection->setCompName(std::nullopt);
            selection->setCompBy(std::nullopt);
            selection->setCompDescription(std::nullopt);
            selection->setCompPercent(0);
        }
        finishComps();
        return;
    }
    ObjectContext* context = contextOf(session_.get());
    // The comp is looked up by its id. With no store context or no such row, no line is comped and
    // the flow goes straight to finishComps. Lines for which isCompable is false are skipped and
    // keep what they had.
    if (ManagedObjectPtr comp =
            context ? context->fetchFirst("Complimentary", "complimentaryId == %@", *compId) : nullptr) {
        for (const SelectionPtr& selection : order_->selections()) {
            if (!selection->isCompable(*session_)) continue;
            selection->setCompName(comp->text("name"));
            selection->setCompBy(authorizedBy);
            selection->setCompPercent(comp->int32("percentage"));
            comped_.push_back(selection);
        }
    }
    // The comment is asked for only when something was comped and both the CompComments and
    // TempCompComments parameters are on; otherwise each line's comp description is left
    // untouched.
    if (!comped_.empty() && Parameters::flag(Parameter::CompComments, contextOf(session_.get())) &&
        Parameters::flag(Parameter::TempCompComments, contextOf(session_.get()))) {
        auto prompt = std::make_shared<TextViewController>();
        prompt->setTitle(localized("Enter Comment for Comp"));
        prompt->setMaxLength(128);
        prompt->setObserver([this](const std::optional<std::string>& text, const std::optional<std::string>&) {
            saveCompComment(text);
        });
        presentSheet(prompt);
        return;
    }
    finishComps();
}

// Only the lines comped in this step take the comment: lines the comp did not reach keep theirs.
void OrderDetailsViewController::saveCompComment(const std::optional<std::string>& comment) {
    dismissPresented();
    for (const SelectionPtr& selection : comped_) selection->setCompDescription(comment);
    comped_.clear();
    finishComps();
}

void OrderDetailsViewController::finishComps() {
    // The comp list was pushed onto this screen's navigation stack, so it is popped while it is
    // still on top. Then replaceAction_, when set, is called with null.
    if (NavigationController* navigation = navigationController())
        if (navigation->topViewController() != this) navigation->pop(animated());
    if (replaceAction_) replaceAction_(nullptr);
}

// ---- split

void OrderDetailsViewController::split() {
    Error error;
    // The order is sent before splitting. A failed send with no error set ends silently; a failure
    // with an error is logged and shown, and the split is not offered.
    if (!order_->send(*session_, &error)) {
        if (!error.isSet()) return;
        TAVLO_LOG_MAIL("Unable to send order: %@", error.localizedDescription());
        alert("Error", error.localizedDescription(), {"Ok"});
        return;
    }
    // The split screen gets the same replaceAction_ as this screen, so its outcome is handled the
    // same way.
    KitchenTicketAlert::showAfterSend(error, order_, session_);
    auto splitScreen = std::make_shared<SplitViewController>();
    splitScreen->setSession(session_);
    splitScreen->setOrder(order_);
    splitScreen->setReplaceAction(replaceAction_);
    presentSheet(splitScreen);
}

// ---- discount

void OrderDetailsViewController::discount() {
    // A discount needs the AddDiscount right. The amount is entered with two decimals, and the
    // prompt's param is the signed-in user's id. The prompt's second value reaches saveDiscount as
    // authorizedBy.
    if (!granted(Right::AddDiscount)) {
        noAccess();
        return;
    }
    auto prompt = std::make_shared<AmountViewController>();
    prompt->setTitle(localized("Discount"));
    prompt->setDecimals(2);
    prompt->setParam(session_->userId());
    prompt->setObserver([this](const std::optional<std::string>& amount, const std::optional<std::string>& by) {
        saveDiscount(amount, by);
    });
    presentSheet(prompt);
}

void OrderDetailsViewController::saveDiscount(const std::optional<std::string>& amount,
                                              const std::optional<std::string>& authorizedBy) {
    dismissPresented();
    // A missing amount counts as 0 cents. Anything under 1 cent is refused after the sheet has
    // already gone, so the user must open the discount again.
    const int32_t cents = amount ? Utils::parseCurrency(amount) : 0;
    if (cents < 1) {
        alert("Alert", localized("Discount amount must be greater than 0"), {"Cancel"});
        return;
    }
    // The discount gets a fresh remote id from IDBroker and a fixed name. The signed-in user is
    // recorded as the one who gave it, and the prompt's second value as the one who authorised it.
    auto discount = std::make_shared<OrderDiscount>();
    discount->setRemoteId(IDBroker::getInstance().generateRemoteIdDiscount());
    discount->setName(std::string("Open Discount"));
    discount->setAmount(cents);
    discount->setDiscountBy(session_->userId());
    discount->setAuthBy(authorizedBy);
    // A discount takes off what the order still costs, never more: an order paid beyond its
    // total could not be closed.
    std::shared_ptr<Order> tried = order_->clone(); // the lines and discounts, no payments
    tried->addDiscount(discount);
    // The discount is first tried on a clone. For example, with 1000 cents paid on a 1500-cent
    // total, a 600-cent discount leaves 900, which is under 1000, so it is refused and the amount
    // due is shown. A 500-cent discount leaves exactly 1000 and is added.
    if (tried->getTotal() < order_->getPaid()) {
        alert("Alert",
              format(localized("The discount cannot be more than the order still costs (%@)"),
                     Utils::formatCurrency(order_->getDue())),
              {"Cancel"});
        return;
    }
    order_->addDiscount(discount);
    tableView().reloadData();
}

} // namespace tavlo::screens
