/*
 * Builds the share dialog as a read-only text view above a button row that holds Close and an
 * added Copy button; Close rejects the dialog, while Copy leaves it open.
 */
#include "share_dialog.h"

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace plugins {

ShareDialog::ShareDialog(const QString& text, QWidget* parent) : QDialog(parent), text_(text) {
    setObjectName("shareDialog");
    setWindowTitle("Share");

    auto* view = new QPlainTextEdit(text_, this);
    view->setObjectName("shareText");
    view->setReadOnly(true);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    QPushButton* copy = buttons->addButton("Copy", QDialogButtonBox::ActionRole);
    copy->setObjectName("shareCopy");
    connect(copy, &QPushButton::clicked, this, &ShareDialog::copyText);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(view);
    layout->addWidget(buttons);
    resize(420, 320);
}

void ShareDialog::copyText() {
    // Copies text_ as it was given at construction; the view is read-only, so this is always the
    // text on screen.
    QApplication::clipboard()->setText(text_);
}

}  // namespace plugins
