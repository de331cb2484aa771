// The response reader over whole and split input: every way a body can end, and the malformed
// answers that must fail rather than pass as success.
#include <gtest/gtest.h>

#include <string>

#include "net/response_parser.h"

namespace {

using lumi::net::ResponseParser;
using State = ResponseParser::State;

// One row of the table shared by three tests. Status and body are compared only when the expected
// state is Complete, so the status written in Failed rows is never checked.
struct Case {
    const char* name;
    QByteArray method;
    QByteArray input;
    bool closeAfter;  // the connection ends after the input
    State state;
    int status;
    QByteArray body;
};

// Each row is run whole, a byte at a time, and streamed in pieces of 1, 3 and 4096 bytes, so every
// row must end in the same state however its input is cut. Worked example for the chunked row: the
// sizes 3 and hex A (10) give "hel" plus "lo, world!", which is 13 bytes. The ";x=y" extension and
// the X-End trailer add nothing to the body.
const Case kCases[] = {
    {"length", "GET", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", false, State::Complete,
     200, "hello"},
    {"length, empty", "GET", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", false, State::Complete,
     200, ""},
    {"length, cut short", "GET", "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nhello", true,
     State::Failed, 200, ""},
    {"length, bad", "GET", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", false, State::Failed,
     200, ""},
    {"chunked, extension and trailer", "GET",
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
     "3;x=y\r\nhel\r\nA\r\nlo, world!\r\n0\r\nX-End: 1\r\n\r\n",
     false, State::Complete, 200, "hello, world!"},
    {"chunked, cut short", "GET", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhel",
     true, State::Failed, 200, ""},
    {"chunked, size not hex", "GET", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
     false, State::Failed, 200, ""},
    {"chunked, huge size", "GET",
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nFFFFFFFFFFFFFFFFFF\r\n", false,
     State::Failed, 200, ""},
    {"chunked, data longer than its size", "GET",
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabc\r\n0\r\n\r\n", false,
     State::Failed, 200, ""},
    {"until close", "GET", "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\nto the end", true,
     State::Complete, 200, "to the end"},
    {"until close, not yet closed", "GET", "HTTP/1.1 200 OK\r\n\r\nto the", false, State::NeedMore,
     200, ""},
    {"interim answer skipped", "POST",
     "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 201 Created\r\nContent-Length: 2\r\n\r\nok", false,
     State::Complete, 201, "ok"},
    {"no body after HEAD", "HEAD", "HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\n", false,
     State::Complete, 200, ""},
    {"no body with 204", "GET", "HTTP/1.1 204 No Content\r\n\r\n", false, State::Complete, 204, ""},
    {"closed before any answer", "GET", "", true, State::Failed, 0, ""},
    {"closed inside the head", "GET", "HTTP/1.1 200 OK\r\nContent-Le", true, State::Failed, 0, ""},
    {"not HTTP", "GET", "SSH-2.0-OpenSSH\r\n\r\n", false, State::Failed, 0, ""},
    {"status not three digits", "GET", "HTTP/1.1 2000 OK\r\n\r\n", false, State::Failed, 0, ""},
};

// Closing comes first, so that answers framed by the end of the connection, or cut short by it,
// are settled before the state is read. A failed answer must always carry a non-empty error text.
void check(const Case& c, ResponseParser& parser) {
    if (c.closeAfter) {
        parser.close();
    }
    EXPECT_EQ(parser.state(), c.state) << parser.error().toStdString();
    if (c.state == State::Complete) {
        EXPECT_EQ(parser.response().status, c.status);
        EXPECT_EQ(parser.response().body, c.body);
    }
    if (c.state == State::Failed) {
        EXPECT_FALSE(parser.error().isEmpty());
    }
}

// The whole input goes in one feed() call.
TEST(ResponseParserTest, WholeInput) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        ResponseParser parser(c.method);
        parser.feed(c.input);
        check(c, parser);
    }
}

