/*
 * Decides whether the tests store holds questions for every test of the three catalogues and, when
 * it does not, offers the bulk download. storedTestsOf folds the stored questions into one set of
 * (name, type) pairs in a single pass. areAllTestsDownloadedWith opens the box, loads the
 * catalogues, builds that set once and checks each catalogue against it under its kCatalogueAssets
 * type. checkAndDownloadWith runs that check, then shows a snackbar or the download dialog,
 * downloads through the repository when the user accepts, and checks again. Every exception is
 * logged and turned into false.
 */
#include "test_checker.h"

#include <QDebug>
#include <QPointer>
#include <QPushButton>

#include <array>
#include <exception>
#include <typeinfo>

#include "engine/binding.h"
#include "engine/dialogs.h"
#include "lumi/store/box.h"
#include "tests_repository_dialog.h"

namespace lumi {

namespace {

namespace text {
const char* const kAllDownloaded = "All tests are already downloaded.";
const char* const kTitle = "Incomplete Data";
const char* const kContent = "Some test data is missing. Would you like to download all data?";
const char* const kCancel = "Cancel";
const char* const kDownload = "Download";
const char* const kCheckFailed = "An error occurred while checking tests.";
}  // namespace text

// Inserts the (name, type) pair of test unless it equals the pair of the test inserted last, then
// remembers test; previous must point at a test that is still alive for the rest of the pass.
void addTest(StoredTests& stored, const Test& test, const Test*& previous) {
    // Questions of one test are stored together, so most of them repeat the one before.
    // ... and share the text of their names, so the comparison rarely reads it.
    const auto same = [](const QString& a, const QString& b) {
        // Sizes are compared first; two strings sharing one buffer are equal without reading any
        // character, and only otherwise are the characters compared.
        return a.size() == b.size() && (a.constData() == b.constData() || a == b);
    };
    if (previous != nullptr && same(previous->testName, test.testName) &&
        same(previous->type, test.type)) {
        // Skipping only saves an insert: a repeat that is not next to its twin still reaches the
        // set, which keeps a single copy.
        return;
    }
    stored.insert({test.testName, test.type});
    previous = &test;
}

}  // namespace

// Walks the list in order, so a run of questions of one test costs one insert; an empty list gives
// an empty set.
StoredTests storedTestsOf(const TestList& tests) {
    StoredTests stored;
    const Test* previous = nullptr;
    for (const TestPtr& test : tests) {
        addTest(stored, *test, previous);
    }
    return stored;
}

// Gives the same set as the list version over the box's values; values that are not records, and
// records that are not Tests, add nothing.
StoredTests storedTestsOf(const store::Box& testsBox) {
    StoredTests stored;
    const Test* previous = nullptr;
    const auto testOf = [](const store::RecordObject* record) -> const Test* {
        if (record == nullptr) {
            return nullptr;
        }
        // Nearly every record is exactly a Test: the type comparison is far cheaper than a cast.
        if (typeid(*record) == typeid(Test)) {
            return static_cast<const Test*>(record);
        }
        return dynamic_cast<const Test*>(record);
    };
    // The records lie scattered on the heap: each is asked for when its value is met, its
    // names kAhead values later, and it is read kAhead values after that.
    constexpr std::size_t kAhead = 8;
    // A ring of 2 * kAhead slots. With kAhead 8, the record met at value 3 goes to slot 3. At
    // value 11 its names are prefetched from slot (11 - 8) % 16 = 3, and at value 19 it is added
    // from slot 19 % 16 = 3, just before record 19 overwrites that slot.
    std::array<const store::RecordObject*, 2 * kAhead> pending{};
    std::size_t seen = 0;
    const auto stepAt = [&](std::size_t at) {
        if (at >= kAhead) {
            if (const Test* soon = testOf(pending[(at - kAhead) % pending.size()])) {
                __builtin_prefetch(soon->testName.constData());
                __builtin_prefetch(soon->type.constData());
            }
        }
        if (at >= 2 * kAhead) {
            if (const Test* test = testOf(pending[at % pending.size()])) {
                addTest(stored, *test, previous);
            }
        }
    };
    testsBox.forEachValue([&](const store::Value& value) {
        const store::RecordObject* record =
            value.kind() == store::Value::Kind::Record ? value.toRecord().get() : nullptr;
        // Must come before the store below, because slot seen % 16 still holds the record met 16
        // values earlier, which this step adds.
        stepAt(seen);
        pending[seen % pending.size()] = record;
        __builtin_prefetch(record);
        ++seen;
    });
    // Runs 2 * kAhead more steps with no new values, so the last records, so far only prefetched,
    // are added too. Each slot is cleared once it has been used, so later name steps find nothing
    // past the end. With seen 3, steps 16, 17 and 18 add records 0, 1 and 2.
    for (std::size_t at = seen; at < seen + 2 * kAhead; ++at) {
        stepAt(at);
        pending[at % pending.size()] = nullptr;
    }
    return stored;
}

TestChecker::TestChecker() = default;

TestChecker::TestChecker(TestsRepository repository) : repository_(std::move(repository)) {}

// Each read is awaited even after an earlier one has failed, so no task is left unawaited. The
// catalogues are parsed only when all three reads succeeded.
QCoro::Task<std::array<QList<SubjectData>, 3>> TestChecker::loadAllSubjectData() {
    const engine::Binding& binding = engine::Binding::ensureInitialized();
    // The three reads are started together and then awaited in order.
    std::array<QCoro::Task<QByteArray>, 3> reading = {
        binding.loadAsset(QString::fromLatin1(kCatalogueAssets[0].key)),
        binding.loadAsset(QString::fromLatin1(kCatalogueAssets[1].key)),
        binding.loadAsset(QString::fromLatin1(kCatalogueAssets[2].key)),
    };
    std::array<QByteArray, 3> texts;
    std::exception_ptr failure;
    for (std::size_t i = 0; i < reading.size(); ++i) {
        try {
            texts[i] = co_await std::move(reading[i]);
        } catch (...) {
            // Only the first failure is kept and rethrown once all three reads are over; later
            // ones are dropped.
            if (!failure) {
                failure = std::current_exception();
            }
        }
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    std::array<QList<SubjectData>, 3> catalogues;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        catalogues[i] = subjectsFromJson(texts[i]);
    }
    co_return catalogues;
}

// Stops at the first catalogue test name with no stored pair under type; empty subjects or topics
// give true.
bool TestChecker::_checkTestsInBox(const StoredTests& stored, const QList<SubjectData>& subjects,
                                   const QString& type) {
    for (const SubjectData& subject : subjects) {
        for (const TopicData& topic : subject.topics) {
            for (const QString& name : topic.tests) {
                if (!stored.contains({name, type})) {
                    return false;
                }
            }
        }
    }
    return true;
}

namespace {

// Opening, loading or parsing errors end in a logged false, so a caller cannot tell an incomplete
// store from a failed check.
QCoro::Task<bool> areAllTestsDownloadedWith(TestsRepository repository) {
    try {
        auto opening = repository.openTestsBox();
        store::Box* box = co_await std::move(opening);
        auto loading = TestChecker::loadAllSubjectData();
        const std::array<QList<SubjectData>, 3> catalogues = co_await std::move(loading);
        // The questions are read once, whatever the number of catalogue tests.
        const StoredTests stored = storedTestsOf(*box);
        // Catalogue i is checked under kCatalogueAssets[i].testType, so loadAllSubjectData must
        // return the catalogues in that order; the loop stops at the first incomplete one.
        for (std::size_t i = 0; i < catalogues.size(); ++i) {
            const QString type = QString::fromLatin1(kCatalogueAssets[i].testType);
            if (!TestChecker::_checkTestsInBox(stored, catalogues[i], type)) {
                co_return false;
            }
        }
        co_return true;
    } catch (const std::exception& e) {
        qWarning().noquote() << "Checking the stored tests failed: " + QString::fromUtf8(e.what());
    } catch (...) {
        qWarning().noquote() << "Checking the stored tests failed.";
    }
    co_return false;
}

// context is tested after every await, because the widget may be destroyed while the check, the
// dialog or the download runs.
QCoro::Task<bool> checkAndDownloadWith(TestsRepository repository, QPointer<QWidget> context,
                                       ThemeData theme, bool showMessages,
                                       std::function<void()> onDownloadComplete) {
    try {
        auto checking = areAllTestsDownloadedWith(repository);
        const bool complete = co_await std::move(checking);
        // With the widget gone, the check's answer is returned and nothing is shown.
        if (!context) {
            co_return complete;
        }
        if (complete) {
            if (showMessages) {
                showSnackBar(context, QString::fromLatin1(text::kAllDownloaded));
            }
            co_return true;
        }

        auto* dialog = new GuardedScreenDialog(context, theme, QString::fromLatin1(text::kTitle),
                                               QString::fromLatin1(text::kContent), true);
        dialog->setObjectName(QStringLiteral("incompleteDataDialog"));
        QPushButton* cancel = dialog->addButton(QString::fromLatin1(text::kCancel));
        QPushButton* download = dialog->addButton(QString::fromLatin1(text::kDownload));
        QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
        QObject::connect(download, &QPushButton::clicked, dialog, &QDialog::accept);
        const int answer = co_await engine::showDialog(dialog);
        // Any answer other than Accepted counts as declining.
        if (answer != QDialog::Accepted || !context) {
            co_return false;
        }

        auto downloading = repository.downloadAllTests(context, theme, onDownloadComplete);
        const DownloadOutcome outcome = co_await std::move(downloading);
        // Only a Saved outcome goes on to the second check; every other outcome returns false
        // without a message.
        if (outcome != DownloadOutcome::Saved) {
            co_return false;
        }
        // Complete only if the server delivered every catalogue test.
        auto rechecking = areAllTestsDownloadedWith(repository);
        co_return co_await std::move(rechecking);
    } catch (const std::exception& e) {
        qWarning().noquote() << "Checking the stored tests failed: " + QString::fromUtf8(e.what());
    } catch (...) {
        qWarning().noquote() << "Checking the stored tests failed.";
    }
    // The failure snackbar appears only on the exception path; a declined or incomplete download
    // returns false silently.
    if (context && showMessages) {
        showSnackBar(context, QString::fromLatin1(text::kCheckFailed));
    }
    co_return false;
}

}  // namespace

// The coroutine holds its own TestsRepository by value, not a reference to repository_.
QCoro::Task<bool> TestChecker::areAllTestsDownloaded() {
    return areAllTestsDownloadedWith(repository_);
}

QCoro::Task<bool> TestChecker::checkAndDownloadTests(QWidget* context, ThemeData theme,
                                                     bool showMessages,
                                                     std::function<void()> onDownloadComplete) {
    return checkAndDownloadWith(repository_, QPointer<QWidget>(context), std::move(theme),
                                showMessages, std::move(onDownloadComplete));
}

}  // namespace lumi
