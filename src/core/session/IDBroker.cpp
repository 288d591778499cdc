/*
 * Hands out the remote ids this terminal gives its records, the business-day ids, and the device
 * identity. One shared IDBroker, made by initWithMOC and fetched by getInstance, holds an object
 * context and the terminal number found for this device when it was made. getNextId advances a
 * named counter kept in a StoreParam row, saves it, and builds the id from the terminal number,
 * optionally the current time, and the zero-padded counter. Day ids come from the stored
 * StoreBatch rows and the CurrentBatchId parameter. The device identifier is computed once, then
 * kept in user defaults.
 */
#include "core/session/IDBroker.h"

#include "core/session/DBHelper.h"
#include "core/session/Parameters.h"
#include "core/util/TavloLog.h"
#include "platform/foundation/AlertSink.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Directories.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/security/HardwareAddress.h"
#include "platform/security/Md5.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <random>
#include <system_error>

namespace tavlo {

namespace {

// The largest number among the stored days' ids; 0 without one.
int64_t highestBatchId(ObjectContext* context) {
    int64_t highest = 0;
    for (const ManagedObjectPtr& day : DBHelper::getObjects("StoreBatch", std::nullopt, {}, std::nullopt, context))
        if (std::optional<std::string> id = day->text("remoteId")) highest = std::max(highest, longLongValue(*id));
    return highest;
}

// Guards the single broker: getInstance throws until initWithMOC has made it, and after
// releaseInstance the next initWithMOC makes a fresh one.
std::mutex instanceMutex;
std::unique_ptr<IDBroker> instance;
// Serialises the first computation and saving of the device identifier across threads.
std::mutex deviceIdMutex;

// A longer id is cut to one less than this, 31 characters.
constexpr size_t kMaxIdLength = 32;

// The largest counter of that many digits: 9 for 0 or 1 digit, at most the largest 32-bit number.
int64_t largestCounter(int digits) {
    // For 4 digits the loop gives 9999. From 10 digits on it is capped at 2147483647, since ten
    // nines do not fit 32 bits.
    if (digits <= 1) return 9;
    if (digits >= 10) return std::numeric_limits<int32_t>::max();
    int64_t nines = 0;
    for (int i = 0; i < digits; ++i) nines = nines * 10 + 9;
    return nines;
}

// A random UUID text, for a device whose hardware address cannot be read.
std::string randomIdentifier() {
    std::random_device device;
    std::uniform_int_distribution<int> byte(0, 255);
    unsigned char b[16];
    for (unsigned char& c : b) c = static_cast<unsigned char>(byte(device));
    // Sets the random-UUID version and variant bits: the high nibble of byte 6 becomes 4, and the
    // top two bits of byte 8 become binary 10.
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    char text[37];
    // Upper-case hex in 8-4-4-4-12 groups: 36 characters plus the terminator, which fills text
    // exactly.
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0], b[1],
                  b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return text;
}

} // namespace

// Only the first call makes the broker. Later calls return it unchanged and do not use their
// context; setManagedObjectContext replaces it.
IDBroker& IDBroker::initWithMOC(std::shared_ptr<ObjectContext> context) {
    std::lock_guard lock(instanceMutex);
    if (!instance) instance = std::make_unique<IDBroker>(std::move(context));
    return *instance;
}

IDBroker& IDBroker::getInstance() {
    std::lock_guard lock(instanceMutex);
    if (!instance) throw InconsistencyError::notInitialised(kClassName, "getInstance");
    return *instance;
}

void IDBroker::releaseInstance() {
    std::lock_guard lock(instanceMutex);
    instance.reset();
}

// The terminal number is fixed here, found by deviceIdentifier in the given context, and is
// "Unknown" without a terminal row or number. Ids made later keep it even after the context
// changes.
IDBroker::IDBroker(std::shared_ptr<ObjectContext> context) : context_(std::move(context)) {
    std::lock_guard lock(mutex_);
    ManagedObjectPtr terminal = DBHelper::getTerminal(deviceIdentifier(), context_.get());
    std::optional<std::string> number = terminal ? terminal->text("number") : std::nullopt;
    terminalNumber_ = number ? *number : "Unknown";
}

std::shared_ptr<ObjectContext> IDBroker::managedObjectContext() const {
    std::lock_guard lock(mutex_);
    return context_;
}

void IDBroker::setManagedObjectContext(std::shared_ptr<ObjectContext> context) {
    std::lock_guard lock(mutex_);
    context_ = std::move(context);
}

