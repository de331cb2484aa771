// The visible parts of the test history: the collapsible "Test Analytics" card with its three
// menus, animated totals and pie chart; one attempt card; and the month dialog.
#pragma once

#include <QDate>
#include <QEasingCurve>
#include <QLabel>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <vector>

#include "testhistory/data_processing.h"
#include "testhistory/month_year_selection.h"
#include "theme_provider.h"
#include "widgets/modern_dropdown.h"

class QComboBox;
class QCheckBox;
class QPropertyAnimation;
class QToolButton;
class QVariantAnimation;
class QVBoxLayout;

QT_FORWARD_DECLARE_CLASS(QChart)
QT_FORWARD_DECLARE_CLASS(QChartView)
QT_FORWARD_DECLARE_CLASS(QPieSeries)
QT_FORWARD_DECLARE_CLASS(QPieSlice)

namespace lumi {

class ScreenDialog;

namespace dashboard_colour {
inline constexpr QRgb correct = 0xFF4CAF50;  // green
inline constexpr QRgb wrong = 0xFFF44336;    // red
inline constexpr QRgb skipped = 0xFF2196F3;  // blue
inline constexpr QRgb empty = 0xFF9E9E9E;    // grey
inline constexpr QRgb detail = 0xFF9E9E9E;   // an attempt's type and date
}  // namespace dashboard_colour

// The prefix and the whole part of a number that runs to each new value over 500 ms (ease-out),
// from the value shown before (from 0 when first shown).
class AnimatedCount : public QLabel {
    Q_OBJECT
  public:
    static constexpr int kDurationMs = 500;

    explicit AnimatedCount(int value, QString prefix = {}, QWidget* parent = nullptr);
    ~AnimatedCount() override;

    void setValue(int value);
    int value() const { return value_; }
    // The number on display now.
    int shown() const { return shown_; }
    QVariantAnimation* animation() const { return animation_; }

  private:
    void show(double number);

    QString prefix_;
    int value_;
    int shown_ = 0;
    double from_ = 0;
    QVariantAnimation* animation_;
};

// One section of the pie: its colour, value and title ("" for none).
struct PieSection {
    QColor colour;
    double value;
    QString title;
    bool operator==(const PieSection&) const = default;
};
// Correct, wrong and skipped with their shares ("66.7%"), leaving out a kind that is 0; one
// grey section without a title when all are 0.
std::vector<PieSection> pieSectionsFor(const DashboardData& data);

// The totals as a ring: a hole in the middle, the first section from the top, no interaction.
class AnimatedPieChart : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kHeight = 120;
    static constexpr double kHoleRadius = 20;
    static constexpr double kSectionRadius = 37.5;
    static constexpr int kChangeMs = 750;
    static constexpr int kEmptyChangeMs = 150;
    // A label never gets smaller than this to fit its ring.
    static constexpr int kSmallestLabelPixels = 8;

    explicit AnimatedPieChart(const DashboardData& data, QWidget* parent = nullptr);

    void setData(const DashboardData& data);
    QChart* chart() const { return chart_; }
    QPieSeries* series() const { return series_; }
    // The slices drawn now (a kind whose count is 0 keeps a slice of value 0, drawn as nothing).
    std::vector<QPieSlice*> drawnSlices() const;

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void fitRing();
    // The labels' size: the font's own, or smaller where a label would not fit the ring.
    void fitLabels(double side);

    QChartView* view_;
    QChart* chart_;
    QPieSeries* series_;
    std::vector<PieSection> sections_;
};

// One legend row: a check, cross or minus (by the label) in the colour, "<label>: " and the count.
QWidget* _buildAnimatedLegendItem(const QColor& colour, const QString& label, int value,
                                  AnimatedCount** count = nullptr);

