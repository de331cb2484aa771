/*
 * Builds the question search page: a query field, year chips and a results list drawn inside a
 * SettingsView, answered from a search index over the tests store. The store opens in the
 * background as soon as the state is made. The year list and first search follow either at once
 * or, if no index is ready yet, after the first frame is painted; the tests check and download
 * also start then. Each query or year change bumps a shared generation counter. A fast search runs
 * in the same turn and a slow one on a worker, whose outdated results are dropped. Rows reach the
 * model a few per turn so typing stays responsive.
 */
#include "search_screen.h"

#include <QApplication>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <exception>
#include <functional>
#include <utility>

#include "banded_scroll_bar.h"
#include "detached.h"
#include "engine/navigator.h"
#include "engine/screen_guard.h"
#include "icons.h"
#include "lumi/store/box.h"
#include "search_screen_index.h"
#include "settings_store.h"
#include "subject_browser.h"
#include "test_checker.h"
#include "widgets/app_bar.h"
#include "widgets/no_matches.h"

namespace lumi {

namespace {

// How long, in milliseconds, the information and download-needed snack bars stay on screen.
constexpr int kMessageMs = 3000;
// Rows the model gets at once and in each later turn: 100 results arrive as 8 now and then 8 per
// turn, 13 batches in all.
constexpr int kRowsPerTurn = 8;
// searchWithin gets this budget; when it returns no result, the same search is run on the worker
// instead.
constexpr std::chrono::microseconds kInlineSearchBudget{2000};

constexpr std::array<const char*, 5> kInstructionLines = {
    "1. Type your search query in the search bar above.",
    "2. Select one or more years from the chips below the search bar.",
    "3. Results will update as you type or change the selected years.",
    "4. Tap on a question to view its details.",
    "5. Search across questions, answers, and explanations.",
};

// The role together with WA_StyledBackground lets the style sheet paint the card's background,
// which a plain QWidget would otherwise leave unpainted.
QWidget* cardOf(QLayout* inside, const char* name) {
    auto* card = new QWidget;
    card->setObjectName(QLatin1String(name));
    setRole(card, role::card);
    card->setAttribute(Qt::WA_StyledBackground);
    card->setLayout(inside);
    return card;
}

// Runs an action once, in the turn after the first paint of anything inside the widget: a zero
// timer started when it is shown can come round before that paint, and the work after the first
// frame (on a large bank, tens of milliseconds) would then come before it.
class AfterFirstPaint : public QObject {
  public:
    AfterFirstPaint(QWidget* widget, std::function<void()> action)
        : QObject(widget), widget_(widget), action_(std::move(action)) {
        // Filtering at the application level lets it see paints of any child, not only of the
        // widget itself.
        qApp->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* target, QEvent* event) override {
        // The action_ test makes it act once even if more paint events arrive before deleteLater
        // takes effect.
        if (action_ && event->type() == QEvent::Paint && target->isWidgetType() &&
            (target == widget_ || widget_->isAncestorOf(static_cast<QWidget*>(target)))) {
            qApp->removeEventFilter(this);
            // The action is moved out and run on a zero timer whose context is the widget, so it
            // runs after this paint and is dropped if the widget is destroyed first.
            QTimer::singleShot(0, widget_, std::exchange(action_, {}));
            deleteLater();
        }
        // Returning false lets every event, the paint included, carry on as usual.
        return false;
    }

  private:
    QWidget* widget_;
    std::function<void()> action_;
};

// The results list fills its own ground in the page's colour: an opaque list is drawn alone at
// a keystroke, without the page behind it (drawn through the style sheet, which costs more than
// the rows themselves) being drawn again first.
class ResultsList : public QListView {
  public:
    explicit ResultsList(QColor ground) : ground_(ground) {
        viewport()->setAutoFillBackground(false);
        // WA_OpaquePaintEvent tells Qt the viewport paints every pixel itself, which paintEvent
        // upholds by filling the rect first.
        viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
        // The bar is redrawn at every keystroke that changes the results.
        auto* bar = new BandedScrollBar;
        setVerticalScrollBar(bar);
        // The view's own links to its bar are not carried over to a replacement.
        connect(bar, &QScrollBar::actionTriggered, this, &ResultsList::verticalScrollbarAction);
        connect(bar, &QScrollBar::valueChanged, this, &ResultsList::verticalScrollbarValueChanged);
    }

