/*
 * Searches the Mains store as the field changes, and downloads the topics the store lacks. The
 * constructor builds the page; after a zero-delay single shot, _initBox opens the store, may start
 * indexing it on a worker, and offers to download missing topics. Each keystroke goes to
 * _searchPYQ, which answers inline from a cached or freshly built index within a small budget, or
 * else hands off to searchOnWorker; searchGeneration_ lets only the latest keystroke's results
 * show. Both the missing-data download and the refresh run _downloadPapers, which walks the papers
 * under a progress dialog and calls a PaperRequest for each paper. The first writes into the store
 * as it goes; the refresh collects everything in memory and replaces the store only when every
 * paper has come.
 */
#include "mains/search_screen.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <exception>
#include <optional>

#include "background_worker.h"
#include "build_settings.h"
#include "detached.h"
#include "engine/dialogs.h"
#include "engine/navigator.h"
#include "engine/screen_guard.h"
#include "engine/screen_timers.h"
#include "icons.h"
#include "lumi/store/box.h"
#include "mains/download_progress_dialog.h"
#include "mains/mains_parts.h"
#include "mains/mains_texts.h"
#include "mains/pyq_explanation_screen.h"
#include "mains/pyq_list_view.h"
#include "mains/pyq_search.h"
#include "mains/topics.h"
#include "net/connectivity.h"
#include "theme_provider.h"
#include "widgets/app_bar.h"
#include "widgets/no_matches.h"
#include "widgets/screen_dialog.h"
#include "widgets/spinner_page.h"

