/*
 * Builds the test history screen. _BoxListViewState reads the processed attempts, sorts them
 * newest first, filters them through a DashboardFilter and draws the analytics card, a paged
 * attempt list, a "Load More" button and an empty text inside a SettingsView, whose build callback
 * makes the page. Until the first load finishes build returns a spinner page; afterwards refresh
 * pushes totals, filter and page size into the widgets already built. Loading, syncing,
 * re-attempting and checking solutions run as detached coroutines that check a screen guard after
 * each await, and the two question actions look up an attempt's questions by number in the tests
 * store.
 */
#include "testhistory/main_dashboard.h"

#include <QDebug>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>

#include "box_setup.h"
#include "detached.h"
#include "engine/navigator.h"
#include "engine/screen_guard.h"
#include "lumi/store/store.h"
#include "mcqs/explanation_screen.h"
#include "mcqs/mcq_test_screen.h"
#include "mcqs/question_map.h"
#include "mcqs/test_result_service.h"
#include "mcqs/tests_store_index.h"
#include "settings_store.h"
#include "syllabu/circular_step_progress.h"
#include "test_checker.h"
#include "testhistory/attempt_list.h"
#include "testhistory/dashboard_components.h"
#include "testhistory/dashboard_texts.h"
#include "testhistory/processed_test_result_service.h"
#include "tests_repository.h"
#include "widgets/app_bar.h"
#include "widgets/busy_ring.h"
#include "widgets/screen_dialog.h"
#include "widgets/spinner_page.h"

