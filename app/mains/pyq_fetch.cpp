#include "mains/pyq_fetch.h"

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

#include "engine/screen_timers.h"
#include "lumi/store/box.h"
#include "mains/topics.h"
#include "net/content_request.h"
#include "net/endpoints.h"
#include "net/text_decoding.h"

namespace lumi::mains {
namespace {

constexpr int kPauseAfterBulkMs = 100;

QString textField(const QJsonObject& object, const char* key) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isString()) {
        throw PyqFormatError(std::string("\"") + key + "\" is not text.");
    }
    return value.toString();
}

// JSON numbers carry no integer kind once parsed; a number written without a fraction or
// exponent, or one that has an integral value, is read as an integer by Qt's CBOR view.
std::int64_t integerField(const QJsonObject& object, const char* key) {
    const QCborValue value = QCborValue::fromJsonValue(object.value(QLatin1String(key)));
    if (!value.isInteger()) {
        throw PyqFormatError(std::string("\"") + key + "\" is not an integer.");
    }
    return value.toInteger();
}

std::optional<QString> optionalTextField(const QJsonObject& object, const char* key) {
    const QJsonValue value = object.value(QLatin1String(key));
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
    return decoded ? *decoded : QString::fromLatin1(reply.body);
}

}  // namespace

QString paperTypeOfRequestedTopic(const QString& topic) {
    if (paper1Topics().contains(topic)) {
        return QStringLiteral("Paper 1");
    }
    if (paper2Topics().contains(topic)) {
        return QStringLiteral("Paper 2");
    }
    if (paper3Topics().contains(topic)) {
        return QStringLiteral("Paper 3");
    }
    return QStringLiteral("Paper 4");
}

QString paperTypeOfTopic(const QString& topic) {
    if (paper4Topics().contains(topic) || paper1Topics().contains(topic) ||
        paper2Topics().contains(topic) || paper3Topics().contains(topic)) {
        return paperTypeOfRequestedTopic(topic);
    }
    return QStringLiteral("Unknown");
}

PyqList convertAnswer(const QString& text, const std::optional<QString>& requestedTopic) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        throw PyqFormatError("The answer is not JSON: " + error.errorString().toStdString());
    }
    if (!document.isArray()) {
        throw PyqFormatError("The answer is not a list.");
    }
    const QJsonArray array = document.array();
    const QString requestedPaper =
        requestedTopic ? paperTypeOfRequestedTopic(*requestedTopic) : QString();
    PyqList records;
    records.reserve(static_cast<std::size_t>(array.size()));
    for (const QJsonValue& element : array) {
        if (!element.isObject()) {
            throw PyqFormatError("An answer element is not an object.");
        }
        const QJsonObject object = element.toObject();
        QString topic = textField(object, "Topic");
        const std::int64_t year = integerField(object, "Year");
        QString question = textField(object, "Question");
        std::optional<QString> explanation = optionalTextField(object, "Explanation");
        QString id = pyqId(topic, year, question);
        // The id is the store key: one the store would refuse fails the answer here, before
        // anything is written.
        try {
            const store::Key key(id);
            (void)key;
        } catch (const std::exception& e) {
            throw PyqFormatError(std::string("An answer element has no valid id: ") + e.what());
        }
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
        if (!reply.isSuccess()) {
            co_return false;
        }
        const PyqList records = convertAnswer(reply.text, topic);

        // By key, not by the record's id: the key is what the store deletes.
        std::vector<store::Key> stale;
        const std::vector<store::Key> keys = box.keys();
        const std::vector<store::Value> values = box.values();
        for (std::size_t i = 0; i < keys.size() && i < values.size(); ++i) {
            const auto record = values[i].kind() == store::Value::Kind::Record
                                    ? values[i].toRecordAs<PYQModel>()
                                    : nullptr;
            if (record && record->topic == topic) {
                stale.push_back(keys[i]);
            }
        }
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
        if (auto record = value.toRecordAs<PYQModel>()) {
            records.push_back(std::move(record));
        }
    }
    return records;
}

PyqList storedRecordsOf(const store::Box& box, const QString& topic) {
    PyqList records = storedRecords(box);
    records.erase(std::remove_if(records.begin(), records.end(),
                                 [&topic](const auto& record) { return record->topic != topic; }),
                  records.end());
    sortNewestFirst(records);
    return records;
}

void sortNewestFirst(PyqList& records) {
    std::stable_sort(records.begin(), records.end(),
                     [](const auto& a, const auto& b) { return a->year > b->year; });
}

}  // namespace lumi::mains
