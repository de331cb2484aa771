// The bulk download and the confirmation dialog that leads to it.
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QPointer>
#include <QPushButton>

#include <exception>
#include <stdexcept>

#include "background_worker.h"
#include "build_settings.h"
#include "detached.h"
#include "engine/dialogs.h"
#include "engine/screen_timers.h"
#include "net/connectivity.h"
#include "net/content_request.h"
#include "net/endpoints.h"
#include "testhistory/processed_test_result_service.h"
#include "tests_repository.h"
#include "tests_repository_dialog.h"
#include "tests_repository_state.h"

namespace lumi {

namespace {

namespace text {
// Shown both when the confirmation flow finds no connection and when the download itself does, so
// the candidate sees the same words either way.
const char* const kOffline = "Please connect to the Internet";
const char* const kDownloaded = "Tests downloaded successfully";
// Our own: the candidate learns that nothing changed, or that the bank must be fetched again.
const char* const kDownloadFailed = "Could not download the tests. Please try again.";
// Used when every subject arrived and parsed but saveRecords threw.
const char* const kSaveFailed = "Could not save the tests. Please download them again.";
}  // namespace text

// After a successful save the progress dialog stays up this long (1.5 s) before onComplete runs
// and the success snack bar shows; the returned task does not wait for it and yields Saved at
// once.
constexpr int kCloseDelayMs = 1500;

// Probes the host named by probeHostPrimary in the current build settings; a confirmed download
// runs this twice, once in the confirmation flow and again at the start of downloadAllTestsOf.
QCoro::Task<bool> _isInternetConnected() {
    const QString host = QString::fromStdString(build_settings::current().probeHostPrimary);
    co_return co_await net::isInternetConnected(host);
}

// One subject's questions as records, or why they could not be read. The records are made on
// the worker too, so the UI thread only gathers pointers.
struct ParsedSubject {
    std::vector<std::shared_ptr<Test>> tests;
    QString error;
};

// Runs on a worker thread: touches nothing but its own text.
ParsedSubject parseSubject(const QString& text) {
    // An empty error means success; tests is only meaningful then.
    ParsedSubject parsed;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    // Each early return leaves tests empty and names the reason, e.g. a body of "{}" parses but
    // gives "not a JSON array".
    if (error.error != QJsonParseError::NoError) {
        parsed.error = QStringLiteral("not JSON: ") + error.errorString();
        return parsed;
    }
    if (!document.isArray()) {
        parsed.error = QStringLiteral("not a JSON array");
        return parsed;
    }
    const QJsonArray items = document.array();
    parsed.tests.reserve(static_cast<std::size_t>(items.size()));
    // One bad question drops the whole subject: the records built so far are cleared, so the
    // caller never gets half a subject. Only TestFormatError is caught here.
    try {
        for (const QJsonValue& item : items) {
            if (!item.isObject()) {
                throw TestFormatError("a question is not an object");
            }
            parsed.tests.push_back(std::make_shared<Test>(Test::fromJson(item.toObject())));
        }
    } catch (const TestFormatError& e) {
        parsed.tests.clear();
        parsed.error = QString::fromUtf8(e.what());
    }
    return parsed;
}

// The subject is taken by value so it lives in the coroutine frame across both suspensions; it
// goes to the kGetAllTest endpoint as the "sub" query value.
QCoro::Task<std::vector<std::shared_ptr<Test>>> fetchSubject(QString subject) {
    const QList<net::QueryValue> query{{QStringLiteral("sub"), subject, false}};
    const QUrl address =
        net::contentAddress(QString::fromLatin1(net::endpoints::kGetAllTest.path), query);
    const net::TimeLimit noLimit;
    auto request = net::get(address, net::endpoints::kGetAllTest.header, noLimit);
    const net::Reply reply = co_await std::move(request);
    // A failed reply and a parse error both throw, and either one ends the whole bulk download in
    // the catch of downloadAllTestsOf.
    if (!reply.isSuccess()) {
        throw std::runtime_error("Failed to download tests for " + subject.toStdString());
    }
    // Parsed off the UI thread, so the progress dialog keeps drawing while a large subject is
    // read.
    auto parsing = runOnWorker(
        [](QString text) { return std::make_shared<ParsedSubject>(parseSubject(text)); },
        reply.text);
    const std::shared_ptr<ParsedSubject> parsed = co_await std::move(parsing);
    if (!parsed->error.isEmpty()) {
        throw std::runtime_error("Tests for " + subject.toStdString() + ": " +
                                 parsed->error.toStdString());
    }
    co_return std::move(parsed->tests);
}

// Turns a stored exception into one warning line; a std::exception gives its what(), anything else
// keeps "unknown error". Example: a runtime_error "Failed to download tests for X" logs "Bulk
// download failed: Failed to download tests for X".
void logFailure(const char* what, std::exception_ptr failure) {
    QString reason = QStringLiteral("unknown error");
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        reason = QString::fromUtf8(e.what());
    } catch (...) {
    }
    qWarning().noquote() << QString::fromUtf8(what) + ": " + reason;
}

// The repository is a copy held by the coroutine, so its shared State outlives the caller; context
// is a QPointer so that every resume after a co_await can see whether the screen was deleted
// meanwhile.
QCoro::Task<DownloadOutcome> downloadAllTestsOf(TestsRepository repository,
                                                QPointer<QWidget> context, ThemeData theme,
                                                std::function<void()> onComplete) {
    const bool connected = co_await _isInternetConnected();
    // Checked right after the first suspension: if the screen went away during the probe, nothing
    // is shown and no dialog is opened.
    if (!context) {
        co_return DownloadOutcome::Abandoned;
    }
    if (!connected) {
        showSnackBar(context, QString::fromLatin1(text::kOffline));
        co_return DownloadOutcome::Offline;
    }

    QStringList subjects;
    for (const char* subject : kDownloadSubjects) {
        subjects.append(QString::fromUtf8(subject));
    }
    const int total = static_cast<int>(subjects.size());
    // Held by this operation and the dialog only, and so released when both have ended.
    auto progress = std::make_shared<ProgressValue>();
    // Called on both failure paths and by the delayed close after success; its declaration says it
    // closes the dialog only if it is still shown.
    const std::function<void()> closeDialog =
        _showProgressDialog(context, theme, progress, total, subjects);

    std::vector<std::shared_ptr<Test>> all;
    std::exception_ptr failure;
    try {
        // Subjects are fetched in order, one at a time. With five subjects the progress goes 1 to
        // 5 as each is appended; a failure on the third leaves the first two unsaved, since
        // nothing is stored until all have arrived.
        for (int done = 0; done < total; ++done) {
            auto fetching = fetchSubject(subjects[done]);
            std::vector<std::shared_ptr<Test>> tests = co_await std::move(fetching);
            if (!context) {
                // Nobody is waiting for the bank any more: nothing is stored or shown.
                co_return DownloadOutcome::Abandoned;
            }
            // Moves the pointers instead of copying them, so no reference counts change.
            all.insert(all.end(), std::make_move_iterator(tests.begin()),
                       std::make_move_iterator(tests.end()));
            progress->setValue(done + 1);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Any failed fetch or parse discards every record gathered so far; the outcome is Failed if
    // the screen remains, Abandoned otherwise.
    if (failure) {
        logFailure("Bulk download failed", failure);
        closeDialog();
        if (context) {
            showSnackBar(context, QString::fromLatin1(text::kDownloadFailed));
        }
        co_return context ? DownloadOutcome::Failed : DownloadOutcome::Abandoned;
    }

    // The whole bank is stored in one saveRecords call, only after every subject has arrived.
    try {
        auto saving = repository.saveRecords(std::move(all));
        co_await std::move(saving);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        logFailure("Saving the downloaded tests failed", failure);
        closeDialog();
        if (context) {
            showSnackBar(context, QString::fromLatin1(text::kSaveFailed));
        }
        co_return DownloadOutcome::Failed;
    }

    // The candidate's attempts are scored again against the new questions, without waiting.
    startDetached(ProcessedTestResultService::updateProcessedResults(),
                  "Scoring the attempts against the new questions");

    // Without a screen the delayed step is skipped entirely: the dialog is not closed from here
    // and onComplete never runs, yet the outcome is still Saved.
    if (context) {
        QPointer<QWidget> screen = context;
        // The timer hangs on context, while screen is captured as its own QPointer so the snack
        // bar is skipped if the screen is gone when it fires; onComplete runs before the dialog
        // closes.
        engine::singleShot(context, kCloseDelayMs, [screen, closeDialog, onComplete] {
            if (onComplete) {
                onComplete();
            }
            closeDialog();
            if (screen) {
                showSnackBar(screen, QString::fromLatin1(text::kDownloaded));
            }
        });
    }
    co_return DownloadOutcome::Saved;
}

// The dialog is dismissible, so the back keys and a tap beside the card count as cancel; only an
// accepted answer with the screen still alive goes on to the connectivity check and then to a
// download with no onComplete.
QCoro::Task<> showDownloadConfirmationDialogOf(TestsRepository repository,
                                               QPointer<QWidget> context, ThemeData theme,
                                               DownloadConfirmationTexts texts) {
    if (!context) {
        co_return;
    }
    auto* dialog = new GuardedScreenDialog(context, theme, texts.title, texts.content, true);
    dialog->setObjectName(QStringLiteral("downloadConfirmationDialog"));
    QPushButton* cancel = dialog->addButton(texts.cancelButtonText);
    QPushButton* confirm = dialog->addButton(texts.confirmButtonText);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(confirm, &QPushButton::clicked, dialog, &QDialog::accept);
    const int answer = co_await engine::showDialog(dialog);
    if (answer != QDialog::Accepted || !context) {
        co_return;
    }
    const bool connected = co_await _isInternetConnected();
    if (!context) {
        co_return;
    }
    if (!connected) {
        showSnackBar(context, QString::fromLatin1(text::kOffline));
        co_return;
    }
    auto downloading = downloadAllTestsOf(repository, context, std::move(theme), {});
    co_await std::move(downloading);
}

}  // namespace

// Both entry points wrap the raw widget in a QPointer so the coroutine can notice its deletion,
// and pass a copy of this repository so the operation keeps the shared State alive after the
// caller returns.
QCoro::Task<DownloadOutcome> TestsRepository::downloadAllTests(QWidget* context, ThemeData theme,
                                                               std::function<void()> onComplete) {
    return downloadAllTestsOf(*this, QPointer<QWidget>(context), std::move(theme),
                              std::move(onComplete));
}

QCoro::Task<> TestsRepository::showDownloadConfirmationDialog(QWidget* context, ThemeData theme,
                                                              DownloadConfirmationTexts texts) {
    return showDownloadConfirmationDialogOf(*this, QPointer<QWidget>(context), std::move(theme),
                                            std::move(texts));
}

}  // namespace lumi
