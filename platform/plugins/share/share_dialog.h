#pragma once

#include <QDialog>
#include <QString>

class QPlainTextEdit;

namespace plugins {

// Stands in for a system share sheet where the platform has none: shows the text and offers
// to put it on the clipboard.
class ShareDialog : public QDialog {
    Q_OBJECT
  public:
    explicit ShareDialog(const QString& text, QWidget* parent = nullptr);

  private:
    void copyText();

    QString text_;
};

}  // namespace plugins