namespace lumi {

namespace {

// The stored questions of an attempt's answers, in the attempt's order, each found by its
// number alone across the whole tests store; numbers the store lacks are left out.
struct FoundQuestions {
    // Filled together with answers, so entry i of one belongs to entry i of the other.
    QuestionMaps maps;
    QStringList answers;  // the chosen option's text, "" for none
    QString testType;     // the stored attempt's
};

// Reuses the tests box when it is already open; otherwise opens it through TestsRepository.
QCoro::Task<store::Box*> openTestsBox() {
    store::Store& store = store::Store::instance();
    if (store.isBoxOpen(box_name::tests)) {
        co_return &store.box(box_name::tests);
    }
    TestsRepository repository(store);
    auto opening = repository.openTestsBox();
    co_return co_await std::move(opening);
}

// Gives nullopt when no stored attempt has this id; otherwise lists that may be empty when no
// number matches, which callers report with kNoQuestions.
QCoro::Task<std::optional<FoundQuestions>> questionsOf(const QString& testId) {
    auto finding = TestResultService::getTestResult(testId);
    const std::shared_ptr<TestResult> attempt = co_await std::move(finding);
    if (!attempt) {
        co_return std::nullopt;
    }
    auto opening = openTestsBox();
    store::Box* tests = co_await std::move(opening);
    // The index is built once per call, and each answer looks up its question by number only,
    // whatever test it came from.
    const TestsStoreIndex index = TestsStoreIndex::of(*tests);
    FoundQuestions found;
    found.testType = attempt->testType;
    for (const auto& [number, choice] : attempt->options) {
        const TestPtr question = index.findByNumber(number);
        // Skipping both appends keeps maps and answers aligned.
        if (!question) {
            continue;
        }
        found.maps.append(questionMapFromTest(*question, false));
        found.answers.append(ProcessedTestResultService::_getCorrectOption(*question, choice));
    }
    co_return found;
}

}  // namespace

BoxListView::BoxListView(QWidget* parent)
    : QWidget(parent), state_(new _BoxListViewState(this)) {
    setObjectName(QStringLiteral("BoxListView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(state_);
}

_BoxListViewState::_BoxListViewState(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("BoxListViewState"));
    // The months start as today's, matching the filter's default "Current Month".
    filter_.reload(QDate::currentDate());
    // SettingsView calls this callback with the theme on each redraw; the box it passes is not
    // used.
    view_ = new SettingsView([this](store::Box&, const ThemeData& theme) { return build(theme); },
                             this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);

    // Three starts, none waiting for another; the scroll listener comes with the list.
    startDetached(_initializeData(), "Loading the test history");
    // Runs beside the loading; when the check downloads tests its callback reads the results
    // again.
    startDetached(_checkAndDownloadTests(), "Checking the stored tests");
}

_BoxListViewState::~_BoxListViewState() = default;

// ---- drawing

QWidget* _BoxListViewState::build(const ThemeData& theme) {
    theme_ = theme;
    // Until _initializeData sets loaded_, only a spinner is shown; analytics_ stays null, so
    // refresh does nothing meanwhile.
    if (!loaded_) {
        return makeSpinnerPage();
    }
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("dashboardContent"));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    engine::AppBar* bar = makeAppBar(QString::fromUtf8(dashboard_text::kTitle), theme);
    info_ = makeAppBarAction(QStringLiteral("info_outline"), QStringLiteral("Information"),
                                       theme);
    sync_ = makeAppBarAction(QStringLiteral("sync"), QStringLiteral("Sync"), theme);
    // The busy ring takes the sync button's place while a sync runs, switched by setSyncing.
    spinner_ = new BusyRing(Qt::white, 24, 2.5);
    spinner_->setObjectName(QStringLiteral("syncSpinner"));
    bar->addAction(info_);
    bar->addAction(sync_);
    bar->addAction(spinner_);
    connect(info_, &QToolButton::clicked, this, [this] { _showInfoDialog(); });
    connect(sync_, &QToolButton::clicked, this,
            [this] { startDetached(_performSync(), "Test history sync"); });
    layout->addWidget(bar);

    scroll_ = new ScrollColumn;
    scroll_->setObjectName(QStringLiteral("dashboardScroll"));
    auto* column = new QWidget;
    auto* items = new QVBoxLayout(column);
    items->setContentsMargins(16, 16, 16, 16);
    items->setSpacing(14);

    // The card starts from the current totals and filter; its four callbacks lead back into this
    // class's filter and toggle methods.
    analytics_ = buildOverviewDashboard(
        totals_, expanded_, filter_.type, dashboard::typeChoices(), filter_.period,
        dashboard::periodChoices(), filter_.subject, _getCurrentSubjects(),
        [this](const QString& type) { chooseType(type); },
        [this](const QString& period) { choosePeriod(period); },
        [this](const QString& subject) { chooseSubject(subject); }, [this] { toggleAnalytics(); },
        theme);
    items->addWidget(analytics_);

    // Cards are built by the list as it needs them and read theme_ at that time.
    list_ = new AttemptList(
        scroll_,
        [this](const ProcessedTestResult& result, int index) {
            return buildTestHistoryItem(
                nullptr, result, index,
                [this](const ProcessedTestResult& r) {
                    startDetached(_reAttemptTest(r), "Re-attempt");
                },
                [this](const ProcessedTestResult& r) {
                    startDetached(_checkSolution(r), "Check Solution");
                },
                theme_);
        });
    items->addWidget(list_);
    loadMore_ = new QPushButton(QString::fromUtf8(dashboard_text::kLoadMore));
    loadMore_->setObjectName(QStringLiteral("loadMore"));
    loadMore_->setCursor(Qt::PointingHandCursor);
    setRole(loadMore_, role::raisedButton);
    // Each click adds kPageSize to shownItems_; refresh hides the button once every result is
    // shown.
    connect(loadMore_, &QPushButton::clicked, this, [this] { _loadMoreItems(); });
    items->addWidget(loadMore_, 0, Qt::AlignHCenter);
    empty_ = new QLabel(QString::fromUtf8(dashboard_text::kEmpty));
    empty_->setObjectName(QStringLiteral("emptyText"));
    empty_->setAlignment(Qt::AlignCenter);
    setRole(empty_, role::bodyLarge);
    // Stretch factor 1 lets the empty text take the space the hidden list leaves.
    items->addWidget(empty_, 1);
    items->addStretch();
    scroll_->setColumn(column);
    // Reaching the bottom of the scroll pages in more items, as the button does.
    connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { _scrollListener(); });
    // The pull gesture runs the same sync as the app bar button.
    pull_ = new PullToRefresh(
        scroll_, [this] { return _performSync(); }, theme);
    layout->addWidget(scroll_, 1);

