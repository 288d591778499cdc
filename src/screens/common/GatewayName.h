#pragma once

#include <optional>
#include <string>

namespace tavlo {
class Error;
class ObjectContext;
} // namespace tavlo

namespace tavlo::screens {

// What a person is told of the store gateway, in the store's own words: the gateway by the name
// the store gives the terminal at its network address (the store's terminal list), else "the
// store server"; never its address.
std::string gatewayName(const std::optional<std::string>& url, ObjectContext* context);
// The same with a capital first letter, to begin a sentence.
std::string gatewayNameFirst(const std::optional<std::string>& url, ObjectContext* context);
// What went wrong with an exchange with the gateway at `url`, in the person's words and never with
// its address or the transport's text: the gateway named, it did not answer, could not be reached
// or could not carry out the request; what the gateway (or the terminal) said itself stands as it
// was said. A clause, for a sentence of the caller's.
std::string gatewayFailure(const Error& error, const std::optional<std::string>& url, ObjectContext* context);
// The same as whole sentences, the gateway named `gateway` (gatewayNameFirst), then what the person
// can do: first check that the gateway runs, then try again, when it could not be reached or did
// not answer; try again after a failed page. After a request that got no answer `unanswered` says
// instead what the gateway may have done all the same and what trying again does ("It may have
// taken the order all the same; sending it again does not add it twice"). What the gateway said
// itself stands alone.
std::string gatewayFailureAndWhatToDo(const Error& error, const std::string& gateway,
                                      const std::string& unanswered = {});
// After a request whose answer was lost (it went, and no answer came), `unanswered`: what the
// gateway may have done all the same and how the person sees it ("It may have cashed the drawer
// in all the same; ..."); empty after any other failure, which did nothing.
std::string mayHaveBeenDone(const Error& error, const std::string& unanswered);
// `said` and `more` as sentences one after the other: `said` ends with a full stop when it has no
// end of its own ("Order is locked" and a question after it).
std::string thenSaid(const std::string& said, const std::string& more);

} // namespace tavlo::screens
