/*
 * Tests two parts of the HTTP layer: HttpRequest::allowedAddress, which decides whether a URL may
 * be requested, and gunzip, which inflates a gzip body into a string the caller passes in. gzipOf
 * builds real gzip data with zlib, so the gunzip tests start from streams known to be whole, then
 * cut them, corrupt them or exceed a size limit.
 */
#include "auth/http_request.h"

#include <gtest/gtest.h>
#include <zlib.h>

namespace {

TEST(HttpRequest, PlainHttpOnlyToLoopback) {
    struct Case {
        const char* url;
        bool allowed;
    };
    const Case cases[] = {
        {"https://identitytoolkit.googleapis.com/v1/accounts:lookup?key=k", true},
        {"http://127.0.0.1:8765/identitytoolkit/v1/accounts:lookup", true},
        {"http://[::1]:8765/securetoken/v1/token", true},
        {"http://localhost:8765/x", true},
        {"http://identitytoolkit.googleapis.com/v1/accounts:lookup", false},
        {"http://127.0.0.1.example.com/x", false},
        {"http://10.0.0.1/x", false},
        {"http://evil.example@127.0.0.2/x", false},
        {"ftp://127.0.0.1/x", false},
        {"file:///etc/passwd", false},
        {"", false},
        {"not a url", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(auth::HttpRequest::allowedAddress(c.url), c.allowed) << c.url;
    }
}

std::string gzipOf(const std::string& plain) {
    z_stream zs{};
    // 16 + MAX_WBITS asks zlib for a gzip header and trailer rather than a raw zlib stream, and
    // deflateBound sizes the buffer so a single Z_FINISH call fits everything.
    deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&zs, plain.size()), '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
    zs.avail_in = static_cast<uInt>(plain.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    // total_out is the number of compressed bytes written, so the buffer is cut down to exactly
    // that length.
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

TEST(HttpRequest, GunzipInflatesWholeStreamsOnly) {
    const std::string plain = R"({"users":[)" + std::string(70000, 'a') + "]}";
    const std::string packed = gzipOf(plain);
    std::string out;
    ASSERT_TRUE(auth::gunzip(packed, out));
    EXPECT_EQ(out, plain);

    std::string untouched = "kept";
    // On each failure the output string keeps its old content, whether the stream is cut in half,
    // is not gzip at all, or fails its checksum.
    EXPECT_FALSE(auth::gunzip(packed.substr(0, packed.size() / 2), untouched));
    EXPECT_EQ(untouched, "kept");
    EXPECT_FALSE(auth::gunzip("not gzip at all", untouched));
    std::string damaged = packed;
    // A gzip stream ends with four CRC bytes followed by four length bytes, so size() - 6 falls
    // inside the CRC.
    damaged[damaged.size() - 6] ^= 0x55;  // the CRC of the trailer
    EXPECT_FALSE(auth::gunzip(damaged, untouched));
}

TEST(HttpRequest, GunzipStopsAtItsLimit) {
    // 8 MiB of zeros pack into a few kilobytes; inflating them must not take 8 MiB.
    const std::string bomb = gzipOf(std::string(8u << 20, '\0'));
    ASSERT_LT(bomb.size(), 64u * 1024);
    std::string out = "kept";
    // With no limit given gunzip refuses the 8 MiB body, so its default limit is smaller than
    // that. The explicit limits show the bound is inclusive: one byte under the inflated size
    // fails, and exactly that size succeeds.
    EXPECT_FALSE(auth::gunzip(bomb, out));
    EXPECT_EQ(out, "kept");
    EXPECT_FALSE(auth::gunzip(bomb, out, (8u << 20) - 1));
    EXPECT_TRUE(auth::gunzip(bomb, out, 8u << 20));
    EXPECT_EQ(out.size(), 8u << 20);
}

}  // namespace
