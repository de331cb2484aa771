// What the month dialog of the test history holds and decides, without widgets: the months that
// have attempts, grouped by exam cycle (June to May), and the candidate's ticks.
#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include "testhistory/data_processing.h"

namespace lumi {

class _MonthYearSelectorState {
  public:
    // selected: the months chosen so far; results: every attempt; today decides the cycle shown
    // first (none when no attempt falls in it).
    _MonthYearSelectorState(QList<QDate> selected, const ProcessedResults& results,
                            const QDate& today);

    const QList<QDate>& selectedDates() const { return selectedDates_; }
    const QList<QDate>& availableDates() const { return availableDates_; }
    const QString& selectedCycle() const { return selectedCycle_; }
    bool selectAll() const { return selectAll_; }

    // The first of each month with an attempt, newest first.
    static QList<QDate> _generateAvailableDates(const ProcessedResults& results);
    // The cycle labels of the available months, newest first.
    QStringList _getAvailableCycles() const;
    // "2024-2025" for any date from June 2024 to May 2025.
    static QString _getCycleString(const QDate& date);
    // The available months of the cycle, June first and May last.
    QList<QDate> _getAvailableMonthsInCycle(const QString& cycle) const;
    // The place of a month in the cycle that starts in June of firstYear: June 0 ... May 11.
    static int _sortMonthsInCycle(const QDate& date, int firstYear);
    // "January 2025".
    static QString _getMonthYearString(const QDate& date);
    static QString _getMonthName(int month);

    bool isTicked(const QDate& month) const;

    // The candidate's actions in the dialog.
    void chooseCycle(const QString& cycle);
    void setSelectAll(bool value);
    void setTicked(const QDate& month, bool ticked);

  private:
    bool allOfCycleTicked() const;

    QList<QDate> selectedDates_;
    QList<QDate> availableDates_;
    QString selectedCycle_;
    bool selectAll_ = false;
};

}  // namespace lumi