// The "Test Analytics" card. Its parts are updated in place by setData, so the counters and the
// chart run from the values they showed.
class OverviewDashboard : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kExpandMs = 300;

    struct Callbacks {
        std::function<void(const QString&)> typeChosen;
        std::function<void(const QString&)> periodChosen;
        std::function<void(const QString&)> subjectChosen;
        std::function<void()> expandToggled;
    };
    struct State {
        DashboardData data;
        bool expanded = true;
        QString type;
        QStringList types;
        QString period;
        QStringList periods;
        QString subject;
        QStringList subjects;
    };

    OverviewDashboard(const State& state, Callbacks callbacks, const ThemeData& theme,
                      QWidget* parent = nullptr);

    void setState(const State& state);
    const State& state() const { return state_; }

    QToolButton* expandButton() const { return expand_; }
    QWidget* body() const { return body_; }
    ModernDropdown* typeMenu() const { return type_; }
    ModernDropdown* periodMenu() const { return period_; }
    ModernDropdown* subjectMenu() const { return subject_; }
    AnimatedCount* totalCount() const { return total_; }
    AnimatedCount* correctCount() const { return correct_; }
    AnimatedCount* wrongCount() const { return wrong_; }
    AnimatedCount* skippedCount() const { return skipped_; }
    AnimatedPieChart* pieChart() const { return pie_; }
    QPropertyAnimation* bodyAnimation() const { return bodyAnimation_; }

  private:
    void setExpanded(bool expanded, bool animate);

    State state_;
    ThemeData theme_;
    QToolButton* expand_;
    QWidget* body_;
    ModernDropdown* type_;
    ModernDropdown* period_;
    ModernDropdown* subject_;
    AnimatedCount* total_ = nullptr;
    AnimatedCount* correct_ = nullptr;
    AnimatedCount* wrong_ = nullptr;
    AnimatedCount* skipped_ = nullptr;
    AnimatedPieChart* pie_;
    QPropertyAnimation* bodyAnimation_;
};

OverviewDashboard* buildOverviewDashboard(
    const DashboardData& data, bool expanded, const QString& type, const QStringList& types,
    const QString& period, const QStringList& periods, const QString& subject,
    const QStringList& subjects, std::function<void(const QString&)> typeChosen,
    std::function<void(const QString&)> periodChosen,
    std::function<void(const QString&)> subjectChosen, std::function<void()> expandToggled,
    const ThemeData& theme);

// "5/7/2024".
QString _formatDate(const QDate& date);

// One attempt: its place in the list, name and the two actions, then its counts, type and date.
// The object name is "attempt:<test id>".
QWidget* buildTestHistoryItem(QWidget* context, const ProcessedTestResult& result, int index,
                              std::function<void(const ProcessedTestResult&)> onReattempt,
                              std::function<void(const ProcessedTestResult&)> onCheckSolution,
                              const ThemeData& theme);

// "Select Months": the exam cycle's menu, "Select/Unselect All" and a tick per month with an
// attempt. "OK" hands the ticked months to the callback; "Cancel" or a tap beside the card
// changes nothing.
class MonthYearSelector : public QWidget {
    Q_OBJECT
  public:
    MonthYearSelector(std::function<void(QList<QDate>)> onSelected, QList<QDate> selected,
                      const ProcessedResults& results, const QDate& today, const ThemeData& theme,
                      QWidget* parent = nullptr);

    const _MonthYearSelectorState& model() const { return state_; }
    QComboBox* cycleMenu() const;
    QCheckBox* selectAllBox() const { return selectAll_; }
    QList<QCheckBox*> monthBoxes() const;
    // Hands the ticked months over.
    void confirm();

  private:
    void refresh();

    std::function<void(QList<QDate>)> onSelected_;
    _MonthYearSelectorState state_;
    ThemeData theme_;
    ModernDropdown* cycle_;
    QCheckBox* selectAll_;
    QWidget* months_;
    QVBoxLayout* monthsLayout_;
};

// The dialog that holds the selector, over screen; it deletes itself when closed.
ScreenDialog* showMonthYearSelectorDialog(QWidget* screen, const ThemeData& theme,
                                          std::function<void(QList<QDate>)> onSelected,
                                          QList<QDate> selected, const ProcessedResults& results,
                                          const QDate& today);

}  // namespace lumi
