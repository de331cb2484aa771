// The boxes of the local store: opening all of them at start-up, and the wipe when another user
// signs in.
#pragma once

#include <array>

#include <QString>

#include <QCoro/QCoroTask>

#include "encryption_manager.h"

namespace lumi {

namespace store {
class Store;
}

namespace box_name {
inline constexpr const char* testResults = "testResults";
inline constexpr const char* tests = "tests-upsc";
inline constexpr const char* pyq = "pyq_lumiprep";
inline constexpr const char* settings = "lumiprep-settings";
inline constexpr const char* testsIndex = "testsIndex";
inline constexpr const char* processedTestResults = "processedTestResults";
inline constexpr const char* syllabusProgress = "SyllabusProgress";
}  // namespace box_name

// The order in which the user-switch wipe clears the boxes.
inline constexpr std::array<const char*, 7> kUserSwitchWipeOrder = {
    box_name::testResults,      box_name::tests, box_name::settings,
    box_name::testsIndex,       box_name::pyq,   box_name::processedTestResults,
    box_name::syllabusProgress,
};

// Everything the store needs before a screen can use it: record types, the two keys, the home
// folder, and every box open. Fails on the first key or box that cannot be had.
QCoro::Task<> openAllBoxes();
// Same, on a given store, key file and home (tests; start-up uses the one above).
QCoro::Task<> openAllBoxes(store::Store& store, SecureStorage keys, QString home);

// Clears every box, one after another in kUserSwitchWipeOrder, the settings box included.
QCoro::Task<> userSwitchWipe();
QCoro::Task<> userSwitchWipe(store::Store& store);

}  // namespace lumi