    // build can run while a sync or load is in flight, so the new widgets take the current sync
    // state and data at once.
    setSyncing(syncing_);
    refresh();
    return page;
}

void _BoxListViewState::refresh() {
    // With no card built yet there is nothing to update; the next build calls refresh itself.
    if (!analytics_) {
        return;
    }
    analytics_->setState({totals_, expanded_, filter_.type, dashboard::typeChoices(),
                          filter_.period, dashboard::periodChoices(), filter_.subject,
                          _getCurrentSubjects()});
    // With 25 results and shownItems_ at 20, the list shows 20 and "Load More" stays visible; with
    // 12 it shows 12 and hides the button.
    const int total = static_cast<int>(filtered_.size());
    list_->setResults(filtered_, std::min(shownItems_, total));
    list_->setVisible(total > 0);
    loadMore_->setVisible(shownItems_ < total);
    empty_->setVisible(total == 0);
}

void _BoxListViewState::setSyncing(bool syncing) {
    syncing_ = syncing;
    // Before the page exists only the flag is kept; build applies it.
    if (sync_ && spinner_) {
        sync_->setVisible(!syncing);
        spinner_->setVisible(syncing);
    }
}

QWidget* _BoxListViewState::messageContext() {
    // Snack bars and dialogs attach to the view's content when there is one, else to this widget.
    QWidget* content = view_ ? view_->content() : nullptr;
    return content ? content : this;
}

void _BoxListViewState::showMessage(const QString& message) {
    showSnackBar(messageContext(), message, kMessageMs);
}

// ---- loading and filtering

QCoro::Task<void> _BoxListViewState::_initializeData() {
    // The guard is checked after every await; when it tests false the coroutine returns without
    // touching the widget.
    engine::ScreenGuard guard(this);
    loaded_ = false;
    auto initialising = ProcessedTestResultService::init();
    co_await std::move(initialising);
    if (!guard) {
        co_return;
    }
    auto loading = _loadProcessedTestResults();
    co_await std::move(loading);
    if (!guard) {
        co_return;
    }
    loaded_ = true;
    // redraw calls build again, which now passes the spinner and builds the full page.
    view_->redraw();
    // The first sync starts only once the results are shown.
    startDetached(_performSync(), "Test history sync");
}

QCoro::Task<void> _BoxListViewState::_checkAndDownloadTests() {
    engine::ScreenGuard guard(this);
    // The download callback may run after this coroutine has finished, so it holds a QPointer and
    // checks it before reloading.
    QPointer<_BoxListViewState> self(this);
    auto openingSettings = _initBox();
    store::Box* settings = co_await std::move(openingSettings);
    if (!guard) {
        co_return;
    }
    // The theme comes from the settings box, since theme_ is set only by build, which may not have
    // run yet.
    const ThemeData theme = themeFor(settings::isDarkMode(*settings));
    TestChecker checker;
    auto checking = checker.checkAndDownloadTests(this, theme, false, [self] {
        if (self) {
            startDetached(self->_loadProcessedTestResults(), "Loading the test history");
        }
    });
    const bool ready = co_await std::move(checking);
    // The message appears only when the check reports the tests not ready and the widget still
    // exists.
    if (guard && !ready) {
        showMessage(QString::fromUtf8(dashboard_text::kDownloadRequired));
    }
}

