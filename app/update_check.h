// Two home start-up chores: is a newer version out (and the dialog offering it), and the push
// set-up, which nothing answers on the desktop.
#pragma once

#include <QString>

#include <QCoro/QCoroTask>

class QWidget;

namespace lumi {

class HomeScreen;
class ScreenDialog;

// Where the installer archive lies: the content server's "/Lumiprep.zip".
QString installerAddress();

// Whether remote is higher than local, comparing the dot-separated parts at positions 0 to 2 as
// decimal integers (a missing part is 0; later parts are never compared). Throws
// std::invalid_argument when a part that is compared is not a decimal integer.
bool isVersionGreaterThan(const QString& remote, const QString& local);

// Compares the server's version file with this program's version and shows the dialog over home
// when the server's is newer. Never fails: any trouble simply means no dialog.
QCoro::Task<> checkForUpdates(HomeScreen& home);

// The "Update Available" dialog over screen, in the dark or light theme.
ScreenDialog* showUpdateDialog(QWidget* screen, bool isDarkMode);

// Registers with the push-notification service, then asks for permission to notify. Fails at
// the first call where no such service answers (on the desktop: always).
QCoro::Task<> _initPushService(HomeScreen& home);

struct ShellActions;
// Puts the update check and the push set-up among the home screen's chores.
void installUpdateCheck(ShellActions& shell);

}  // namespace lumi
