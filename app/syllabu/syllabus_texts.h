// The syllabus screens' fixed texts and the 21 subject tiles, in the order the screen lists them.
#pragma once

#include <array>

namespace lumi::syllabus {

// One card on the syllabus screen. code keys the card's counts and selects the subject that a tap
// opens.
struct SubjectTile {
    const char* name;
    const char* icon;  // name in the bundled icon set
    const char* code;  // "subjectCode" of the subject in the syllabus tree
};

// The size 21 is part of the type, so adding or removing a tile means changing it. The array's
// order is the order of the cards. Two tiles with the same code would show the same counts and
// open the same subject. The counting-up set is also keyed by code, so one of those cards
// finishing its count-up would stop the other from animating.
inline constexpr std::array<SubjectTile, 21> kSubjectTiles = {{
    {"Ancient History", "history", "AH"},
    {"Medieval History", "castle", "MI"},
    {"Modern History", "book", "MH"},
    {"Post Independence India", "flag", "PI"},
    {"World History", "public", "WH"},
    {"Art and Culture", "palette", "AC"},
    {"Physical Geography", "terrain", "PG"},
    {"Physical Geography of India", "landscape", "PX"},
    {"Human Geography", "people", "HG"},
    {"Indian Society", "group", "IS"},
    {"Social Justice", "gavel", "SJ"},
    {"Indian Polity", "account_balance", "IP"},
    {"Governance", "settings", "GV"},
    {"International Relations", "language", "IR"},
    {"Indian Economy", "attach_money", "IE"},
    {"Infrastructure", "build", "IN"},
    {"Agriculture", "agriculture", "AG"},
    {"Ecology and Environment", "eco", "EE"},
    {"Security", "security", "SC"},
    {"Disaster Management", "warning", "DM"},
    {"Ethics, Integrity & Aptitude", "psychology", "EI"},
}};

namespace text {
// The title of the tracker's app bar.
inline constexpr const char* kTitle = "Syllabus Tracker";
inline constexpr const char* kChaptersTitle = "Chapters";
inline constexpr const char* kTopics = "Topics";
inline constexpr const char* kSubTopics = "Sub-topics";
inline constexpr const char* kSelectAll = "Select All";
inline constexpr const char* kUnselectAll = "Unselect All";

// Shown when a card is tapped before any load has succeeded.
inline constexpr const char* kStillLoading = "Subject data is still loading. Please try again.";
// Shown only for a tapped sync; the start-up sync stays silent when offline.
inline constexpr const char* kNoInternet = "Internet not available. Unable to sync.";
// Shown by any sync when no user is signed in, including the silent start-up one once it finds a
// connection.
inline constexpr const char* kPleaseLogIn = "Please log in to sync progress";
inline constexpr const char* kSyncError = "Error syncing progress";
// Joined around the two counts: "Sync successful. 3 items uploaded, 1 items downloaded."
inline constexpr const char* kSyncSuccessful = "Sync successful. ";
inline constexpr const char* kItemsUploaded = " items uploaded, ";
inline constexpr const char* kItemsDownloaded = " items downloaded.";
// Shown after a signed-in reset whose server part succeeded.
inline constexpr const char* kResetDone = "All progress has been reset and synced with the server.";
// Followed by the caught exception's text, e.g. "Error resetting progress: Exception: User not
// logged in".
inline constexpr const char* kResetError = "Error resetting progress: ";
inline constexpr const char* kNotLoggedIn = "User not logged in";
inline constexpr const char* kExceptionPrefix = "Exception: ";

inline constexpr const char* kResetTitle = "Reset Syllabus Progress";
inline constexpr const char* kResetText =
    "This will reset all marked items in your syllabus progress. This can be useful during "
    "revision time to start tracking your progress again. Do you want to proceed?";
inline constexpr const char* kConfirmTitle = "Confirm Reset";
inline constexpr const char* kConfirmText =
    "Do you really want to reset all progress? This action cannot be reversed.";
inline constexpr const char* kCancel = "Cancel";
inline constexpr const char* kReset = "Reset";
// The confirm button: "Reset (7)" down to "Reset (1)", then "Reset " with its trailing blank.
inline constexpr const char* kResetCountdownPrefix = "Reset ";
inline constexpr int kResetCountdownSeconds = 7;

inline constexpr const char* kInfoTitle = "Syllabus Tracker Features";
inline constexpr std::array<const char*, 5> kInfoLines = {
    "• Track your UPSC syllabus progress", "• Mark topics and subtopics as completed",
    "• View progress for each subject",    "• Sync progress across devices",
    "• Visual progress indicators",
};
inline constexpr const char* kInfoClosing = "Keep track of your study progress and stay organized!";
inline constexpr const char* kClose = "Close";
}  // namespace text

}  // namespace lumi::syllabus
