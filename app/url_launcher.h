// The URL-launcher plugin as the program uses it: whether the system can open an address, and
// opening it in another program (browser, store, mail).
#pragma once

#include <QString>

#include <QCoro/QCoroTask>

namespace lumi {

// Whether the system can open the address; false also when the plugin does not answer.
QCoro::Task<bool> canLaunchUrl(QString address);
// Asks the system to open the address; true when it took it.
QCoro::Task<bool> launchUrl(QString address);

// _launchURL: opens address in another program. Fails with "Could not launch <address>" when
// the system does not open it.
QCoro::Task<void> _launchURL(QString address);

}  // namespace lumi
