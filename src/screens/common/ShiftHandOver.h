#pragma once

#include <optional>
#include <string>

namespace tavlo {
class Attendance;
class ObjectContext;
} // namespace tavlo

namespace tavlo::screens {

// What the two time clocks (the sign-in's and the employees' list) share of a shift handed to the
// order handler.

// The key a user's clock out is kept under until an answer settles it (UnsettledRecords): both
// clocks clock the same shift out, so either one's next try sends the same record.
std::string clockOutKey(const std::optional<std::string>& userId);
// What a clock out whose answer was lost may have done.
extern const char* const kClockOutMayBeDone;
// The gateway took the shift: the store's attendance follows it at once (a queueing terminal
// wrote it with its queue row: `lite`), so that the next clock in or out is checked against it and
// the employees' list shows it.
void keepTakenShift(bool lite, Attendance& record, ObjectContext& context);

} // namespace tavlo::screens