QCoro::Task<void> _BoxListViewState::_loadProcessedTestResults() {
    engine::ScreenGuard guard(this);
    auto reading = ProcessedTestResultService::getAllProcessedResults();
    ProcessedResults results = co_await std::move(reading);
    if (!guard) {
        co_return;
    }
    // Sorted before filtering; filterResults keeps the order, so the list shows the newest first.
    sortNewestFirst(results);
    allResults_ = std::move(results);
    // Every read of the results sets the months back to today's unless Custom months were picked.
    filter_.reload(QDate::currentDate());
    _updateDashboardData(allResults_);
    // Emitted after the totals and widgets have been updated.
    emit loaded();
}

void _BoxListViewState::_updateDashboardData(const ProcessedResults& results) {
    filtered_ = _filterResults(results);
    totals_ = totalsOf(filtered_);
    refresh();
}

ProcessedResults _BoxListViewState::_filterResults(const ProcessedResults& results) const {
    return filterResults(results, filter_, QDate::currentDate());
}

QStringList _BoxListViewState::_getCurrentSubjects() const {
    return dashboard::subjectsFor(filter_.type);
}

void _BoxListViewState::chooseType(const QString& type) {
    filter_.chooseType(type);
    _updateDashboardData(allResults_);
}

void _BoxListViewState::choosePeriod(const QString& period) {
    if (period == QLatin1String(dashboard::kCustom)) {
        // The filter changes only when the dialog is confirmed, in the callback set up in
        // _showMonthYearSelector.
        _showMonthYearSelector();
        refresh();  // the menu goes back to the period in force until the dialog is confirmed
        return;
    }
    filter_.choosePeriod(period, QDate::currentDate());
    _updateDashboardData(allResults_);
}

void _BoxListViewState::chooseSubject(const QString& subject) {
    // Set directly: unlike a type change, a subject change resets nothing else.
    filter_.subject = subject;
    _updateDashboardData(allResults_);
}

void _BoxListViewState::toggleAnalytics() {
    // Only the card's open state changes; the filtered results stay as they are.
    expanded_ = !expanded_;
    refresh();
}

void _BoxListViewState::_showMonthYearSelector() {
    // The dialog can outlive this widget, so its callback checks the QPointer before touching the
    // filter.
    QPointer<_BoxListViewState> self(this);
    showMonthYearSelectorDialog(
        messageContext(), theme_,
        [self](const QList<QDate>& months) {
            if (self) {
                self->filter_.confirmMonths(months);
                self->_updateDashboardData(self->allResults_);
            }
        },
        filter_.selectedMonths, allResults_, QDate::currentDate());
}

// ---- paging

void _BoxListViewState::_scrollListener() {
    if (!scroll_) {
        return;
    }
    const QScrollBar* bar = scroll_->verticalScrollBar();
    // The maximum() > 0 test keeps a column with nothing to scroll, where value and maximum are
    // both 0, from counting as the bottom.
    if (bar->maximum() > 0 && bar->value() == bar->maximum() &&
        shownItems_ < static_cast<int>(filtered_.size())) {
        _loadMoreItems();
    }
}

void _BoxListViewState::_loadMoreItems() {
    // shownItems_ may pass the number of results; refresh clamps it with std::min.
    shownItems_ += kPageSize;
    refresh();
}

// ---- sync

