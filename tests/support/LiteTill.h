#pragma once

#include "platform/store/ObjectContext.h"
#include "support/ChildProcess.h"

#include <filesystem>
#include <map>
#include <string>

namespace tavlo::test {

// The store and the settings of the data folder in use ($TAVLO_HOME) made those of a lite till
// that the terminal program starts on as it is: a store loaded already (its id is the settings'
// "store_id"), a store server that is not listening, and card payments at the Larch gateway the
// host settings (HOST_LARCH_*) name. Saved.
void makeLiteTill(ObjectContext& context, const std::map<std::string, std::string>& larchSettings);

// The terminal program `program` (the build's own, sanitized in a sanitizer build) on the data
// folder with no display: it starts, draws its first screen and ends. Its standard output and
// errors together.
CommandRun runTerminalHeadless(const std::filesystem::path& program, const std::filesystem::path& dataFolder);

} // namespace tavlo::test
