// Where the player's questions come from: the content server, whose answer then replaces the
// stored test, or the tests store when the fetch fails or the answer holds a question that
// cannot be played.
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>

#include <stdexcept>

#include "box_setup.h"
#include "build_settings.h"
#include "lumi/store/box.h"
#include "lumi/store/store.h"
#include "mcqs/mcq_test_screen.h"
#include "mcqs/playable_question.h"
#include "mcqs/tests_store_index.h"
#include "net/connectivity.h"
#include "net/content_request.h"
#include "net/endpoints.h"
#include "tests_repository.h"

namespace lumi {

namespace {

std::shared_ptr<Test> testFromMap(const QuestionMap& map) {
    return std::make_shared<Test>(map.type.value_or(QString()), map.subject, map.topic, map.test,
                                  map.question, map.questionNumber, map.options[0],
                                  map.options[1], map.options[2], map.options[3], map.answer,
                                  map.explanation, map.year);
}

store::Box* openTestsStore() {
    store::Store& store = store::Store::instance();
    return store.isBoxOpen(box_name::tests) ? &store.box(box_name::tests) : nullptr;
}

// The fetched questions replace the stored questions of that test in one batch, so the store
// holds either the old set or the new one.
QCoro::Task<> replaceStoredTest(QString testName, QString testType, QuestionMaps questions) {
    store::Box* tests = openTestsStore();
    if (tests == nullptr) {
        throw std::runtime_error("the tests store is not open");
    }
    std::vector<store::Key> old;
    for (const TestPtr& test : TestsStoreIndex::of(*tests).questionsOf(testName, testType)) {
        old.emplace_back(*test->key());
    }
    std::vector<store::Value> added;
    added.reserve(static_cast<std::size_t>(questions.size()));
    for (const QuestionMap& question : questions) {
        added.emplace_back(testFromMap(question));
    }
    const auto cleared = static_cast<qsizetype>(old.size());
    co_await tests->replace(std::move(old), std::move(added));
    qInfo().noquote() << "Cleared" << cleared << "questions of the test from the tests store";
    qInfo().noquote() << "Added" << questions.size() << "questions to the tests store";
}

// One element that cannot be played makes the whole reply suspect: it must not replace a stored
// test that can be.
void requirePlayable(const QuestionMap& question) {
    if (!isPlayableQuestion(question.question, question.options, question.answer)) {
        throw std::runtime_error("question " + question.questionNumber.toStdString() +
                                 " of the reply cannot be played");
    }
}

}  // namespace

QCoro::Task<bool> _McqTestScreenState::_isInternetConnected() {
    const QString probe = QString::fromStdString(build_settings::current().probeHostPrimary);
    const bool connected = co_await net::isInternetConnected(probe);
    co_return connected;
}

QuestionMaps _McqTestScreenState::_loadFromBox(const QString& testName, const QString& testType) {
    QuestionMaps questions;
    if (store::Box* tests = openTestsStore()) {
        for (const TestPtr& test : TestsStoreIndex::of(*tests).questionsOf(testName, testType)) {
            questions.append(questionMapFromTest(*test));
        }
    }
    qInfo().noquote() << "Found" << questions.size() << "questions in the tests store";
    if (questions.isEmpty()) {
        throw std::runtime_error("No cached data available");
    }
    return questions;
}

void _McqTestScreenState::_sortQuestions(QuestionMaps& questions) {
    player::sortQuestionsByYear(questions);
}

QCoro::Task<QuestionMaps> _McqTestScreenState::_fetchData(QString testName, QString testType) {
    qInfo().noquote() << "Fetching data for test: " + testName + ", type: " + testType;
    const bool online = co_await _isInternetConnected();
    qInfo().noquote() << "Internet connected:" << online;
    if (online) {
        QuestionMaps fetched;
        QString failure;
        try {
            QList<net::QueryValue> query;
            query.append({QStringLiteral("test"), testName, true});
            query.append({QStringLiteral("type"), testType, true});
            QUrl url = net::contentAddress(QString::fromLatin1(net::endpoints::kTest.path), query);
            qInfo().noquote() << "Attempting API call to:" << url.toString();
            const net::TimeLimit limit =
                std::chrono::milliseconds(net::endpoints::kTestTimeLimit);
            const net::Reply reply =
                co_await net::get(std::move(url), net::endpoints::kTest.header, limit);
            qInfo().noquote() << "API response status code:" << reply.status;
            if (!reply.isSuccess()) {
                throw std::runtime_error("Failed to load data from API");
            }
            QJsonParseError error;
            const QJsonDocument document = QJsonDocument::fromJson(reply.text.toUtf8(), &error);
            if (error.error != QJsonParseError::NoError || !document.isArray()) {
                throw std::runtime_error("the reply is not a JSON array");
            }
            const QJsonArray array = document.array();
            qInfo().noquote() << "Received" << array.size() << "questions from API";
            for (const QJsonValue& element : array) {
                if (element.isObject()) {
                    fetched.append(questionMapFromServer(element.toObject()));
                    requirePlayable(fetched.back());
                }
            }
            qInfo().noquote() << "Processed" << fetched.size() << "valid questions from API data";
            if (fetched.isEmpty()) {
                throw std::runtime_error("No valid questions processed from API data");
            }
        } catch (const std::exception& e) {
            failure = QString::fromUtf8(e.what());
        }
        if (failure.isEmpty()) {
            // A store that cannot take them does not keep the candidate from the fetched test.
            try {
                co_await replaceStoredTest(testName, testType, fetched);
            } catch (const std::exception& e) {
                qWarning().noquote() << "The fetched questions could not be stored:" << e.what();
            }
            co_return fetched;
        }
        qInfo().noquote() << "Error fetching data from API: " + failure;
    } else {
        qInfo().noquote() << "No internet connection; loading the questions from the tests store";
    }
    QuestionMaps stored = _loadFromBox(testName, testType);
    _sortQuestions(stored);
    qInfo().noquote() << "Final number of questions:" << stored.size();
    co_return stored;
}

}  // namespace lumi
