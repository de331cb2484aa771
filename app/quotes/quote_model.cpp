/*
 * Converts between Quote records and JSON objects with three text keys, and reads a whole quotes
 * file strictly. parseQuotes checks that the text is JSON, that its top level is an array and that
 * each entry is an object, then lets fromJson check the keys. Every failure becomes a single
 * QuoteFormatError whose message names the 1-based entry and the cause.
 */
#include "quotes/quote_model.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace lumi::quotes {
namespace {

constexpr const char* kAuthorKey = "Author";
constexpr const char* kQuoteKey = "Quote";
constexpr const char* kMeaningKey = "Meaning";

// An absent key and a non-text value get different messages; an empty string is accepted as a
// text.
QString textAt(const QJsonObject& map, const char* key) {
    const QJsonValue value = map.value(QLatin1String(key));
    if (value.isUndefined()) {
        throw QuoteFormatError(std::string("missing \"") + key + "\"");
    }
    if (!value.isString()) {
        throw QuoteFormatError(std::string("\"") + key + "\" is not a text");
    }
    return value.toString();
}

}  // namespace

Quote Quote::fromJson(const QJsonObject& map) {
    Quote quote;
    quote.author = textAt(map, kAuthorKey);
    quote.quote = textAt(map, kQuoteKey);
    quote.meaning = textAt(map, kMeaningKey);
    return quote;
}

QJsonObject Quote::toJson() const {
    return QJsonObject{{QLatin1String(kAuthorKey), author},
                       {QLatin1String(kQuoteKey), quote},
                       {QLatin1String(kMeaningKey), meaning}};
}

QList<Quote> Quote::parseQuotes(const QString& text) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    // The reported offset is the parser's byte position within the UTF-8 form of the text.
    if (error.error != QJsonParseError::NoError) {
        throw QuoteFormatError("not JSON: " + error.errorString().toStdString() + " at offset " +
                               std::to_string(error.offset));
    }
    if (!document.isArray()) {
        throw QuoteFormatError("the top level is not a list");
    }
    const QJsonArray entries = document.array();
    QList<Quote> quotes;
    quotes.reserve(entries.size());
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QJsonValue entry = entries.at(i);
        if (!entry.isObject()) {
            throw QuoteFormatError("entry " + std::to_string(i + 1) + " is not an object");
        }
        try {
            quotes << fromJson(entry.toObject());
        } catch (const QuoteFormatError& e) {
            // Example: a second entry without "Meaning" fails with: entry 2: missing "Meaning".
            throw QuoteFormatError("entry " + std::to_string(i + 1) + ": " + e.what());
        }
    }
    return quotes;
}

}  // namespace lumi::quotes
