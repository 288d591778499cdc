/*
 * Shows and edits one customer as a grouped table form. A header shows name and company (labels
 * and a Map button while viewing, text fields while editing) above nine rows in four sections, all
 * driven by one static row table. viewDidLoad either starts a new customer in editing mode, with a
 * fresh remote id and the store's city and state, or loads a stored one. Cell edits reach
 * customer_ as each cell ends editing and again just before a save. Leaving editing saves instead,
 * sending a copy through the order handler off the main thread, and the form leaves editing only
 * once the gateway took the customer.
 */
#include "screens/customers/CustomerViewController.h"

#include "core/session/DBHelper.h"
#include "core/session/IDBroker.h"
#include "core/session/Session.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Text.h"
#include "platform/store/ObjectContext.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/InterfaceRegistry.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "screens/common/GatewayName.h"
#include "screens/common/RedButton.h"
#include "screens/common/ServerRequest.h"
#include "sync/exchange/CommHelper.h"
#include "sync/handlers/OrderHandler.h"

#include <array>
#include <cctype>

namespace tavlo::screens {

using namespace ui;

// One row of the form: what it shows and edits of the customer.
struct CustomerViewController::Row {
    const char* label; // none for the address's further lines
    // Member pointers into Customer; the form reads and writes every row only through these, so a
    // row's getter and setter must name the same field.
    const Customer::Text& (Customer::*get)() const;
    void (Customer::*set)(Customer::Text);
    const char* placeholder;
    // -1 for the multi-line rows; passed unchanged to the cell's setMaxLength.
    int maxLength;
    KeyboardType keyboard;
    bool multiLine;
};

namespace {

// Rows per section: phones, email, address with directions, note. They sum to 9, the length of the
// rows table in rowAt, so changing one without the other misindexes that table.
constexpr std::array<int, 4> kRowsPerSection{2, 1, 5, 1};
constexpr double kHeaderDisplayHeight = 90, kHeaderEditingHeight = 96;

// Whitespace-only text counts as none, so a phone of spaces fails the save check.
bool hasText(const std::optional<std::string>& text) { return text && !trim(*text).empty(); }

// Only the exact empty string becomes no value; text of spaces is kept as it is.
std::optional<std::string> nonEmpty(const std::string& text) {
    if (text.empty()) return std::nullopt;
    return text;
}

} // namespace

const CustomerViewController::Row& CustomerViewController::rowAt(IndexPath path) {
    using C = Customer;
    static const Row rows[] = {
        {"mobile", &C::mobile, &C::setMobile, "Phone", 12, KeyboardType::PhonePad, false},
        {"main", &C::phone, &C::setPhone, "Phone", 12, KeyboardType::PhonePad, false},
        {"email", &C::email, &C::setEmail, "Address", 30, KeyboardType::EmailAddress, false},
        {"address", &C::street, &C::setStreet, "Street", 40, KeyboardType::Default, false},
        {nullptr, &C::city, &C::setCity, "City", 25, KeyboardType::Default, false},
        {nullptr, &C::state, &C::setState, "State", 2, KeyboardType::Default, false},
        {nullptr, &C::postalCode, &C::setPostalCode, "Postal Code", 12, KeyboardType::NumbersAndPunctuation, false},
        {"directions", &C::directions, &C::setDirections, nullptr, -1, KeyboardType::Default, true},
        {"note", &C::note, &C::setNote, nullptr, -1, KeyboardType::Default, true},
    };
    int index = path.row;
    // Flattens section and row into the table's index: section 2, row 1 gives 1 + 2 + 1 = 4, the
    // city row.
    for (int section = 0; section < path.section; ++section) index += kRowsPerSection[section];
    return rows[index];
}

CustomerViewController::CustomerViewController() : SignedInController(kInterfaceName, TableViewStyle::Grouped) {}

// Uppercases the first letter of each word and lowercases the rest: "mc donald-SMITH" becomes "Mc
// Donald-smith".
std::string CustomerViewController::capitalized(const std::string& text) {
    std::string out = text;
    bool wordStart = true;
    for (char& c : out) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalpha(byte)) {
            c = static_cast<char>(wordStart ? std::toupper(byte) : std::tolower(byte));
            wordStart = false;
        } else {
            // Only whitespace starts a new word, so letters after a hyphen or a digit stay
            // lowercase.
            wordStart = std::isspace(byte) != 0;
        }
    }
    return out;
}

