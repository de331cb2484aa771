// The test history's filters, their reset rules, the totals, and the month dialog's grouping by
// exam cycle, against one fixed set of results and a fixed "today".
#include <gtest/gtest.h>

#include <QTimeZone>

#include "testhistory/data_processing.h"
#include "testhistory/month_year_selection.h"

namespace {

using namespace lumi;

// A fixed date keeps "current month" at March 2025, so the expected results never depend on when
// the test runs.
const QDate kToday(2025, 3, 15);

// Every attempt is stamped at 10:30 on its date and shares one test name; the three counts are
// passed in the order correct, wrong, skipped.
std::shared_ptr<ProcessedTestResult> result(const char* id, QDate date, const char* type,
                                            const char* subject, int correct, int wrong,
                                            int skipped) {
    return std::make_shared<ProcessedTestResult>(id, QDateTime(date, QTime(10, 30)), correct,
                                                 wrong, skipped, type, subject, "Some test");
}

// Newest first, as the dashboard keeps them.
ProcessedResults fixedResults() {
    // Two attempts in March 2025, one in February 2025, and two that straddle the start of June
    // 2024.
    return {result("mar10", {2025, 3, 10}, "PYQ", "Indian Polity", 2, 1, 0),
            result("mar02", {2025, 3, 2}, "Test Series", "Modern India", 5, 2, 3),
            result("feb20", {2025, 2, 20}, "PYQ", "Geography", 1, 1, 1),
            result("jun01", {2024, 6, 1}, "Test Series", "Geography", 4, 4, 0),
            result("may30", {2024, 5, 30}, "Modified PYQ", "Indian Polity", 3, 0, 2)};
}

std::vector<std::string> idsOf(const ProcessedResults& results) {
    std::vector<std::string> ids;
    for (const auto& r : results) {
        ids.push_back(r->testId.toStdString());
    }
    return ids;
}

// Each case starts from a default filter, applies its choices, and checks both the ids shown and
// the totals.
TEST(DashboardFilter, CombinationsAgainstFixedResults) {
    struct Case {
        const char* what;
        std::function<void(DashboardFilter&)> choose;
        std::vector<std::string> shown;
        DashboardData totals;
    };
    // Totals read as count, correct, wrong, skipped; for the defaults, mar10 plus mar02 gives 2
    // attempts with 2+5=7 correct, 1+2=3 wrong and 0+3=3 skipped.
    const Case cases[] = {
        {"defaults: the current month", [](DashboardFilter&) {}, {"mar10", "mar02"},
         {2, 7, 3, 3}},
        {"type PYQ in the current month hides a test series attempt",
         [](DashboardFilter& f) { f.chooseType("PYQ"); }, {"mar10"}, {1, 2, 1, 0}},
        {"a subject in the current month",
         [](DashboardFilter& f) { f.subject = "Modern India"; }, {"mar02"}, {1, 5, 2, 3}},
        {"all months", [](DashboardFilter& f) { f.choosePeriod("All Months", kToday); },
         {"mar10", "mar02", "feb20", "jun01", "may30"}, {5, 15, 8, 6}},
        {"custom months across a June boundary",
         [](DashboardFilter& f) { f.confirmMonths({QDate(2024, 5, 1), QDate(2024, 6, 1)}); },
         {"jun01", "may30"}, {2, 7, 4, 2}},
        {"custom: a month is matched by year and month only",
         [](DashboardFilter& f) { f.confirmMonths({QDate(2024, 6, 28)}); }, {"jun01"},
         {1, 4, 4, 0}},
        {"custom months and a type",
         [](DashboardFilter& f) {
             // The type is chosen before the months, and the months then narrow the PYQ attempts
             // to feb20; jun01 is a test series attempt and is dropped.
             f.chooseType("PYQ");
             f.confirmMonths({QDate(2025, 2, 1), QDate(2024, 6, 1)});
         },
         {"feb20"}, {1, 1, 1, 1}},
        {"the dialog confirmed empty shows every month",
         [](DashboardFilter& f) { f.confirmMonths({}); },
         {"mar10", "mar02", "feb20", "jun01", "may30"}, {5, 15, 8, 6}},
        {"type, subject and all months",
         [](DashboardFilter& f) {
             // The type comes before the subject because choosing a type resets the subject to
             // "All Subjects", as ResetRules shows.
             f.chooseType("Test Series");
             f.subject = "Geography";
             f.choosePeriod("All Months", kToday);
         },
         {"jun01"}, {1, 4, 4, 0}},
        {"a subject no attempt has", [](DashboardFilter& f) { f.subject = "Random"; }, {},
         {0, 0, 0, 0}},
    };
    const ProcessedResults results = fixedResults();
    for (const Case& c : cases) {
        DashboardFilter filter;
        c.choose(filter);
        // Filtering takes today's date, so "Current Month" is worked out against kToday.
        const ProcessedResults shown = filterResults(results, filter, kToday);
        EXPECT_EQ(idsOf(shown), c.shown) << c.what;
        EXPECT_EQ(totalsOf(shown), c.totals) << c.what;
    }
}

// Choosing a type clears the subject, each type has its own subject list, and a reload keeps or
// replaces the chosen months depending on the period.
TEST(DashboardFilter, ResetRules) {
    DashboardFilter filter;
    filter.subject = "Geography";
    filter.chooseType("Test Series");
    EXPECT_EQ(filter.subject, "All Subjects");
    // The list lengths include the "All Subjects" entry; a type without a list gives only that
    // entry, as "Mains" shows.
    EXPECT_EQ(dashboard::subjectsFor("Test Series").size(), 8);
    EXPECT_EQ(dashboard::subjectsFor("All").size(), 11);
    EXPECT_EQ(dashboard::subjectsFor("All"), dashboard::subjectsFor("PYQ"));
    EXPECT_EQ(dashboard::subjectsFor("Modified PYQ").last(), "Geography");
    EXPECT_EQ(dashboard::subjectsFor("Mains"), QStringList{"All Subjects"});

    // A reload under "Custom" keeps the months the label stands for.
    filter.confirmMonths({QDate(2024, 6, 1)});
    // Under "Custom" a reload keeps the confirmed months, so only jun01 stays shown.
    filter.reload(kToday);
    EXPECT_EQ(filter.period, "Custom");
    EXPECT_EQ(filter.selectedMonths, QList<QDate>{QDate(2024, 6, 1)});
    EXPECT_EQ(idsOf(filterResults(fixedResults(), filter, kToday)),
              std::vector<std::string>{"jun01"});

    // Under the other periods a reload takes the current month, which "All Months" ignores.
    filter.chooseType("All");
    filter.choosePeriod("All Months", kToday);
    EXPECT_TRUE(filter.allMonths);
    EXPECT_TRUE(filter.selectedMonths.isEmpty());
    filter.reload(kToday);
    // All five attempts, because "All Months" ignores the month the reload set.
    EXPECT_EQ(filterResults(fixedResults(), filter, kToday).size(), 5u);
    filter.choosePeriod("Current Month", kToday);
    EXPECT_FALSE(filter.allMonths);
    EXPECT_EQ(filter.selectedMonths, QList<QDate>{kToday});
}

// The input is reversed and given a second attempt at the same date and time; mar10 comes before
// mar10b in the input, so the expected order shows that ties keep their input order.
TEST(DashboardData, SortsNewestFirstKeepingTies) {
    ProcessedResults results = fixedResults();
    std::reverse(results.begin(), results.end());
    results.push_back(result("mar10b", {2025, 3, 10}, "PYQ", "Geography", 0, 0, 0));
    sortNewestFirst(results);
    EXPECT_EQ(idsOf(results), (std::vector<std::string>{"mar10", "mar10b", "mar02", "feb20",
                                                        "jun01", "may30"}));
}

TEST(MonthYearSelector, GroupsMonthsByExamCycle) {
    const ProcessedResults results = {
        result("a", {2025, 5, 3}, "PYQ", "Geography", 0, 0, 0),
        result("b", {2024, 12, 9}, "PYQ", "Geography", 0, 0, 0),
        result("c", {2024, 12, 1}, "PYQ", "Geography", 0, 0, 0),
        result("d", {2024, 6, 30}, "PYQ", "Geography", 0, 0, 0),
        result("e", {2024, 5, 31}, "PYQ", "Geography", 0, 0, 0),
    };
    // Starts with today's month ticked and finds the months that hold attempts.
    _MonthYearSelectorState state({kToday}, results, kToday);
    // The two December attempts fold into one month, and the list runs newest first.
    EXPECT_EQ(state.availableDates(),
              (QList<QDate>{{2025, 5, 1}, {2024, 12, 1}, {2024, 6, 1}, {2024, 5, 1}}));
    // A cycle runs from June to May: 2024-06-30 belongs to 2024-2025 and 2024-05-31 to 2023-2024.
    EXPECT_EQ(state._getAvailableCycles(), (QStringList{"2024-2025", "2023-2024"}));
    EXPECT_EQ(state.selectedCycle(), "2024-2025");
    // Inside a cycle the months run oldest first.
    EXPECT_EQ(state._getAvailableMonthsInCycle("2024-2025"),
              (QList<QDate>{{2024, 6, 1}, {2024, 12, 1}, {2025, 5, 1}}));
    EXPECT_EQ(state._getAvailableMonthsInCycle("2023-2024"), QList<QDate>{QDate(2024, 5, 1)});
    EXPECT_EQ(_MonthYearSelectorState::_getCycleString({2025, 5, 31}), "2024-2025");
    EXPECT_EQ(_MonthYearSelectorState::_getCycleString({2025, 6, 1}), "2025-2026");
    EXPECT_EQ(_MonthYearSelectorState::_getMonthYearString({2025, 1, 1}), "January 2025");
    EXPECT_EQ(_MonthYearSelectorState::_getMonthYearString({2024, 12, 1}), "December 2024");

    // "Select/Unselect All" follows the months of the list: the current month, ticked but
    // without attempts, does not make two ticks of three look like all.
    EXPECT_FALSE(state.selectAll());
    EXPECT_FALSE(state.isTicked({2024, 12, 1}));
    state.setTicked({2024, 6, 1}, true);
    state.setTicked({2024, 12, 1}, true);
    // Three ticked dates count kToday as well, yet select-all stays false because May 2025 is
    // still unticked.
    EXPECT_EQ(state.selectedDates().size(), 3);
    EXPECT_FALSE(state.selectAll());
    state.setTicked({2025, 5, 1}, true);
    EXPECT_TRUE(state.selectAll());
    // Unticking today leaves select-all true, since March 2025 holds no attempt and is not among
    // the listed months.
    state.setTicked(kToday, false);
    EXPECT_TRUE(state.selectAll());
    state.setTicked({2024, 12, 1}, false);
    EXPECT_FALSE(state.isTicked({2024, 12, 1}));
    EXPECT_FALSE(state.selectAll());

    // Another cycle unticks everything; select all ticks that cycle's months.
    state.chooseCycle("2023-2024");
    // Switching cycle clears every tick, including today's.
    EXPECT_TRUE(state.selectedDates().isEmpty());
    EXPECT_FALSE(state.selectAll());
    state.setSelectAll(true);
    EXPECT_EQ(state.selectedDates(), QList<QDate>{QDate(2024, 5, 1)});
    state.setSelectAll(false);
    EXPECT_TRUE(state.selectedDates().isEmpty());
}

TEST(MonthYearSelector, NoAttemptInTheCurrentCycle) {
    // The cycle of today has no months: the dialog shows an empty list until one is chosen.
    const ProcessedResults old = {result("x", {2023, 7, 2}, "PYQ", "Geography", 0, 0, 0)};
    // The only attempt, in July 2023, belongs to the 2023-2024 cycle, while today falls in
    // 2024-2025.
    _MonthYearSelectorState state({kToday}, old, kToday);
    EXPECT_EQ(state.selectedCycle(), "2024-2025");
    EXPECT_FALSE(state._getAvailableCycles().contains(state.selectedCycle()));
    EXPECT_TRUE(state._getAvailableMonthsInCycle(state.selectedCycle()).isEmpty());

    // With no results there are no cycles and no months, so select-all is false and any cycle name
    // gives an empty list.
    _MonthYearSelectorState none({kToday}, {}, kToday);
    EXPECT_FALSE(none.selectAll());
    EXPECT_TRUE(none._getAvailableCycles().isEmpty());
    EXPECT_TRUE(none._getAvailableMonthsInCycle("not a cycle").isEmpty());
}

}  // namespace
