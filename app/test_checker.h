// Whether every test of the three question catalogues has questions in the tests store, and the
// offer of the bulk download when some are missing.
#pragma once

#include <QList>
#include <QSet>
#include <QString>

#include <array>
#include <functional>
#include <utility>

#include <QCoro/QCoroTask>

#include "subject_data.h"
#include "tests_repository.h"
#include "theme_provider.h"

class QWidget;

namespace lumi {

// The tests that have at least one stored question: (test name, test type) pairs.
using StoredTests = QSet<std::pair<QString, QString>>;
// One pass over the questions of a tests store.
StoredTests storedTestsOf(const TestList& tests);
StoredTests storedTestsOf(const store::Box& testsBox);

class TestChecker {
  public:
    TestChecker();
    explicit TestChecker(TestsRepository repository);

    // True when every test name of every catalogue has a stored question of that catalogue's
    // type; false otherwise and on any error.
    QCoro::Task<bool> areAllTestsDownloaded();

    // Answers true when the bank is complete, at once or after the download the candidate
    // agreed to; false when the candidate declined, the download did not make it complete, or
    // the check failed. Shows nothing once context is gone.
    QCoro::Task<bool> checkAndDownloadTests(QWidget* context, ThemeData theme, bool showMessages,
                                            std::function<void()> onDownloadComplete = {});

    // The three catalogues in the order of kCatalogueAssets, read from the assets together.
    static QCoro::Task<std::array<QList<SubjectData>, 3>> loadAllSubjectData();

    // Whether every test name of the catalogue is among the stored tests under type.
    static bool _checkTestsInBox(const StoredTests& stored, const QList<SubjectData>& subjects,
                                 const QString& type);

    TestsRepository& repository() { return repository_; }

  private:
    TestsRepository repository_;
};

}  // namespace lumi