void CustomerViewController::viewDidLoad() {
    // The Done button appears only when done_ is set before the view loads.
    if (done_)
        navigationItem().setLeftBarButtonItem(
            BarButtonItem::titled(localized("Done"), BarButtonStyle::Done, [this](BarButtonItem&) { doneAction(); }));
    setTitle(localized("Customer"));
    navigationItem().setRightBarButtonItem(editButtonItem());
    // Reset before either branch, so nothing from an earlier load remains.
    customer_ = Customer();
    if (!remoteId_ && !customerId_) {
        // The remote id is made once per form and kept in customer_, so a save retried after a
        // lost answer sends the same id.
        remoteId_ = IDBroker::getInstance().generateRemoteIdCustomer();
        customer_.setRemoteId(remoteId_);
        customer_.setLocalCreated(Date::now());
        if (session_) {
            customer_.setCity(session_->storeCity());
            customer_.setState(session_->storeState());
        }
        // Opens straight into editing, which builds the editing header; the return skips the
        // display header below.
        setEditing(true, animated());
        return;
    }
    ObjectContext* context = contextOf(session_.get());
    // customerId_ is used when both ids are set.
    ManagedObjectPtr row = customerId_ ? DBHelper::getObject("Customer", "customerId == %@", *customerId_, context)
                                       : DBHelper::getObject("Customer", "remoteId == %@", *remoteId_, context);
    // A customer that is not stored shows an empty form; it is not a new one.
    if (row) customer_.read(*row);
    // Because this customer is not marked new, a later save does not report it to observer_.
    customer_.setNew(false);
    setupHeaderView(false);
}

// ---- the header

void CustomerViewController::setupHeaderView(bool editing) {
    // Each call builds a new header and replaces header_, so headerText reads the fields of the
    // latest call only.
    const double width = tableView().bounds().width();
    const auto name = customer_.name();
    const auto& company = customer_.companyField();
    // Only a stored customer outside editing gets the display header; a new customer always gets
    // the fields.
    if (!editing && !customer_.new_()) {
        header_ = std::make_shared<View>(Rect(0, 0, width, kHeaderDisplayHeight));
        auto title = std::make_shared<Label>(Rect(20, 10, width - 140, 24));
        title->setFont(Font::boldSystem(18));
        title->setBackgroundColor(Color::clear());
        // With no name, the company fills the title; the second line appears only when both are
        // present.
        title->setText(hasText(name) ? name : company);
        header_->addSubview(title);
        if (hasText(name) && hasText(company)) {
            auto second = std::make_shared<Label>(Rect(20, 38, width - 140, 22));
            second->setFont(Font::system(16));
            second->setBackgroundColor(Color::clear());
            second->setText(company);
            header_->addSubview(second);
        }
        auto mapButton = redButton(localized("Map"), Rect(width - 100, 12, 80, 36));
        mapButton->setAutoresizingMask(Autoresizing::FlexibleLeftMargin);
        mapButton->addTarget([this](Control&) { map(); }, ControlEvent::TouchUpInside);
        header_->addSubview(mapButton);
    } else {
        setTitle(localized(customer_.new_() ? "New Customer" : "Edit Customer"));
        header_ = std::make_shared<View>(Rect(0, 0, width, kHeaderEditingHeight));
        auto caption = std::make_shared<Label>(Rect(4, 16, 44, 20));
        caption->setText(localized("name"));
        caption->setTextAlignment(TextAlignment::Right);
        caption->setFont(Font::boldSystem(14));
        caption->setTextColor(Color(0.2, 0.3, 0.6));
        caption->setBackgroundColor(Color::clear());
        header_->addSubview(caption);
        const double left = 54, room = width - left - 10, gap = 5, initialWidth = 64;
        // The two name fields split what is left after the initial field and two gaps: on a
        // 320-point table, room is 256 and each name field is (256 - 64 - 10) / 2 = 91 points.
        const double nameWidth = (room - initialWidth - 2 * gap) / 2;
        struct Field {
            int tag;
            Rect frame;
            const char* placeholder;
            std::optional<std::string> text;
        };
        const Field fields[] = {
            {kFirstNameTag, Rect(left, 10, nameWidth, 32), "First", customer_.firstName()},
            {kInitialTag, Rect(left + nameWidth + gap, 10, initialWidth, 32), "initial", customer_.initial()},
            {kLastNameTag, Rect(left + nameWidth + initialWidth + 2 * gap, 10, nameWidth, 32), "Last",
             customer_.lastName()},
            {kCompanyTag, Rect(left, 52, room, 32), "Company", company},
        };
        for (const Field& f : fields) {
            auto field = std::make_shared<TextField>(f.frame);
            field->setTag(f.tag);
            field->setBorderStyle(BorderStyle::RoundedRect);
            field->setPlaceholder(localized(f.placeholder));
            field->setFont(Font::system(15));
            field->setText(f.text.value_or(""));
            header_->addSubview(field);
        }
    }
    tableView().setTableHeaderView(header_);
}

