/*
 * Fetches Mains past-question answers over HTTP, turns the JSON text into immutable PYQModel
 * records and writes them into a store box. convertAnswer parses the text with Qt and then rescans
 * the same bytes with YearTokens, because the parsed value cannot show whether "Year" was spelled
 * as an integer. It checks every element and its store key before returning, so an answer that
 * fails stores nothing. fetchTopic deletes a topic's old records and then puts the new ones;
 * fetchTopics only adds and overwrites, through downloadTopics and putRecords. storedRecords and
 * storedRecordsOf read the box back, and the latter filters by topic and sorts newest first.
 */
#include "mains/pyq_fetch.h"

#include <QByteArrayView>
#include <QCborValue>
#include <QDebug>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>

#include <algorithm>
#include <exception>
#include <vector>

#include "engine/screen_timers.h"
#include "lumi/store/box.h"
#include "mains/topics.h"
#include "net/content_request.h"
#include "net/endpoints.h"
#include "net/text_decoding.h"

namespace lumi::mains {
namespace {

// fetchTopics waits this long after a successful bulk write before it reports true.
constexpr int kPauseAfterBulkMs = 100;

QString textField(const QJsonObject& object, const char* key) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isString()) {
        // A missing key reads as undefined and fails here just like a number or null does.
        throw PyqFormatError(std::string("\"") + key + "\" is not text.");
    }
    return value.toString();
}

// A number that Qt's CBOR view reads as an integer: one with an integral value in range,
// 2017.0 and 2.017e3 as much as 2017; the answer's own text tells those apart (see YearTokens).
std::int64_t integerField(const QJsonObject& object, const char* key) {
    const QCborValue value = QCborValue::fromJsonValue(object.value(QLatin1String(key)));
    // A missing key, a string or 2017.5 is not an integer here and fails.
    if (!value.isInteger()) {
        throw PyqFormatError(std::string("\"") + key + "\" is not an integer.");
    }
    return value.toInteger();
}

// Qt's parser keeps no trace of how a number was written, so whether each element's "Year" is
// written as an integer (no fraction, no exponent) is read from the answer's bytes. Runs only
// over bytes that Qt has parsed as JSON already, and reads a duplicated key's last value as
// Qt does.
class YearTokens {
  public:
    explicit YearTokens(QByteArrayView json) : s_(json) {}

    // For each element of the top-level list: whether it holds a "Year" written as an integer.
    std::vector<bool> integerYears() {
        std::vector<bool> out;
        // A leading UTF-8 byte order mark is stepped over before the opening bracket is expected.
        if (s_.startsWith("\xEF\xBB\xBF")) {
            pos_ = 3;
        }
        space();
        expect('[');
        space();
        if (peek() == ']') {
            return out;
        }
        for (;;) {
            space();
            // Only object elements are searched for a year; any other element is stepped over and
            // counts as false. For "[{},{}]" the result is two false entries.
            out.push_back(peek() == '{' ? objectYear() : (value(), false));
            space();
            if (peek() == ',') {
                ++pos_;
                continue;
            }
            // Anything other than a comma or the closing bracket after an element throws.
            expect(']');
            return out;
        }
    }

