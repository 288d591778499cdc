// Payments in the local store and from the server's order document.
#include "core/order/Payment.h"
#include "core/records/StoreRows.h"
#include "core/util/Base64.h"
#include "platform/store/ObjectContext.h"
#include "xml/XmlFields.h"

namespace tavlo {

ManagedObjectPtr Payment::write(ObjectContext& context) {
    // The payment's own id is tried first; a stored row whose id matches is updated in place
    // rather than duplicated.
    ManagedObjectPtr row = findRow(context, "Payment", "paymentId", paymentId_);
    // The server's id arrives after the payment was first stored under ours: the same row takes it.
    if (!row) row = findRow(context, "Payment", "remoteId", remoteId_);
    // Only a newly inserted row gets the creation time and creator, so later stores of the same
    // payment never change who made it or when.
    if (!row) {
        row = context.insert("Payment");
        if (remoteId_) row->setValue("remoteId", *remoteId_);
        row->setValue("created", created_);
        row->setToOne("createdBy", findUser(context, createdBy_));
    }
    if (remoteId_) row->setValue("remoteId", *remoteId_);
    if (paymentId_) row->setValue("paymentId", *paymentId_);
    // The drawer link is set only while the row has none. A known drawer in-date picks the
    // CashInOut row with that in-date, compared as `wholeSecondsDate()` gives it. Otherwise the
    // drawer id picks that drawer's session that has no out date yet.
    if (!row->toOne("cashInOut")) {
        if (drawerInDate_)
            row->setToOne("cashInOut",
                          context.fetchFirst("CashInOut", "inDate == %@", drawerInDate_->wholeSecondsDate()));
        else if (drawerId_)
            row->setToOne("cashInOut", context.fetchFirst(
                                           "CashInOut", "outDate == nil && cashDrawer.cashDrawerId == %@", *drawerId_));
    }
    // The captured image is attached once. Later stores keep the first image, and its type is
    // always written as "image/jpg" whatever `mimeType_` holds.
    if (captured_ && !row->toOne("captured")) {
        ManagedObjectPtr image = context.insert("Captured");
        image->setValue("image", *captured_);
        image->setValue("mimeType", "image/jpg");
        row->setToOne("captured", image);
    }
    // The update date moves on every store, even when no field changed.
    row->setValue("updateDate", Date::now());
    row->setValue("name", name_);
    row->setValue("type", type_);
    row->setValue("subTotal", subTotal_);
    row->setValue("tip", tip_);
    row->setValue("gratuity", gratuity_);
    row->setValue("change", change_);
    if (voidBy_) {
        // The void time is the payment's own, set once: later stores must not move it.
        if (row->isNil("voided")) row->setValue("voided", voided_ ? *voided_ : Date::now());
        // The voiding user is rewritten on every store, unlike the void time above.
        row->setToOne("voidBy", findUser(context, voidBy_));
    }
    row->setValue("transactionId", refNum_);
    row->setValue("cardType", cardType_);
    row->setValue("number", number_);
    row->setValue("approval", approval_);
    row->setValue("hostData", hostData_);
    row->setValue("message", message_);
    row->setValue("refundOf", refundOf_);
    // The flags are cleared here, but nothing in this method saves the context; the row reaches
    // the store only with the caller's save.
    isNew_ = false;
    modified_ = false;
    return row;
}

// Plain fields are overwritten from the row. The image, drawer and void fields are filled only
// when their relation exists; otherwise they keep what the payment already held.
void Payment::read(const ManagedObject& row) {
    remoteId_ = row.text("remoteId");
    paymentId_ = row.text("paymentId");
    created_ = row.date("created");
    // The creator is read through the user relation's key path, the same user `write` links by
    // `findUser`.
    createdBy_ = row.text("createdBy.userId");
    name_ = row.text("name");
    type_ = row.int32("type");
    subTotal_ = row.int32("subTotal");
    tip_ = row.int32("tip");
    gratuity_ = row.int32("gratuity");
    change_ = row.int32("change");
    refNum_ = row.text("transactionId");
    cardType_ = row.text("cardType");
    number_ = row.text("number");
    approval_ = row.text("approval");
    hostData_ = row.text("hostData");
    message_ = row.text("message");
    refundOf_ = row.text("refundOf");
    if (ManagedObjectPtr image = row.toOne("captured")) {
        captured_ = image->binary("image");
        mimeType_ = image->text("mimeType");
    }
    if (ManagedObjectPtr cash = row.toOne("cashInOut")) {
        drawerId_ = cash->text("cashDrawer.cashDrawerId");
        drawerInDate_ = cash->date("inDate");
    }
    if (ManagedObjectPtr by = row.toOne("voidBy")) {
        // The void time is read only alongside a voiding user, matching `write`, which stores it
        // only then.
        voided_ = row.date("voided");
        voidBy_ = by->text("userId");
    }
    isNew_ = false;
    modified_ = false;
}

// The document's values replace the payment's fields. The three optional amounts are the
// exception: they are left unchanged when absent, so a missing tip does not zero a tip already
// known.
void Payment::read(xmlNodePtr element, xmlDocPtr doc) {
    XmlFields xml(element, doc);
    remoteId_ = xml.attribute("remoteId");
    type_ = typeFromXMLLabel(xml.attribute("type"));
    paymentId_ = xml.text("paymentId");
    subTotal_ = xml.integer("subTotal");
    if (auto v = xml.integerIfPresent("tip")) tip_ = *v;
    if (auto v = xml.integerIfPresent("gratuity")) gratuity_ = *v;
    if (auto v = xml.integerIfPresent("change")) change_ = *v;
    name_ = xml.text("paymentName");
    createdBy_ = xml.text("createdBy");
    voidBy_ = xml.text("voidBy");
    // The document gives no void time, so the time of reading stands in. When the payment is next
    // stored, `write` keeps any void time the row already has.
    if (voidBy_) voided_ = Date::now();
    drawerId_ = xml.text("cashDrawerId");
    // Only a positive in-date replaces the one held; otherwise the drawer is matched by id when
    // stored.
    if (std::optional<Date> in = xml.positiveTime("cashDrawerInDate")) drawerInDate_ = in;
    // Card host fields are read only for payment types that carry them; other types keep their
    // previous values.
    if (carriesHostFields(type_)) {
        refNum_ = xml.text("refNumber");
        cardType_ = xml.attribute("cardType");
        number_ = xml.text("number");
        approval_ = xml.text("approval");
        message_ = xml.text("message");
        std::optional<std::string> manual = xml.text("manual");
        // An absent `manual` element means manual. For example, `<manual>false</manual>` gives
        // false, while no element at all gives true.
        manual_ = !xml.has("manual") || manual == "true";
    }
    // The image arrives Base64-encoded in the element text and is kept as decoded bytes.
    if (std::optional<std::string> image = xml.text("captured")) captured_ = Base64::decode(*image);
    hostData_ = xml.text("hostData");
    refundOf_ = xml.text("refundOf");
    isNew_ = false;
    modified_ = false;
}

} // namespace tavlo
