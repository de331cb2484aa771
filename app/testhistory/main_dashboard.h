// Test history dashboard and its background sync: pull other machines' attempts, then re-send
// the ones that never got through, and report both counts.
#pragma once

#include <QDate>
#include <QLabel>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QString>
#include <QStringList>
#include <QToolButton>
#include <QWidget>

#include <functional>
#include <memory>

#include <QCoro/QCoroTask>

#include "testhistory/attempt_list.h"
#include "testhistory/dashboard_components.h"
#include "testhistory/data_processing.h"
#include "testhistory/pull_to_refresh.h"
#include "theme_provider.h"
#include "widgets/scroll_column.h"

namespace lumi {

class SettingsView;
class _BoxListViewState;

class SyncManagerTest {
  public:
    static constexpr int kMessageMs = 3000;

    // {"newTests": downloaded attempts that were scored, "uploadedTests": re-sent attempts the
    // server confirmed}. Signed out: both 0 and no request. A step that fails counts 0; never
    // fails itself.
    static QCoro::Task<QMap<QString, int>> performBackgroundSync();

    // "2 new tests downloaded and 1 test uploaded"; empty when both are 0.
    static QString syncResultText(int newTests, int uploadedTests);
    // Shows that text on the screen for 3 s; nothing when it is empty.
    static void showSyncResultSnackBar(QWidget* context, int newTests, int uploadedTests);
};

// The screen behind the home app bar's chart icon; it takes no arguments.
class BoxListView : public QWidget {
    Q_OBJECT
  public:
    explicit BoxListView(QWidget* parent = nullptr);
    _BoxListViewState* state() const { return state_; }

  private:
    _BoxListViewState* state_;
};

class _BoxListViewState : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kPageSize = 50;
    static constexpr int kMessageMs = 3000;

    explicit _BoxListViewState(QWidget* parent = nullptr);
    ~_BoxListViewState() override;

    // What the screen holds.
    bool isSyncing() const { return syncing_; }
    bool isLoaded() const { return loaded_; }
    const ProcessedResults& allResults() const { return allResults_; }
    const ProcessedResults& filteredResults() const { return filtered_; }
    const DashboardData& totals() const { return totals_; }
    const DashboardFilter& filter() const { return filter_; }
    bool analyticsExpanded() const { return expanded_; }
    int shownItems() const { return shownItems_; }

    // The parts on display; null until loaded.
    SettingsView* settingsView() const { return view_; }
    OverviewDashboard* analytics() const { return analytics_; }
    AttemptList* attemptList() const { return list_; }
    QScrollArea* scrollArea() const { return scroll_; }
    QPushButton* loadMoreButton() const { return loadMore_; }
    QLabel* emptyText() const { return empty_; }
    QToolButton* infoAction() const { return info_; }
    QToolButton* syncAction() const { return sync_; }
    QWidget* syncSpinner() const { return spinner_; }
    PullToRefresh* pullToRefresh() const { return pull_; }

    QCoro::Task<void> _initializeData();
    QCoro::Task<void> _checkAndDownloadTests();
    QCoro::Task<void> _loadProcessedTestResults();
    void _updateDashboardData(const ProcessedResults& results);
    ProcessedResults _filterResults(const ProcessedResults& results) const;
    QStringList _getCurrentSubjects() const;
    void _showMonthYearSelector();
    QCoro::Task<void> _performSync();
    QCoro::Task<void> _checkSolution(ProcessedTestResult result);
    QCoro::Task<void> _reAttemptTest(ProcessedTestResult result);
    void _showInfoDialog();
    static QWidget* _buildInfoSection(const QString& heading, const QStringList& lines);
    void _scrollListener();
    void _loadMoreItems();

    // The filter changes of the analytics card.
    void chooseType(const QString& type);
    void choosePeriod(const QString& period);
    void chooseSubject(const QString& subject);
    void toggleAnalytics();

  signals:
    // A load has replaced the results.
    void loaded();
    // A sync started here has ended.
    void synced();

  private:
    QWidget* build(const ThemeData& theme);
    void refresh();
    void setSyncing(bool syncing);
    void showMessage(const QString& message);
    QWidget* messageContext();

    SettingsView* view_ = nullptr;
    ThemeData theme_;
    bool syncing_ = false;
    bool loaded_ = false;
    ProcessedResults allResults_;
    ProcessedResults filtered_;
    DashboardData totals_;
    DashboardFilter filter_;
    bool expanded_ = true;
    int shownItems_ = kPageSize;

    QPointer<OverviewDashboard> analytics_;
    QPointer<AttemptList> list_;
    QPointer<ScrollColumn> scroll_;
    QPointer<QPushButton> loadMore_;
    QPointer<QLabel> empty_;
    QPointer<QToolButton> info_;
    QPointer<QToolButton> sync_;
    QPointer<QWidget> spinner_;
    QPointer<PullToRefresh> pull_;
};

}  // namespace lumi
