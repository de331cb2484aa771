// What the home drawer hands to other programs: the share text, the feedback mail and the
// links of the build.
#pragma once

#include <QString>

#include <QCoro/QCoroTask>

namespace lumi {

// The text "Share App" hands to the share sheet, ending with the download link.
QString shareText(const QString& downloadLink);

// The "Contact Us" mail address for the program's name and version.
QString contactMailAddress(const QString& supportAddress, const QString& appName,
                           const QString& version);

// The product version up to its first "+".
QString versionWithoutBuild(const QString& productVersion);

// Hands the share text to the system's share sheet; fails when the sheet refuses it.
QCoro::Task<void> shareApp();

// Opens the feedback mail; fails with "Could not launch <address>" when no program takes it.
QCoro::Task<void> contactUs();

}  // namespace lumi