std::string IDBroker::getNextId(const std::string& name, int maxDigits, bool useTime) {
    // With maxDigits 4 the largest is 9999: a stored 9999 wraps to 1, and a stored 41 gives 42.
    // Without a context the counter is 1 on every call.
    const int64_t largest = largestCounter(maxDigits);
    int64_t counter = 1;
    {
        std::lock_guard lock(mutex_);
        ObjectContext* context = context_.get();
        if (context) {
            ManagedObjectPtr row = DBHelper::getObject("StoreParam", "name == %@", name, context);
            int64_t stored = 0;
            if (row) {
                stored = longLongValue(row->text("value"));
            } else {
                row = context->insert("StoreParam");
                row->setValue("name", name);
            }
            // A counter left above the largest by a wider setting keeps counting up.
            counter = stored == largest ? 1 : stored + 1;
            row->setValue("value", format("%ld", counter));
            // Saved at once with an overwriting merge policy. A failed save is logged and shown,
            // but the id is still returned.
            context->setMergePolicy(ObjectContext::MergePolicy::Overwrite);
            Error error;
            if (!context->save(&error)) {
                TAVLO_LOG_MAIL("Unable to save new remote ID: %@", error.localizedDescription());
                AlertSink::show(localized("Error"), error.localizedDescription(), localized("Ok"));
            }
        }
    }
    std::string digits = std::to_string(counter);
    // Counter 42 with maxDigits 4 becomes "0042"; a counter wider than maxDigits is not cut here.
    if (maxDigits > 0 && digits.size() < static_cast<size_t>(maxDigits))
        digits.insert(0, static_cast<size_t>(maxDigits) - digits.size(), '0');
    // With useTime the whole seconds sit between the terminal number and the counter; without it
    // terminal "3" and "0042" give "30042".
    std::string id = useTime ? format("%@%ld%@", terminalNumber_, Clock::current().now().wholeSeconds(), digits)
                             : terminalNumber_ + digits;
    if (id.size() > kMaxIdLength) {
        TAVLO_LOG_MAIL("Unexpectedly long remoteId generated (%@)", id);
        id.resize(kMaxIdLength - 1);
    }
    return id;
}

std::string IDBroker::generateQSNum() {
    // The digit count comes from the QuickSaleMaxDigits parameter, and no time is used.
    const int digits = Parameters::number(Parameter::QuickSaleMaxDigits, managedObjectContext().get());
    return getNextId(Parameter::QuickSaleSequence, digits, false);
}

std::optional<std::string> IDBroker::batchIdParameter() {
    return Parameters::text(Parameter::CurrentBatchId, managedObjectContext().get());
}

std::optional<std::string> IDBroker::currentBatchId() {
    ObjectContext* context = managedObjectContext().get();
    // A day with no closedOn wins over the saved parameter.
    if (ManagedObjectPtr open = DBHelper::getObject("StoreBatch", "closedOn == nil", {}, context))
        return open->text("remoteId");
    return batchIdParameter();
}

std::optional<std::string> IDBroker::lastBatchId() {
    std::vector<ManagedObjectPtr> latest =
        DBHelper::getObjects("StoreBatch", std::nullopt, {}, "openedOn", false, 1, managedObjectContext().get());
    if (!latest.empty()) return latest.front()->text("remoteId");
    std::optional<std::string> current = batchIdParameter();
    if (!current) return std::nullopt;
    return format("%ld", longLongValue(*current) - 1);
}

std::string IDBroker::generateRemoteIdBatch() {
    std::optional<std::string> last = lastBatchId();
    if (!last) TAVLO_LOG_MAIL("Last batch ID not found, generating batch ID");
    // A new day never takes an id an earlier day holds: a store whose days were all numbered "1"
    // goes on past the highest it has.
    const int64_t number =
        std::max<int64_t>(last ? longLongValue(*last) + 1 : 1, highestBatchId(managedObjectContext().get()) + 1);
    const std::string next = format("%ld", number);
    Parameters::save(Parameter::CurrentBatchId, next, managedObjectContext().get());
    return next;
}

std::optional<std::string> IDBroker::uniqueDeviceIdentifier() {
    std::optional<std::string> address = HardwareAddress::primary();
    if (!address) return std::nullopt;
    // Each data folder is a terminal of its own: two on one machine (a second till for training,
    // a back-office PC) are two devices of the store, as two installations are.
    std::error_code ignored;
    const std::string folder = std::filesystem::weakly_canonical(documentsDirectory(), ignored).string();
    return Md5::stringFromMD5(*address + kProgramIdentifier + folder);
}

std::optional<std::string> IDBroker::uniqueGlobalDeviceIdentifier() {
    // Depends only on the hardware address, so it is the same for every data folder on the
    // machine.
    std::optional<std::string> address = HardwareAddress::primary();
    if (!address) return std::nullopt;
    return Md5::stringFromMD5(*address);
}

std::string IDBroker::deviceIdentifier() {
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    // Checked without the lock first, then again under deviceIdMutex, so two threads do not both
    // compute and save an id.
    if (auto saved = defaults.stringForKey(kDeviceIdKey)) return *saved;
    std::lock_guard lock(deviceIdMutex);
    if (auto saved = defaults.stringForKey(kDeviceIdKey)) return *saved; // made meanwhile
    std::optional<std::string> first = uniqueDeviceIdentifier();
    std::optional<std::string> second = uniqueDeviceIdentifier();
    // The identifier is computed twice; differing answers are only logged, and the first is kept.
    if (first && second && *first != *second) {
        for (const char* line : {"", "************", "############", ""}) TAVLO_LOG(line);
        TAVLO_LOG("Using UDID from a real customer!!!");
        TAVLO_LOG("App dir: %@", documentsDirectory().string());
        for (const char* line : {"", "************", "############", ""}) TAVLO_LOG(line);
    }
    // Without a readable address every such device would get the same id (and so the same
    // terminal); a random one, kept like the other, stays unique.
    std::string id = first ? *first : randomIdentifier();
    defaults.setObject(UserDefaults::Value(id), kDeviceIdKey);
    defaults.synchronize();
    TAVLO_LOG("Saved UUID: %@", id);
    return id;
}

} // namespace tavlo