namespace lumi::mains {
namespace {

// Waited after each successful paper of a refresh, before the next request.
constexpr int kPauseAfterBulkMs = 100;
// A keystroke is answered in its own turn when the search over the index ends within this;
// otherwise on a worker while the field stays live.
constexpr std::chrono::microseconds kInlineSearchBudget{4000};
// A store this small is indexed at the keystroke: sooner than a worker's round trip.
constexpr long long kIndexHereLimit = 2000;

QString text(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// A count of one gives the singular text; any other count, zero included, fills kTopics with the
// number.
QString topicCountText(int count) {
    return count == 1 ? text(texts::kOneTopic) : text(texts::kTopics).arg(count);
}

// A refresh keeps every paper's answer aside until all four have come.
QCoro::Task<bool> collectTopics(std::shared_ptr<std::vector<PyqList>> sink, QStringList topics) {
    auto downloading = downloadTopics(std::move(topics));
    std::optional<PyqList> records = co_await std::move(downloading);
    // A failed paper returns false before touching sink, so the collected lists hold only papers
    // that answered.
    if (!records) {
        co_return false;
    }
    sink->push_back(std::move(*records));
    auto pause = engine::delay(nullptr, kPauseAfterBulkMs);
    co_await std::move(pause);
    co_return true;
}

QCoro::Task<void> prepareIndex(store::Box* box) {
    // The built index is not used here; awaiting ready leaves it in the cache, where later
    // keystrokes find it through current.
    auto readying = PyqSearchIndexCache::of(*box).ready();
    co_await std::move(readying);
}

QWidget* searchCard(QLineEdit* field, const ThemeData& theme) {
    auto* card = new QWidget;
    card->setObjectName(QStringLiteral("searchCard"));
    setRole(card, role::card);
    card->setAttribute(Qt::WA_StyledBackground);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(16, 6, 16, 6);
    row->setSpacing(12);
    auto* icon = new QLabel;
    const QColor ink = theme.isDark() ? QColor(Qt::white) : QColor(Qt::black);
    icon->setPixmap(icons::pixmap(QStringLiteral("search"), theme.isDark() ? ink : theme.icon, 24));
    icon->setFixedSize(24, 24);
    row->addWidget(icon);
    field->setObjectName(QStringLiteral("searchField"));
    field->setPlaceholderText(text(texts::kSearchHint));
    field->setFrame(false);
    field->setClearButtonEnabled(true);
    field->setFont(themeFont(theme.fontFamily, 16));
    field->setMinimumHeight(40);
    QPalette colours = field->palette();
    colours.setColor(QPalette::Base, theme.card.color);
    colours.setColor(QPalette::Text, ink);
    QColor hint = ink;
    hint.setAlpha(150);
    colours.setColor(QPalette::PlaceholderText, hint);
    field->setPalette(colours);
    // The root's rule for line edits would give the field its own white box.
    field->setStyleSheet(
        QStringLiteral("QLineEdit { background: transparent; border: none; color: %1; }")
            .arg(ink.name()));
    row->addWidget(field, 1);
    return card;
}

}  // namespace

SearchScreen::SearchScreen(QWidget* parent)
    : QWidget(parent),
      field_(new QLineEdit),
      info_(nullptr),
      refresh_(nullptr),
      body_(new QStackedWidget),
      spinner_(makeSpinnerPage()),
      list_(nullptr) {
    setObjectName(QStringLiteral("mainsSearch"));
    const ThemeData& theme = themeFor(isDarkModeNow());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    engine::AppBar* bar = makeAppBar(text(texts::kSearchTitle), theme);
    info_ = makeAppBarAction(QStringLiteral("info_outline"), text(texts::kInfoAction), theme);
    refresh_ = makeAppBarAction(QStringLiteral("refresh"), text(texts::kRefreshAction), theme);
    connect(info_, &QToolButton::clicked, this,
            [this] { say(text(texts::kInfoMessage), texts::kInfoMessageMs); });
    // Each click starts a new refresh; _refreshDatabase returns at once when one is already
    // running.
    connect(refresh_, &QToolButton::clicked, this,
            [this] { startDetached(_refreshDatabase(), "Mains refresh"); });
    bar->addAction(info_);
    bar->addAction(refresh_);
    layout->addWidget(bar);

    auto* top = new QVBoxLayout;
    top->setContentsMargins(16, 12, 16, 6);
    top->addWidget(searchCard(field_, theme));
    noMatches_ = makeNoMatchesNote();
    top->addWidget(noMatches_);
    layout->addLayout(top);
    // Every change of the text, clearing included, starts a search.
    connect(field_, &QLineEdit::textChanged, this,
            [this](const QString& query) { _searchPYQ(query); });

    // true: the search's cards also show each record's paper.
    list_ = new PyqListView(theme, true);
    connect(list_, &PyqListView::recordChosen, this,
            [this](std::shared_ptr<const PYQModel> record) {
                if (auto* navigator = engine::Navigator::of(this)) {
                    navigator->push(new PYQExplanationScreen(std::move(record)));
                }
            });
    body_->addWidget(list_);
    body_->addWidget(spinner_);
    layout->addWidget(body_, 1);
    applyTheme(this, theme);
    // The field's card keeps the card look without the cards' shadow: the field redraws at every
    // keystroke and caret blink, and a shadow is blurred again over the whole card each time
    // (about 15 ms of the UI thread).
    field_->parentWidget()->setGraphicsEffect(nullptr);

    // After the push that follows: the offer is a dialog over the screen in its place.
    engine::singleShot(this, 0, [this] { startDetached(_initBox(), "Mains search"); });
}

QCoro::Task<void> SearchScreen::_initBox() {
    engine::ScreenGuard guard(this);
    auto opening = initBox();
    store::Box* box = co_await std::move(opening);
    if (!guard) {
        co_return;
    }
    // Until this is set, _searchPYQ shows no results and a refresh is refused.
    _pyqBox = box;
    if (_pyqBox->length() > kIndexHereLimit) {
        // Built on a worker while the candidate reads the screen, for the first keystroke.
        startDetached(prepareIndex(_pyqBox), "Indexing the Mains answers");
    }
    // Runs only after the box is set, because it reads every stored record.
    _checkAndLoadData();
}


void SearchScreen::_checkAndLoadData() {
    // Reads the whole store to find topics with no record; when none are missing, no dialog opens.
    const QStringList missing = missingTopics(storedRecords(*_pyqBox));
    if (missing.isEmpty()) {
        return;
    }
    auto* dialog = new ScreenDialog(this, themeFor(isDarkModeNow()), text(texts::kUnavailableTitle),
                                    text(texts::kUnavailableText));
    QPushButton* download = dialog->addButton(text(texts::kDownloadData));
    // missing is captured by value, so the topics missing when the dialog opened are the ones
    // downloaded; closing the dialog without the button downloads nothing.
    connect(download, &QPushButton::clicked, this, [this, dialog, missing] {
        dialog->accept();
        startDetached(_loadMissingData(missing), "Mains download");
    });
    connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
    dialog_ = dialog;
    dialog->open();
}

QCoro::Task<bool> SearchScreen::_isInternetConnected() {
    const QString host = QString::fromStdString(build_settings::current().probeHostSecondary);
    auto probing = net::isInternetConnected(host);
    co_return co_await std::move(probing);
}

QCoro::Task<void> SearchScreen::_loadMissingData(QStringList topics) {
    engine::ScreenGuard guard(this);
    auto probing = _isInternetConnected();
    const bool connected = co_await std::move(probing);
    if (!guard) {
        co_return;
    }
    // Without a connection, the snack bar and finished both carry the same text, and no progress
    // dialog opens.
    if (!connected) {
        say(text(texts::kNoConnection));
        emit finished(text(texts::kNoConnection));
        co_return;
    }
    store::Box* box = _pyqBox;
    // Each paper's topics are fetched straight into the store as they come, unlike a refresh,
    // which holds everything until the end.
    PaperRequest request = [box](QStringList paperTopics) {
        return fetchTopics(*box, std::move(paperTopics));
    };
    auto downloading = _downloadPapers(topics, std::move(request));
    const Outcome outcome = co_await std::move(downloading);
    if (!guard || outcome.abandoned) {
        co_return;
    }
    // Starts as the failure text filled with the failed and requested counts, for example one of
    // two papers failing; it is replaced only when no paper failed.
    QString message = text(texts::kLoadFailed).arg(outcome.failed).arg(outcome.requested);
    if (outcome.failed == 0) {
        // Counts the asked topics that still have no record after an all-successful download.
        const int empty = emptyTopicCount(topics);
        message = empty == 0 ? text(texts::kLoaded)
                             : text(texts::kLoadedSomeEmpty).arg(topicCountText(empty));
    }
    say(message);
    emit finished(message);
}

QCoro::Task<SearchScreen::Outcome> SearchScreen::_downloadPapers(QStringList topics,
                                                                 PaperRequest request) {
    engine::ScreenGuard guard(this);
    auto* dialog = new DownloadProgressDialog(this, themeFor(isDarkModeNow()));
    // The dialog deletes itself when it finishes, so progress turns null if the dialog is closed
    // during a request; the loop then stops as abandoned.
    QPointer<DownloadProgressDialog> progress(dialog);
    connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
    // The dialog's own bar shows the progress; the screen's busy bar would peek out under its
    // card.
    showBusyBar(false);
    connect(dialog, &QDialog::finished, this, [this] { showBusyBar(true); });
    dialog_ = dialog;
    dialog->open();

    Outcome outcome;
    try {
        for (int paper = 1; paper <= kPaperCount; ++paper) {
            const GSPaper& gs = gsPapers()[static_cast<std::size_t>(paper - 1)];
            // A paper with none of the asked topics is skipped without a request and does not
            // count in requested.
            QStringList list = requestListFor(gs.topics(), topics);
            if (list.isEmpty()) {
                continue;
            }
            ++outcome.requested;
            auto sending = request(std::move(list));
            const bool answered = co_await std::move(sending);
            // Checked after each await, because the screen or the dialog may be gone; no later
            // paper is asked for then.
            if (!guard || !progress) {
                outcome.abandoned = true;
                co_return outcome;
            }
            // A failed paper is counted, and the loop goes on to the next paper.
            if (!answered) {
                ++outcome.failed;
            }
            // Progress counts papers by number, so it jumps over skipped papers. For example,
            // topics only in paper 2 set it to 2, and the line after the loop then fills it.
            progress->setPapersDone(paper);
        }
        progress->setPapersDone(kPaperCount);
        progress->finish();
    } catch (...) {
        // The dialog is finished on any exception, and the exception then goes on to the caller.
        if (progress) {
            progress->finish();
        }
        throw;
    }
    co_return outcome;
}

QCoro::Task<void> SearchScreen::_clearPyqBox() {
    auto clearing = _pyqBox->clear();
    co_await std::move(clearing);
}

QCoro::Task<void> SearchScreen::_refreshDatabase() {
    // Returns before the guard is made and before anything changes: during a refresh or a load, or
    // before the store opens, a click does nothing.
    if (refreshing_ || loading_ || !_pyqBox) {
        co_return;
    }
    engine::ScreenGuard guard(this);
    refreshing_ = true;
    updateRefreshAction();
    // Every way out below ends the refresh, unless the screen is gone.
    const auto end = [this, &guard](const QString& message) {
        // end holds the guard by reference; it is only called inside this coroutine, where the
        // guard lives.
        if (!guard) {
            return;
        }
        refreshing_ = false;
        setLoading(false);
        // An empty message shows no snack bar, but finished still emits it.
        if (!message.isEmpty()) {
            say(message);
        }
        emit finished(message);
    };

    auto* question =
        new ScreenDialog(this, themeFor(isDarkModeNow()), text(texts::kRefreshQuestionTitle),
                         text(texts::kRefreshQuestionText));
    QPushButton* cancel = question->addButton(text(texts::kCancel));
    QPushButton* yes = question->addButton(text(texts::kRefresh));
    connect(cancel, &QPushButton::clicked, question, &QDialog::reject);
    connect(yes, &QPushButton::clicked, question, &QDialog::accept);
    dialog_ = question;
    auto asking = engine::showDialog(question);
    const int answer = co_await std::move(asking);
    if (!guard) {
        co_return;
    }
    // Cancel, and any other way of closing the question, ends the refresh with no message.
    if (answer != QDialog::Accepted) {
        end(QString());
        co_return;
    }

    auto probing = _isInternetConnected();
    const bool connected = co_await std::move(probing);
    if (!guard) {
        co_return;
    }
    if (!connected) {
        end(text(texts::kNoConnection));
        co_return;
    }

    // The spinner replaces the list until end runs, and the refresh action stays disabled.
    setLoading(true);
    // Nothing is cleared until every paper has come: a failing server leaves the answers the
    // candidate has.
    auto collected = std::make_shared<std::vector<PyqList>>();
    PaperRequest request = [collected](QStringList paperTopics) {
        return collectTopics(collected, std::move(paperTopics));
    };
    auto downloading = _downloadPapers(allTopics(), std::move(request));
    const Outcome outcome = co_await std::move(downloading);
    if (!guard || outcome.abandoned) {
        co_return;
    }
    // A single failed paper drops the whole refresh with nothing cleared; the message carries the
    // failed count.
    if (outcome.failed != 0) {
        end(text(texts::kRefreshFailed).arg(outcome.failed));
        co_return;
    }

    // The records of all papers are joined in paper order into one list, for a single put.
    PyqList all;
    for (PyqList& paper : *collected) {
        all.insert(all.end(), paper.begin(), paper.end());
    }
    QString message = text(texts::kRefreshed);
    // Clearing and putting share one catch: an exception from either logs a warning and swaps the
    // message for the store failure text.
    try {
        auto clearing = _clearPyqBox();
        co_await std::move(clearing);
        auto putting = putRecords(*_pyqBox, all);
        co_await std::move(putting);
        if (guard) {
            if (const int empty = emptyTopicCount(allTopics()); empty > 0) {
                message = text(texts::kRefreshedSomeEmpty).arg(topicCountText(empty));
            }
        }
    } catch (const std::exception& e) {
        qWarning().noquote() << "Refreshing the Mains store: " + QString::fromUtf8(e.what());
        message = text(texts::kRefreshStoreFailed);
    }
    end(message);
}

int SearchScreen::emptyTopicCount(const QStringList& asked) const {
    // Counts the asked topics that still have no record; asking for five topics of which two are
    // missing gives 2.
    const QStringList missing = missingTopics(storedRecords(*_pyqBox));
    return static_cast<int>(std::count_if(
        asked.begin(), asked.end(), [&](const QString& topic) { return missing.contains(topic); }));
}

void SearchScreen::_searchPYQ(const QString& query) {
    // The generation moves on before anything else, so any worker search still running for an
    // earlier keystroke drops its answer, even when this one is answered inline.
    const std::uint64_t generation = ++searchGeneration_;
    if (!_pyqBox) {
        showResults({});
        return;
    }
    PyqSearchIndexCache& cache = PyqSearchIndexCache::of(*_pyqBox);
    std::shared_ptr<const PyqSearchIndex> index = cache.current();
    // With no cached index, a store of at most kIndexHereLimit records is indexed here on the
    // spot; a larger store waits for the worker.
    if (!index && _pyqBox->length() <= kIndexHereLimit) {
        index = cache.now();
    }
    if (index) {
        // A search that runs past the 4 ms budget returns nothing here, and is run again in full
        // on the worker.
        if (std::optional<PyqList> found = index->searchWithin(query, kInlineSearchBudget)) {
            showResults(std::move(*found));
            return;
        }
    }
    startDetached(searchOnWorker(generation, query), "Mains search");
}

QCoro::Task<void> SearchScreen::searchOnWorker(std::uint64_t generation, QString query) {
    engine::ScreenGuard guard(this);
    // ready may have to build the index first, and a keystroke that arrives meanwhile makes this
    // search moot.
    auto readying = PyqSearchIndexCache::of(*_pyqBox).ready();
    std::shared_ptr<const PyqSearchIndex> index = co_await std::move(readying);
    if (!guard || generation != searchGeneration_) {
        co_return;  // a later keystroke has its own search
    }
    // The query is copied into the job and the index is handed over as its argument, so the job
    // reads nothing of the screen.
    auto searching = runOnWorker(
        [query](std::shared_ptr<const PyqSearchIndex> over) { return over->search(query); },
        std::move(index));
    PyqList found = co_await std::move(searching);
    if (!guard || generation != searchGeneration_) {
        co_return;
    }
    showResults(std::move(found));
}

void SearchScreen::showResults(PyqList results) {
    // results_ drives the no-matches note; the view gets its own copy of the list.
    results_ = std::move(results);
    list_->setRecords(results_);
    showNoMatches();
    emit resultsShown();
}

void SearchScreen::setLoading(bool loading) {
    loading_ = loading;
    body_->setCurrentWidget(loading ? spinner_ : static_cast<QWidget*>(list_));
    // Updating the note here hides it while the spinner is shown.
    showNoMatches();
    updateRefreshAction();
}

void SearchScreen::showBusyBar(bool shown) {
    // Only the first progress bar found under the spinner page is toggled; with none there,
    // nothing changes.
    if (auto* bar = spinner_->findChild<QProgressBar*>()) {
        bar->setVisible(shown);
    }
}

void SearchScreen::showNoMatches() {
    // An empty field lists the whole store: nothing listed then is an empty store, not a miss.
    noMatches_->setVisible(!loading_ && !field_->text().isEmpty() && results_.empty());
}

void SearchScreen::updateRefreshAction() {
    // Enabled only when neither a load nor a refresh is running.
    refresh_->setEnabled(!loading_ && !refreshing_);
}

void SearchScreen::say(const QString& message, int durationMs) {
    showSnackBar(this, message, durationMs);
}

}  // namespace lumi::mains
