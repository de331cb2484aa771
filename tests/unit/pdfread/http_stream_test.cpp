// The streaming response reader: each framing of a body, what it skips, and what it refuses.
#include <gtest/gtest.h>

#include "pdfread/http_stream.h"

namespace {

using lumi::StreamingResponseParser;
using State = StreamingResponseParser::State;

// Holds the parser's final state, the status it reported and every body byte passed to its sink.
struct Read {
    State state;
    int status = 0;
    QByteArray body;
};

// Feeds the answer in pieces of `piece` bytes, then ends the connection when asked.
Read read(const QByteArray& answer, int piece, bool close) {
    QByteArray body;
    StreamingResponseParser parser(
        [&body](const char* data, qsizetype size) { body.append(data, size); });
    State state = State::NeedMore;
    // Feeding stops as soon as the state leaves NeedMore, so no bytes are fed after Complete or
    // Failed; mid cuts the last piece down to what remains.
    for (qsizetype at = 0; at < answer.size() && state == State::NeedMore; at += piece) {
        state = parser.feed(answer.mid(at, piece));
    }
    // close runs only while the parser still waits; this is how a body that ends with the
    // connection completes and how a cut body fails.
    if (close && state == State::NeedMore) {
        state = parser.close();
    }
    return {state, parser.status(), body};
}

TEST(StreamingResponseParser, EveryFramingGivesTheBodyInAnyPieces) {
    // Each case gives the whole answer, whether the connection ends after it, and the expected
    // state, status and body; a status of 0 means no status line was accepted.
    const struct {
        const char* name;
        QByteArray answer;
        bool close;
        State state;
        int status;
        QByteArray body;
    } cases[] = {
        {"length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", false, State::Complete, 200,
         "hello"},
        {"chunks with an extension and a trailer",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3;part=1\r\nhel\r\n2\r\nlo\r\n0\r\n"
         "X-Trailer: end\r\n\r\n",
         false, State::Complete, 200, "hello"},
        {"until the end", "HTTP/1.1 200 OK\r\nContent-Type: application/pdf\r\n\r\nhello", true,
         State::Complete, 200, "hello"},
        {"an interim answer first",
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", false,
         State::Complete, 200, "ok"},
        {"a cut inside the length", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhello", true,
         State::Failed, 200, "hello"},
        {"a cut inside a chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\na\r\nhel",
         true, State::Failed, 200, "hel"},
        {"no answer at all", "", true, State::Failed, 0, ""},
        {"not HTTP", "SSH-2.0-OpenSSH\r\n\r\n", false, State::Failed, 0, ""},
        {"a bad chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", false,
         State::Failed, 200, ""},
        {"a bad length", "HTTP/1.1 200 OK\r\nContent-Length: -4\r\n\r\n", false, State::Failed,
         200, ""},
    };
    for (const auto& c : cases) {
        // Pieces of 1 and 3 bytes split every status line, CRLF and chunk size across feeds, while
        // 4096 delivers each answer in a single feed.
        for (const int piece : {1, 3, 4096}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
            const Read got = read(c.answer, piece, c.close);
            EXPECT_EQ(got.state, c.state);
            EXPECT_EQ(got.status, c.status);
            EXPECT_EQ(got.body, c.body);
        }
    }
}

TEST(StreamingResponseParser, AHeadLargerThanTheLimitIsRefused) {
    // The padding alone is kMaxHeadBytes long, so with the status line and line ends the head is a
    // few bytes over the limit.
    const QByteArray head =
        "HTTP/1.1 200 OK\r\nX-Padding: " + QByteArray(StreamingResponseParser::kMaxHeadBytes, 'a') +
        "\r\n\r\n";
    EXPECT_EQ(read(head, 4096, true).state, State::Failed);
}

}  // namespace
