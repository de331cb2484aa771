// The question bank: the `Test` record (one question) with its JSON form and its two record
// codecs, and the tests repository, the way to the encrypted tests store "tests-upsc" and its
// index "testsIndex", with the bulk download that fills both.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include <QCoro/QCoroTask>

#include "encryption_manager.h"
#include "lumi/store/registry.h"
#include "lumi/store/value.h"
#include "theme_provider.h"

class QWidget;

namespace lumi {

namespace store {
class Box;
class Store;
}  // namespace store

inline constexpr int kTestTypeId = 5;

// A question object of the content server whose fields have the wrong kinds.
class TestFormatError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// One multiple-choice question. The test it belongs to is the pair (testName, type); the
// question number identifies the question across the whole bank.
//
// Once stored, a Test belongs to its box and knows its key there (key()). Copies and moves
// carry the fields only: a copy is a new record that belongs to no box.
class Test : public store::BoxedRecord {
  public:
    QString type;            // "Test Series", "PYQ" or "Modified PYQ"
    QString subject;         // "Sub"
    QString topic;           // "Topic"
    QString testName;        // "Test"
    QString question;        // "Q"
    QString questionNumber;  // "Qno", as text
    QString option1;         // "O1" .. "O4"
    QString option2;
    QString option3;
    QString option4;
    QString answer;       // "CO": the full text of the correct option
    QString explanation;  // "Exp"
    QString year;         // "Year"; may be empty

    Test() = default;
    Test(QString type, QString subject, QString topic, QString testName, QString question,
         QString questionNumber, QString option1, QString option2, QString option3, QString option4,
         QString answer, QString explanation, QString year);
    Test(const Test& other);
    Test(Test&& other) noexcept;
    Test& operator=(const Test& other);
    Test& operator=(Test&& other) noexcept;

    int typeId() const override { return kTestTypeId; }

    // From one question object of the content server. An absent or null key gives "". "Year"
    // takes the text of any other value (2019 gives "2019"); every other key must be a text,
    // else TestFormatError.
    static Test fromJson(const QJsonObject& json);

    // The 13 fields in store order, field index i at position i.
    std::array<const QString*, 13> fields() const;
    bool sameFields(const Test& other) const;
};

using TestPtr = std::shared_ptr<const Test>;
// A snapshot of stored questions: the records stay valid whatever later happens to the box.
using TestList = std::vector<TestPtr>;

// Codec of type 5 in force: every field must be present and a text, or the record (and so the
// box) cannot be read.
class TestAdapter : public store::RecordAdapter {
  public:
    int typeId() const override { return kTestTypeId; }
    void write(const store::RecordObject& record, store::FieldWriter& out) const override;
    store::RecordPtr read(store::RecordFields& fields) const override;
};

// Lenient codec of type 5, registered only when the type is still free: an absent field or one
// without a value reads as "". Writes the same bytes as TestAdapter.
class TestSeriesAdapter : public store::RecordAdapter {
  public:
    int typeId() const override { return kTestTypeId; }
    void write(const store::RecordObject& record, store::FieldWriter& out) const override;
    store::RecordPtr read(store::RecordFields& fields) const override;
};

// Codecs compare equal when they are of the same class; the hash is that of the type id.
bool sameCodec(const store::RecordAdapter& a, const store::RecordAdapter& b);
std::size_t codecHash(const store::RecordAdapter& adapter);

// The subjects of the bulk download, in download order: the "Sub" values by which the content
// server groups its questions.
inline constexpr std::array<const char*, 11> kDownloadSubjects = {
    "Ancient India",           "Medieval India",         "Modern India",
    "Indian Polity",           "Indian Economy",         "Geography",
    "Ecology and Environment", "Science and Technology", "CSAT Maths and Reasoning",
    "CSAT Passages",           "Ancient Medieval",
};

// Keys of the tests index map.
namespace tests_index {
inline constexpr const char* kIndexKey = "index";
inline constexpr const char* kByNameAndType = "byNameAndType";
inline constexpr const char* kByQno = "byQno";
// testName + "_" + type
QString testKey(const Test& test);
}  // namespace tests_index

// Builds the index map for questions stored under the given keys, in save order.
store::Value buildTestsIndex(const TestList& tests, const std::vector<std::uint32_t>& keys);

// Texts of the confirmation dialog that leads to the bulk download.
struct DownloadConfirmationTexts {
    QString title = QStringLiteral("Download MCQs(PYQ & Test)");
    QString content =
        QStringLiteral("Do you want to download all mcqs for offline use including search?");
    QString cancelButtonText = QStringLiteral("Close");
    QString confirmButtonText = QStringLiteral("Download Tests");
};

// How a bulk download ended, for callers that go on after it.
enum class DownloadOutcome {
    Saved,      // every subject arrived and was stored
    Offline,    // the connectivity check failed; nothing was tried
    Failed,     // a request, a body or the save failed; the candidate was told
    Abandoned,  // the calling screen went away meanwhile; nothing was stored or shown
};

// A small object made where it is needed; the boxes it opens are shared and stay open. Copies
// share their handles. Its operations may outlive the object: they keep what they need.
class TestsRepository {
  public:
    // The application's store and the secure-storage file of the application-support folder.
    TestsRepository();
    explicit TestsRepository(store::Store& store);
    TestsRepository(store::Store& store, SecureStorage keys);

    // The tests store, opened with the key of "tests_key" (and the lenient codec registered when
    // type 5 is still free) unless this repository holds it already.
    QCoro::Task<store::Box*> openTestsBox();
    // The untyped tests index.
    QCoro::Task<store::Box*> openIndexBox();
    // Every stored question in store order.
    QCoro::Task<TestList> getAllTests();
    // Replaces the whole tests store and the index: both cleared, the questions added in one
    // batch (keys 0, 1, 2 ... in list order), then the index map under "index". A failure after
    // the clears leaves whatever was written before it.
    QCoro::Task<> saveTests(std::vector<Test> tests);
    // The same for questions already made into records (which belong to no box yet).
    QCoro::Task<> saveRecords(std::vector<std::shared_ptr<Test>> records);

    // The bulk download over kDownloadSubjects with its progress dialog over context. Never
    // fails towards the caller; onComplete is called 1.5 s after a successful save, while the
    // context still exists.
    QCoro::Task<DownloadOutcome> downloadAllTests(QWidget* context, ThemeData theme,
                                                  std::function<void()> onComplete = {});
    // Asks with the texts given; on yes checks the connection and runs the bulk download.
    QCoro::Task<> showDownloadConfirmationDialog(QWidget* context, ThemeData theme,
                                                 DownloadConfirmationTexts texts = {});

    // "Almost there, keep going." for an even count, "Patience is a virtue, especially in
    // learning." for an odd one.
    static QString _getEncouragementMessage(int done);

    struct State;

  private:
    std::shared_ptr<State> state_;
};

}  // namespace lumi
