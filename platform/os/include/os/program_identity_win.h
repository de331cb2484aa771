// Where the program's data goes on Windows and what the program calls itself: the user's
// roaming application-data folder and the strings of the program's version resource.
#pragma once

#if defined(_WIN32)

#include <filesystem>
#include <optional>
#include <string>

namespace os {

// The known folder RoamingAppData; nullopt when the system cannot tell.
std::optional<std::filesystem::path> roamingAppDataFolder();

// The file of the running program; nullopt when the system cannot tell.
std::optional<std::filesystem::path> programFile();

// A string of a program's version resource ("CompanyName", "ProductName", ...), looked up under
// US English with the Windows Latin-1 code page first (040904e4), then with Unicode (040904b0).
// nullopt when the file has no version resource or the string is absent or empty.
std::optional<std::wstring> versionString(const std::filesystem::path& program,
                                          const std::wstring& name);

}  // namespace os

#endif