  protected:
    void paintEvent(QPaintEvent* event) override {
        {
            QPainter painter(viewport());
            // The painter is ended in its own block before QListView paints, so two painters are
            // never open on the viewport at once.
            painter.fillRect(event->rect(), ground_);
        }
        QListView::paintEvent(event);
    }

  private:
    QColor ground_;
};

}  // namespace

// The state widget holds all of the screen's content; this outer widget only wraps it without
// margins.
SearchScreenCustom::SearchScreenCustom(QWidget* parent)
    : QWidget(parent), state_(new _SearchScreenCustomState(this)) {
    setObjectName(QStringLiteral("SearchScreenCustom"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(state_);
}

// The search starts with only the all-years entry selected. The generation counter is held in a
// shared_ptr so runSearch and the worker search keep their own reference to it.
_SearchScreenCustomState::_SearchScreenCustomState(QWidget* parent)
    : QWidget(parent),
      selectedYears_{QString::fromLatin1(search::kAllYears)},
      generation_(std::make_shared<std::atomic<std::uint64_t>>(0)) {
    setObjectName(QStringLiteral("SearchScreenCustomState"));
    view_ = new SettingsView([this](store::Box&, const ThemeData& theme) { return build(theme); },
                             this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    // Opening starts before the first frame; _initBox then decides whether the years must wait for
    // that frame.
    startDetached(_initBox(), "Opening the tests store for the search");
}

void _SearchScreenCustomState::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only the first show installs the watcher; any later show returns here.
    if (firstFrameSeen_) {
        return;
    }
    firstFrameSeen_ = true;
    new AfterFirstPaint(this, [this] {
        firstFrameDrawn_ = true;
        // Runs the years read that _initBox put off, at most once, because the flag is cleared as
        // it is read.
        if (std::exchange(yearsAfterFirstFrame_, false)) {
            startDetached(readYearsAndSearch(), "Reading the years of the questions");
        }
        // The tests check starts in this after-paint action in every case, so it always begins
        // after the first frame.
        startDetached(_checkAndDownloadTests(), "Checking the tests");
    });
}

// ---- drawing

QWidget* _SearchScreenCustomState::build(const ThemeData& theme) {
    // Kept for _checkAndDownloadTests and _refresh, which pass it on after build has returned.
    theme_ = theme;
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("searchContent"));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    engine::AppBar* bar = makeAppBar(QStringLiteral("Search"), theme);
    info_ = makeAppBarAction(QStringLiteral("info_outline"), QStringLiteral("Information"), theme);
    refresh_ = makeAppBarAction(QStringLiteral("refresh"), QStringLiteral("Refresh"), theme);
    bar->addAction(info_);
    bar->addAction(refresh_);
    connect(info_, &QToolButton::clicked, this, [this] {
        showSnackBar(this,
                     QStringLiteral("Use Refresh Icon to Update Database / Explanations, etc."),
                     kMessageMs);
    });
    connect(refresh_, &QToolButton::clicked, this,
            [this] { startDetached(_refresh(), "Refreshing the tests"); });
    layout->addWidget(bar);

    auto* body = new QVBoxLayout;
    body->setContentsMargins(16, 12, 16, 0);
    body->setSpacing(12);

    auto* fieldRow = new QHBoxLayout;
    fieldRow->setContentsMargins(12, 4, 12, 4);
    auto* glass = new QLabel;
    glass->setPixmap(icons::pixmap(QStringLiteral("search"), theme.icon, 24));
    fieldRow->addWidget(glass);
    // Starting from query_ keeps the typed text across a redraw.
    field_ = new QLineEdit(query_);
    field_->setObjectName(QStringLiteral("searchField"));
    field_->setFrame(false);
    field_->setPlaceholderText(QStringLiteral("Search..."));
    field_->setMinimumHeight(40);
    field_->setFont(themeFont(theme.fontFamily, 16));
    // The root's rule for line edits would give the field a white box of its own.
    field_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; "
                                         "color: %1; }")
                              .arg(theme.bodyLarge.color.name()));
    fieldRow->addWidget(field_, 1);
    auto* top = new QVBoxLayout;
    top->setContentsMargins(0, 4, 0, 8);
    top->setSpacing(4);
    top->addLayout(fieldRow);
    // The chips start from the last read years and the current selection, so a redraw keeps both.
    chips_ = new MultiSelectChip(
        years_, [this](const QStringList& selected) { onYearsChanged(selected); }, selectedYears_,
        theme);
    top->addWidget(chips_);
    auto* searchCard = new PlainCard(theme);
    searchCard->setObjectName(QStringLiteral("searchCard"));
    searchCard->setLayout(top);
    body->addWidget(searchCard);
    // Connected only after the field has its text, so filling in the kept query does not start a
    // search.
    connect(field_, &QLineEdit::textChanged, this, &_SearchScreenCustomState::onQueryChanged);