std::string CustomerViewController::headerText(int tag) const {
    // Empty when there is no header or no field with that tag, as in the display header.
    auto* field = header_ ? dynamic_cast<TextField*>(header_->viewWithTag(tag)) : nullptr;
    return field ? trim(field->text()) : std::string();
}

// ---- editing and saving

void CustomerViewController::setEditing(bool editing, bool animate) {
    // Leaving editing goes through save(), which leaves editing only after the gateway took the
    // customer; a missing field, a refusal or a failure keeps the form editing.
    if (!editing && isEditing()) return save(animate);
    showEditing(editing, animate);
}

void CustomerViewController::showEditing(bool editing, bool animate) {
    TableViewController::setEditing(editing, animate);
    setupHeaderView(editing);
    if (editing)
        if (auto* first = dynamic_cast<TextField*>(header_->viewWithTag(kFirstNameTag))) first->becomeFirstResponder();
}

void CustomerViewController::updateFieldValues() {
    // Rows whose cell the table does not return are skipped and keep what valueDidEndEditing last
    // stored; the 4 must match kRowsPerSection's size.
    for (int section = 0; section < 4; ++section)
        for (int row = 0; row < kRowsPerSection[section]; ++row) {
            const IndexPath path{section, row};
            auto* cell = dynamic_cast<LabelValueCellView*>(tableView().cellForRow(path));
            if (cell) (customer_.*rowAt(path).set)(nonEmpty(cell->valueText()));
        }
}

void CustomerViewController::save(bool animate) {
    if (saving_.isWaiting()) return; // the store server is asked already
    const std::string first = headerText(kFirstNameTag), last = headerText(kLastNameTag),
                      company = headerText(kCompanyTag);
    // Checked on trimmed header text, so a name of spaces alone counts as missing.
    if (first.empty() && last.empty() && company.empty())
        return alert("Alert", localized("You must specify first name, last name, or company"), {"Ok"});
    // Pulled in before the phone check, so a number typed in a cell still being edited counts.
    updateFieldValues();
    if (!hasText(customer_.mobile()) && !hasText(customer_.phone()))
        return alert("Alert", localized("You must specify at least 1 phone number"), {"Ok"});
    // Names are stored capitalized; the initial is stored as typed, untrimmed.
    customer_.setFirstName(nonEmpty(capitalized(first)));
    customer_.setLastName(nonEmpty(capitalized(last)));
    customer_.setCompany(nonEmpty(capitalized(company)));
    if (auto* initial = dynamic_cast<TextField*>(header_->viewWithTag(kInitialTag)))
        customer_.setInitial(nonEmpty(initial->text()));
    std::shared_ptr<OrderHandler> handler = OrderHandler::getInstance();
    // The exchange captures a copy of customer_ and the user id, so the worker thread never reads
    // the form itself.
    handOverRecord(
        saving_, *this, context(),
        [handler, customer = customer_, userId = session_->userId()](ObjectContext& in, Error* error) mutable {
            Error exchange;
            const bool sent = handler->sendCustomer(customer, userId, &in, error, &exchange);
            // No reply at all: the person is told how the exchange went (it may have reached the
            // gateway, which may hold the customer under its id).
            if (!sent && exchange.isSet()) Error::set(error, exchange);
            return sent;
        },
        [animate](CustomerViewController& form, const ServerAnswer& answer) { form.saved(answer, animate); });
}

