#pragma once
// One HTTP GET of a small text document that never blocks the game: the transfer runs
// inside libcurl's multi interface and moves on only when poll() is called, once per
// frame on the main thread, so the completion is seen on the main thread too.
//
// Safe defaults for an address outside our control: TLS verification on, http and
// https only, a redirect never downgrading (from https only to https; from http to
// either), at most three redirects, a total time limit, and a body cap enforced as
// the data arrives. Destroying the fetch or calling cancel()
// stops the transfer at once and releases every handle.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace services {

struct FetchLimits {
    long timeoutMs = 10000;                // the whole request, connecting included
    std::size_t maxBodyBytes = 64 * 1024;  // a longer body fails the request
    long maxRedirects = 3;
    std::string caFile;  // the certificates trusted for https; empty: the system's
};

struct FetchResult {
    enum class Outcome {
        Ok,            // a response arrived; see status
        NetworkError,  // refused, unreachable, TLS failure, a refused redirect, ...
        TimedOut,
        TooLarge,  // the body went past maxBodyBytes
    };
    Outcome outcome = Outcome::NetworkError;
    long status = 0;  // the final HTTP status, when a response arrived
    std::string body;
    std::string error;  // what went wrong, for the log

    // A response with a 2xx status.
    bool succeeded() const { return outcome == Outcome::Ok && status >= 200 && status < 300; }
};

// The schemes a transfer that starts at `url` may be redirected to, as libcurl's
// redirect-protocols list: "https" for an https address, "http,https" otherwise.
const char* redirectSchemes(std::string_view url);

class HttpFetch {
  public:
    HttpFetch();
    ~HttpFetch();
    HttpFetch(const HttpFetch&) = delete;
    HttpFetch& operator=(const HttpFetch&) = delete;

    // Starts a GET of `url` (a running one is cancelled first). False, with the
    // result already finished as a network error, when the request cannot be made.
    bool start(const std::string& url, const FetchLimits& limits = {});
    // Moves the transfer on without waiting; true once it has finished (then and
    // afterwards result() holds the outcome and the handles are released).
    bool poll();
    // Stops a running transfer and releases it; nothing is reported.
    void cancel();

    bool running() const;
    bool finished() const { return finished_; }
    const FetchResult& result() const { return result_; }

  private:
    struct Transfer;
    std::unique_ptr<Transfer> transfer_;
    FetchResult result_;
    bool finished_ = false;
};

}  // namespace services
