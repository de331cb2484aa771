// Awaitable dialogs. They are window-modal and do not run a nested event loop.
#pragma once

#include <QCoroTask>
#include <QDialog>
#include <QString>

#include "engine/export.h"

namespace engine {

// Opens dialog (taking ownership) and completes with its result code when it closes;
// QDialog::Rejected when it is dismissed or destroyed with its parent.
ENGINE_EXPORT QCoro::Task<int> showDialog(QDialog* dialog);

// Yes or no; a dismissed confirmation counts as no.
ENGINE_EXPORT QCoro::Task<bool> showConfirmDialog(QWidget* parent, QString title, QString text,
                                                  QString yesText = QStringLiteral("Yes"),
                                                  QString noText = QStringLiteral("No"));

// A message with one button.
ENGINE_EXPORT QCoro::Task<void> showAlertDialog(QWidget* parent, QString title, QString text,
                                                QString okText = QStringLiteral("OK"));

}  // namespace engine
