// Every content-server endpoint with the value of the application header it takes.
#pragma once

#include "net/content_request.h"

namespace lumi::net {

struct Endpoint {
    const char* path;
    AppHeader header;
};

namespace endpoints {

// Question downloads carry the application token.
inline constexpr Endpoint kGetAllTest{"/GetAllTest.php", AppHeader::AppToken};
inline constexpr Endpoint kTest{"/Test.php", AppHeader::AppToken};  // the one with 10 s
inline constexpr Endpoint kPyq{"/PYQ.php", AppHeader::AppToken};
inline constexpr Endpoint kPyqMore{"/PYQmore.php", AppHeader::AppToken};
// Attempts, sync and registration carry the key.
inline constexpr Endpoint kTestAttemptedData{"/TestAttemptedData.php", AppHeader::Key};
inline constexpr Endpoint kTestAttemptedDataDown{"/TestAttemptedDataDown.php", AppHeader::Key};
inline constexpr Endpoint kSyllabusUp{"/SyllabusUP.php", AppHeader::Key};
inline constexpr Endpoint kSyllabusDown{"/SyllabusDOWN.php", AppHeader::Key};
inline constexpr Endpoint kAddUser{"/add_user.php", AppHeader::Key};
// The version file takes no header.
inline constexpr Endpoint kWinUpdate{"/Winupdate.txt", AppHeader::None};

inline constexpr std::chrono::seconds kTestTimeLimit{10};

}  // namespace endpoints
}  // namespace lumi::net