    instructions_ = _buildInstructions(theme);
    body->addWidget(instructions_);

    empty_ = new QLabel(QStringLiteral("Database not downloaded. Please Download."));
    empty_->setObjectName(QStringLiteral("databaseMissing"));
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setWordWrap(true);
    setRole(empty_, role::bodyLarge);
    body->addWidget(empty_, 1);

    noMatches_ = makeNoMatchesNote();
    body->addWidget(noMatches_);

    // model_ is a member and outlives each redraw; only the view and its delegate are rebuilt
    // around it.
    resultsArea_ = new ResultsList(theme.pageBackground);
    resultsArea_->setObjectName(QStringLiteral("searchResults"));
    resultsArea_->setFrameShape(QFrame::NoFrame);
    resultsArea_->setModel(&model_);
    delegate_ = new SearchResultDelegate(theme, resultsArea_);
    resultsArea_->setItemDelegate(delegate_);
    resultsArea_->setSelectionMode(QAbstractItemView::NoSelection);
    resultsArea_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    resultsArea_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    resultsArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    resultsArea_->setUniformItemSizes(false);
    resultsArea_->setWordWrap(true);
    resultsArea_->setResizeMode(QListView::Adjust);
    resultsArea_->setCursor(Qt::PointingHandCursor);
    connect(resultsArea_, &QListView::clicked, this, [this](const QModelIndex& index) {
        // When testAt returns null for the clicked row, nothing opens.
        if (TestPtr test = model_.testAt(index.row())) {
            openDetails(test);
        }
    });
    body->addWidget(resultsArea_, 1);
    layout->addLayout(body, 1);

    // Sets which parts are visible for the current state, so a redrawn page matches what was shown
    // before.
    refreshParts();
    return page;
}

QWidget* _SearchScreenCustomState::_buildInstructions(const ThemeData&) {
    auto* column = new QVBoxLayout;
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(6);
    auto* heading = new QLabel(QStringLiteral("How to use this search:"));
    heading->setObjectName(QStringLiteral("instructionsHeading"));
    heading->setAlignment(Qt::AlignCenter);
    setRole(heading, role::bodyLarge);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    column->addWidget(heading);
    for (const char* line : kInstructionLines) {
        auto* label = new QLabel(QString::fromUtf8(line));
        label->setWordWrap(true);
        setRole(label, role::bodyLarge);
        column->addWidget(label);
    }
    return cardOf(column, "instructions");
}

void _SearchScreenCustomState::refreshParts() {
    // Stored means the tests box is open and not empty; the results list and the missing-database
    // note are shown in exactly opposite cases.
    const bool stored = testsBox_ && !testsBox_->isEmpty();
    if (instructions_) {
        // The instructions show while the query is empty and no year change has happened since.
        instructions_->setVisible(!searching_);
    }
    if (empty_) {
        empty_->setVisible(!stored);
    }
    if (resultsArea_) {
        resultsArea_->setVisible(stored);
    }
    if (noMatches_) {
        // The no-matches note needs all three: stored data, an active search and zero results.
        noMatches_->setVisible(stored && searching_ && results_.empty());
    }
    // Compared first, so the chips are given the years only when they differ.
    if (chips_ && chips_->years() != years_) {
        chips_->setYears(years_);
    }
}

// ---- input and results

