/*
 * Opens a cash drawer without a sale. start picks the drawer: none is refused, one is taken at
 * once, and several are offered through chooseDrawer. checkAuth then either opens it or asks a
 * manager through the authenticate prompt, and open runs under the activity overlay. In lite mode
 * the session opens the drawer while the caller waits. Otherwise openThroughServer asks the store
 * server and reports its answer when it comes in. A weak handle to the pending server call is
 * shared by every entry point: while that call is unfinished, start and open return without doing
 * anything.
 */
#include "screens/common/NoSale.h"

#include "core/session/Session.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/foundation/Text.h"
#include "platform/store/ObjectContext.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ViewController.h"
#include "screens/common/ActivityIndicator.h"
#include "screens/common/Alerts.h"
#include "screens/common/GatewayName.h"
#include "screens/common/HeldBarItems.h"
#include "screens/common/StoreServerCall.h"
#include "screens/common/prompts/AuthenticateViewController.h"
#include "sync/exchange/CommHelper.h"

#include <any>

namespace tavlo::screens {

using namespace ui;

namespace {

// Shown with no presenting controller and a single "Ok" button whose answer nothing handles.
void alert(const char* title, const std::string& message) { showAlert(nullptr, title, message, {"Ok"}); }

// A drawer opened through the store server: its counted wait, its wait overlay and the opener's
// bar items held still until the server answers.
struct DrawerOpening {
    // Stopped first in the server's completion, before anything else is restored.
    CountedWait wait;
    // Weak, so the completion can hide the overlay only if it is still the one on screen, and not
    // one a later screen put up.
    std::weak_ptr<View> overlay;
    // Filled by holdBarItems when the request starts, and re-enabled one by one when the answer
    // arrives.
    std::vector<std::shared_ptr<BarButtonItem>> held;
};

// The opening asked of the store server now; none is asked again before its answer is in, so a
// second tap never opens the drawer twice.
std::weak_ptr<StoreServerCall>& drawerOpening() {
    // Static and weak, so it does not keep the call alive; once the call object is gone, lock
    // yields null and a new opening may start.
    static std::weak_ptr<StoreServerCall> call;
    return call;
}

// True only while a call exists and has not finished; a finished or expired call counts as no
// opening.
bool isOpening() {
    std::shared_ptr<StoreServerCall> call = drawerOpening().lock();
    return call && !call->isFinished();
}

// Asks the store server to open the drawer beside the window's loop, the wait counted over the
// opener; what the server answered is said once it is in.
void openThroughServer(ViewController& opener, Session& session, const std::string& drawerId,
                       const std::optional<std::string>& authorizedBy) {
    // Shared with the completion, which keeps the wait, the overlay handle and the held items
    // alive until the server answers.
    auto opening = std::make_shared<DrawerOpening>();
    opening->overlay = ActivityIndicator::overlay();
    holdBarItems(opener, true, opening->held);
    const std::optional<std::string> url = CommHelper::gateway();
    // Resolved now, while the session is at hand, because the completion captures only this name
    // for its failure message.
    const std::string server = gatewayNameFirst(url, session.managedObjectContext());
    // Storing the call makes isOpening true until it finishes, which blocks a second tap.
    drawerOpening() = StoreServerCall::start(
        opening->wait, session.managedObjectContext(), url,
        [storeId = session.storeId(), password = session.password(), drawerId, userId = session.userId(), authorizedBy,
         terminalId = session.terminalId(), url](ObjectContext& context, Error* error) {
            // Every session value was copied into the closure, so the exchange needs no session
            // while it runs; a missing gateway is passed as an empty url.
            return CommHelper::noSale(storeId, password, drawerId, userId, authorizedBy, terminalId, url.value_or(""),
                                      &context, error);
        },
        [opening, server](bool opened, const Error& error) {
            // The wait stops and the bar comes back before any alert, whatever the outcome.
            opening->wait.stop();
            for (const auto& item : opening->held) item->setEnabled(true);
            // The opener may have been left meanwhile, and another screen's wait be up.
            if (std::shared_ptr<View> ours = opening->overlay.lock(); ours && ours == ActivityIndicator::overlay())
                ActivityIndicator::hide();
            // Opened with an error set means the server opened the drawer but warned. A refusal
            // the server stated (Said) gets the printer hint plus its reason. Any other failure
            // may still have opened the drawer, so the message says so.
            if (opened && error.isSet()) alert("Warning", error.localizedDescription());
            else if (!opened && CommHelper::failureOf(error) == CommHelper::Failure::Said)
                alert("Error", format("%@ (%@)", localized("Unable to open drawer. Verify printer is on and has paper"),
                                      error.localizedDescription()));
            else if (!opened)
                alert("Error", gatewayFailureAndWhatToDo(
                                   error, server,
                                   localized("The drawer may have opened all the same; if it did not, try again")));
        });
}

} // namespace

std::shared_ptr<AlertView> chooseDrawer(ViewController& opener, const std::string& title,
                                        const std::vector<std::string>& drawerIds, ObjectContext* context,
                                        std::function<void(const std::string& drawerId)> chosen) {
    // A drawer without a name still gets a button, titled with the empty text, so button positions
    // stay aligned with drawerIds.
    std::vector<std::string> names;
    for (const std::string& drawer : drawerIds) names.push_back(Session::cashDrawerName(drawer, context).value_or(""));
    return showAlert(&opener, title, std::nullopt, {"Cancel", names},
                     [drawerIds, chosen = std::move(chosen)](int button) {
                         // Button 0 is "Cancel", and button i maps to drawerIds[i-1]. For example,
                         // with {A, B}, button 2 chooses B; any other index does nothing.
                         if (button >= 1 && button <= static_cast<int>(drawerIds.size())) chosen(drawerIds[button - 1]);
                     });
}

void NoSale::start(ViewController& opener, const std::shared_ptr<Session>& session, const Rules& rules) {
    // A tap while the store server is still opening a drawer is dropped.
    if (isOpening()) return; // the drawer is being opened
    // A null session counts as having no drawers, so the session is dereferenced below only when
    // there is at least one.
    std::vector<std::string> drawers = session ? session->cashDrawerIds() : std::vector<std::string>{};
    if (drawers.empty()) return alert("Alert", localized("There are no drawers configured on this device"));
    if (drawers.size() == 1) return checkAuth(opener, session, rules, drawers.front());
    ViewController* screen = &opener;
    chooseDrawer(opener, rules.choiceTitle, drawers, session->managedObjectContext(),
                 [screen, session, rules](const std::string& drawer) { checkAuth(*screen, session, rules, drawer); })
        ->setTag(kDrawerAlertTag);
}

void NoSale::checkAuth(ViewController& opener, const std::shared_ptr<Session>& session, const Rules& rules,
                       const std::string& drawerId) {
    const std::optional<std::string>& user = session->userId();
    // Either the general NoSale right, or a drawer the user has cashed in together with
    // NoSaleWhenAssigned.
    bool allowed = session->isGranted(Right::NoSale) ||
                   (session->cashedInDrawers(user).contains(drawerId) && session->isGranted(Right::NoSaleWhenAssigned));
    if (allowed)
        return open(opener, *session, rules, drawerId, rules.selfAuthorized && session->isLite() ? user : std::nullopt);
    // Lite mode always falls through to the manager prompt; outside it, the prompt is offered only
    // when the rules allow it.
    if (!session->isLite() && !rules.authorizeInGateway)
        return alert("Alert", localized("You do not have the required access"));
    auto prompt = std::make_shared<AuthenticateViewController>();
    prompt->setTitle(localized("No Sale"));
    prompt->setSession(session.get());
    // The drawer id rides on the prompt as its param and comes back through any_cast, so the
    // authorised user opens exactly the drawer that was asked for.
    prompt->setParam(drawerId);
    prompt->setPermissions({Rights::text(Right::NoSale)});
    prompt->setPopWhenDone(false);
    // Weak, so the prompt does not keep the opener alive; if the opener is gone when the manager
    // signs in, nothing opens.
    std::weak_ptr<ViewController> weak = opener.shared_from_this();
    prompt->setObserver([weak, session, rules](const std::any& param, const std::string& userId) {
        auto screen = weak.lock();
        if (!screen) return;
        // The prompt does not pop itself (setPopWhenDone(false)), so the opener dismisses it
        // before opening, with the manager's id as authoriser.
        screen->dismiss(session->useAnimation());
        open(*screen, *session, rules, std::any_cast<std::string>(param), userId);
    });
    auto navigation = std::make_shared<NavigationController>(prompt);
    navigation->setModalPresentationStyle(ModalPresentationStyle::FormSheet);
    opener.present(navigation, session->useAnimation());
}

void NoSale::open(ViewController& opener, Session& session, const Rules& rules, const std::string& drawerId,
                  const std::optional<std::string>& authorizedBy) {
    // Checked again because the manager prompt can finish after a server opening has already
    // started.
    if (isOpening()) return;
    ActivityIndicator::show(opener.view());
    ActivityIndicator::refresh(localized("Opening drawer"));
    // The server path leaves the overlay up for its completion to hide; only the lite path hides
    // it below, after the session has answered.
    if (!session.isLite()) return openThroughServer(opener, session, drawerId, authorizedBy);
    Error error;
    if (!session.noSale(drawerId, authorizedBy, &error))
        alert("Error", rules.liteFailure
                           ? format("%@ (%@)", localized(*rules.liteFailure), error.localizedDescription())
                           : localized("Unable to open drawer. Verify printer is on and has paper"));
    ActivityIndicator::hide();
}

} // namespace tavlo::screens
