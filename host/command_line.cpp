/*
 * Turns the process arguments into UTF-8 strings, skipping the first (the program name) and
 * keeping the rest in order; Windows splits its own command line, other systems use main's argc
 * and argv.
 */
#include "command_line.h"

#include "utf8.h"

#if defined(_WIN32)
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on
#endif

namespace host {

std::vector<std::string> ConvertArguments(const std::vector<std::u16string>& arguments) {
    std::vector<std::string> out;
    // Index 0 is the program name, so an empty or one-element list yields an empty result.
    for (size_t i = 1; i < arguments.size(); ++i) {
        out.push_back(Utf16ToUtf8(arguments[i]));
    }
    return out;
}

#if defined(_WIN32)
std::vector<std::string> CollectCommandLineArguments() {
    int count = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (argv == nullptr) {
        return {};
    }
    std::vector<std::string> out;
    for (int i = 1; i < count; ++i) {
        out.push_back(WideToUtf8(argv[i]));
    }
    ::LocalFree(argv);
    return out;
}
#else
std::vector<std::string> CollectCommandLineArguments(int argc, const char* const* argv) {
    std::vector<std::string> out;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i] != nullptr ? argv[i] : "";
        // An argument that fails the check stays as an empty string, so later positions do not
        // shift.
        out.push_back(IsValidUtf8(argument) ? argument : std::string());
    }
    return out;
}
#endif

}  // namespace host
