#include "platform/net/HttpClient.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace tavlo {

namespace {

void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The body as it arrives. A reply that says its length is given its room at its first piece, so
// that a large one (a store's data: megabytes) is never copied into a larger buffer as it grows:
// growing by doubling holds the old buffer and one up to twice the reply at once.
constexpr curl_off_t kLargestTrustedLength = curl_off_t{1} << 28;

struct Body {
    CURL* handle = nullptr;
    std::string* text = nullptr;
    bool sized = false;
};

size_t collect(char* data, size_t size, size_t count, void* target) {
    Body& body = *static_cast<Body*>(target);
    if (!body.sized) {
        body.sized = true;
        curl_off_t length = -1;
        // A length beyond any reply of ours (a broken or hostile header) is not trusted with memory.
        if (curl_easy_getinfo(body.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length > 0 &&
            length <= kLargestTrustedLength) {
            try {
                body.text->reserve(static_cast<size_t>(length));
            } catch (const std::bad_alloc&) {
                // It grows piece by piece, as a reply without a length does.
            }
        }
    }
    body.text->append(data, size * count);
    return size * count;
}

long milliseconds(double seconds) { return seconds > 0 ? static_cast<long>(seconds * 1000.0 + 0.5) : 1; }

// The descriptions of the failures, each "<start><url><middle><what went wrong>".
struct Described {
    HttpClient::ErrorCode code;
    const char* start;
    const char* middle;
};
constexpr Described kDescriptions[] = {
    {HttpClient::CannotConnect, "Could not connect to ", ": "},
    {HttpClient::TimedOut, "The request to ", " timed out: "},
    {HttpClient::SecureConnectionFailed, "A secure connection to ", " could not be made: "},
    {HttpClient::Failed, "The request to ", " failed: "},
};

Error described(HttpClient::ErrorCode code, const std::string& url, const std::string& what) {
    for (const Described& form : kDescriptions)
        if (form.code == code) return Error(HttpClient::kErrorDomain, code, form.start + url + form.middle + what);
    return Error(HttpClient::kErrorDomain, code, what);
}

Error errorFor(CURLcode code, const char* detail, const std::string& url) {
    std::string what = detail && *detail ? detail : curl_easy_strerror(code);
    switch (code) {
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return described(HttpClient::CannotConnect, url, what);
    case CURLE_OPERATION_TIMEDOUT: return described(HttpClient::TimedOut, url, what);
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE: return described(HttpClient::SecureConnectionFailed, url, what);
    default: return described(HttpClient::Failed, url, what);
    }
}

} // namespace

std::optional<HttpResponse> HttpClient::post(const HttpRequest& request, Error* error) {
    globalInit();
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) {
        Error::set(error, described(Failed, request.url, "no HTTP handle"));
        return std::nullopt;
    }
    curl_slist* rawHeaders = nullptr;
    for (const auto& [name, value] : request.headers)
        rawHeaders = curl_slist_append(rawHeaders, (name + ": " + value).c_str());
    // A body over 1 KiB would otherwise wait for "100 Continue", which many servers never send.
    rawHeaders = curl_slist_append(rawHeaders, "Expect:");
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(rawHeaders, &curl_slist_free_all);

    HttpResponse response;
    char detail[CURL_ERROR_SIZE] = {};
    CURL* h = curl.get();
    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, milliseconds(request.connectTimeout));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, milliseconds(request.timeout));
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!request.caFile.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, request.caFile.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &collect);
    Body body{h, &response.body};
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, detail);

    CURLcode code = curl_easy_perform(h);
    if (code != CURLE_OK) {
        Error::set(error, errorFor(code, detail, request.url));
        return std::nullopt;
    }
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
    return response;
}

std::optional<HttpClient::ErrorCode> HttpClient::failureDescribedBy(std::string_view text) {
    for (const Described& form : kDescriptions) {
        const std::string_view start = form.start, middle = form.middle;
        if (!text.starts_with(start)) continue;
        // The address holds no blank: what follows it begins at the first blank after it, or at
        // the colon just before that blank.
        const size_t blank = text.find(' ', start.size());
        if (blank == std::string_view::npos) continue;
        if (text.substr(middle.front() == ' ' ? blank : blank - 1).starts_with(middle)) return form.code;
    }
    return std::nullopt;
}

} // namespace tavlo
