// The strict reading of the quotes file: records in file order, and every form it refuses.
#include <gtest/gtest.h>

#include <QJsonDocument>

#include "quotes/quote_model.h"

namespace {

using lumi::quotes::Quote;
using lumi::quotes::QuoteFormatError;

// Returns the QuoteFormatError message, or an empty string when parsing succeeds. An empty string
// matches no expected prefix, so a text that parses makes the case fail. Other exception types
// propagate.
std::string failureOf(const QString& text) {
    try {
        Quote::parseQuotes(text);
    } catch (const QuoteFormatError& e) {
        return e.what();
    }
    return "";
}

TEST(QuoteModelTest, ParsesRecordsInFileOrderAndWritesThemBack) {
    // The extra "Note" field is ignored, an empty Meaning is accepted, and the curly quotes and
    // dash must come through unchanged.
    const QString text = QStringLiteral(R"([
        {"Author": "Democracy", "Quote": "Q1", "Meaning": "M1", "Note": 5},
        {"Author": "Mahatma Gandhi", "Quote": "“Curly” — ok", "Meaning": ""}])");
    const QList<Quote> quotes = Quote::parseQuotes(text);
    ASSERT_EQ(quotes.size(), 2);
    EXPECT_EQ(quotes[0], (Quote{"Democracy", "Q1", "M1"}));
    EXPECT_EQ(quotes[1].quote, QStringLiteral("“Curly” — ok"));
    EXPECT_EQ(quotes[1].meaning, "");
    EXPECT_EQ(Quote::fromJson(quotes[0].toJson()), quotes[0]);
    // toJson writes exactly three keys. QJsonObject lists keys in sorted order, not file order.
    EXPECT_EQ(quotes[0].toJson().keys(), QStringList({"Author", "Meaning", "Quote"}));
    EXPECT_TRUE(Quote::parseQuotes("[]").isEmpty());
}

TEST(QuoteModelTest, RefusesEveryOtherForm) {
    // Entries are numbered from 1. A null Meaning counts as "not a text" rather than missing.
    const std::pair<const char*, const char*> cases[] = {
        {"", "not JSON"},
        {"[{\"Author\": \"A\", ", "not JSON"},
        {"{\"Author\": \"A\", \"Quote\": \"Q\", \"Meaning\": \"M\"}",
         "the top level is not a list"},
        {"[{\"Author\": \"A\", \"Quote\": \"Q\", \"Meaning\": \"M\"}, 3]",
         "entry 2 is not an object"},
        {"[[\"A\", \"Q\", \"M\"]]", "entry 1 is not an object"},
        {"[{\"Quote\": \"Q\", \"Meaning\": \"M\"}]", "entry 1: missing \"Author\""},
        {"[{\"Author\": \"A\", \"Meaning\": \"M\"}]", "entry 1: missing \"Quote\""},
        {"[{\"Author\": \"A\", \"Quote\": \"Q\", \"Meaning\": null}]",
         "entry 1: \"Meaning\" is not a text"},
        {"[{\"Author\": 7, \"Quote\": \"Q\", \"Meaning\": \"M\"}]",
         "entry 1: \"Author\" is not a text"},
        {"[{\"Author\": \"A\", \"Quote\": [\"Q\"], \"Meaning\": \"M\"}]",
         "entry 1: \"Quote\" is not a text"},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        // Only the start of the message is compared, so messages may add detail after it.
        EXPECT_TRUE(failureOf(QString::fromUtf8(text)).starts_with(expected))
            << failureOf(QString::fromUtf8(text));
    }
}

}  // namespace
