// The question search ("Search"), opened from the previous-year browser: previous-year questions
// found by a text and a choice of years as the candidate types, one card per result, and the
// details of a question on a tap. Works on what the tests store holds.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QListView>
#include <QPointer>
#include <QScrollArea>
#include <QString>
#include <QStringList>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include <QCoro/QCoroTask>

#include "search_screen_parts.h"
#include "tests_repository.h"
#include "theme_provider.h"

namespace lumi {

class SettingsView;
class _SearchScreenCustomState;

class SearchScreenCustom : public QWidget {
    Q_OBJECT
  public:
    explicit SearchScreenCustom(QWidget* parent = nullptr);
    _SearchScreenCustomState* state() const { return state_; }

  private:
    _SearchScreenCustomState* state_;
};

class _SearchScreenCustomState : public QWidget {
    Q_OBJECT
  public:
    explicit _SearchScreenCustomState(QWidget* parent = nullptr);

    const QString& query() const { return query_; }
    bool isSearching() const { return searching_; }
    const QStringList& selectedYears() const { return selectedYears_; }
    // "All Years" and then the distinct years of the stored previous-year questions.
    const QStringList& years() const { return years_; }
    store::Box* testsBox() const { return testsBox_; }
    // The results on display, in the order shown.
    const std::vector<TestPtr>& results() const { return results_; }

    // Parts on display (null until the settings store is open).
    SettingsView* settingsView() const { return view_; }
    QLineEdit* searchField() const { return field_; }
    MultiSelectChip* yearChips() const { return chips_; }
    QWidget* instructions() const { return instructions_; }
    QLabel* emptyNotice() const { return empty_; }
    QLabel* noMatchesNote() const { return noMatches_; }
    QListView* resultsArea() const { return resultsArea_; }
    const SearchResultsModel& resultsModel() const { return model_; }
    QToolButton* infoAction() const { return info_; }
    QToolButton* refreshAction() const { return refresh_; }

    QCoro::Task<> _initBox();
    QCoro::Task<> _initYears();
    QCoro::Task<> _checkAndDownloadTests();
    // Works out the results for the query and years now set, and shows them when no later
    // change has superseded them.
    void _buildSearchResults();
    QWidget* _buildInstructions(const ThemeData& theme);

  signals:
    // The results of the latest change are in the list.
    void resultsShown();
    // The years were read again.
    void yearsRead();
    // The check after the first frame has ended.
    void checkEnded(bool complete);

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    QWidget* build(const ThemeData& theme);
    void onQueryChanged(const QString& text);
    void onYearsChanged(const QStringList& selected);
    void showResults(std::vector<TestPtr> results);
    // Puts up the list's scroll bar at once when the results are sure to scroll.
    void settleScrollBar();
    // Adds the next rows of the results shown at shownAt in a later turn, and so on.
    void addRowsLater(std::uint64_t shownAt);
    void refreshParts();
    QCoro::Task<> runSearch(std::uint64_t generation, QString query, QStringList years);
    // The years, then the results of the query and years now set.
    QCoro::Task<> readYearsAndSearch();
    QCoro::Task<> _refresh();
    void openDetails(const TestPtr& test);

    QString query_;
    bool searching_ = false;
    QStringList selectedYears_;
    QStringList years_;
    store::Box* testsBox_ = nullptr;
    TestsRepository _testsRepository;
    bool firstFrameSeen_ = false;
    bool firstFrameDrawn_ = false;
    // The index was not built when the store was taken: the years are read after the first
    // frame, which does not wait for the snapshot of a large store.
    bool yearsAfterFirstFrame_ = false;
    ThemeData theme_ = lightTheme();
    std::vector<TestPtr> results_;
    SearchResultsModel model_;
    std::shared_ptr<std::atomic<std::uint64_t>> generation_;
    std::uint64_t shownGeneration_ = 0;  // counts the result lists shown

    SettingsView* view_ = nullptr;
    QPointer<QLineEdit> field_;
    QPointer<MultiSelectChip> chips_;
    QPointer<QWidget> instructions_;
    QPointer<QLabel> empty_;
    QPointer<QLabel> noMatches_;
    QPointer<QListView> resultsArea_;
    QPointer<SearchResultDelegate> delegate_;
    QPointer<QToolButton> info_;
    QPointer<QToolButton> refresh_;
};

}  // namespace lumi