// The same answers arriving a byte at a time, as a slow connection delivers them.
TEST(ResponseParserTest, InputByteByByte) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        ResponseParser parser(c.method);
        for (const char byte : c.input) {
            // Feeding stops as soon as the answer is settled, so no bytes are fed after Complete
            // or Failed. check() still calls close() for the rows that need it.
            if (parser.feed(QByteArray(1, byte)) != State::NeedMore) {
                break;
            }
        }
        check(c, parser);
    }
}

// Streamed, a 2xx body reaches the sink whole and in order however the input is cut, and the
// response holds none of it; every answer ends as it does when held.
TEST(ResponseParserTest, AStreamedBodyIsTheSameInAnyPieces) {
    for (const auto& c : kCases) {
        // No input in the table reaches 4096 bytes, so that size behaves like whole input, while 1
        // and 3 cut headers, chunk sizes and line ends apart.
        for (const int piece : {1, 3, 4096}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
            ResponseParser parser(c.method);
            QByteArray streamed;
            parser.streamBody([&streamed](QByteArrayView bytes) {
                streamed.append(bytes);
                return true;
            });
            // mid() returns only what is left when fewer than piece bytes remain.
            for (qsizetype at = 0; at < c.input.size(); at += piece) {
                if (parser.feed(c.input.mid(at, piece)) != State::NeedMore) {
                    break;
                }
            }
            if (c.closeAfter) {
                parser.close();
            }
            EXPECT_EQ(parser.state(), c.state) << parser.error().toStdString();
            // Checked for every row, failed ones included: once a sink is set, no body bytes may
            // collect in the response.
            EXPECT_TRUE(parser.response().body.isEmpty());
            if (c.state == State::Complete) {
                EXPECT_EQ(parser.response().status, c.status);
                EXPECT_EQ(streamed, c.body);
            }
        }
    }
}

