// User cash-outs (gateway mode): the gateway names the users not yet cashed out, the manager
// picks one the rights allow and, when several drawers are the manager's, the drawer; the
// gateway cashes the user out and prints on this terminal's printer. Each request is asked beside
// the window's loop.
#include "screens/admin/LiteAdminViewController.h"

#include "core/session/Session.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/foundation/Text.h"
#include "platform/store/ObjectContext.h"
#include "screens/common/GatewayName.h"
#include "screens/common/ServerRequest.h"
#include "screens/common/UnsettledRecords.h"
#include "sync/exchange/CommHelper.h"
#include "xml/XmlHelper.h"

#include <algorithm>
#include <strings.h>

namespace tavlo::screens {

using namespace ui;

// Either cash-out right is enough to ask. The store, password, user and gateway URL are copied
// from the session at the time of the tap; the URL is empty when no gateway is known.
void LiteAdminViewController::cashOutUsers() {
    if (!session_->isGranted(Right::CashOutOthers) && !session_->isGranted(Right::CashOutUser))
        return alert("Error", localized("You do not have the required access"), {"Ok"});
    struct Users {
        std::optional<std::vector<std::string>> ids;
        Error error;
    };
    askStoreServer(
        asking_, *this, context(),
        [storeId = session_->storeId(), password = session_->password(), userId = session_->userId(),
         url = CommHelper::gateway().value_or("")](ObjectContext& own) {
            Users users;
            users.ids = CommHelper::getUsersNotCashedOut(storeId, password, userId, url, &own, &users.error);
            return users;
        },
        [](LiteAdminViewController& admin, const Users& users) {
            if (!users.ids)
                return admin.alert(
                    "Error",
                    format("%@ (%@)", localized("Unable to get users to cash out"), admin.failureText(users.error)),
                    {"Ok"});
            // The returned ids are filtered and offered as a choice; an empty list gets its own
            // alert.
            admin.offerUsers(*users.ids);
        });
}

// Ids with no local User record are skipped. The signed-in user needs CashOutUser and everyone
// else needs CashOutOthers. kept and names stay parallel, so button n picks kept[n-1], with button
// 0 being Cancel.
void LiteAdminViewController::offerUsers(const std::vector<std::string>& users) {
    if (users.empty()) return alert("Error", localized("All users have been cashed out"), {"Ok"});
    const bool others = session_->isGranted(Right::CashOutOthers);
    const bool self = session_->isGranted(Right::CashOutUser);
    std::vector<std::string> kept, names;
    for (const std::string& userId : users) {
        ManagedObjectPtr user = context()->fetchFirst("User", "userId == %@", userId);
        if (!user) continue;
        bool signedIn = userId == session_->userId();
        if (signedIn ? !self : !others) continue;
        kept.push_back(userId);
        names.push_back(user->text("name").value_or(""));
    }
    if (kept.empty()) return alert("Error", localized("You do not have the required access"), {"Ok"});
    cashOutUsers_ = std::move(kept);
    alert("Confirmation", localized("Who would you like to cash out?"), {"Cancel", names},
          [this](int button) { answerUser(button); });
}

void LiteAdminViewController::answerUser(int button) {
    // Cancel (button 0) or any button out of range drops the pending choice.
    if (button < 1 || button > static_cast<int>(cashOutUsers_.size())) {
        cashOutUsers_.clear();
        return;
    }
    std::string chosen = cashOutUsers_[button - 1];
    // The drawers the manager has cashed in, by name.
    std::map<std::string, std::string> drawers = session_->cashedInDrawers(session_->userId());
    // With fewer than two cashed-in drawers there is nothing to choose: one drawer is used as it
    // is, and with none no drawer is passed.
    if (drawers.size() < 2) {
        cashOutUsers_.clear();
        return cashOutUser(chosen, drawers.empty() ? std::nullopt : std::optional(drawers.begin()->first));
    }
    std::vector<std::pair<std::string, std::string>> byName; // name, id
    for (const auto& [id, name] : drawers) byName.emplace_back(name, id);
    // Drawer names are sorted case-insensitively, so "bar" comes before "Counter". From here,
    // cashOutUsers_ holds only the chosen user and cashDrawers_ holds the ids in button order.
    std::sort(byName.begin(), byName.end(),
              [](const auto& a, const auto& b) { return strcasecmp(a.first.c_str(), b.first.c_str()) < 0; });
    cashOutUsers_ = {chosen};
    cashDrawers_.clear();
    std::vector<std::string> names;
    for (const auto& [name, id] : byName) {
        names.push_back(name);
        cashDrawers_.push_back(id);
    }
    alert("Confirmation", localized("What cash drawer do you want to use?"), {"Cancel", names},
          [this](int drawer) { answerUserDrawer(drawer); });
}

// Both lists are cleared whatever the answer, and Cancel or an out-of-range button sends nothing.
void LiteAdminViewController::answerUserDrawer(int button) {
    std::optional<std::string> user = cashOutUsers_.empty() ? std::nullopt : std::optional(cashOutUsers_.front());
    std::optional<std::string> drawer;
    if (button >= 1 && button <= static_cast<int>(cashDrawers_.size())) drawer = cashDrawers_[button - 1];
    cashOutUsers_.clear();
    cashDrawers_.clear();
    if (user && drawer) cashOutUser(*user, drawer);
}

void LiteAdminViewController::cashOutUser(const std::string& userId, const std::optional<std::string>& drawerId) {
    std::optional<std::string> printURL = session_->printerURL();
    // A slip needs somewhere to print, so without a printer URL nothing is sent.
    if (!printURL) return alert("Error", localized("No printer configured"), {"Ok"});
    // The user cashed out again before an answer settled the first is that cash out again.
    const std::string key = "cashOutUser " + userId + " " + drawerId.value_or("");
    // The key names the user and the drawer. While an earlier request for the same key is
    // unsettled, its SentCount and id are reused, because the predicate accepts any entry.
    // Otherwise a new one is made with a fresh id, so a repeat sends the same id.
    const SentCount sent = UnsettledRecords<SentCount>::take(
        key, [](const SentCount&) { return true; },
        [] {
            return SentCount{CashInOut(), newCashId()};
        });
    std::string request = XmlHelper::getXmlCashOutUser(userId, session_->terminalId().value_or(""), drawerId,
                                                       std::nullopt, *printURL, sent.id);
    // The gateway prints the user's slip here; the screen says what became of it, as a cash out
    // of a drawer does.
    ManagedObjectPtr user = context()->fetchFirst("User", "userId == %@", userId);
    // The alert falls back to the user id when no local name is found.
    const std::string name = user ? user->text("name").value_or(userId) : userId;
    askServer(std::move(request), false, [key, name](LiteAdminViewController& admin, const ServerAnswer& answer) {
        // Once the answer settles the request, the key is forgotten, so the next cash-out of this
        // user and drawer gets a new id.
        if (answer.settles()) UnsettledRecords<SentCount>::settle(key);
        if (!answer.taken)
            return admin.alert(
                "Error",
                thenSaid(format("%@ (%@)", localized("Unable to cash out user"), admin.failureText(answer.error)),
                         mayHaveBeenDone(answer.error,
                                         localized("It may have cashed the user out all the same: a user cashed "
                                                   "out is no longer offered under Users, and cashing out again "
                                                   "does not do it twice"))),
                {"Ok"});
        // An answer that was taken may still carry an error, which is shown instead of the
        // confirmation.
        if (answer.error.isSet()) admin.alert("Error", answer.error.localizedDescription(), {"Ok"});
        else admin.alert("Confirmation", format(localized("%@ was cashed out"), name), {"Ok"});
    });
}

} // namespace tavlo::screens
