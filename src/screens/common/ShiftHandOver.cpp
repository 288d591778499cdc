/*
 * Builds the key a user's unsettled clock out is kept under, and writes and saves an attendance
 * record the gateway took into the store, unless `lite` is set.
 */
#include "screens/common/ShiftHandOver.h"

#include "core/records/Attendance.h"
#include "core/util/TavloLog.h"
#include "platform/foundation/Error.h"
#include "platform/store/ObjectContext.h"

namespace tavlo::screens {

const char* const kClockOutMayBeDone =
    "It may have clocked the user out all the same; clocking out again does not clock them out twice";

std::string clockOutKey(const std::optional<std::string>& userId) { return "clockOut " + userId.value_or(""); }

void keepTakenShift(bool lite, Attendance& record, ObjectContext& context) {
    if (lite) return;
    record.write(context);
    // A failed save is only logged; the caller is not told.
    if (Error error; !context.save(&error))
        TAVLO_LOG_MAIL("Unable to save clock in/out (%@)", error.localizedDescription());
}

} // namespace tavlo::screens
