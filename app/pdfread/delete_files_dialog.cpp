/*
 * Builds the delete dialog: a "Select All" row, a divider, and one CheckRow per file that
 * deleteDialogViewFor lists as downloaded when the dialog opens, inside a fitted scroll area, with
 * a bold counter and Close and Delete buttons below. Every click writes straight into the shared
 * FileMarks and then calls refresh(), which derives every check state, the counter and the Delete
 * button's enabled state again from the marks. The check boxes' own toggling is therefore
 * overwritten at once. Delete runs the caller's callback and then accepts; removing the files is
 * left to that callback.
 */
#include "pdfread/delete_files_dialog.h"

#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "icons.h"
#include "pdfread/library_widgets.h"

namespace lumi {
namespace {

// Side of the drawn box icon and the space before the label, in pixels; sizeHint and paintEvent
// share them, so the text always starts 40 px from the left.
constexpr int kBoxSize = 24;
constexpr int kGap = 16;

}  // namespace

// Being checkable makes a click flip isChecked() before clicked(bool) is emitted, and the dialog's
// handlers read that new value.
CheckRow::CheckRow(const QString& label, const ThemeData& theme, QWidget* parent)
    : QAbstractButton(parent),
      checkedColour_(QColor::fromRgba(0xFFF44336)),
      // The toolkit's colour for unselected controls in each brightness.
      uncheckedColour_(theme.isDark() ? QColor(255, 255, 255, 179) : QColor(0, 0, 0, 138)),
      textColour_(theme.dialog.content.color) {
    setText(label);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFont(fontFor(theme.dialog.content, font()));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

// The hinted width puts the label on one line after box and gap. The height is the taller of box
// and text line, plus 12: with a 17 px line, max(24, 17) + 12 = 36.
QSize CheckRow::sizeHint() const {
    const QFontMetrics metrics(font());
    return {kBoxSize + kGap + metrics.horizontalAdvance(text()),
            std::max(kBoxSize, metrics.height()) + 12};
}

void CheckRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Centres the box vertically. The label gets all the width right of the gap and wraps inside
    // it, centred in the row's height.
    const int top = (height() - kBoxSize) / 2;
    painter.drawPixmap(0, top,
                       icons::pixmap(isChecked() ? QStringLiteral("check_box")
                                                 : QStringLiteral("check_box_outline_blank"),
                                     isChecked() ? checkedColour_ : uncheckedColour_, kBoxSize));
    painter.setPen(textColour_);
    painter.setFont(font());
    const QRect textArea(kBoxSize + kGap, 0, width() - kBoxSize - kGap, height());
    painter.drawText(textArea, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap, text());
}

DeleteFilesDialog::DeleteFilesDialog(QWidget* screen, const ThemeData& theme, FileMarks& marks,
                                     std::function<void()> onDelete)
    : LibraryDialog(screen, theme, QStringLiteral("Delete Downloaded Files")),
      marks_(marks),
      selectAll_(new CheckRow(QStringLiteral("Select All"), theme)),
      counter_(new QLabel),
      delete_(nullptr) {
    setObjectName(QStringLiteral("deleteFilesDialog"));
    auto* list = new QWidget;
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    selectAll_->setObjectName(QStringLiteral("selectAllRow"));
    column->addWidget(selectAll_);
    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::NoFrame);
    divider->setFixedHeight(1);
    divider->setObjectName(QStringLiteral("deleteDialogDivider"));
    setRole(divider, role::dialogDivider);
    column->addWidget(divider);
    // Only the files on disk when the dialog opens are offered.
    for (const DeleteDialogView::Row& row : deleteDialogViewFor(marks_).rows) {
        auto* check = new CheckRow(row.label, theme);
        check->setObjectName(QStringLiteral("deleteRow:") + row.fileName);
        const QString name = row.fileName;
        // Each lambda captures its own copy of the file name. The mark is written first, so that
        // refresh() reads the new value.
        connect(check, &CheckRow::clicked, this, [this, name](bool checked) {
            marks_.selected[name] = checked;
            refresh();
        });
        column->addWidget(check);
        rows_.append(check);
        rowFiles_.append(name);
    }
    auto* scroll = new FittedScrollArea(list, theme);
    setContent(scroll);

    // Only files marked as downloaded are changed, walked in the marks' order.
    connect(selectAll_, &CheckRow::clicked, this, [this](bool checked) {
        for (const QString& name : marks_.order) {
            if (marks_.isDownloaded(name)) {
                marks_.selected[name] = checked;
            }
        }
        refresh();
    });

    counter_->setObjectName(QStringLiteral("selectedCounter"));
    TextStyle bold = theme.dialog.content;
    bold.weight = 700;
    counter_->setFont(fontFor(bold, counter_->font()));
    addLeadingAction(counter_);
    QPushButton* close = addButton(QStringLiteral("Close"));
    delete_ = addButton(QStringLiteral("Delete"));
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    // An empty callback is skipped, but the dialog is still accepted.
    connect(delete_, &QPushButton::clicked, this, [this, onDelete = std::move(onDelete)] {
        if (onDelete) {
            onDelete();
        }
        accept();
    });
    // The first refresh sets everything from the marks as they stand; with three files on disk and
    // none selected it shows "Selected: 0/3" and a disabled Delete.
    refresh();
}

// rows_ and rowFiles_ are parallel lists filled in the same loop, so index i names the file of row
// i. Select All is checked whenever selected equals downloaded, including 0 of 0.
void DeleteFilesDialog::refresh() {
    const DeleteDialogView view = deleteDialogViewFor(marks_);
    selectAll_->setChecked(view.selectAll);
    for (qsizetype i = 0; i < rows_.size(); ++i) {
        rows_[i]->setChecked(marks_.isSelected(rowFiles_[i]));
    }
    counter_->setText(QStringLiteral("Selected: %1/%2").arg(view.selected).arg(view.downloaded));
    delete_->setEnabled(view.canDelete);
}

}  // namespace lumi