  private:
    char peek() const {
        if (pos_ >= s_.size()) {
            // Every reader goes through peek, so running off the end always becomes a format error
            // instead of an out-of-range read.
            throw PyqFormatError("The answer ends early.");
        }
        return s_[pos_];
    }
    void expect(char c) {
        if (peek() != c) {
            throw PyqFormatError("The answer is not JSON.");
        }
        ++pos_;
    }
    void space() {
        while (pos_ < s_.size() &&
               (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r')) {
            ++pos_;
        }
    }
    // The bytes between the quotes, escapes as written. Found a quote at a time: answers are
    // mostly long texts.
    QByteArrayView string() {
        expect('"');
        const qsizetype start = pos_;
        for (;;) {
            // The scan jumps from quote to quote with indexOf; an escaped quote sends it on to the
            // next one.
            const qsizetype quote = s_.indexOf('"', pos_);
            if (quote < 0) {
                throw PyqFormatError("The answer ends early.");
            }
            qsizetype backslashes = 0;
            // Backslashes are counted just before the quote, never past the opening quote. For a,
            // backslash, backslash, quote the count is 2, so the quote ends the string. With a
            // single backslash the count is 1 and the search resumes after that quote.
            while (quote - backslashes > start && s_[quote - backslashes - 1] == '\\') {
                ++backslashes;
            }
            pos_ = quote + 1;
            if (backslashes % 2 == 0) {
                return s_.sliced(start, quote - start);
            }
        }
    }
    QByteArrayView number() {
        const qsizetype start = pos_;
        // The run is taken only for its spelling, so that objectYear can look for a dot or an
        // exponent in it.
        while (pos_ < s_.size() && QByteArrayView("+-.0123456789eE").contains(s_[pos_])) {
            ++pos_;
        }
        return s_.sliced(start, pos_ - start);
    }
    // Steps over one value; Qt's nesting limit bounds the depth.
    void value() {
        switch (peek()) {
            case '"':
                string();
                return;
            case '{':
            case '[': {
                const char close = peek() == '{' ? '}' : ']';
                // Objects alternate keys and values; lists hold values only.
                const bool members = close == '}';
                ++pos_;
                space();
                if (peek() == close) {
                    ++pos_;
                    return;
                }
                for (;;) {
                    space();
                    if (members) {
                        string();
                        space();
                        expect(':');
                        space();
                    }
                    value();
                    space();
                    if (peek() == ',') {
                        ++pos_;
                        continue;
                    }
                    expect(close);
                    return;
                }
            }
            case 't':
            case 'n':
                // true and null are four bytes and false is five; the first letter decides which
                // word it is, because the text already parsed.
                pos_ += 4;
                return;
            case 'f':
                pos_ += 5;
                return;
            default:
                // Any other byte can only start a number.
                number();
        }
    }
    bool objectYear() {
        bool integer = false;
        expect('{');
        space();
        if (peek() == '}') {
            ++pos_;
            return false;
        }
        for (;;) {
            space();
            const bool year = isYear(string());
            space();
            expect(':');
            space();
            // A "Year" whose value starts like a number has its token checked: 2017 counts, while
            // 2017.0 and 2.017e3 do not.
            if (year && (peek() == '-' || (peek() >= '0' && peek() <= '9'))) {
                const QByteArrayView token = number();
                integer = !token.contains('.') && !token.contains('e') && !token.contains('E');
            } else {
                value();
                // A non-numeric "Year" resets the flag, and other keys leave it alone, so the last
                // "Year" key decides. For example, {"Year":2017,"Year":"x"} gives false.
                integer = year ? false : integer;
            }
            space();
            if (peek() == ',') {
                ++pos_;
                continue;
            }
            expect('}');
            return integer;
        }
    }
    static bool isYear(QByteArrayView raw) {
        if (!raw.contains('\\')) {
            // Keys without escapes are compared byte for byte, with no decoding.
            return raw == "Year";
        }
        // An escaped key, rare enough to be decoded by the parser itself.
        const QByteArray list = "[\"" + raw.toByteArray() + "\"]";
        return QJsonDocument::fromJson(list).array().at(0).toString() == QLatin1String("Year");
    }

    QByteArrayView s_;
    qsizetype pos_ = 0;
};

std::optional<QString> optionalTextField(const QJsonObject& object, const char* key) {
    const QJsonValue value = object.value(QLatin1String(key));
    // Only an explicit null gives no explanation. A missing key is undefined rather than null, so
    // it fails below.
    if (value.isNull()) {
        return std::nullopt;
    }
    if (!value.isString()) {
        throw PyqFormatError(std::string("\"") + key + "\" is neither text nor null.");
    }
    return value.toString();
}

QString bodyText(const net::Reply& reply) {
    const std::optional<QString> decoded = net::decodeBody(reply.body, reply.contentType);
    // When decodeBody gives nothing, the body is read as Latin-1 so that every byte still becomes
    // a character in the log.
    return decoded ? *decoded : QString::fromLatin1(reply.body);
}

}  // namespace

QString paperTypeOfRequestedTopic(const QString& topic) {
    // The lists are checked in order, so a topic found in several lists gets the lowest paper.
    if (paper1Topics().contains(topic)) {
        return QStringLiteral("Paper 1");
    }
    if (paper2Topics().contains(topic)) {
        return QStringLiteral("Paper 2");
    }
    if (paper3Topics().contains(topic)) {
        return QStringLiteral("Paper 3");
    }
    // Any topic in none of the first three lists is Paper 4, even a topic in no list at all.
    return QStringLiteral("Paper 4");
}

