/*
 * Talks to the store's gateway over HTTP. It builds requests whose headers carry the store,
 * password, device and user, posts them through exchange(), and reads the XML replies into
 * results, errors and records. Reply readers differ by request: send() judges commands by their
 * text, readRequest() refuses on an error element, statusOnlyExchange() looks at the status alone,
 * and getRecords() checks bulk data stage by stage. The error codes and texts written here are
 * read back by failureOf() and gotNoAnswer(). The gateway address is process-wide, guarded by a
 * mutex.
 */
#include "sync/exchange/CommHelper.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cmath>
#include <mutex>
#include <netinet/in.h>
#include <regex>
#include <unistd.h>

#include <libxml/xmlstring.h>

#include "core/order/Order.h"
#include "core/records/CashInOut.h"
#include "core/session/DBHelper.h"
#include "core/session/IDBroker.h"
#include "core/session/Parameters.h"
#include "core/session/Session.h"
#include "core/util/LogInfoProvider.h"
#include "core/util/TavloLog.h"
#include "payments/Encryption.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/NetworkProbe.h"
#include "platform/net/NetworkReachability.h"
#include "platform/net/Sockets.h"
#include "platform/store/ObjectContext.h"
#include "sync/exchange/OrderDocument.h"
#include "sync/exchange/OrderDocumentWriter.h"
#include "sync/exchange/PaymentTimes.h"
#include "xml/XmlFields.h"
#include "xml/XmlHelper.h"

