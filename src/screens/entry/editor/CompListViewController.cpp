/*
 * Lists the enabled comps by name with their percentage, followed by a last row that removes the
 * comp, and reports a choice through answer_. A comp marked permissionNeeded, tapped by a session
 * without the Complimentary right, first presents an authentication sheet. That sheet's observer
 * calls authenticated, which dismisses the sheet and saves with the authorizer's id. In every
 * other case, the comp id (or no id, for the remove row) goes out with the session's user id.
 * Choosing does not leave the screen; only Done pops it.
 */
#include "screens/entry/editor/CompListViewController.h"

#include "core/session/Session.h"
#include "core/util/TavloLog.h"
#include "core/util/Utils.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/store/ObjectContext.h"
#include "platform/ui/NavigationController.h"
#include "screens/common/prompts/AuthenticateViewController.h"

namespace tavlo::screens {

using namespace ui;

CompListViewController::CompListViewController() : SignedInController(kInterfaceName) {}

CompListViewController::~CompListViewController() = default;

bool CompListViewController::fetch(Error& error) {
    ObjectContext* context = contextOf(session_.get());
    if (!context) {
        error = Error("Tavlo", -1, "no store to read from");
        return false;
    }
    // Only comps not marked disabled are read, sorted by name.
    comps_ = context->fetch(FetchRequest("Complimentary", Predicate::format("disabled == NO"), {{"name"}}), &error);
    return !error.isSet();
}

void CompListViewController::viewDidLoad() {
    navigationItem().setLeftBarButtonItem(
        BarButtonItem::titled(localized("Done"), BarButtonStyle::Done, [this](BarButtonItem&) { back(); }));
    setTitle(localized("Comp Item"));
    // A list that cannot be read stays, empty but for the remove row.
    if (Error error; !fetch(error))
        TAVLO_LOG_MAIL("Unable to read all available comps: %@", error.localizedDescription());
}

std::shared_ptr<TableViewCell> CompListViewController::cellForRow(TableView& table, IndexPath path) {
    auto cell = table.dequeueReusableCell("Cell");
    if (!cell) cell = std::make_shared<TableViewCell>(TableViewCellStyle::Value1, "Cell");
    // Any row past the fetched comps is the remove row.
    if (path.row < static_cast<int>(comps_.size())) {
        const ManagedObject& comp = *comps_[static_cast<size_t>(path.row)];
        std::optional<std::string> name = comp.text("name");
        cell->textLabel().setText(name);
        // How much of the line's price the comp takes off.
        cell->detailTextLabel()->setText(Utils::formatPercent(comp.int32("percentage")));
        // The checkmark matches by name, so every comp named like currentComp_ is checked.
        cell->setAccessoryType(currentComp_ && name == currentComp_ ? AccessoryType::Checkmark : AccessoryType::None);
    } else {
        cell->textLabel().setText(localized("REMOVE COMP"));
        cell->detailTextLabel()->setText(std::string());
        cell->setAccessoryType(AccessoryType::None);
    }
    return cell;
}

void CompListViewController::didSelectRow(TableView& table, IndexPath path) {
    table.deselectRow(path, animated());
    const std::optional<std::string> user = session_ ? session_->userId() : std::nullopt;
    // The remove row sends no comp id, with the session's user (if any) as authorizer.
    if (path.row >= static_cast<int>(comps_.size())) return saveComp(std::nullopt, user); // removing needs no right
    const ManagedObject& comp = *comps_[static_cast<size_t>(path.row)];
    // A comp without a complimentaryId is sent as an empty string.
    const std::string compId = comp.text("complimentaryId").value_or("");
    // A missing session counts as lacking the right, so a comp that needs permission always asks
    // in that case.
    if (comp.boolean("permissionNeeded") && !(session_ && session_->isGranted(Right::Complimentary)))
        return askAuthorization(compId);
    saveComp(compId, user);
}

void CompListViewController::askAuthorization(const std::string& compId) {
    auto prompt = std::make_shared<AuthenticateViewController>();
    prompt->setTitle(localized("Comp Item"));
    prompt->setSession(session_);
    prompt->setParam(compId);
    prompt->setPermissions({Rights::text(Right::Complimentary)});
    prompt->setPopWhenDone(false);
    // The prompt holds the list only weakly; if the list is gone by the time the prompt answers,
    // the answer is dropped.
    std::weak_ptr<ViewController> weak = shared_from_this();
    prompt->setObserver([weak](const std::any& param, const std::string& userId) {
        // param is the comp id handed to setParam in askAuthorization, cast back to a string.
        if (auto list = std::static_pointer_cast<CompListViewController>(weak.lock()))
            list->authenticated(std::any_cast<std::string>(param), userId);
    });
    auto navigation = std::make_shared<NavigationController>(prompt);
    navigation->setModalPresentationStyle(ModalPresentationStyle::FormSheet);
    present(navigation, animated());
}

void CompListViewController::authenticated(const std::string& compId, const std::string& authorizedBy) {
    // The prompt sheet closes before the answer goes out, with the authorizing user in place of
    // the session's user.
    dismiss(animated());
    saveComp(compId, authorizedBy);
}

void CompListViewController::saveComp(const std::optional<std::string>& compId,
                                      const std::optional<std::string>& authorizedBy) {
    // With no answer_ set, the choice goes nowhere.
    if (answer_) answer_(compId, authorizedBy);
}

void CompListViewController::back() {
    if (NavigationController* navigation = navigationController()) navigation->pop(animated());
}

} // namespace tavlo::screens
