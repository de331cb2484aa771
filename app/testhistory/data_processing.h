// The test history's data without widgets: the totals of the shown attempts, the three filters
// with the rules by which a change of one resets another, and the filtering itself.
#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

#include "testhistory/processed_test_result.h"

namespace lumi {

struct DashboardData {
    int totalTests = 0;
    int correct = 0;
    int wrong = 0;
    int skipped = 0;

    bool operator==(const DashboardData&) const = default;
};

using ProcessedResults = std::vector<std::shared_ptr<ProcessedTestResult>>;

namespace dashboard {
inline constexpr const char* kAllTypes = "All";
inline constexpr const char* kAllSubjects = "All Subjects";
inline constexpr const char* kCurrentMonth = "Current Month";
inline constexpr const char* kAllMonths = "All Months";
inline constexpr const char* kCustom = "Custom";

// The menus in their order.
const QStringList& typeChoices();
const QStringList& periodChoices();
// The subject menu of a type; a type without a list of its own offers only "All Subjects".
QStringList subjectsFor(const QString& type);
}  // namespace dashboard

// What the candidate filters by. Months are compared by year and month only.
struct DashboardFilter {
    QString type = QString::fromLatin1(dashboard::kAllTypes);
    QString period = QString::fromLatin1(dashboard::kCurrentMonth);
    QList<QDate> selectedMonths;
    bool allMonths = false;
    QString subject = QString::fromLatin1(dashboard::kAllSubjects);

    // A type is chosen: the subject goes back to "All Subjects".
    void chooseType(const QString& chosen);
    // "Current Month" or "All Months" (not "Custom", which goes through the month dialog).
    void choosePeriod(const QString& chosen, const QDate& today);
    // The month dialog was confirmed: no months means every month.
    void confirmMonths(const QList<QDate>& months);
    // The results were read again: the months become the current one, except under "Custom",
    // where the months the candidate picked stay as the period's label says.
    void reload(const QDate& today);

    bool operator==(const DashboardFilter&) const = default;
};

// Whether the attempt passes the type, period and subject tests.
bool passes(const ProcessedTestResult& result, const DashboardFilter& filter, const QDate& today);
// The results that pass, in their order.
ProcessedResults filterResults(const ProcessedResults& results, const DashboardFilter& filter,
                               const QDate& today);
DashboardData totalsOf(const ProcessedResults& results);
// Newest first; equal dates keep their order.
void sortNewestFirst(ProcessedResults& results);

}  // namespace lumi
