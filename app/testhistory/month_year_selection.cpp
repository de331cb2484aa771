/*
 * Holds the month dialog's state without widgets. The constructor collects each month that has an
 * attempt, picks the exam cycle (June to May) that contains today, and derives Select All from the
 * current ticks. Every tick change recomputes Select All. Choosing a cycle clears all ticks, and
 * Select All replaces the ticks with the cycle's months. Months are compared by year and month
 * only, so the day of a ticked date never matters.
 */
#include "testhistory/month_year_selection.h"

#include <algorithm>
#include <set>

namespace lumi {

// The initializers run in declaration order. selectAll_ comes last because allOfCycleTicked reads
// availableDates_ and selectedCycle_.
_MonthYearSelectorState::_MonthYearSelectorState(QList<QDate> selected,
                                                 const ProcessedResults& results,
                                                 const QDate& today)
    : selectedDates_(std::move(selected)),
      availableDates_(_generateAvailableDates(results)),
      selectedCycle_(_getCycleString(today)),
      selectAll_(allOfCycleTicked()) {}

bool _MonthYearSelectorState::allOfCycleTicked() const {
    // By the months themselves, not by counting: a ticked month without attempts (the current
    // one, say) is not a month of the list.
    const QList<QDate> months = _getAvailableMonthsInCycle(selectedCycle_);
    // A cycle with no available months never counts as all ticked, so Select All stays off for it.
    return !months.isEmpty() && std::all_of(months.begin(), months.end(),
                                            [this](const QDate& m) { return isTicked(m); });
}

QList<QDate> _MonthYearSelectorState::_generateAvailableDates(const ProcessedResults& results) {
    // The descending set removes duplicates and sorts newest first. Setting the day to 1 merges
    // attempts from the same month.
    std::set<QDate, std::greater<>> months;
    for (const auto& result : results) {
        const QDate date = result->date.date();
        // Attempts with an invalid date add no month.
        if (date.isValid()) {
            months.insert(QDate(date.year(), date.month(), 1));
        }
    }
    return QList<QDate>(months.begin(), months.end());
}

QStringList _MonthYearSelectorState::_getAvailableCycles() const {
    QStringList cycles;
    for (const QDate& date : availableDates_) {
        const QString cycle = _getCycleString(date);
        if (!cycles.contains(cycle)) {
            cycles.append(cycle);
        }
    }
    // The labels start with a four-digit year, so a descending string sort puts "2024-2025" before
    // "2023-2024".
    std::sort(cycles.begin(), cycles.end(), std::greater<>());
    return cycles;
}

QString _MonthYearSelectorState::_getCycleString(const QDate& date) {
    // For example, May 2025 (month 5) gives first 2024 and "2024-2025", while June 2025 gives
    // "2025-2026".
    const int first = date.month() >= 6 ? date.year() : date.year() - 1;
    return QString::number(first) + QLatin1Char('-') + QString::number(first + 1);
}

QList<QDate> _MonthYearSelectorState::_getAvailableMonthsInCycle(const QString& cycle) const {
    bool isNumber = false;
    // Only the text before the first '-' is parsed. A label that is not a number, such as an empty
    // one, gives no months.
    const int first = cycle.section(QLatin1Char('-'), 0, 0).toInt(&isNumber);
    if (!isNumber) {
        return {};
    }
    const QDate from(first, 6, 1);
    // Available months are stored as the 1st of the month, so the June 1 to May 31 bounds take
    // every month of the cycle.
    const QDate to(first + 1, 5, 31);
    QList<QDate> months;
    for (const QDate& date : availableDates_) {
        if (date >= from && date <= to) {
            months.append(date);
        }
    }
    // availableDates_ is newest first, so the months are reordered by their place in the cycle.
    // With first 2024: June 2024 is 0, December 2024 is 6, January 2025 is 7 and May 2025 is 11.
    std::stable_sort(months.begin(), months.end(), [first](const QDate& a, const QDate& b) {
        return _sortMonthsInCycle(a, first) < _sortMonthsInCycle(b, first);
    });
    return months;
}

int _MonthYearSelectorState::_sortMonthsInCycle(const QDate& date, int firstYear) {
    // Only meaningful for a date inside the cycle: the first year holds June to December, and the
    // next year holds January to May.
    return date.year() == firstYear ? date.month() - 6 : date.month() + 6;
}

QString _MonthYearSelectorState::_getMonthYearString(const QDate& date) {
    return _getMonthName(date.month()) + QLatin1Char(' ') + QString::number(date.year());
}

QString _MonthYearSelectorState::_getMonthName(int month) {
    static const char* const names[] = {"January", "February", "March",     "April",
                                        "May",     "June",     "July",      "August",
                                        "September", "October", "November", "December"};
    // A month outside 1 to 12 gives an empty name.
    return month >= 1 && month <= 12 ? QString::fromLatin1(names[month - 1]) : QString();
}

bool _MonthYearSelectorState::isTicked(const QDate& month) const {
    return std::any_of(selectedDates_.begin(), selectedDates_.end(), [&month](const QDate& d) {
        return d.year() == month.year() && d.month() == month.month();
    });
}

void _MonthYearSelectorState::chooseCycle(const QString& cycle) {
    selectedCycle_ = cycle;
    selectedDates_.clear();
    selectAll_ = false;
}

void _MonthYearSelectorState::setSelectAll(bool value) {
    selectAll_ = value;
    // Turning Select All off clears every tick, including ticks outside the selected cycle.
    selectedDates_ = value ? _getAvailableMonthsInCycle(selectedCycle_) : QList<QDate>();
}

void _MonthYearSelectorState::setTicked(const QDate& month, bool ticked) {
    if (ticked) {
        // Ticks are appended without a duplicate check. Unticking removes every entry with that
        // month, so duplicates never outlive an untick.
        selectedDates_.append(month);
    } else {
        selectedDates_.removeIf([&month](const QDate& d) {
            return d.year() == month.year() && d.month() == month.month();
        });
    }
    selectAll_ = allOfCycleTicked();
}

}  // namespace lumi