void _SearchScreenCustomState::onQueryChanged(const QString& text) {
    query_ = text;
    // Clearing the field ends searching even after a year change, so the results empty and the
    // instructions return.
    searching_ = !text.isEmpty();
    refreshParts();
    _buildSearchResults();
}

void _SearchScreenCustomState::onYearsChanged(const QStringList& selected) {
    selectedYears_ = selected;
    // Any year change counts as searching, so a search runs with the current query even when it is
    // empty.
    searching_ = true;
    refreshParts();
    _buildSearchResults();
}

void _SearchScreenCustomState::_buildSearchResults() {
    // Each call takes a new generation first, so a search still running for an earlier call goes
    // stale even when this call ends with an empty list.
    const std::uint64_t generation = ++*generation_;
    if (!testsBox_ || testsBox_->isEmpty() || !searching_) {
        showResults({});
        return;
    }
    // Most queries are answered from the index in well under a millisecond: then in this turn,
    // without the round trip to the worker. A slow one goes to the worker and the field stays live.
    if (std::shared_ptr<const search::SearchIndex> index =
            search::SearchIndexCache::of(*testsBox_).current()) {
        if (std::optional<std::vector<TestPtr>> found =
                index->searchWithin(query_, selectedYears_, kInlineSearchBudget)) {
            showResults(std::move(*found));
            return;
        }
    }
    // The query and years are copied into the task, so later edits do not change what this search
    // looks for.
    startDetached(runSearch(generation, query_, selectedYears_), "Searching the questions");
}

QCoro::Task<> _SearchScreenCustomState::runSearch(std::uint64_t generation, QString query,
                                                  QStringList years) {
    // After every await, both the guard and the generation are checked, and the search stops if
    // either fails.
    engine::ScreenGuard guard(this);
    std::shared_ptr<std::atomic<std::uint64_t>> current = generation_;
    search::SearchIndexCache& cache = search::SearchIndexCache::of(*testsBox_);
    std::shared_ptr<const search::SearchIndex> index = cache.current();
    if (!index) {
        // With no index built yet, the search waits for it, then drops out if a newer change came
        // meanwhile.
        auto readying = cache.ready();
        index = co_await std::move(readying);
        if (!guard || current->load() != generation) {
            co_return;
        }
    }
    // The worker search is also given the counter and this generation.
    auto searching = search::searchOffThread(index, query, years, current, generation);
    std::vector<TestPtr> found = co_await std::move(searching);
    if (!guard || current->load() != generation) {
        co_return;  // a newer change supersedes this search
    }
    showResults(std::move(found));
}

void _SearchScreenCustomState::showResults(std::vector<TestPtr> results) {
    // A copy stays in results_ for the no-matches test and the row-count check below, while the
    // vector itself moves into the model.
    results_ = results;
    if (noMatches_) {
        noMatches_->setVisible(testsBox_ && !testsBox_->isEmpty() && searching_ &&
                               results_.empty());
    }
    settleScrollBar();
    // A screenful of rows now; the rest a few at a time in later turns, so a keystroke never
    // waits for the text of a hundred results to be laid out.
    model_.setResults(std::move(results), kRowsPerTurn);
    // Each showing gets its own number; a row-adding timer from an earlier showing sees a
    // different number and stops.
    const std::uint64_t shownAt = ++shownGeneration_;
    // Example: 20 results leave the model with fewer rows than results_, so addRowsLater starts.
    if (model_.rowCount() < static_cast<int>(results_.size())) {
        addRowsLater(shownAt);
    }
    emit resultsShown();
}

void _SearchScreenCustomState::settleScrollBar() {
    if (!resultsArea_ || !delegate_) {
        return;
    }
    // Results that cannot fit on the screen even with every row at its lowest will scroll: the
    // bar comes before the rows are measured, so they are laid out once, at the width they keep,
    // and not again when it would appear under them.
    const qint64 lowest = static_cast<qint64>(results_.size()) * delegate_->lowestRowHeight();
    // Example: with a lowest row height of 60 and this state widget 700 high, 12 results (720)
    // force the bar on, while 11 (660) leave it as needed.
    const Qt::ScrollBarPolicy policy =
        lowest > height() ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded;
    if (resultsArea_->verticalScrollBarPolicy() != policy) {
        resultsArea_->setVerticalScrollBarPolicy(policy);
    }
}

