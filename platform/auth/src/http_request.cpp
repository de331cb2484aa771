/*
 * Sends one HTTP or HTTPS POST through libcurl and returns the status and body, within time and
 * size limits and with an optional cancel flag checked during the transfer. The address is first
 * checked against the platform transport rule. The libcurl callbacks all share one Transfer
 * record, which collects the body, notes whether the answer is gzip-encoded and carries the cancel
 * flag. A gzip body is inflated afterwards under the same size limit. A blocked address, transport
 * error, abort or bad compression leaves the response undelivered, while an HTTP error status
 * still counts as delivered.
 */
#include "auth/http_request.h"

#include <curl/curl.h>
#include <zlib.h>

#include <QUrl>
#include <cctype>
#include <memory>
#include <mutex>

#include "os/transport_rule.h"

namespace auth {
namespace {

// libcurl's global setup is not thread-safe, so it runs exactly once, before the first handle is
// made.
void ensureCurlInitialised() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
    std::string body;
    bool gzipped = false;
    size_t maxBody = kMaxAnswerBytes;
    const std::atomic<bool>* cancel = nullptr;
};

// Comparing the chunk with the remaining room avoids an overflowing sum. With a limit of 1000, 900
// bytes stored and a 200-byte chunk, 200 exceeds the remaining 100 and the transfer is aborted.
size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    if (n > t->maxBody - t->body.size()) {
        return 0;  // too large: libcurl ends the transfer as a failure
    }
    t->body.append(data, n);
    return n;
}

// Header lines are lowercased so the checks ignore case, and every line is accepted whole.
size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::string line(data, size * count);
    for (auto& c : line)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (line.starts_with("http/")) {
        t->gzipped = false;  // a new answer (after a 100 Continue) starts afresh
    } else if (line.starts_with("content-encoding:") && line.find("gzip") != std::string::npos) {
        t->gzipped = true;
    }
    return size * count;
}

// A nonzero return makes libcurl abort the transfer, so setting the cancel flag ends a request in
// mid-flight.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    return (t->cancel != nullptr && t->cancel->load()) ? 1 : 0;
}

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

// Inflates in 16 KiB steps until the stream ends. It fails on corrupt data, on output above
// maxOut, or on input that stops before the stream's end. out is written only on success.
bool gunzip(const std::string& compressed, std::string& out, size_t maxOut) {
    z_stream zs{};
    // 32 + MAX_WBITS: accept gzip and zlib headers alike.
    if (inflateInit2(&zs, 32 + MAX_WBITS) != Z_OK)
        return false;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    zs.avail_in = static_cast<uInt>(compressed.size());
    std::string result;
    char buffer[16384];
    int rc = Z_OK;
    while (rc == Z_OK) {
        zs.next_out = reinterpret_cast<Bytef*>(buffer);
        zs.avail_out = sizeof buffer;
        rc = inflate(&zs, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END)
            break;
        const size_t produced = sizeof buffer - zs.avail_out;
        if (produced > maxOut - result.size()) {
            rc = Z_DATA_ERROR;  // larger than any answer it could be
            break;
        }
        result.append(buffer, produced);
        if (rc == Z_OK && zs.avail_in == 0 && zs.avail_out != 0) {
            rc = Z_BUF_ERROR;  // input ended before the stream did
        }
    }
    inflateEnd(&zs);
    if (rc != Z_STREAM_END)
        return false;
    out = std::move(result);
    return true;
}

// An address that QUrl rejects in strict mode is never allowed. Otherwise the platform rule
// decides by scheme and host.
bool HttpRequest::allowedAddress(const std::string& url) {
    const QUrl u(QString::fromStdString(url), QUrl::StrictMode);
    return u.isValid() &&
           os::transportAllowed(u.scheme().toStdString(), u.host().toStdString());
}

HttpRequest::HttpRequest(std::string url, HttpLimits limits, const std::atomic<bool>* cancel)
    : url_(std::move(url)), limits_(limits), cancel_(cancel) {}

HttpResponse HttpRequest::post(const std::string& contentType, const std::string& body) const {
    HttpResponse response;
    if (!allowedAddress(url_))
        return response;
    ensureCurlInitialised();
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl)
        return response;
    CURL* c = curl.get();

    Transfer transfer;
    transfer.cancel = cancel_;
    transfer.maxBody = limits_.maxBodyBytes;
    std::unique_ptr<curl_slist, SlistDeleter> headers;
    auto add = [&headers](const std::string& h) {
        headers.reset(curl_slist_append(headers.release(), h.c_str()));
    };
    add("Content-Type: " + contentType);
    add("Accept: application/json");
    add("Accept-Encoding: gzip");
    // An empty Expect header stops libcurl from adding "Expect: 100-continue" to posts.
    add("Expect:");

    curl_easy_setopt(c, CURLOPT_URL, url_.c_str());
    // The loopback never goes through a proxy from the environment.
    curl_easy_setopt(c, CURLOPT_NOPROXY, "127.0.0.1,::1,localhost");
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are not followed, so a 3xx answer comes back as a delivered status.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    // Keeps libcurl from using signals for timeouts, which matters when requests run on threads
    // other than the main one.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, limits_.connectTimeoutMs);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, limits_.totalTimeoutMs);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    // libcurl does not copy this buffer, so body must outlive curl_easy_perform. The caller's
    // reference keeps it alive for the whole call.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
    // Progress callbacks are off by default, and turning them on is what lets onProgress see the
    // cancel flag.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);

    if (curl_easy_perform(c) != CURLE_OK)
        return response;
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    if (transfer.gzipped) {
        std::string plain;
        if (!gunzip(transfer.body, plain, limits_.maxBodyBytes))
            return response;  // a damaged answer is no answer
        transfer.body = std::move(plain);
    }
    response.delivered = true;
    response.status = status;
    response.body = std::move(transfer.body);
    return response;
}

}  // namespace auth