// What has arrived is handed on at once, not held until the body is whole.
TEST(ResponseParserTest, AStreamedBodyIsHandedOnBeforeItEnds) {
    const struct {
        const char* name;
        QByteArray input;
        QByteArray handedOn;
        // The declared length is the Content-Length value. The rows expect -1 when the body is
        // chunked or runs until close.
        qint64 declaredLength;
    } cases[] = {
        {"length", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhello", "hello", 10},
        {"inside a chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\na\r\nhel", "hel",
         -1},
        {"until close", "HTTP/1.1 200 OK\r\n\r\nto the", "to the", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResponseParser parser("GET");
        QByteArray streamed;
        parser.streamBody([&streamed](QByteArrayView bytes) {
            streamed.append(bytes);
            return true;
        });
        // Every input here stops partway through its body, so the parser must still want more, yet
        // the sink must already hold all body bytes received. In the chunk row, "a" announces 10
        // bytes and only "hel" has come.
        EXPECT_EQ(parser.feed(c.input), State::NeedMore);
        EXPECT_EQ(streamed, c.handedOn);
        EXPECT_EQ(parser.declaredLength(), c.declaredLength);
    }
}

// Streamed, an error's or a redirect's body is never read: the answer ends with its head, even
// when the body announced is larger than the limit.
TEST(ResponseParserTest, AStreamedAnswerOtherThanSuccessEndsWithItsHead) {
    // The three heads cover a declared length far over the limit, chunked framing, and no framing
    // at all. Each must complete right after its head, although "some body" follows. A held 200
    // with the same length fails in the limit test below.
    for (const QByteArray head :
         {QByteArray("HTTP/1.1 404 Not Found\r\nContent-Length: 1000000000000\r\n\r\n"),
          QByteArray("HTTP/1.1 302 Found\r\nLocation: /next\r\nTransfer-Encoding: "
                     "chunked\r\n\r\n"),
          QByteArray("HTTP/1.1 500 Internal Server Error\r\n\r\n")}) {
        SCOPED_TRACE(head.toStdString());
        // The second argument is the 8-byte body limit.
        ResponseParser parser("GET", 8);
        bool handedOn = false;
        parser.streamBody([&handedOn](QByteArrayView) {
            handedOn = true;
            return true;
        });
        EXPECT_EQ(parser.feed(head + "some body"), State::Complete);
        EXPECT_FALSE(handedOn);
        EXPECT_TRUE(parser.response().body.isEmpty());
    }
}

TEST(ResponseParserTest, APieceTheSinkRefusesFailsTheAnswer) {
    ResponseParser parser("GET");
    int pieces = 0;
    // The sink accepts its first piece (1 < 2) and refuses the second (2 < 2 is false).
    parser.streamBody([&pieces](QByteArrayView) { return ++pieces < 2; });
    parser.feed("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhel");
    // "hel" was the first piece, so "lo" is the refused one and fails the answer. A later feed
    // must stay Failed without calling the sink again.
    EXPECT_EQ(parser.feed("lo"), State::Failed);
    EXPECT_EQ(parser.feed("world"), State::Failed);
    EXPECT_EQ(pieces, 2);  // nothing after the refusal
}

TEST(ResponseParserTest, HeadersAreReadWithoutRegardToCase) {
    ResponseParser parser("GET");
    parser.feed(
        "HTTP/1.1 302 Found\r\nlocation: /next\r\nCONTENT-TYPE: text/plain\r\n"
        "content-length: 0\r\n\r\n");
    ASSERT_EQ(parser.state(), State::Complete);
    // The header names were sent in lower and upper case, and they are asked for here in mixed
    // case.
    EXPECT_EQ(parser.response().header("Location"), "/next");
    EXPECT_EQ(parser.response().header("Content-Type"), "text/plain");
}

TEST(ResponseParserTest, EndlessHeadFails) {
    ResponseParser parser("GET");
    parser.feed("HTTP/1.1 200 OK\r\n");
    // Each line is 1012 bytes, so the loop offers at most about 101 KB of head. The parser must
    // fail somewhere within that, and the loop stops at the first result other than NeedMore.
    const QByteArray line = "X-Filler: " + QByteArray(1000, 'a') + "\r\n";
    State state = State::NeedMore;
    for (int i = 0; i < 100 && state == State::NeedMore; ++i) {
        state = parser.feed(line);
    }
    EXPECT_EQ(state, State::Failed);
}

TEST(ResponseParserTest, BodyOverTheLimitFailsHoweverItIsFramed) {
    struct LimitCase {
        const char* name;
        QByteArray input;
        bool closeAfter;
        State state;
    };
    // A limit of 8 bytes.
    const LimitCase cases[] = {
        // A declared length over the limit fails on the head alone: nothing is grown into.
        {"declared length", "HTTP/1.1 200 OK\r\nContent-Length: 1000000000000\r\n\r\n", false,
         State::Failed},
        {"length at the limit", "HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\n12345678", false,
         State::Complete},
        {"chunks adding up past it",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\n12345\r\n5\r\n", false,
         State::Failed},
        {"until close past it", "HTTP/1.1 200 OK\r\n\r\n123456789", false, State::Failed},
        {"until close at it", "HTTP/1.1 200 OK\r\n\r\n12345678", true, State::Complete},
        {"endless trailer",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0\r\nX: " +
             QByteArray(70 * 1024, 'a'),
         false, State::Failed},
    };
    // Held or streamed: the limit counts what was handed on just as what is held.
    for (const bool streamed : {false, true}) {
        for (const LimitCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (streamed ? ", streamed" : ""));
            ResponseParser parser("GET", 8);
            if (streamed) {
                parser.streamBody([](QByteArrayView) { return true; });
            }
            State state = parser.feed(c.input);
            if (c.closeAfter) {
                // The state close() returns replaces the one from feed(), since a close can settle
                // an answer.
                state = parser.close();
            }
            EXPECT_EQ(state, c.state) << parser.error().toStdString();
            // tooLarge must be set for every failed row except the endless trailer, which fails
            // for its length rather than the body's, and it must be clear for every row that
            // completes.
            EXPECT_EQ(parser.tooLarge(),
                      c.state == State::Failed && QByteArray(c.name) != "endless trailer");
        }
    }
}

}  // namespace
