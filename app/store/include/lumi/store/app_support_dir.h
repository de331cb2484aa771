#pragma once

#include <QString>
#include <filesystem>
#include <optional>

namespace lumi::store {

// Replaces < > : " / \ | ? * with '_', trims trailing white space, drops trailing dots and keeps
// at most 255 characters. An empty result is absent.
std::optional<QString> sanitiseDirectoryName(const QString& name);

// base / company (when present) / product, where an absent product becomes the program's file
// name without its extension.
std::filesystem::path composeAppSupportDir(const std::filesystem::path& base,
                                           const std::optional<QString>& company,
                                           const std::optional<QString>& product,
                                           const QString& programStem);

// Only a path shorter than 261 characters is created.
bool isCreatablePathLength(const std::filesystem::path& path);

// The application-support directory, created with its parents when missing and short enough.
// Throws BoxError when the base folder cannot be determined.
std::filesystem::path applicationSupportDirectory();

}  // namespace lumi::store
