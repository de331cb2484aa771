// "Delete Downloaded Files": a check-box row per downloaded file of the page, "Select All", the
// count of selected files and the Delete button. It edits the page's selection marks in place,
// so they outlive it.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QList>

#include <functional>

#include "pdfread/file_marks.h"
#include "pdfread/library_dialog.h"
#include "theme_provider.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace lumi {

// A check box drawn from the icon set: red when checked, the theme's colour for unselected
// controls otherwise, with its label beside it.
class CheckRow : public QAbstractButton {
    Q_OBJECT
  public:
    CheckRow(const QString& label, const ThemeData& theme, QWidget* parent = nullptr);
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QColor checkedColour_;
    QColor uncheckedColour_;
    QColor textColour_;
};

class DeleteFilesDialog : public LibraryDialog {
    Q_OBJECT
  public:
    // onDelete runs when Delete is pressed, before the dialog closes.
    DeleteFilesDialog(QWidget* screen, const ThemeData& theme, FileMarks& marks,
                      std::function<void()> onDelete);

    CheckRow* selectAllRow() const { return selectAll_; }
    QList<CheckRow*> fileRows() const { return rows_; }
    QLabel* counter() const { return counter_; }
    QPushButton* deleteButton() const { return delete_; }

    // Reads the marks again into every check box, the counter and the Delete button.
    void refresh();

  private:
    FileMarks& marks_;
    CheckRow* selectAll_;
    QList<CheckRow*> rows_;
    QStringList rowFiles_;
    QLabel* counter_;
    QPushButton* delete_;
};

}  // namespace lumi