void CustomerViewController::saved(const ServerAnswer& answer, bool animate) {
    // The form keeps the customer and its id: saving it again is the same customer, which the
    // gateway keeps once.
    if (!answer.taken)
        return alert(
            "Alert",
            thenSaid(gatewayFailure(answer.error, CommHelper::gateway(), context()),
                     mayHaveBeenDone(answer.error, localized("It may have saved the customer all the same; saving it "
                                                             "again does not add it twice, and the customer list then "
                                                             "shows it"))),
            {"Ok"});
    // Read before setNew(false), since only a customer created in this form is reported to
    // observer_.
    const bool wasNew = customer_.new_();
    customer_.setNew(false);
    showEditing(false, animate);
    if (wasNew && observer_) {
        // Answered once the form has left editing, so the opener finds it as saved.
        std::weak_ptr<ViewController> self = weak_from_this();
        RunLoop::main().perform([self] {
            // A form closed before this runs drops the report.
            auto form = std::dynamic_pointer_cast<CustomerViewController>(self.lock());
            if (form && form->observer_) form->observer_(form->customer_);
        });
    }
}

void CustomerViewController::doneAction() {
    if (observer_) observer_(customer_);
}

void CustomerViewController::map() {
    std::string query;
    // Joins the parts that have text with commas: street "1 Main St" and state "NY", with no city,
    // give "1 Main St,NY".
    for (const auto& part : {customer_.street(), customer_.city(), customer_.state()}) {
        if (!hasText(part)) continue;
        if (!query.empty()) query += ",";
        query += *part;
    }
    if (Application* app = Application::current())
        app->openURL("https://maps.example/search?q=" + percentEncode(query));
}

// ---- the rows

int CustomerViewController::numberOfRows(TableView&, int section) {
    // Sections out of range get no rows rather than reading past the array.
    return section >= 0 && section < 4 ? kRowsPerSection[section] : 0;
}

// Directions and note are 120 points tall, matching the cell frame made in cellForRow.
double CustomerViewController::heightForRow(TableView&, IndexPath path) { return rowAt(path).multiLine ? 120 : 40; }

std::shared_ptr<TableViewCell> CustomerViewController::cellForRow(TableView& table, IndexPath path) {
    const Row& row = rowAt(path);
    // Each row has its own reuse identifier, so a reused cell keeps the label, placeholder,
    // keyboard and length it was made with, and only its value is refreshed below.
    const std::string identifier = format("row-%ld-%ld", long(path.section), long(path.row));
    auto cell = std::dynamic_pointer_cast<LabelValueCellView>(table.dequeueReusableCell(identifier));
    if (!cell) {
        const double width = table.bounds().width() - 2 * table.groupInset();
        cell = std::make_shared<LabelValueCellView>(TableViewCellStyle::Default, identifier, row.multiLine,
                                                    Rect(0, 0, width, row.multiLine ? 120 : 40));
        // With the form as the cell's delegate, valueDidEndEditing writes each ended edit into
        // customer_.
        cell->setDelegate(this);
        if (row.label) cell->label().setText(localized(row.label));
        if (row.placeholder) cell->setPlaceHolder(localized(row.placeholder));
        cell->setKeyboard(row.keyboard);
        cell->setMaxLength(row.maxLength);
    }
    cell->setValueText((customer_.*row.get)());
    return cell;
}

void CustomerViewController::didSelectRow(TableView& table, IndexPath path) { table.deselectRow(path, animated()); }

void CustomerViewController::valueDidEndEditing(LabelValueCellView& cell) {
    // A cell the table no longer maps to a row is ignored.
    if (std::optional<IndexPath> path = tableView().indexPathForCell(cell))
        (customer_.*rowAt(*path).set)(nonEmpty(cell.valueText()));
}

void registerCustomerView() {
    // Registers the view and the controller under the same name; the view is a grouped table that
    // resizes with its container.
    InterfaceRegistry::shared().add(CustomerViewController::kInterfaceName, [](ViewController&) {
        auto table = std::make_shared<TableView>(Rect(0, 0, 320, 416), TableViewStyle::Grouped);
        table->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
        return std::static_pointer_cast<View>(table);
    });
    // The order details open the form by its name alone.
    InterfaceRegistry::shared().addController(CustomerViewController::kInterfaceName,
                                              [] { return std::make_shared<CustomerViewController>(); });
}

} // namespace tavlo::screens
