/*
 * Runs one HTTP GET as a small state machine. start() builds a Transfer, sets every option on its
 * easy handle and keeps it in transfer_ only if all succeeded. Each poll() lets libcurl do
 * whatever work is ready, which calls Transfer::write to collect the body. When libcurl reports
 * completion, poll() turns its code into result_, sets finished_ and frees the Transfer, so a
 * finished fetch holds a result but no handles.
 */
#include "services/http_fetch.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <mutex>

namespace services {

namespace {

void globalInit() {
    // The flag lets start() call this every time while libcurl is initialised once, before the
    // first handle is made.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

const char* redirectSchemes(std::string_view url) {
    // The scheme as libcurl itself reads the address (curl_url, libcurl 7.62 or
    // later), guessing http where there is none, as the transfer does.
    bool https = false;
    if (CURLU* u = curl_url(); u) {
        char* scheme = nullptr;
        if (url.find('\0') == std::string_view::npos &&
            curl_url_set(u, CURLUPART_URL, std::string(url).c_str(),
                         CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
            curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK && scheme)
            https = std::string_view(scheme) == "https";
        curl_free(scheme);
        curl_url_cleanup(u);
    }
    // An address that cannot be parsed also gets the wider list; "example.com/a" is guessed as
    // http and does too.
    return https ? "https" : "http,https";
}

struct HttpFetch::Transfer {
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    std::string body;
    std::size_t cap = 0;
    bool overCap = false;
    char errorBuffer[CURL_ERROR_SIZE] = {};

    // libcurl wants the easy handle detached before either is cleaned up. The null checks cover a
    // start() that got only one of them.
    ~Transfer() {
        if (multi && easy) curl_multi_remove_handle(multi, easy);
        if (easy) curl_easy_cleanup(easy);
        if (multi) curl_multi_cleanup(multi);
    }

    static std::size_t write(char* data, std::size_t size, std::size_t count, void* self) {
        auto* t = static_cast<Transfer*>(self);
        const std::size_t n = size * count;
        // Checked before appending, so body never exceeds cap: with a cap of 65536, 60000 bytes
        // held and 16384 arriving, the chunk is refused whole. Exactly 65536 still passes.
        if (t->body.size() + n > t->cap) {
            t->overCap = true;
            return 0;  // stops the transfer with a write error
        }
        t->body.append(data, n);
        return n;
    }
};

HttpFetch::HttpFetch() = default;

HttpFetch::~HttpFetch() = default;

bool HttpFetch::running() const {
    return transfer_ != nullptr;
}

void HttpFetch::cancel() {
    transfer_.reset();
}

bool HttpFetch::start(const std::string& url, const FetchLimits& limits) {
    cancel();
    globalInit();
    result_ = FetchResult{};
    finished_ = false;
    auto t = std::make_unique<Transfer>();
    t->cap = limits.maxBodyBytes;
    t->multi = curl_multi_init();
    t->easy = curl_easy_init();
    bool ok = t->multi && t->easy;
    // After the first failure ok stays false and later options are skipped; a missing handle is
    // never touched.
    auto set = [&](CURLoption opt, auto value) {
        if (ok && curl_easy_setopt(t->easy, opt, value) != CURLE_OK) ok = false;
    };
    set(CURLOPT_URL, url.c_str());
    set(CURLOPT_HTTPGET, 1L);
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, redirectSchemes(url));
    set(CURLOPT_FOLLOWLOCATION, 1L);
    set(CURLOPT_MAXREDIRS, limits.maxRedirects);
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    if (!limits.caFile.empty()) set(CURLOPT_CAINFO, limits.caFile.c_str());
    set(CURLOPT_TIMEOUT_MS, limits.timeoutMs);
    set(CURLOPT_CONNECTTIMEOUT_MS, limits.timeoutMs);
    set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBodyBytes));
    set(CURLOPT_WRITEFUNCTION, &Transfer::write);
    set(CURLOPT_WRITEDATA, static_cast<void*>(t.get()));
    set(CURLOPT_ERRORBUFFER, t->errorBuffer);
    set(CURLOPT_USERAGENT, "Mudline");
    if (ok && curl_multi_add_handle(t->multi, t->easy) != CURLM_OK) ok = false;
    if (!ok) {
        result_.outcome = FetchResult::Outcome::NetworkError;
        result_.error = "the request could not be set up";
        finished_ = true;
        return false;
    }
    // Moving the pointer leaves the Transfer at the same address, which libcurl holds for the
    // write callback and the error buffer.
    transfer_ = std::move(t);
    return true;
}

bool HttpFetch::poll() {
    if (finished_) return true;
    // Nothing started, or cancelled while running: there is no outcome to wait for.
    if (!transfer_) return false;
    Transfer& t = *transfer_;
    int stillRunning = 0;
    if (curl_multi_perform(t.multi, &stillRunning) != CURLM_OK) {
        result_.outcome = FetchResult::Outcome::NetworkError;
        result_.error = "the transfer failed";
        finished_ = true;
        transfer_.reset();
        return true;
    }
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(t.multi, &queued)) {
        if (msg->msg != CURLMSG_DONE || msg->easy_handle != t.easy) continue;
        const CURLcode code = msg->data.result;
        long status = 0;
        curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
        result_.status = status;
        // This means only that a response arrived: a 404 is Ok too, and succeeded() tells them
        // apart by status.
        if (code == CURLE_OK) {
            result_.outcome = FetchResult::Outcome::Ok;
            result_.body = std::move(t.body);
        } else if (t.overCap || code == CURLE_FILESIZE_EXCEEDED) {
            result_.outcome = FetchResult::Outcome::TooLarge;
            result_.error = "the response is larger than the limit";
        } else if (code == CURLE_OPERATION_TIMEDOUT) {
            result_.outcome = FetchResult::Outcome::TimedOut;
            result_.error = "the request timed out";
        } else {
            result_.outcome = FetchResult::Outcome::NetworkError;
            result_.error =
                t.errorBuffer[0] ? std::string(t.errorBuffer) : curl_easy_strerror(code);
        }
        finished_ = true;
        // t dangles from here on, so the body and error text must already be in result_.
        transfer_.reset();  // released on every path
        return true;
    }
    return false;
}

}  // namespace services
