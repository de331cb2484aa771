// The texts of the test history dashboard.
#pragma once

namespace lumi::dashboard_text {

// The app bar's title; build reads it each time the page is drawn after the first load.
inline constexpr const char* kTitle = "Test Results";
// Shown as a snack bar when the test check finishes without the tests being ready.
inline constexpr const char* kDownloadRequired = "Downloading tests is required to analyze results.";
// Shown when none of an attempt's answer numbers matches a stored question, for both actions.
inline constexpr const char* kNoQuestions = "No questions found for this test";
// Shown in place of the list when no attempt passes the filters.
inline constexpr const char* kEmpty = "No test results available.";
inline constexpr const char* kLoadMore = "Load More";

inline constexpr const char* kInfoTitle = "Test Analytics Guide";
inline constexpr const char* kClose = "Close";
inline constexpr const char* kFeaturesHeading = "Key Features:";
// Each line becomes one wrapped label in the information dialog; the bullet is part of the text.
inline constexpr const char* kFeatures[] = {
    "• Filter results by test type and date range",
    "• Expand/collapse detailed analytics",
    "• Interactive pie chart for performance overview",
    "• List of all test attempts with re-attempt and solution check options",
};
inline constexpr const char* kPreparationHeading = "Maximize Your Preparation:";
inline constexpr const char* kPreparation[] = {
    "• Identify improvement areas through regular performance reviews",
    "• Focus on topics with higher wrong or skipped answer rates",
    "• Re-attempt tests to reinforce knowledge",
    "• Use \"Check Solution\" to learn from mistakes",
};

}  // namespace lumi::dashboard_text