QCoro::Task<void> _BoxListViewState::_performSync() {
    // Checked before setSyncing, so a second start while one is running returns without touching
    // the spinner.
    if (syncing_) {
        co_return;
    }
    engine::ScreenGuard guard(this);
    setSyncing(true);
    // The error is held so the spinner is reset and synced emitted before it is rethrown.
    std::exception_ptr failure;
    try {
        auto syncing = SyncManagerTest::performBackgroundSync();
        const QMap<QString, int> counts = co_await std::move(syncing);
        if (guard) {
            // A key the sync did not report reads as 0.
            const int newTests = counts.value(QStringLiteral("newTests"));
            const int uploaded = counts.value(QStringLiteral("uploadedTests"));
            SyncManagerTest::showSyncResultSnackBar(messageContext(), newTests, uploaded);
            // The results are read again only when a test arrived or was uploaded.
            if (newTests >= 1 || uploaded >= 1) {
                auto loading = _loadProcessedTestResults();
                co_await std::move(loading);
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // When the guard fails no widget is touched, yet a failure is still rethrown.
    if (guard) {
        setSyncing(false);
        emit synced();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

// ---- solutions and re-attempts

QCoro::Task<void> _BoxListViewState::_checkSolution(ProcessedTestResult result) {
    engine::ScreenGuard guard(this);
    auto finding = questionsOf(result.testId);
    const std::optional<FoundQuestions> found = co_await std::move(finding);
    // A missing stored attempt ends silently; only an empty question list is reported.
    if (!guard || !found) {
        co_return;
    }
    if (found->maps.isEmpty()) {
        showMessage(QString::fromUtf8(dashboard_text::kNoQuestions));
        co_return;
    }
    if (engine::Navigator* navigator = engine::Navigator::of(this)) {
        // With no navigator found, nothing is opened.
        navigator->push(new ExplanationScreen(found->maps, found->answers, found->testType));
    }
}

QCoro::Task<void> _BoxListViewState::_reAttemptTest(ProcessedTestResult result) {
    engine::ScreenGuard guard(this);
    auto finding = questionsOf(result.testId);
    const std::optional<FoundQuestions> found = co_await std::move(finding);
    if (!guard || !found) {
        co_return;
    }
    if (found->maps.isEmpty()) {
        showMessage(QString::fromUtf8(dashboard_text::kNoQuestions));
        co_return;
    }
    if (engine::Navigator* navigator = engine::Navigator::of(this)) {
        // The re-attempt takes its name and type from the processed result, while the solution
        // screen takes the type from the stored attempt.
        navigator->push(new McqTestScreen(result.testName, result.testType, found->maps));
    }
}

// ---- information

QWidget* _BoxListViewState::_buildInfoSection(const QString& heading, const QStringList& lines) {
    auto* section = new QWidget;
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* title = new QLabel(heading);
    setRole(title, role::dialogContent);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    column->addWidget(title);
    column->addSpacing(2);
    for (const QString& line : lines) {
        auto* text = new QLabel(line);
        setRole(text, role::dialogContent);
        text->setWordWrap(true);
        column->addWidget(text);
    }
    return section;
}

void _BoxListViewState::_showInfoDialog() {
    auto* dialog = new ScreenDialog(messageContext(), theme_,
                                    QString::fromUtf8(dashboard_text::kInfoTitle), QString());
    dialog->setObjectName(QStringLiteral("dashboardInfoDialog"));
    // The dialog frees itself when closed; no pointer to it is kept.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The dialog is made with an empty text, so its text label is hidden and the two sections form
    // the body.
    if (auto* empty = dialog->card()->findChild<QLabel*>(QStringLiteral("dialogText"))) {
        empty->hide();
    }
    // Turns a table of C strings into a QStringList; range-for works directly on the arrays.
    auto lines = [](const auto& table) {
        QStringList out;
        for (const char* line : table) {
            out << QString::fromUtf8(line);
        }
        return out;
    };
    auto* column = qobject_cast<QVBoxLayout*>(dialog->card()->layout());
    // Inserted at positions 2 and 3 of the card's column, so the features come before the
    // preparation list.
    column->insertWidget(2, _buildInfoSection(QString::fromUtf8(dashboard_text::kFeaturesHeading),
                                              lines(dashboard_text::kFeatures)));
    column->insertWidget(3,
                         _buildInfoSection(QString::fromUtf8(dashboard_text::kPreparationHeading),
                                           lines(dashboard_text::kPreparation)));
    connect(dialog->addButton(QString::fromUtf8(dashboard_text::kClose)), &QPushButton::clicked,
            dialog, &QDialog::accept);
    dialog->show();
}

}  // namespace lumi
