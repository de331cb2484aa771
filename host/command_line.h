// The arguments the engine receives: those after the program name, as UTF-8, in order.
#pragma once

#include <string>
#include <vector>

namespace host {

// Every argument after the first (the program name), each through WideToUtf8.
std::vector<std::string> ConvertArguments(const std::vector<std::u16string>& arguments);

#if defined(_WIN32)
// Splits the process command line; an empty list when that fails.
std::vector<std::string> CollectCommandLineArguments();
#else
// The arguments arrive as bytes here; one that is not valid UTF-8 becomes empty, as a text that
// is not valid UTF-16 does on Windows.
std::vector<std::string> CollectCommandLineArguments(int argc, const char* const* argv);
#endif

}  // namespace host