void _SearchScreenCustomState::addRowsLater(std::uint64_t shownAt) {
    QTimer::singleShot(0, this, [this, shownAt] {
        // Results shown since have rows of their own.
        if (shownAt == shownGeneration_ && model_.addRows(kRowsPerTurn)) {
            addRowsLater(shownAt);
        }
    });
}

void _SearchScreenCustomState::openDetails(const TestPtr& test) {
    if (engine::Navigator* navigator = engine::Navigator::of(this)) {
        navigator->push(new TestDetailsScreenCustom(test));
    }
}

// ---- the store

QCoro::Task<> _SearchScreenCustomState::_initBox() {
    // An open failure is only logged; box stays null, so the page shows the missing-database note.
    engine::ScreenGuard guard(this);
    store::Box* box = nullptr;
    try {
        auto opening = _testsRepository.openTestsBox();
        box = co_await std::move(opening);
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("Tests store: ") + QString::fromUtf8(e.what());
    }
    if (!guard) {
        co_return;
    }
    testsBox_ = box;
    // On the first open, before anything is painted and with no index cached, reading the years
    // would build the index ahead of the first frame, so it waits for AfterFirstPaint. With an
    // index already cached, it runs now.
    if (!firstFrameDrawn_ && testsBox_ && !search::SearchIndexCache::of(*testsBox_).current()) {
        yearsAfterFirstFrame_ = true;
        // Shows the parts for the opened store now, though the years come later.
        refreshParts();
        co_return;
    }
    auto reading = readYearsAndSearch();
    co_await std::move(reading);
}

QCoro::Task<> _SearchScreenCustomState::readYearsAndSearch() {
    engine::ScreenGuard guard(this);
    auto reading = _initYears();
    co_await std::move(reading);
    if (!guard) {
        co_return;
    }
    refreshParts();
    _buildSearchResults();
}

QCoro::Task<> _SearchScreenCustomState::_initYears() {
    engine::ScreenGuard guard(this);
    // With no store open there is nothing to read, and yearsRead is not emitted.
    if (!testsBox_) {
        co_return;
    }
    auto readying = search::SearchIndexCache::of(*testsBox_).ready();
    std::shared_ptr<const search::SearchIndex> index = co_await std::move(readying);
    if (!guard) {
        co_return;
    }
    // The all-years entry always comes first, ahead of the years the index lists.
    years_ = QStringList{QString::fromLatin1(search::kAllYears)} + index->years();
    refreshParts();
    emit yearsRead();
}

QCoro::Task<> _SearchScreenCustomState::_checkAndDownloadTests() {
    engine::ScreenGuard guard(this);
    TestChecker checker(_testsRepository);
    const ThemeData theme = theme_;
    auto checking = checker.checkAndDownloadTests(this, theme, false);
    const bool complete = co_await std::move(checking);
    if (!guard) {
        co_return;
    }
    // Only a complete check reopens the store and reads the years and results again; otherwise a
    // snack bar says the search needs all questions.
    if (complete) {
        auto again = _initBox();
        co_await std::move(again);
        if (!guard) {
            co_return;
        }
    } else {
        showSnackBar(this, QStringLiteral("Please download all mcqs to enable the search feature"),
                     kMessageMs);
    }
    // checkEnded is emitted in both cases, unless the guard failed during one of the awaits.
    emit checkEnded(complete);
}

QCoro::Task<> _SearchScreenCustomState::_refresh() {
    engine::ScreenGuard guard(this);
    DownloadConfirmationTexts texts;
    texts.title = QStringLiteral("Refresh Database");
    texts.content = QStringLiteral("Do you want to refresh?");
    texts.cancelButtonText = QStringLiteral("No");
    texts.confirmButtonText = QStringLiteral("Yes");
    TestsRepository repository = _testsRepository;
    const ThemeData theme = theme_;
    auto asking = repository.showDownloadConfirmationDialog(this, theme, texts);
    // The dialog's result is not read here; once it returns, the store is opened again in either
    // case.
    co_await std::move(asking);
    if (!guard) {
        co_return;
    }
    auto again = _initBox();
    co_await std::move(again);
}

}  // namespace lumi
