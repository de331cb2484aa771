// The fixed texts of the Mains screens, dialogs and messages.
#pragma once

namespace lumi::mains::texts {

// Each text is a UTF-8 literal; the shown callers turn it into a QString with QString::fromUtf8.
// This one is the title the home tile is registered under.
inline constexpr const char* kTileTitle = "Mains Answers";

// The title of the Mains home's app bar.
inline constexpr const char* kHomeTitle = "Model Answers";
// The label of the search action in that app bar.
inline constexpr const char* kSearchAction = "Search";

inline constexpr const char* kNoInternetTitle = "No Internet Connection";
inline constexpr const char* kNoInternetText =
    "Please turn on your internet connection to load the questions.";
inline constexpr const char* kOk = "OK";

inline constexpr const char* kReaderTitle = "Explanation";
inline constexpr const char* kIncreaseFontSize = "Increase text size";
inline constexpr const char* kDecreaseFontSize = "Decrease text size";
inline constexpr const char* kQuestionPrefix = "Q. ";
inline constexpr const char* kYearPrefix = "Year: ";
inline constexpr const char* kAnswerPrefix = "Ans: ";
// Shown after "Ans: " when the server sent no model answer.
inline constexpr const char* kNoAnswer = "The model answer for this question is not available yet.";

inline constexpr const char* kSearchTitle = "Search PYQ";
inline constexpr const char* kInfoAction = "Information";
inline constexpr const char* kRefreshAction = "Refresh";
inline constexpr const char* kInfoMessage =
    "Use Refresh Icon to Update Database / Explanations, etc.";
// How long the information message is shown, in milliseconds: 3000 ms is three seconds.
inline constexpr int kInfoMessageMs = 3000;
inline constexpr const char* kSearchHint = "Search by Topic, Year, or Question";

inline constexpr const char* kUnavailableTitle = "PYQ Data Unavailable";
inline constexpr const char* kUnavailableText =
    "All PYQ data is not available. Please download the missing data.";
inline constexpr const char* kDownloadData = "Download Data";

inline constexpr const char* kNoConnection = "Please turn on your internet connection.";
// The title of the dialog that shows the bulk download's progress.
inline constexpr const char* kProgressTitle = "Downloading PYQs";
// "Downloading GS Paper 2 of 4"
inline constexpr const char* kProgressText = "Downloading GS Paper %1 of %2";
// The success message when every topic came back with questions.
inline constexpr const char* kLoaded = "PYQ data loaded successfully. Let's try searching now!";
// Every paper answered, but the server had nothing for some topics, which stay unavailable:
// "1 topic" or "3 topics".
inline constexpr const char* kLoadedSomeEmpty =
    "PYQ data loaded, but the server has no questions yet for %1. Let's try searching now!";
// These two fill the %1 of kLoadedSomeEmpty and kRefreshedSomeEmpty: the singular for exactly one
// topic, otherwise kTopics with the count, such as "3 topics".
inline constexpr const char* kOneTopic = "1 topic";
inline constexpr const char* kTopics = "%1 topics";
// Papers that failed, papers asked for.
inline constexpr const char* kLoadFailed = "Download failed for %1 of %2 papers. Please try again.";

// The confirmation asked before a refresh; kCancel and kRefresh are its two buttons.
inline constexpr const char* kRefreshQuestionTitle = "Refresh Database";
inline constexpr const char* kRefreshQuestionText =
    "Do you want to refresh the database? This will clear all existing PYQ data.";
inline constexpr const char* kCancel = "Cancel";
inline constexpr const char* kRefresh = "Refresh";
// kRefreshed is the success text. kRefreshFailed covers papers that could not be downloaded, and
// kRefreshStoreFailed covers answers that came but could not be saved.
inline constexpr const char* kRefreshed = "Database refreshed successfully.";
inline constexpr const char* kRefreshedSomeEmpty =
    "Database refreshed, but the server has no questions yet for %1.";
// Papers that failed; the store is left as it was.
inline constexpr const char* kRefreshFailed =
    "Database refresh failed: %1 of 4 papers could not be downloaded. Your saved answers are "
    "unchanged.";
inline constexpr const char* kRefreshStoreFailed =
    "Database refresh failed: the answers could not be saved.";

}  // namespace lumi::mains::texts