QString paperTypeOfTopic(const QString& topic) {
    // Only topics found in some list go on to the per-topic rule; all others get "Unknown" instead
    // of that rule's Paper 4.
    if (paper4Topics().contains(topic) || paper1Topics().contains(topic) ||
        paper2Topics().contains(topic) || paper3Topics().contains(topic)) {
        return paperTypeOfRequestedTopic(topic);
    }
    return QStringLiteral("Unknown");
}

PyqList convertAnswer(const QString& text, const std::optional<QString>& requestedTopic) {
    QJsonParseError error{};
    // The same UTF-8 bytes feed both Qt's parse and the YearTokens scan, so both read one text.
    const QByteArray utf8 = text.toUtf8();
    const QJsonDocument document = QJsonDocument::fromJson(utf8, &error);
    if (error.error != QJsonParseError::NoError) {
        throw PyqFormatError("The answer is not JSON: " + error.errorString().toStdString());
    }
    if (!document.isArray()) {
        throw PyqFormatError("The answer is not a list.");
    }
    const QJsonArray array = document.array();
    // The byte scan runs only after Qt has accepted the text, which YearTokens relies on.
    const std::vector<bool> integerYears = YearTokens(utf8).integerYears();
    // A count mismatch means the scan and Qt read the list differently, so the whole answer fails.
    if (integerYears.size() != static_cast<std::size_t>(array.size())) {
        throw PyqFormatError("The answer is not JSON.");
    }
    const QString requestedPaper =
        requestedTopic ? paperTypeOfRequestedTopic(*requestedTopic) : QString();
    PyqList records;
    records.reserve(static_cast<std::size_t>(array.size()));
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QJsonValue element = array.at(i);
        if (!element.isObject()) {
            throw PyqFormatError("An answer element is not an object.");
        }
        const QJsonObject object = element.toObject();
        QString topic = textField(object, "Topic");
        const std::int64_t year = integerField(object, "Year");
        // integerField accepts 2017.0; this check rejects it because that token contains a dot.
        if (!integerYears[static_cast<std::size_t>(i)]) {
            throw PyqFormatError("\"Year\" is not an integer.");
        }
        QString question = textField(object, "Question");
        std::optional<QString> explanation = optionalTextField(object, "Explanation");
        QString id = pyqId(topic, year, question);
        // The id is the store key: one the store would refuse fails the answer here, before
        // anything is written.
        try {
            // A store key is built and discarded only so that its constructor can reject the id.
            const store::Key key(id);
            (void)key;
        } catch (const std::exception& e) {
            throw PyqFormatError(std::string("An answer element has no valid id: ") + e.what());
        }
        // With a requested topic every record gets that topic's paper; without one, each record
        // gets the paper of its own topic.
        QString paper = requestedTopic ? requestedPaper : paperTypeOfTopic(topic);
        records.push_back(std::make_shared<const PYQModel>(
            std::move(topic), year, std::move(question), std::move(explanation), std::move(id),
            std::move(paper)));
    }
    return records;
}

