/*
 * Holds the dashboard's menu choices and its filtering without widgets. DashboardFilter's
 * chooseType, choosePeriod, confirmMonths and reload keep the period name, the month list and the
 * allMonths flag in step. passes reads those three to decide the date test after the type and
 * subject tests. filterResults keeps the passing, non-null results in their order, totalsOf adds
 * up their counts, and sortNewestFirst orders them by date.
 */
#include "testhistory/data_processing.h"

#include <algorithm>

namespace lumi {
namespace dashboard {

const QStringList& typeChoices() {
    // The first entry equals dashboard::kAllTypes, which passes treats as no type test at all.
    static const QStringList choices{"All", "PYQ", "Test Series", "Modified PYQ"};
    return choices;
}

const QStringList& periodChoices() {
    // "Custom" never reaches choosePeriod from the screen; choosing it opens the month dialog
    // instead.
    static const QStringList choices{kCurrentMonth, kAllMonths, kCustom};
    return choices;
}

QStringList subjectsFor(const QString& type) {
    static const QStringList pyq{"All Subjects",
                                 "Ancient Medieval",
                                 "Modern India",
                                 "Indian Economy",
                                 "Indian Polity",
                                 "Ecology and Environment",
                                 "Science and Technology",
                                 "Geography",
                                 "CSAT Passages",
                                 "CSAT Maths and Reasoning",
                                 "Random"};
    static const QStringList testSeries{"All Subjects",  "Ancient India", "Medieval India",
                                        "Modern India",  "Indian Polity", "Indian Economy",
                                        "Geography",     "Ecology and Environment"};
    static const QStringList modified{"All Subjects",
                                      "Ancient Medieval",
                                      "Modern India",
                                      "Indian Economy",
                                      "Indian Polity",
                                      "Ecology and Environment",
                                      "Science and Technology",
                                      "Geography"};
    // "All" shares the PYQ list, so with no type chosen the subject menu offers the PYQ subjects.
    if (type == QLatin1String(kAllTypes) || type == QLatin1String("PYQ")) {
        return pyq;
    }
    if (type == QLatin1String("Test Series")) {
        return testSeries;
    }
    if (type == QLatin1String("Modified PYQ")) {
        return modified;
    }
    // An unknown type gets only "All Subjects", under which the subject test passes every attempt.
    return {QString::fromLatin1(kAllSubjects)};
}

}  // namespace dashboard

namespace {

// Day is ignored: 2024-05-01 and 2024-05-31 match, 2023-05-10 does not.
bool sameMonth(const QDate& a, const QDate& b) {
    return a.year() == b.year() && a.month() == b.month();
}

}  // namespace

void DashboardFilter::chooseType(const QString& chosen) {
    type = chosen;
    // Reset so that a subject missing from the new type's list does not stay in force.
    subject = QString::fromLatin1(dashboard::kAllSubjects);
}

void DashboardFilter::choosePeriod(const QString& chosen, const QDate& today) {
    period = chosen;
    // "Current Month" stores today as its one month; "All Months" leaves the list empty and sets
    // the flag; any other name leaves both empty and false, which passes also reads as every
    // month.
    selectedMonths.clear();
    if (chosen == QLatin1String(dashboard::kCurrentMonth)) {
        selectedMonths.append(today);
    }
    allMonths = chosen == QLatin1String(dashboard::kAllMonths);
}

void DashboardFilter::confirmMonths(const QList<QDate>& months) {
    selectedMonths = months;
    // Ticking nothing and pressing OK becomes "All Months" and shows every attempt.
    period = QString::fromLatin1(months.isEmpty() ? dashboard::kAllMonths : dashboard::kCustom);
    allMonths = months.isEmpty();
}

void DashboardFilter::reload(const QDate& today) {
    // Only Custom with picks keeps them; under "All Months" the list becomes {today}, but
    // allMonths stays true, so every month still passes.
    if (period == QLatin1String(dashboard::kCustom) && !selectedMonths.isEmpty()) {
        return;
    }
    selectedMonths = {today};
}

bool passes(const ProcessedTestResult& result, const DashboardFilter& filter, const QDate& today) {
    if (filter.type != QLatin1String(dashboard::kAllTypes) && filter.type != result.testType) {
        return false;
    }
    if (filter.subject != QLatin1String(dashboard::kAllSubjects) &&
        filter.subject != result.subject) {
        return false;
    }
    const QDate date = result.date.date();
    // Current Month compares with today directly and never reads selectedMonths.
    if (filter.period == QLatin1String(dashboard::kCurrentMonth)) {
        return sameMonth(date, today);
    }
    // An empty list also means every month, so a filter with no months never hides an attempt by
    // date.
    if (filter.allMonths || filter.selectedMonths.isEmpty()) {
        return true;
    }
    return std::any_of(filter.selectedMonths.begin(), filter.selectedMonths.end(),
                       [&date](const QDate& month) { return sameMonth(date, month); });
}

ProcessedResults filterResults(const ProcessedResults& results, const DashboardFilter& filter,
                               const QDate& today) {
    // Reserved for the case where every result passes.
    ProcessedResults kept;
    kept.reserve(results.size());
    for (const auto& result : results) {
        // Null entries are dropped here, so later code that dereferences the kept pointers sees
        // none.
        if (result && passes(*result, filter, today)) {
            kept.push_back(result);
        }
    }
    return kept;
}

DashboardData totalsOf(const ProcessedResults& results) {
    DashboardData totals;
    for (const auto& result : results) {
        // One per attempt; the other three add that attempt's per-question counts, unattempted
        // going to skipped.
        ++totals.totalTests;
        totals.correct += result->correct;
        totals.wrong += result->wrong;
        totals.skipped += result->unattempted;
    }
    return totals;
}

void sortNewestFirst(ProcessedResults& results) {
    // Stable so attempts with equal dates keep their incoming order; ">" on the dates puts the
    // newest first.
    std::stable_sort(results.begin(), results.end(), [](const auto& a, const auto& b) {
        return a->date > b->date;
    });
}

}  // namespace lumi