namespace tavlo {

namespace {

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The read family's text when the store service cannot be reached.
constexpr const char* kStoreServiceUnreachable = "Unable to reach the store server, please try again";

// The gateway: written at start-up and by a few screens, read from every thread.
struct Gateway {
    std::mutex mutex;
    std::optional<std::string> address;
};

// A function-local static is built once, on first use and thread-safely, so the address and its
// mutex exist before any caller reads them.
Gateway& gatewayAddress() {
    static Gateway gateway;
    return gateway;
}

std::optional<std::string> defaultsText(const char* key) {
    return UserDefaults::standardUserDefaults().stringForKey(key);
}

// A header value goes out on one line: line ends in a value would start headers of their own.
std::string headerValue(const std::string& value) {
    // Every other byte is kept as it is, e.g. "ab\r\ncd" goes out as "abcd".
    std::string out;
    out.reserve(value.size());
    for (char c : value)
        if (c != '\r' && c != '\n') out += c;
    return out;
}

void addHeader(HttpRequest& request, const char* name, const std::optional<std::string>& value) {
    // An absent value sends no header at all. A present but empty one is still sent.
    if (value) request.headers.emplace_back(name, headerValue(*value));
}

bool isGoodStatus(long status) { return status >= 200 && status <= 299; }

// The reply as the reply tests read it: trimmed text, "" when it is not UTF-8. A caller done with
// the body moves it in: a store's reply is large, and is then never copied.
std::string replyText(std::optional<std::string> body) {
    // No body reads as an empty reply.
    if (!body) return "";
    // The text is trimmed before the check, so the UTF-8 test sees only the text that is kept.
    trimInPlace(*body);
    // A body that is not UTF-8 comes back empty, so every caller treats it like a reply with no
    // text.
    if (!xmlCheckUTF8(reinterpret_cast<const xmlChar*>(body->c_str()))) return std::string();
    // The result is moved out of the by-value parameter. A caller passing an rvalue pays no copy;
    // one passing an lvalue pays a single copy at the call.
    return std::move(*body);
}

Error storeServerError(int code, std::string text) {
    return Error(CommHelper::kStoreServerErrorDomain, code, std::move(text));
}

// completeFailure and failureOf look for this prefix, and unableToComplete writes it.
constexpr std::string_view kUnableToComplete = "Unable to complete request";

std::string unableToComplete(const Error& transport) {
    // e.g. a transport error "The request timed out." gives "Unable to complete request (The
    // request timed out.)". With no transport error it is the bare prefix.
    return transport.isSet() ? format("%@ (%@)", kUnableToComplete, transport.localizedDescription())
                             : std::string(kUnableToComplete);
}

// What a failure "Unable to complete request (...)" holds between its brackets: the transport's
// failure, or the page of a failed status; nothing for another text.
std::optional<std::string_view> completeFailure(std::string_view text) {
    // Any text without the prefix has nothing to read.
    if (!text.starts_with(kUnableToComplete)) return std::nullopt;
    text.remove_prefix(kUnableToComplete.size());
    // The bare prefix, or a tail not shaped " (...)", gives an empty view. failureOf reads that as
    // a request that went out but whose answer was lost.
    if (!text.starts_with(" (") || !text.ends_with(')')) return std::string_view();
    // Drops " (" at the front and ")" at the end, e.g. " (x)" gives "x".
    return text.substr(2, text.size() - 3);
}

// The text of the reply root's element so named, nil when there is none.
std::optional<std::string> replyValue(const XmlDocPtr& doc, const char* name) {
    // A null document (a reply that was not XML) has no values.
    if (!doc) return std::nullopt;
    return XmlHelper::getNodeValue(doc.get(), xmlDocGetRootElement(doc.get()), name);
}

// The log lines of a request that reports its exchange. A reply too large for the log (the store
// data: megabytes) is logged by its size and outcome only.
void logExchange(const std::string& what, const std::string& url, const std::optional<HttpResponse>& response,
                 const std::string& reply, const std::optional<std::string>& request, const Error& error,
                 const char* codeFormat = "Response code:%d, size:%d, for request:%@", bool withReply = true) {
    TAVLO_LOG("URL (%@): %@", what, url);
    // Without a response the code line is logged empty.
    if (response)
        TAVLO_LOG(codeFormat, static_cast<int>(response->status), static_cast<int>(reply.size()),
                  request ? std::optional(OrderDocument::forLog(*request)) : std::nullopt);
    else TAVLO_LOG("Response code:");
    // With withReply false, only the byte count is logged.
    if (withReply) TAVLO_LOG("Received: %@", OrderDocument::forLog(reply));
    else TAVLO_LOG("Received: %d bytes", static_cast<int>(reply.size()));
    if (error.isSet()) TAVLO_LOG("Error: %@", error.localizedDescription());
}

// The exchange whatever the reply's status: nil only when no reply came (with the transport's
// error, or code 1 "Unable to connect to URL" when it gave none).
std::optional<HttpResponse> exchange(const HttpRequest& request, Error* error) {
    Error transport;
    // HttpClient::post returns a response for any status. Only a missing response is a failure
    // here.
    std::optional<HttpResponse> response = HttpClient::post(request, &transport);
    if (response) return response;
    if (transport.isSet()) Error::set(error, transport);
    else Error::set(error, storeServerError(CommHelper::NoResponse, format("Unable to connect to %@", request.url)));
    return std::nullopt;
}

// Code 1 for a reply with a failed status: its body as text, else the status.
Error statusError(const HttpResponse& response) {
    // e.g. an empty 503 reply gives "HTTP status code:503". A body that is not empty becomes the
    // text as it came, untrimmed.
    return storeServerError(CommHelper::NoResponse,
                            response.body.empty() ? format("HTTP status code:%ld", response.status) : response.body);
}

} // namespace

// True only for a time-out: an HttpClient time-out directly, or a NotAccepted error whose
// bracketed text the client recognises as its time-out. Any other code is false, even when the
// text is the same.
bool CommHelper::gotNoAnswer(const Error& error) {
    if (error.domain() == HttpClient::kErrorDomain) return error.code() == HttpClient::TimedOut;
    if (error.domain() != kStoreServerErrorDomain || error.code() != NotAccepted) return false;
    const std::optional<std::string_view> held = completeFailure(error.localizedDescription());
    return held && HttpClient::failureDescribedBy(*held) == HttpClient::TimedOut;
}

// Sorts an error by the codes and texts this file writes, into NotReached, NoAnswer, FailedPage or
// Said. An unset error counts as NotReached.
CommHelper::Failure CommHelper::failureOf(const Error& error) {
    if (!error.isSet()) return Failure::NotReached;
    auto ofTransport = [](HttpClient::ErrorCode code) {
        // Only a failed connect or a failed secure handshake counts as NotReached. Every other
        // transport code counts as NoAnswer.
        return code == HttpClient::CannotConnect || code == HttpClient::SecureConnectionFailed ? Failure::NotReached
                                                                                               : Failure::NoAnswer;
    };
    if (error.domain() == HttpClient::kErrorDomain)
        return ofTransport(static_cast<HttpClient::ErrorCode>(error.code()));
    // Errors of other domains, and store-server codes other than NoResponse and NotAccepted
    // (Refused, Warning and the rest), are the server's own words.
    if (error.domain() != kStoreServerErrorDomain) return Failure::Said;
    const std::string& text = error.localizedDescription();
    if (error.code() != NoResponse && error.code() != NotAccepted) return Failure::Said;
    // A text from unableToComplete is read back. A connect failure inside the brackets gives
    // NotReached, a time-out gives NoAnswer, and a text the client does not recognise, such as a
    // failed page's body, gives FailedPage.
    if (const std::optional<std::string_view> held = completeFailure(text)) {
        // Without a transport failure the request went and its answer was lost.
        if (held->empty()) return Failure::NoAnswer;
        const std::optional<HttpClient::ErrorCode> transport = HttpClient::failureDescribedBy(*held);
        return transport ? ofTransport(*transport) : Failure::FailedPage;
    }
    // "Unable to connect to <url>" from exchange() or the bool sendOrder, getOrder's "Unable to
    // connect", and readRequest's unreachable text all count as NotReached.
    if (startsWith(text, "Unable to connect") || text == kStoreServiceUnreachable) return Failure::NotReached;
    // A refusal of the server's in its own words; a failed status, or a reply that could not be read.
    return error.code() == NotAccepted ? Failure::Said : Failure::FailedPage;
}

std::optional<std::string> CommHelper::gateway() {
    // A copy taken under the lock, so a concurrent setGateway cannot change the text while it is
    // read.
    std::lock_guard lock(gatewayAddress().mutex);
    return gatewayAddress().address;
}

void CommHelper::setGateway(const std::optional<std::string>& address) {
    // The local suffix is added before the lock is taken, so the lock covers only the assignment.
    std::optional<std::string> local = formatLocalURL(address);
    std::lock_guard lock(gatewayAddress().mutex);
    gatewayAddress().address = std::move(local);
}

// Adds ".local" to a bare host name, e.g. "till2:8080" becomes "till2.local:8080". Text starting
// with "http", naming localhost or already holding .local is returned unchanged, as is absent or
// empty input.
std::optional<std::string> CommHelper::formatLocalURL(const std::optional<std::string>& address) {
    if (!address || address->empty()) return address;
    const std::string& a = *address;
    if (startsWith(a, "http") || containsNoCase(a, "localhost") || containsNoCase(a, ".local")) return a;

    size_t hostStart = 0;
    size_t scheme = a.find("://");
    // Only a scheme other than http reaches this point. It moves the host start past "://"; a
    // scheme with nothing after it keeps the start at 0.
    if (scheme != std::string::npos && scheme + 3 < a.size()) hostStart = scheme + 3;
    // The host ends at the first colon after its start (a port), else at the first slash (a path),
    // else at the end of the text.
    size_t insertAt = a.find(':', hostStart);
    if (insertAt == std::string::npos) insertAt = a.find('/', hostStart);
    size_t hostEnd = insertAt == std::string::npos ? a.size() : insertAt;

    // A numeric host is judged alone, so that a port or a path behind it changes nothing.
    std::string digits = replaceAll(a.substr(hostStart, hostEnd - hostStart), ".", "");
    bool numeric = !digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos;
    if (numeric) return a;

    std::string result = a;
    // The suffix goes in at the host's end, so a port or path after it stays in place.
    result.insert(hostEnd, ".local");
    return result;
}

std::optional<std::string> CommHelper::formatTavloURL(const std::optional<std::string>& address) {
    std::optional<std::string> local = formatLocalURL(address);
    // An address ending in .jsp is taken as complete and left alone.
    if (!local || local->empty() || endsWith(*local, ".jsp")) return local;
    std::string url = *local;
    if (!startsWith(url, "http://") && !startsWith(url, "https://")) url = "http://" + url;
    size_t hostStart = url.find("://") + 3;
    // A host of at most one character gets no port.
    if (url.size() - hostStart <= 1) return url;
    // Any colon after the host's start counts as a port already given.
    if (url.find(':', hostStart) != std::string::npos) return url;
    size_t slash = url.find('/', hostStart);
    url.insert(slash == std::string::npos ? url.size() : slash, format(":%d", kDefaultGatewayPort));
    return url;
}

std::optional<std::string> CommHelper::hostName(const std::optional<std::string>& url) {
    if (!url) return url;
    std::string s = replaceAll(replaceAll(replaceAll(*url, ".local", ""), "http://", ""), "https://", "");
    s = s.substr(0, s.find(':'));
    return s.substr(0, s.find('/'));
}

namespace {

// A stored time-out in whole seconds: milliseconds (std::llround rounds halves away from zero:
// 1500 ms is 2 s, 1499 ms is 1 s), the session's in seconds; absent or not above 0 gives the
// default.
int timeoutSeconds(int64_t stored, bool inSeconds) {
    int64_t seconds = inSeconds ? stored : std::llround(static_cast<double>(stored) / 1000.0);
    if (seconds > 0) return static_cast<int>(seconds);
    return inSeconds ? 10 : 30;
}

} // namespace

int CommHelper::timeout(Parameter key, ObjectContext* context) {
    // Without a context there are no stored parameters, so the result is 10 s for any key.
    if (!context) return 10;
    // Only SessionTimeout is stored in seconds. Every other parameter is read as milliseconds and
    // rounded.
    return timeoutSeconds(Parameters::number(key, context), key == Parameter::SessionTimeout);
}

int CommHelper::timeout(const std::string& key, ObjectContext* context) {
    // A known parameter takes the path above. An unlisted key's text is read as milliseconds, e.g.
    // "2500" gives 3 s, and 0 or no number gives 30 s.
    if (std::optional<Parameter> parameter = Parameters::find(key)) return timeout(*parameter, context);
    if (!context) return 10;
    return timeoutSeconds(intValue(Parameters::unlistedText(key, context)), false);
}

HttpRequest CommHelper::getRequest(const std::string& url, const std::optional<std::string>& storeId,
                                   const std::optional<std::string>& password, const std::optional<std::string>& userId,
                                   const std::optional<std::string>& associationCode,
                                   const std::optional<std::string>& lastUpdate, const std::optional<std::string>& data,
                                   int timeoutSeconds) {
    HttpRequest request;
    request.url = url;
    // A time-out of 0 means 15 s. The same value bounds both the connect and the whole request.
    request.timeout = request.connectTimeout = timeoutSeconds == 0 ? 15 : timeoutSeconds;
    request.headers.emplace_back("Content-Type", "text/xml");
    // The store id goes out twice, as "from" and as "store".
    addHeader(request, "from", storeId);
    addHeader(request, "store", storeId);
    addHeader(request, "authorization", password);
    // The device's identifier is sent with every request.
    addHeader(request, "uid", IDBroker::deviceIdentifier());
    // An empty association code is left out, like an absent one. The other headers are sent even
    // when their value is empty.
    if (associationCode && !associationCode->empty()) addHeader(request, "association", associationCode);
    addHeader(request, "user", userId);
    addHeader(request, "LastUpdate", lastUpdate);
    // Without data the request goes with no body. That is logged, not refused.
    if (data) request.body = *data;
    else TAVLO_LOG("No data to send!!!");
    return request;
}

HttpRequest CommHelper::getRequest(const std::string& url, const std::optional<std::string>& storeId,
                                   const std::optional<std::string>& password, const std::optional<std::string>& userId,
                                   const std::optional<std::string>& lastUpdate, const std::optional<std::string>& data,
                                   int timeoutSeconds) {
    // The same request without an association code.
    return getRequest(url, storeId, password, userId, std::nullopt, lastUpdate, data, timeoutSeconds);
}

std::optional<std::string> CommHelper::send(const HttpRequest& request, Error* error) {
    std::optional<HttpResponse> response = exchange(request, error);
    if (!response) return std::nullopt;
    // The body of a 2xx reply is moved out. Any other status becomes statusError and no body, as
    // does no reply at all.
    if (isGoodStatus(response->status)) return std::move(response->body);
    Error::set(error, statusError(*response));
    return std::nullopt;
}

std::optional<std::string> CommHelper::sendHTTP(const std::string& body, const std::string& url,
                                                const std::string& contentType, int /*connectTimeout*/, int readTimeout,
                                                Error* error) {
    HttpRequest request;
    request.url = url;
    // readTimeout sets both the connect limit and the whole-request limit.
    request.timeout = request.connectTimeout = readTimeout;
    request.headers.emplace_back("Content-Type", headerValue(contentType));
    // The length is taken from the body as sent, in bytes.
    request.headers.emplace_back("Content-Length", format("%lu", body.size()));
    request.body = body;
    return send(request, error);
}

// Posts a command with the store id and password from the user defaults. The reply is judged by
// its text: one containing "success" or "warning" anywhere is accepted.
bool CommHelper::send(const std::string& url, const std::optional<std::string>& userId,
                      const std::optional<std::string>& data, ObjectContext* context, bool log, Error* error) {
    HttpRequest request = getRequest(url, defaultsText("store_id"), defaultsText("password"), userId, std::nullopt,
                                     data, timeout(Parameter::SocketConnectTimeout, context));
    Error transport;
    std::optional<std::string> body = send(request, &transport);
    // replyText gets a copy here, because body is still checked below.
    std::string reply = replyText(body);
    if (log) {
        TAVLO_LOG("Sent: %@", data);
        TAVLO_LOG("Received: %@", reply);
    }
    // No reply, or a failed status, is a failure whatever the page says.
    if (!body) {
        Error::set(error, storeServerError(NotAccepted, unableToComplete(transport)));
        return false;
    }
    XmlDocPtr doc = XmlHelper::parse(reply);
    if (contains(reply, "success") || contains(reply, "warning")) {
        // An accepted reply may carry a cashInOut record. It is written into the given context and
        // saved at once under the Overwrite merge policy. A failed save is logged and mailed, and
        // the command still counts as accepted.
        xmlNodePtr cash = doc ? XmlHelper::getFirstChildNode(xmlDocGetRootElement(doc.get()), "cashInOut") : nullptr;
        if (context && cash) {
            CashInOut record;
            record.read(cash, doc.get());
            record.write(*context);
            context->setMergePolicy(ObjectContext::MergePolicy::Overwrite);
            Error saveError;
            if (!context->save(&saveError))
                TAVLO_LOG_MAIL("Unable to save cashInOut %@", saveError.localizedDescription());
        }
        // A warning still returns true. The caller finds its text in error, with code Warning.
        if (std::optional<std::string> warning = replyValue(doc, "warning"))
            Error::set(error, storeServerError(Warning, *warning));
        return true;
    }
    // Neither success nor an error element means a 2xx reply that could not be read. transport is
    // unset here, so the text is the bare "Unable to complete request", which failureOf reads as
    // NoAnswer.
    std::optional<std::string> refusal = replyValue(doc, "error");
    if (!refusal) {
        Error::set(error, storeServerError(NotAccepted, unableToComplete(transport)));
        return false;
    }
    // e.g. "java.lang.RuntimeException: Drawer closed" keeps "Drawer closed". The search starts at
    // "xception: " (10 characters), so "Exception" and "exception" both match.
    if (size_t cut = refusal->find("xception: "); cut != std::string::npos) refusal->erase(0, cut + 10);
    Error::set(error, storeServerError(NotAccepted, *refusal));
    return false;
}

bool CommHelper::send(const std::string& url, const std::optional<std::string>& userId,
                      const std::optional<std::string>& data, bool log, Error* error) {
    return send(url, userId, data, nullptr, log, error);
}

// ---- requests ----

bool CommHelper::openStore(const std::optional<std::string>& /*storeId*/,
                           const std::optional<std::string>& /*password*/, const std::optional<std::string>& userId,
                           std::optional<Date> date, const std::optional<std::string>& terminalId,
                           const std::string& url, ObjectContext* context, Error* error) {
    // Sent with the store id and password saved in the user defaults. The exchange is logged when
    // the LogXml parameter is on.
    return send(url, userId, openStoreRequest(userId, date, terminalId, context),
                Parameters::flag(Parameter::LogXml, context), error);
}

std::optional<std::string> CommHelper::openStoreRequest(const std::optional<std::string>& userId,
                                                        std::optional<Date> date,
                                                        const std::optional<std::string>& terminalId,
                                                        ObjectContext* context) {
    // The date goes out only when SendDateOnOpen is set; otherwise the document carries none.
    const bool sendDate = Parameters::flag(Parameter::SendDateOnOpen, context);
    return XmlHelper::getXmlOpenStore(userId, terminalId, sendDate ? date : std::nullopt);
}

bool CommHelper::noSale(const std::optional<std::string>& /*storeId*/, const std::optional<std::string>& /*password*/,
                        const std::optional<std::string>& drawerId, const std::optional<std::string>& requestedBy,
                        const std::optional<std::string>& authorizedBy, const std::optional<std::string>& terminalId,
                        const std::string& url, ObjectContext* context, Error* error) {
    // The document is stamped with the time of the call. The person asking is also the request's
    // user.
    std::optional<std::string> document =
        XmlHelper::getXmlNoSale(requestedBy, terminalId, drawerId, Date::now(), authorizedBy);
    return send(url, requestedBy, document, Parameters::flag(Parameter::LogXml, context), error);
}

namespace {

struct StatusOnlyTexts {
    const char* what;       // the request's name in the log
    const char* withStatus; // "... (statusCode:%ld)"
    const char* noResponse;
    bool replyInLog = true; // false: the reply's size only
};

// Terminal info and store load: the status alone decides. The trimmed reply text comes back.
std::string statusOnlyExchange(const HttpRequest& request, const StatusOnlyTexts& texts, bool logXML, bool* accepted,
                               Error* error) {
    Error transport;
    std::optional<HttpResponse> response = exchange(request, &transport);
    // The body is moved in, since a store load's reply can be megabytes.
    std::string reply = response ? replyText(std::move(response->body)) : std::string();
    if (logXML)
        logExchange(texts.what, request.url, response, reply, request.body, transport,
                    "Response code:%d, size:%d, for request:%@", texts.replyInLog);
    *accepted = response && isGoodStatus(response->status);
    // e.g. a 500 reply gives the withStatus text with 500. No reply, or status 0, gives the
    // noResponse text. The transport's own error is only logged.
    if (!*accepted)
        Error::set(error, storeServerError(CommHelper::NoResponse, response && response->status != 0
                                                                       ? format(texts.withStatus, response->status)
                                                                       : std::string(texts.noResponse)));
    // The text is returned whether or not the reply was accepted. error is set only for a failed
    // status.
    return reply;
}

} // namespace

bool CommHelper::sendTerminalInfo(const TerminalInfoValues& info, const std::optional<std::string>& storeId,
                                  const std::optional<std::string>& password, const std::string& url, bool logXML,
                                  Error* error) {
    HttpRequest request =
        getRequest(url, storeId, password, std::nullopt, std::nullopt, XmlHelper::getXmlTerminalInfo(info), 30);
    bool accepted = false;
    statusOnlyExchange(request,
                       {"sendTerminalInfo", "Unable to connect to Tavlo (statusCode:%ld)",
                        "Unable to connect to Tavlo, make sure your gateway is running"},
                       logXML, &accepted, error);
    return accepted;
}

void CommHelper::sendTerminalInfo() {
    // Sent from a background thread: a context of its own, never the main thread's.
    std::shared_ptr<ObjectStore> store = DBHelper::sharedStore();
    // With no store, or no terminal id for this device, nothing is sent and nothing is logged.
    if (!store) return;
    ObjectContext context(store);
    std::optional<std::string> terminalId = DBHelper::getTerminalId(IDBroker::deviceIdentifier(), &context);
    if (!terminalId) return;
    std::shared_ptr<LogInfoProvider> device = TavloLog::infoProvider();
    TerminalInfoValues info{*terminalId,         device->deviceName(),    localIPAddress(),
                            device->model(),     Session::diskCapacity(), device->systemVersion(),
                            device->appVersion()};
    Error error;
    // An unset gateway gives an empty URL.
    if (!sendTerminalInfo(info, defaultsText("store_id"), defaultsText("password"),
                          formatTavloURL(defaultsText("gateway")).value_or(""), true, &error))
        TAVLO_LOG("Unable to send terminal info: %@", error.localizedDescription());
}

std::string CommHelper::getStoreMenuData(const std::optional<std::string>& storeId,
                                         const std::optional<std::string>& password,
                                         const std::optional<std::string>& associationCode, const std::string& url,
                                         int timeoutSeconds, const std::optional<std::string>& storeUpdate,
                                         const std::optional<std::string>& menuUpdate,
                                         const std::optional<std::string>& terminalId, const std::string& appVersion,
                                         bool logXML, Error* error) {
    // The caller's time-out is used as given; 0 means 15 s in getRequest. The reply's size, not
    // its text, goes to the log.
    HttpRequest request =
        getRequest(url, storeId, password, std::nullopt, associationCode, std::nullopt,
                   XmlHelper::getXmlStoreMenuData(storeUpdate, menuUpdate, terminalId, appVersion), timeoutSeconds);
    bool accepted = false;
    return statusOnlyExchange(request,
                              {"getStoreMenuData", "Unable to connect to Tavlo terminal (statusCode:%ld)",
                               "Unable to connect to Tavlo terminal, make sure your gateway is running", false},
                              logXML, &accepted, error);
}

namespace {

// One read of the family. False with code 1 when no good reply came, or -1 for an "error"
// element; else true with the reply's document (null when it is not XML), a "warning" setting 0.
bool readRequest(const char* what, const std::string& url, const std::optional<std::string>& storeId,
                 const std::optional<std::string>& password, const std::optional<std::string>& userId,
                 const std::optional<std::string>& document, ObjectContext* context, XmlDocPtr& doc, Error* error,
                 const char* codeFormat = "Response code:%d, size:%d, for request:%@") {
    // The time-out is the stored SocketConnectTimeout, or 10 s without a context.
    HttpRequest request = CommHelper::getRequest(url, storeId, password, userId, std::nullopt, document,
                                                 CommHelper::timeout(Parameter::SocketConnectTimeout, context));
    Error transport;
    std::optional<HttpResponse> response = exchange(request, &transport);
    // The body is copied, because the response is still logged below.
    std::string reply = response ? replyText(response->body) : std::string();
    if (Parameters::flag(Parameter::LogXml, context))
        logExchange(what, url, response, reply, document, transport, codeFormat);
    // No reply and a failed status read the same: kStoreServiceUnreachable with code NoResponse,
    // which failureOf counts as NotReached.
    if (!response || !isGoodStatus(response->status)) {
        Error::set(error, storeServerError(CommHelper::NoResponse, kStoreServiceUnreachable));
        return false;
    }
    // A reply that is not XML leaves doc null and still returns true, as replyValue finds nothing
    // in it.
    doc = XmlHelper::parse(reply);
    // An error element is checked before any warning. A refusal returns false with code Refused.
    if (std::optional<std::string> refusal = replyValue(doc, "error")) {
        Error::set(error, storeServerError(CommHelper::Refused, *refusal));
        return false;
    }
    // A warning keeps the result true, and the document is still handed back.
    if (std::optional<std::string> warning = replyValue(doc, "warning"))
        Error::set(error, storeServerError(CommHelper::Warning, *warning));
    return true;
}

// The texts of the root's run of elements so named. A report keeps a line without text as "".
std::vector<std::string> textRun(const XmlDocPtr& doc, const char* element, bool keepEmpty) {
    std::vector<std::string> list;
    if (keepEmpty) list.reserve(20);
    // Lists drop elements without a text value. A report keeps them as empty lines, so its blank
    // lines stay in place.
    for (xmlNodePtr node : XmlHelper::getChildRun(xmlDocGetRootElement(doc.get()), element)) {
        std::optional<std::string> value = XmlHelper::getValue(node, doc.get());
        if (value || keepEmpty) list.push_back(value.value_or(""));
    }
    return list;
}

std::optional<std::vector<std::string>> readList(const char* what, const std::string& url,
                                                 const std::optional<std::string>& storeId,
                                                 const std::optional<std::string>& password,
                                                 const std::optional<std::string>& userId,
                                                 const std::optional<std::string>& document, ObjectContext* context,
                                                 const char* element, bool report, Error* error) {
    XmlDocPtr doc;
    // After a warning, both the list and the Warning error come back.
    if (!readRequest(what, url, storeId, password, userId, document, context, doc, error)) return std::nullopt;
    return textRun(doc, element, report);
}

} // namespace

std::optional<std::vector<std::string>> CommHelper::getReport(const std::string& reportName,
                                                              const std::optional<std::string>& param,
                                                              const Session& session, Error* error) {
    // Goes to the process-wide gateway, or an empty URL when none is set. The session's store id,
    // password and user are sent, not the user defaults.
    return getReportLines(XmlHelper::getXmlReport(reportName, param), session.storeId(), session.password(),
                          session.userId(), gateway().value_or(""), session.managedObjectContext(), error);
}

std::optional<std::vector<std::string>> CommHelper::getReportCashInOut(const std::optional<std::string>& cashInOutId,
                                                                       const std::string& userId,
                                                                       std::optional<Date> inDate,
                                                                       const std::optional<std::string>& drawerId,
                                                                       std::optional<Date> outDate, bool detailed,
                                                                       const Session& session, Error* error) {
    return getReportLines(XmlHelper::getXmlReportCashInOut(cashInOutId, userId, inDate, drawerId, outDate, detailed),
                          session.storeId(), session.password(), session.userId(), gateway().value_or(""),
                          session.managedObjectContext(), error);
}

std::optional<std::vector<std::string>> CommHelper::getReportLines(
    const std::string& document, const std::optional<std::string>& storeId, const std::optional<std::string>& password,
    const std::optional<std::string>& userId, const std::string& url, ObjectContext* context, Error* error) {
    // Report lines keep empty ones. The other lists keep only elements that have text.
    return readList("getReport", url, storeId, password, userId, document, context, "line", true, error);
}

std::optional<std::vector<std::string>> CommHelper::getUsersNotCashedOut(const std::optional<std::string>& storeId,
                                                                         const std::optional<std::string>& password,
                                                                         const std::optional<std::string>& userId,
                                                                         const std::string& url, ObjectContext* context,
                                                                         Error* error) {
    // Each userId element's text becomes one entry.
    return readList("getUsersNotCashedOut", url, storeId, password, userId, XmlHelper::getXmlUsersNotCashedOut(),
                    context, "userId", false, error);
}

std::optional<std::vector<std::string>> CommHelper::getPaymentRefs(
    long paymentType, const std::optional<std::string>& storeId, const std::optional<std::string>& password,
    const std::optional<std::string>& userId, const std::string& url, ObjectContext* context, Error* error) {
    // Each paymentRef element's text becomes one entry.
    return readList("getPaymentRefs", url, storeId, password, userId, XmlHelper::getXmlPaymentRefs(paymentType),
                    context, "paymentRef", false, error);
}

CommHelper::RecordReader CommHelper::loadOrders(std::vector<std::shared_ptr<Order>>& into, ObjectContext* context) {
    // The reader holds the vector by reference, so it must not outlive into. Each call makes an
    // Order in the context, fills it from the element and appends it.
    return [&into, context](xmlDocPtr doc, xmlNodePtr element) {
        auto order = std::make_shared<Order>(context);
        PaymentTimes::readOrder(*order, element, doc, context);
        into.push_back(std::move(order));
    };
}

std::optional<std::vector<std::shared_ptr<Order>>> CommHelper::getOrders(const Session& session, Error* error) {
    // After a warning, the orders still come back. Only a failed read, or a reply that is not XML,
    // gives none.
    XmlDocPtr doc = fetchOrders(gateway().value_or(""), session.storeId(), session.password(), session.userId(),
                                session.managedObjectContext(), error);
    if (!doc) return std::nullopt;
    return readOrders(doc.get(), session.managedObjectContext());
}

XmlDocPtr CommHelper::fetchOrders(const std::string& url, const std::optional<std::string>& storeId,
                                  const std::optional<std::string>& password, const std::optional<std::string>& userId,
                                  ObjectContext* context, Error* error) {
    XmlDocPtr doc;
    if (!readRequest("getOrders", url, storeId, password, userId,
                     XmlHelper::getXmlRequest("getOrders", "customerOrder.dtd", std::nullopt), context, doc, error,
                     "Response code: %d, size: %d, for request:%@"))
        return nullptr;
    // A good reply that is not XML is an error here, although readRequest let it pass.
    if (!doc) Error::set(error, storeServerError(CommHelper::NotAccepted, "Unable to read the orders"));
    return doc;
}

std::vector<std::shared_ptr<Order>> CommHelper::readOrders(xmlDocPtr reply, ObjectContext* context) {
    std::vector<std::shared_ptr<Order>> orders;
    orders.reserve(10);
    RecordReader load = loadOrders(orders, context);
    // The orders come in document order, one for each customerOrder element in the root's run.
    for (xmlNodePtr order : XmlHelper::getChildRun(xmlDocGetRootElement(reply), "customerOrder")) load(reply, order);
    return orders;
}

bool CommHelper::getOrderSummaries(const std::optional<std::string>& areaLocationId, bool openOnly,
                                   const RecordReader& into, const Session& session, Error* error) {
    return getOrderSummaries(areaLocationId, openOnly, into, session.storeId(), session.password(), session.userId(),
                             session.managedObjectContext(), error);
}

bool CommHelper::getOrderSummaries(const std::optional<std::string>& areaLocationId, bool openOnly,
                                   const RecordReader& into, const std::optional<std::string>& storeId,
                                   const std::optional<std::string>& password, const std::optional<std::string>& userId,
                                   ObjectContext* context, Error* error) {
    XmlDocPtr doc;
    // Always sent to the process-wide gateway. The reader is called once per orderSummary element,
    // in document order, while this call still holds the document.
    if (!readRequest("getOrderSummaries", gateway().value_or(""), storeId, password, userId,
                     XmlHelper::getXmlOrdersByAreaLocationId(areaLocationId, openOnly), context, doc, error))
        return false;
    for (xmlNodePtr summary : XmlHelper::getChildRun(xmlDocGetRootElement(doc.get()), "orderSummary"))
        into(doc.get(), summary);
    return true;
}

// Fetches one order by its remote id, sent both in the document and as the "remoteId" header. The
// reader gets only the first customerOrder element.
bool CommHelper::getOrder(const std::string& remoteId, const std::string& url, const std::optional<std::string>& userId,
                          const RecordReader& into, ObjectContext* context, Error* error) {
    std::optional<std::string> document = XmlHelper::getXmlOrderByRemoteId(remoteId);
    HttpRequest request = getRequest(url, defaultsText("store_id"), defaultsText("password"), userId, std::nullopt,
                                     document, timeout(Parameter::SocketConnectTimeout, context));
    request.headers.emplace_back("remoteId", headerValue(remoteId));
    bool logXML = Parameters::flag(Parameter::LogXml, context);
    if (logXML) TAVLO_LOG("Getting order: %@", remoteId);
    Error transport;
    std::optional<HttpResponse> response = exchange(request, &transport);
    std::string reply = response ? replyText(response->body) : std::string();
    if (logXML) {
        TAVLO_LOG("Done order: %@", remoteId);
        TAVLO_LOG("RemoteId:%@", remoteId);
        logExchange("getOrder", url, response, reply, document, transport,
                    "Response code: %d, size: %d, for request:%@");
    }
    if (!response || !isGoodStatus(response->status)) {
        // The transport's error when there was one, else the failed status, else a bare connect
        // failure. failureOf reads these as a transport failure, FailedPage and NotReached
        // respectively.
        Error::set(error, transport.isSet() ? transport
                          : response        ? statusError(*response)
                                            : storeServerError(NoResponse, "Unable to connect"));
        return false;
    }
    XmlDocPtr doc = XmlHelper::parse(reply);
    if (std::optional<std::string> refusal = replyValue(doc, "error")) {
        Error::set(error, storeServerError(Refused, *refusal));
        return false;
    }
    std::vector<xmlNodePtr> orders =
        XmlHelper::getChildRun(doc ? xmlDocGetRootElement(doc.get()) : nullptr, "customerOrder");
    if (!orders.empty()) into(doc.get(), orders.front());
    std::optional<std::string> warning = replyValue(doc, "warning");
    // No order in the reply is a Warning with a fixed text, not a refusal. A warning beside a
    // found order still returns true.
    if (orders.empty() || warning)
        Error::set(error, storeServerError(Warning, warning.value_or("Order not found, must have been closed")));
    return !orders.empty();
}

// Checks each stage in turn: a reply came, a good status, some text, readable XML, no error
// element. Each failure returns null with an error of its own. A warning returns the document with
// Warning set.
XmlDocPtr CommHelper::getRecords(const std::string& what, const std::string& url,
                                 const std::optional<std::string>& storeId, const std::optional<std::string>& password,
                                 const std::optional<std::string>& userId, const std::optional<std::string>& document,
                                 int timeoutSeconds, ObjectContext* context, Error* error) {
    HttpRequest request = getRequest(url, storeId, password, userId, std::nullopt, document, timeoutSeconds);
    Error transport;
    std::optional<HttpResponse> response = exchange(request, &transport);
    if (!response) {
        TAVLO_LOG("No response received from %@: %@", what, transport.localizedDescription());
        // The transport's error is passed on as it is, not wrapped in a store-server error.
        Error::set(error, transport);
        return nullptr;
    }
    std::string reply = replyText(response->body);
    if (Parameters::flag(Parameter::LogXml, context))
        logExchange(what, url, response, reply, document, Error(), "Response code: %d, size: %d, for request:%@");
    if (!isGoodStatus(response->status)) {
        Error::set(error, statusError(*response));
        return nullptr;
    }
    // Empty also covers a reply that was not UTF-8, because replyText returns empty for it.
    if (reply.empty()) {
        TAVLO_LOG("No data received from %@", what);
        Error::set(error, storeServerError(NoResponse, format("No data received from %@", what)));
        return nullptr;
    }
    XmlDocPtr doc = XmlHelper::parse(reply);
    // A document without a root element counts as unreadable too.
    if (!doc || !xmlDocGetRootElement(doc.get())) {
        TAVLO_LOG("Unable to read the reply to %@ (%d bytes)", what, static_cast<int>(reply.size()));
        Error::set(error, storeServerError(NoResponse, format("Unable to read the reply to %@", what)));
        return nullptr;
    }
    if (std::optional<std::string> refusal = replyValue(doc, "error")) {
        Error::set(error, storeServerError(Refused, *refusal));
        return nullptr;
    }
    if (std::optional<std::string> warning = replyValue(doc, "warning")) {
        TAVLO_LOG("%@", *warning);
        Error::set(error, storeServerError(Warning, *warning));
    }
    return doc;
}

bool CommHelper::getOrders(const RecordReader& into, const std::string& url, const std::optional<std::string>& storeId,
                           const std::optional<std::string>& password, ObjectContext* context) {
    Error error;
    // The caller gets only true or false. Errors are logged inside getRecords, and a refusal is
    // mailed as well.
    XmlDocPtr doc = getRecords("getOrderData", url, storeId, password, std::nullopt,
                               XmlHelper::getXmlRequest("getOrderData", "customerOrder.dtd", std::nullopt),
                               timeout(Parameter::SocketConnectTimeout, context), context, &error);
    if (!doc) {
        if (isRefusal(error)) TAVLO_LOG_MAIL("Received error synching orders: %@", error.localizedDescription());
        return false;
    }
    // getRecords has already made sure there is a root. Every child of the root is visited, and
    // only customerOrder elements reach the reader.
    for (xmlNodePtr child = xmlDocGetRootElement(doc.get())->children; child; child = child->next)
        if (XmlHelper::isElementNamed(child, "customerOrder")) into(doc.get(), child);
    return true;
}

std::string CommHelper::sendOrder(OrderDocumentWriter& order, const std::string& url,
                                  const std::optional<std::string>& storeId, const std::optional<std::string>& password,
                                  const std::optional<std::string>& userId, bool printReceipt,
                                  const std::optional<std::string>& printURL,
                                  const std::optional<std::string>& drawerURL, ObjectContext* context, Error* error) {
    int seconds = timeout(Parameter::SocketConnectTimeout, context);
    // The document carries this device's terminal id, the print and drawer addresses and the
    // SendBackVoids flag.
    std::optional<std::string> document =
        order.document(storeId, DBHelper::getTerminalId(IDBroker::deviceIdentifier(), context), printReceipt, printURL,
                       drawerURL, false, Parameters::flag(Parameter::SendBackVoids, context), context);
    HttpRequest request = getRequest(url, storeId, password, userId, std::nullopt, document, seconds);
    Error transport;
    std::optional<HttpResponse> response = exchange(request, &transport);
    std::string reply = response ? replyText(response->body) : std::string();
    if (Parameters::flag(Parameter::LogXml, context))
        logExchange("sendOrder", url, response, reply, document, transport);
    // A 2xx reply's text is returned as it is, error page or not. The bool overload reads it.
    if (response && isGoodStatus(response->status)) return reply;
    // A failed status takes the transport's place, so its text ends up inside the brackets, e.g.
    // "Unable to complete request (HTTP status code:502)", which failureOf reads as FailedPage.
    if (response) transport = statusError(*response);
    // Whatever a failed reply holds, it is no answer to the order.
    Error::set(error, storeServerError(NotAccepted, unableToComplete(transport)));
    // An empty string is the only sign of failure. A 2xx reply that was empty or not UTF-8 also
    // returns empty, with error left unset.
    return "";
}

bool CommHelper::isOrderChangedElsewhere(const Error& error) {
    // A refusal is recognised by this phrase in the server's text, in any case.
    return isRefusal(error) && containsNoCase(error.localizedDescription(), "changed on another terminal");
}

bool CommHelper::asksToSendAgain(const Error& error) {
    // A refusal is recognised by this phrase in the server's text, in any case.
    return isRefusal(error) && containsNoCase(error.localizedDescription(), "send it again");
}

bool CommHelper::isChargeSettled(const Error& error) {
    // A refusal is recognised by this phrase in the server's text, in any case.
    return isRefusal(error) && containsNoCase(error.localizedDescription(), "has settled this charge");
}

bool CommHelper::sendOrder(OrderDocumentWriter& order, const std::string& url, const std::optional<std::string>& userId,
                           bool printReceipt, const std::optional<std::string>& printURL,
                           const std::optional<std::string>& drawerURL, bool updateSummaries, ObjectContext* context,
                           bool retryIfNewKey, Error* error) {
    Error sendError;
    std::string reply = sendOrder(order, url, defaultsText("store_id"), defaultsText("password"), userId, printReceipt,
                                  printURL, drawerURL, context, &sendError);
    if (reply.empty()) {
        // sendError is unset only when a 2xx reply came back empty or unreadable. That case reads
        // as "Unable to connect to <url>" with code NotAccepted, which failureOf counts as
        // NotReached.
        Error::set(error, sendError.isSet() ? sendError
                                            : storeServerError(NotAccepted, format("Unable to connect to %@", url)));
        return false;
    }
    auto sendAgain = [&] {
        // The retry passes retryIfNewKey as false, so a second mismatch is reported rather than
        // sent a third time.
        return sendOrder(order, url, userId, printReceipt, printURL, drawerURL, updateSummaries, context, false, error);
    };
    XmlDocPtr doc = XmlHelper::parse(reply);
    // The new key is in place before the order's card fields are written again.
    if (std::optional<std::string> key = replyValue(doc, "publicKey")) Encryption::getInstance().setPublicKey(*key);

    if (std::optional<std::string> refusal = replyValue(doc, "error")) {
        // Only a new key asks for the order again: any other refusal, sent again, is carried out
        // again (a void or a charge at the card host) and refused again.
        const bool mismatch = containsNoCase(*refusal, "KeyMismatch");
        // A mismatch on the retry comes back as KeyMismatch. Any other error element comes back as
        // Refused.
        if (mismatch && retryIfNewKey) return sendAgain();
        Error::set(error, storeServerError(mismatch ? KeyMismatch : Refused, *refusal));
        return false;
    }
    // The accepted summary's update time is kept on the order. The summary is saved into the
    // context only when updateSummaries is set.
    if (xmlNodePtr summary = XmlHelper::getFirstChildNode(xmlDocGetRootElement(doc.get()), "orderSummary")) {
        order.setAcceptedUpdated(XmlFields(summary, doc.get()).positiveTime("updateDate"));
        if (updateSummaries) order.saveOrderSummary(doc.get(), summary, context);
    }
    if (std::optional<std::string> warning = replyValue(doc, "warning")) {
        bool mismatch = containsNoCase(*warning, "KeyMismatch");
        // A mismatch carried as a warning also sends the order once more when retrying is allowed.
        if (mismatch && retryIfNewKey) return sendAgain();
        // Any other warning is the sender's to tell: the order is kept, but, say, its kitchen
        // ticket did not print.
        Error::set(error, storeServerError(mismatch ? KeyMismatch : Warning, *warning));
    }
    Error saveError;
    // The context is set to Overwrite before its save. A failed save is logged and mailed, but the
    // order still counts as sent.
    if (context) context->setMergePolicy(ObjectContext::MergePolicy::Overwrite);
    if (context && !context->save(&saveError))
        TAVLO_LOG_MAIL("Unable to save send orders: %@", saveError.localizedDescription());
    return true;
}

bool CommHelper::sendOrder(OrderDocumentWriter& order, const std::string& url, const std::optional<std::string>& userId,
                           bool printReceipt, const std::optional<std::string>& printURL,
                           const std::optional<std::string>& drawerURL, bool updateSummaries, ObjectContext* context,
                           Error* error) {
    // Allows one resend after a new key arrives.
    return sendOrder(order, url, userId, printReceipt, printURL, drawerURL, updateSummaries, context, true, error);
}

int CommHelper::port(const std::optional<std::string>& address) {
    // An absent address gives 0.
    if (!address) return 0;
    size_t colon = address->find(':');
    if (colon == std::string::npos || colon + 1 == address->size()) return kDefaultPrinterPort;
    return intValue(std::string_view(*address).substr(colon + 1));
}

std::optional<std::string> CommHelper::ipAddress(const std::optional<std::string>& address) {
    if (!address) return std::nullopt;
    // The host part, before the first colon, is resolved.
    return resolve(address->substr(0, address->find(':')));
}

std::optional<std::string> CommHelper::getIPAddressFromName(const std::string& hostName) {
    return Sockets::lookupIPv4(hostName);
}

bool CommHelper::isValidIPAddress(const std::optional<std::string>& text) {
    // The separators match any character, as the address checks always have.
    static const std::regex pattern("^(25[0-5]|2[0-4][0-9]|[0-1]{1}[0-9]{2}|[1-9]{1}[0-9]{1}|[1-9])."
                                    "(25[0-5]|2[0-4][0-9]|[0-1]{1}[0-9]{2}|[1-9]{1}[0-9]{1}|[1-9]|0)."
                                    "(25[0-5]|2[0-4][0-9]|[0-1]{1}[0-9]{2}|[1-9]{1}[0-9]{1}|[1-9]|0)."
                                    "(25[0-5]|2[0-4][0-9]|[0-1]{1}[0-9]{2}|[1-9]{1}[0-9]{1}|[0-9])$");
    return text && std::regex_match(*text, pattern);
}

bool CommHelper::isValidEmailAddress(const std::optional<std::string>& text) {
    static const std::regex pattern(
        // local part: dot-atom, or a quoted string of characters other than quote, backslash and
        // line ends, and of escaped pairs
        R"((?:[A-Za-z0-9!#$%&'*+/=?^_`{|}~-]+(?:\.[A-Za-z0-9!#$%&'*+/=?^_`{|}~-]+)*)"
        R"(|"(?:[\x01-\x08\x0b\x0c\x0e-\x21\x23-\x5b\x5d-\x7f]|\\[\x01-\x09\x0b\x0c\x0e-\x7f])*"))"
        "@"
        // domain: labels of letters, digits and inner hyphens, or [a.b.c.d]
        R"((?:(?:[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?\.)+[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?)"
        R"(|\[(?:(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\.){3}(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\]))");
    // The bound also keeps the pattern's matcher, which recurses per character, off a deep stack.
    return text && text->size() <= 254 && std::regex_match(*text, pattern);
}

std::optional<std::string> CommHelper::resolve(const std::string& host) {
    // A valid dotted address is returned as it is, with no lookup.
    if (isValidIPAddress(host)) return host;
    std::optional<std::string> local = formatLocalURL(host);
    // Anything else gets its local form and is looked up as IPv4. A failed lookup gives none.
    return local ? getIPAddressFromName(*local) : std::nullopt;
}

int CommHelper::openSocket(const std::string& host, int port, int timeoutSeconds) {
    std::optional<std::string> address = resolve(host);
    // An unresolvable host gives -1 without any connect.
    if (!address) return -1;
    int failure = 0;
    int fd = Sockets::openTcp(*address, port, timeoutSeconds, &failure);
    // A time-out or EINVAL is not logged. Any other failure code is.
    if (fd < 0 && failure != 0 && failure != ETIMEDOUT && failure != EINVAL)
        TAVLO_LOG("Got error from getsockopt: %d", failure);
    // A descriptor that is not negative is open, and the caller closes it.
    return fd;
}

bool CommHelper::canConnect(const std::string& host, int port, int timeoutSeconds) {
    std::optional<std::string> address = resolve(host);
    if (!address) return false;
    // openSocket resolves the host again. It now sees a dotted address and returns it with no
    // lookup.
    int fd = openSocket(*address, port, timeoutSeconds);
    if (fd < 0) {
        TAVLO_LOG("Unable to connect to %@", *address);
        return false;
    }
    // Only the connect is tested, so the socket is closed at once.
    close(fd);
    return true;
}

// A null target is not reachable.
bool CommHelper::isReachable(const NetworkReachability* target) { return target && target->isReachable(); }

bool CommHelper::isReachableByAddress(const std::string& address) {
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(3490);
    // Text that inet_aton cannot read as an IPv4 address is not reachable.
    if (inet_aton(address.c_str(), &target.sin_addr) == 0) return false;
    auto reachability =
        NetworkReachability::withAddress(std::string(reinterpret_cast<const char*>(&target), sizeof target));
    return isReachable(reachability.get());
}

bool CommHelper::isReachableByName(const std::string& hostName) {
    return isReachable(NetworkReachability::withName(hostName).get());
}

bool CommHelper::isWiFiConnected() { return NetworkProbe::current()->isWiFiConnected(); }

std::string CommHelper::localIPAddress() { return NetworkProbe::current()->localIPAddress(); }

std::string CommHelper::ssid() { return NetworkProbe::current()->ssid(); }

} // namespace tavlo