QCoro::Task<bool> fetchTopic(store::Box& box, QString topic) {
    try {
        const net::Endpoint endpoint = net::endpoints::kPyq;
        const QUrl address = net::contentAddress(QString::fromLatin1(endpoint.path),
                                                 {{QStringLiteral("topic"), topic, false}});
        const net::TimeLimit noLimit;
        auto request = net::get(address, endpoint.header, noLimit);
        const net::Reply reply = co_await std::move(request);
        // Any unsuccessful reply returns before the store is touched.
        if (!reply.isSuccess()) {
            co_return false;
        }
        // A conversion failure throws into the catch below, before any deletion, so the store
        // stays as it was.
        const PyqList records = convertAnswer(reply.text, topic);

        // By key, not by the record's id: the key is what the store deletes.
        std::vector<store::Key> stale;
        // Keys and values are read separately and paired by position; the loop stops at the
        // shorter of the two.
        const std::vector<store::Key> keys = box.keys();
        const std::vector<store::Value> values = box.values();
        for (std::size_t i = 0; i < keys.size() && i < values.size(); ++i) {
            const auto record = values[i].kind() == store::Value::Kind::Record
                                    ? values[i].toRecordAs<PYQModel>()
                                    : nullptr;
            // Values that are not records, and records of other topics, are left in place.
            if (record && record->topic == topic) {
                stale.push_back(keys[i]);
            }
        }
        // Deleting is awaited before putting. The new records can share keys with the stale ones,
        // and deleting afterwards would remove them.
        auto removing = box.deleteAll(std::move(stale));
        co_await std::move(removing);
        auto putting = putRecords(box, records);
        co_await std::move(putting);
        co_return true;
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<std::optional<PyqList>> downloadTopics(QStringList topics) {
    try {
        const net::Endpoint endpoint = net::endpoints::kPyqMore;
        const QUrl address = net::contentAddress(QString::fromLatin1(endpoint.path));
        const QJsonDocument body(
            QJsonObject{{QStringLiteral("topics"), QJsonArray::fromStringList(topics)}});
        const net::TimeLimit noLimit;
        auto request = net::postJson(address, body, endpoint.header, noLimit);
        const net::Reply reply = co_await std::move(request);
        if (!reply.isSuccess()) {
            qWarning().noquote() << "Failed to fetch data. Status code: " +
                                        QString::number(reply.status);
            qWarning().noquote() << "Response body: " + bodyText(reply);
            co_return std::nullopt;
        }
        // No requested topic is passed, so the bulk paper rule applies to every record.
        co_return convertAnswer(reply.text, std::nullopt);
    } catch (const std::exception& e) {
        qWarning().noquote() << "Error fetching data: " + QString::fromUtf8(e.what());
    } catch (...) {
        qWarning().noquote() << "Error fetching data: unknown error";
    }
    co_return std::nullopt;
}

QCoro::Task<bool> fetchTopics(store::Box& box, QStringList topics) {
    auto downloading = downloadTopics(std::move(topics));
    const std::optional<PyqList> records = co_await std::move(downloading);
    if (!records) {
        co_return false;
    }
    try {
        auto putting = putRecords(box, *records);
        co_await std::move(putting);
    } catch (const std::exception& e) {
        qWarning().noquote() << "Error fetching data: " + QString::fromUtf8(e.what());
        co_return false;
    }
    // The pause follows only a successful write; a failed download or write returns before it.
    auto pause = engine::delay(nullptr, kPauseAfterBulkMs);
    co_await std::move(pause);
    co_return true;
}

QCoro::Task<void> putRecords(store::Box& box, const PyqList& records) {
    // One frame per id: of records sharing an id the last one is the one kept.
    QHash<QString, std::size_t> last;
    for (std::size_t i = 0; i < records.size(); ++i) {
        last.insert(records[i]->id, i);
    }
    store::Box::Entries entries;
    entries.reserve(static_cast<std::size_t>(last.size()));
    for (std::size_t i = 0; i < records.size(); ++i) {
        const auto& record = records[i];
        if (last.value(record->id) != i) {
            continue;
        }
        // The store keeps a value it can hand out again; a copy keeps the caller's record const.
        entries.emplace_back(store::Key(record->id),
                             store::Value(std::make_shared<PYQModel>(*record)));
    }
    auto putting = box.putAll(std::move(entries));
    co_await std::move(putting);
}

PyqList storedRecords(const store::Box& box) {
    PyqList records;
    const std::vector<store::Value> values = box.values();
    records.reserve(values.size());
    for (const store::Value& value : values) {
        if (value.kind() != store::Value::Kind::Record) {
            continue;
        }
        // A record value that yields null here is skipped as well.
        if (auto record = value.toRecordAs<PYQModel>()) {
            records.push_back(std::move(record));
        }
    }
    return records;
}

PyqList storedRecordsOf(const store::Box& box, const QString& topic) {
    PyqList records = storedRecords(box);
    // This is the erase–remove idiom: matching records are moved forward and the tail is cut off.
    records.erase(std::remove_if(records.begin(), records.end(),
                                 [&topic](const auto& record) { return record->topic != topic; }),
                  records.end());
    sortNewestFirst(records);
    return records;
}

void sortNewestFirst(PyqList& records) {
    // The sort is stable, so years 2019 (first), 2021, 2019 (second) become 2021, 2019 (first),
    // 2019 (second).
    std::stable_sort(records.begin(), records.end(),
                     [](const auto& a, const auto& b) { return a->year > b->year; });
}

}  // namespace lumi::mains
