// Orders in the local store and from the server's order document; copies of an order.
#include "core/order/ComboSelection.h"
#include "core/order/Order.h"
#include "core/records/StoreRows.h"
#include "core/session/DBHelper.h"
#include "core/session/Parameters.h"
#include "core/util/TavloLog.h"
#include "platform/foundation/Text.h"
#include "platform/store/ObjectContext.h"
#include "xml/XmlFields.h"

#include <algorithm>
#include <set>

namespace tavlo {

namespace {

using Text = std::optional<std::string>;

// Sorted by creation, oldest first; lines without a time come first.
std::vector<ManagedObjectPtr> byCreation(std::vector<ManagedObjectPtr> rows) {
    std::stable_sort(rows.begin(), rows.end(), [](const ManagedObjectPtr& a, const ManagedObjectPtr& b) {
        return a->date("created") < b->date("created");
    });
    return rows;
}

// Appends a record read from each source: a stored row or a document element.
template <typename Record, typename Sources, typename Read>
void appendRead(std::vector<std::shared_ptr<Record>>& into, const Sources& sources, Read read) {
    for (const auto& source : sources) {
        auto record = std::make_shared<Record>();
        read(*record, source);
        into.push_back(record);
    }
}

} // namespace

// Delegates to the context constructor and then reads the row, so the order ends up with its flags
// cleared (read sets isNew_ and modified_ to false).
Order::Order(const ManagedObject& stored, ObjectContext* context) : Order(context) { read(stored); }

void Order::observe(const SelectionPtr& selection) {
    // The callback captures this order, so each log entry a line reports goes into this order's
    // log. read() detaches these observers before it drops its lines, and clone() gives its copies
    // their own observer.
    selection->setObserver([this](const ActivityLog& entry) { addLog(entry); });
}

// ---- Local store

ManagedObjectPtr Order::getOrderTax(const Text& taxName, ObjectContext& context) const {
    // Without a tax name nothing is fetched. Otherwise the local orderId is preferred over the
    // server's remoteId, and an order with neither id yields null.
    if (!taxName) return nullptr;
    if (orderId_) return context.fetchFirst("OrderTax", "name == %@ && order.orderId == %@", *taxName, *orderId_);
    if (remoteId_) return context.fetchFirst("OrderTax", "name == %@ && order.remoteId == %@", *taxName, *remoteId_);
    return nullptr;
}

// Finds the stored row by local id, then by server id, and inserts one only when both fail. It
// copies fields and links onto the row, then writes taxes, lines, payments and discounts, and
// finally clears the new and modified flags.
ManagedObjectPtr Order::write(ObjectContext& context) {
    ManagedObjectPtr user = findUser(context, serverId_);
    // In lite mode the amounts stored are computed from the order's own contents (getDue and the
    // rest). Otherwise the summary values taken from the server document are stored as they came.
    const bool lite = Parameters::flag(Parameter::Lite, &context);

    ManagedObjectPtr row = findRow(context, "Order", "orderId", orderId_);
    // The server's id arrives after the order was first stored under ours: the same row takes it.
    if (!row) row = findRow(context, "Order", "remoteId", remoteId_);
    if (!row) {
        row = context.insert("Order");
        // The creation time is set only on insert, so rewriting an existing row never moves it.
        row->setValue("created", created_);
    }
    // An empty or missing name is stored as "_". The setName call happens before modified_ is
    // cleared at the end.
    if (!name_ || name_->empty()) setName(std::string("_"));
    if (remoteId_) row->setValue("remoteId", *remoteId_);
    if (orderId_) row->setValue("orderId", *orderId_);
    // The update time is stamped only when none is set, and is then kept in the order as well as
    // on the row.
    if (!updated_) updated_ = Date::now();
    row->setValue("updateDate", *updated_);
    row->setValue("gatewayUpdated", gatewayUpdated_);
    row->setValue("closed", closed_);

    // With no batch of its own, the order adopts a batch that has no closedOn date. If no batch
    // row is found, the row's batch link is left as it was.
    if (!batchId_)
        if (ManagedObjectPtr open = context.fetchFirst("StoreBatch", "closedOn == nil"))
            batchId_ = open->text("remoteId");
    if (ManagedObjectPtr batch = findRow(context, "StoreBatch", "remoteId", batchId_))
        row->setToOne("storeBatch", batch);
    if (ManagedObjectPtr table = findRow(context, "AreaLocation", "areaLocationId", areaLocationId_))
        row->setToOne("areaLocation", table);
    // The customer is looked up by local id when there is one, and by server id only when there is
    // not.
    ManagedObjectPtr customer = customerId_ ? findRow(context, "Customer", "customerId", customerId_)
                                            : findRow(context, "Customer", "remoteId", customerRemoteId_);
    if (customer) row->setToOne("customer", customer);
    if (ManagedObjectPtr terminal = findRow(context, "Terminal", "terminalId", terminalId_))
        row->setToOne("terminal", terminal);
    if (!user) TAVLO_LOG_MAIL("Unable to find user %@ for order %@", serverId_, name_);
    // Unlike the other links, the user link is written even when the lookup failed; the failure is
    // only logged.
    row->setToOne("user", user);

    row->setValue("name", name_);
    row->setValue("type", typeLabel(orderType_));
    row->setValue("seats", seats_);
    row->setValue("gratuityMinSeats", gratuityMinSeats_);
    row->setValue("gratuityPercent", gratuityPercentage_);
    row->setValue("taxOverride", taxOverride_);
    row->setValue("due", lite ? getDue() : summaryDue_);
    row->setValue("paid", lite ? getPaid() : summaryPaid_);
    row->setValue("total", lite ? getTotal() : summaryTotal_);
    row->setValue("tax", lite ? getTaxTotal() : summaryTax_);

    writeTaxes(row, context);
    writeSelections(row, context);
    for (const PaymentPtr& payment : payments_) payment->write(context)->setToOne("order", row);
    for (const DiscountPtr& discount : discounts_) {
        // A removed discount is never written. If it was stored before (not new), its row is found
        // by remoteId and deleted; a discount both new and removed leaves no trace.
        if (!discount->removed()) discount->write(context)->setToOne("order", row);
        else if (!discount->new_())
            if (ManagedObjectPtr stored = findRow(context, "OrderDiscount", "remoteId", discount->remoteId()))
                context.deleteObject(stored);
    }
    isNew_ = false;
    modified_ = false;
    return row;
}

// A tax line taken off the order loses its row too: read back, it would tax the order again.
void Order::writeTaxes(const ManagedObjectPtr& row, ObjectContext& context) const {
    // The stored tax rows are snapshotted before any insert, so rows created in the loop cannot be
    // mistaken for leftovers below.
    const std::vector<ManagedObjectPtr> stored = row->toMany("orderTaxes");
    std::set<const ManagedObject*> kept;
    for (const OrderTax& tax : taxes_) {
        // Rows are matched by tax name. Two taxes with the same name would share one row, with the
        // later values winning.
        ManagedObjectPtr taxRow = memberWith(stored, "name", tax.name());
        if (!taxRow) {
            taxRow = context.insert("OrderTax");
            taxRow->setValue("name", tax.name());
            taxRow->setValue("taxId", tax.taxId());
        }
        taxRow->setValue("roundingMethod", tax.rounding());
        taxRow->setValue("percentage", tax.percentage());
        taxRow->setValue("beforeLoyalty", tax.beforeLoyalty());
        taxRow->setToOne("order", row);
        kept.insert(taxRow.get());
    }
    // Any stored row not matched or created above is deleted.
    for (const ManagedObjectPtr& taxRow : stored)
        if (!kept.count(taxRow.get())) context.deleteObject(taxRow);
}

void Order::writeSelections(const ManagedObjectPtr& row, ObjectContext& context) const {
    for (const ManagedObjectPtr& stored : row->toMany("selections")) {
        Text id = stored->text("remoteId");
        // A stored line with no remoteId never counts as held and is always removed. For example,
        // stored lines A, B and one without an id, with the order holding only A, leaves only A.
        const bool held = id && std::any_of(selections_.begin(), selections_.end(),
                                            [&](const SelectionPtr& s) { return s->remoteId() == id; });
        if (!held) {
            row->removeFrom("selections", stored);
            context.deleteObject(stored);
        }
    }
    // A combo's parts are written with it, also into a row already stored.
    for (const SelectionPtr& selection : selections_) selection->write(context)->setToOne("order", row);
}

// Replaces the order's fields, taxes, lines, payments and discounts with what the row holds. Of
// the stored summary amounts, only the total is read back.
void Order::read(const ManagedObject& row) {
    logs_.clear();
    batchId_ = row.text("storeBatch.remoteId");
    orderId_ = row.text("orderId");
    remoteId_ = row.text("remoteId");
    created_ = row.date("created");
    updated_ = row.date("updateDate");
    gatewayUpdated_ = row.date("gatewayUpdated");
    closed_ = row.date("closed");
    taxOverride_ = row.boolean("taxOverride");
    summaryTotal_ = row.int32("total");
    // The area comes from the table's area when the order has a table, else from the terminal's
    // area. With neither, areaId_ keeps its previous value.
    if (ManagedObjectPtr table = row.toOne("areaLocation")) {
        areaLocationId_ = table->text("areaLocationId");
        readLinked(*table, "area", "areaId", areaId_);
    } else if (ManagedObjectPtr area = row.toOne("terminal.area")) {
        areaId_ = area->text("areaId");
    }
    if (ManagedObjectPtr customer = row.toOne("customer")) {
        customerId_ = customer->text("customerId");
        // customerRemoteId_ is filled only for customers without a local id.
        if (!customerId_) customerRemoteId_ = customer->text("remoteId");
    }
    name_ = row.text("name");
    orderType_ = typeFromXMLLabel(row.text("type"));
    serverId_ = row.text("user.userId");
    terminalId_ = row.text("terminal.terminalId");
    seats_ = row.int32("seats");
    gratuityMinSeats_ = row.int32("gratuityMinSeats");
    gratuityPercentage_ = row.int32("gratuityPercent");

    taxes_.clear();
    for (const ManagedObjectPtr& taxRow : row.toMany("orderTaxes")) {
        OrderTax tax;
        tax.read(*taxRow);
        taxes_.push_back(std::move(tax));
    }
    for (const SelectionPtr& s : selections_) s->setObserver(nullptr);
    selections_.clear();
    // Lines are rebuilt in creation order, and each new line reports to this order.
    for (const ManagedObjectPtr& lineRow : byCreation(row.toMany("selections"))) {
        SelectionPtr line = Selection::fromRow(*lineRow);
        observe(line);
        selections_.push_back(line);
    }
    // One generic reader serves both payments and discounts.
    auto fromRow = [](auto& record, const ManagedObjectPtr& source) { record.read(*source); };
    payments_.clear();
    appendRead(payments_, row.toMany("payments"), fromRow);
    discounts_.clear();
    appendRead(discounts_, row.toMany("discounts"), fromRow);
    isNew_ = false;
    modified_ = false;
}

// Loads, for a batch of order rows, each relationship the reads above follow, so that reading many
// orders does not fetch per row.
void Order::prefetch(ObjectContext& context, const std::vector<ManagedObjectPtr>& rows) {
    // Each list read once, then what its members name.
    auto prefetch = [&](const std::vector<ManagedObjectPtr>& owners, std::initializer_list<const char*> paths) {
        for (const char* path : paths) context.prefetch(owners, path);
    };
    prefetch(rows, {"storeBatch", "areaLocation.area", "terminal.area", "customer", "user", "orderTaxes"});
    prefetch(context.prefetch(rows, "payments"), {"createdBy", "captured", "cashInOut.cashDrawer", "voidBy"});
    prefetch(context.prefetch(rows, "discounts"), {"discountBy", "authBy"});
    // Lines, with their sides and combo parts, read as lines too.
    std::vector<ManagedObjectPtr> lines = context.prefetch(rows, "selections");
    // Worklist pass: each pass prefetches for the lines added by the previous one and appends
    // their sides and combo parts. It ends when a pass adds nothing. For example, 3 lines with 2
    // sides: pass one covers 3 and appends 2, pass two covers 2 and appends none.
    for (size_t from = 0; from < lines.size();) {
        // The pending slice is copied because appending to lines below may reallocate it.
        const std::vector<ManagedObjectPtr> owners(lines.begin() + static_cast<std::ptrdiff_t>(from), lines.end());
        // Moved past the current slice before appending, so the next pass starts at the new parts.
        from = lines.size();
        for (const char* path : {"sides.sideSelection", "comboSelections.comboSelection"})
            for (ManagedObjectPtr& part : context.prefetch(owners, path)) lines.push_back(std::move(part));
        prefetch(owners, {"orderedBy", "recipe", "complimentaryBy", "taxExemptions", "defaultTaxExemptions", "taxes"});
        prefetch(context.prefetch(owners, "preparations"), {"preparation", "taxes"});
    }
}

// ---- Server XML

void Order::read(xmlNodePtr element, xmlDocPtr doc, ObjectContext* context) {
    // Fills the order from a server order element. Taxes, discounts, lines and payments are
    // appended to, not cleared first as in the row read.
    XmlFields xml(element, doc);
    orderId_ = xml.text("orderId");
    remoteId_ = xml.attribute("remoteId");
    orderType_ = typeFromXMLLabel(xml.attribute("type"));
    name_ = xml.text("orderName");
    seats_ = xml.integer("seats");
    terminalId_ = xml.text("terminalId");
    serverId_ = xml.text("serverId");
    gratuityPercentage_ = xml.integer("gratuityPercentage");
    gratuityMinSeats_ = xml.integer("gratuityMinSeats");
    areaLocationId_ = xml.text("areaLocationId");
    areaId_ = xml.text("areaId");
    customerId_ = xml.child("customer").attribute("id");
    taxOverride_ = xml.flag("taxOverride");
    // A closeDate wins. Otherwise a closed flag closes the order now, and its absence clears the
    // close date.
    if (xml.has("closeDate")) closed_ = xml.time("closeDate");
    else closed_ = xml.flag("closed") ? std::optional<Date>(Date::now()) : std::nullopt;
    // With a context, the area of the stored table overrides the area named in the document.
    if (areaLocationId_ && context)
        if (ManagedObjectPtr table = findRow(*context, "AreaLocation", "areaLocationId", areaLocationId_))
            areaId_ = table->text("area.areaId");
    // The creation time is replaced only by a positive document time, while gatewayUpdated_ is
    // always overwritten, possibly to empty.
    if (std::optional<Date> created = xml.positiveTime("creationDate")) created_ = created;
    gatewayUpdated_ = xml.positiveTime("updateDate");

    for (xmlNodePtr node : xml.run("customerOrderTax")) {
        OrderTax tax;
        tax.read(node, doc, context);
        taxes_.push_back(std::move(tax));
    }
    auto fromElement = [doc](auto& record, xmlNodePtr source) { record.read(source, doc); };
    appendRead(discounts_, xml.run("discount"), fromElement);
    for (xmlNodePtr node : xml.run("selection")) {
        SelectionPtr line = Selection::fromDocument(node, doc, context);
        observe(line);
        selections_.push_back(line);
    }
    appendRead(payments_, xml.run("payment"), fromElement);
    summaryTotal_ = xml.integer("total");
    summaryPaid_ = xml.integer("paid");
    summaryDue_ = xml.integer("due");
    summaryTax_ = xml.integer("tax");
    isNew_ = false;
    modified_ = false;
}

// ---- Copies

void Order::copy(const Order& other) {
    // Takes other's ids and fields, partly through setters. Only active discounts are kept, and
    // lines and payments are the same objects as other's, with the lines still reporting to other.
    // All flags are cleared last, whatever the setters did.
    orderId_ = other.orderId_;
    remoteId_ = other.remoteId_;
    setOrderType(other.orderType_);
    setName(other.name_);
    setSeats(other.seats_);
    terminalId_ = other.terminalId_;
    setServerId(other.serverId_);
    setGratuityPercentage(other.gratuityPercentage_);
    gratuityMinSeats_ = other.gratuityMinSeats_;
    areaLocationId_ = other.areaLocationId_;
    setCustomerId(other.customerId_);
    taxOverride_ = other.taxOverride_;
    closed_ = other.closed_;
    areaId_ = other.areaId_;
    created_ = other.created_;
    gatewayUpdated_ = other.gatewayUpdated_;
    taxes_ = other.taxes_;
    discounts_ = other.activeDiscounts();
    selections_ = other.selections_;
    payments_ = other.payments_;
    isNew_ = false;
    modified_ = false;
    split_ = false;
}

std::shared_ptr<Order> Order::shallowClone() const {
    // A fresh order with the descriptive fields, copied taxes and a new update time. It has no
    // ids, close date, lines, payments or discounts.
    auto order = std::make_shared<Order>();
    order->areaId_ = areaId_;
    order->areaLocationId_ = areaLocationId_;
    order->batchId_ = batchId_;
    order->created_ = created_;
    order->customerId_ = customerId_;
    order->customerRemoteId_ = customerRemoteId_;
    order->gratuityMinSeats_ = gratuityMinSeats_;
    order->gratuityPercentage_ = gratuityPercentage_;
    order->name_ = name_;
    order->orderType_ = orderType_;
    order->seats_ = seats_;
    order->serverId_ = serverId_;
    order->taxOverride_ = taxOverride_;
    order->terminalId_ = terminalId_;
    for (const OrderTax& tax : taxes_) order->taxes_.push_back(tax.clone());
    order->updated_ = Date::now();
    return order;
}

std::shared_ptr<Order> Order::splitCheck() const {
    std::shared_ptr<Order> check = shallowClone();
    // The split check starts with no seats. When the original has reached its gratuity seat
    // minimum, the check's minimum becomes 0; for example, 6 seats against 5 gives 0, while 3
    // against 5 keeps 5.
    check->seats_ = 0;
    if (seats_ >= gratuityMinSeats_) check->gratuityMinSeats_ = 0;
    return check;
}

std::shared_ptr<Order> Order::clone() const {
    std::shared_ptr<Order> order = shallowClone();
    // A full copy keeps the server id but not the local orderId, and gets copies of its discounts
    // and lines.
    order->remoteId_ = remoteId_;
    for (const DiscountPtr& discount : discounts_) order->discounts_.push_back(discount->clone());
    // The copies report to the copy: it may outlive this order.
    for (const SelectionPtr& selection : selections_) {
        SelectionPtr line = selection->clone();
        order->observe(line);
        order->selections_.push_back(line);
    }
    return order;
}

void Order::clearTempData() {
    // Drops the log entries and the discounts marked removed; active discounts stay.
    logs_.clear();
    std::erase_if(discounts_, [](const DiscountPtr& d) { return d->removed(); });
}

} // namespace tavlo
