// The group page: the files of one catalogue group, each with "Download" until it is on disk and
// "Open" afterwards, a download of every missing file and a dialog to delete downloaded ones.
// Every reading list and the "Interview" tile push it with a title and a group key.
#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <vector>

#include <QCoro/QCoroTask>

#include "pdfread/data_model.h"
#include "pdfread/delete_files_dialog.h"
#include "pdfread/file_marks.h"
#include "pdfread/library_dialog.h"
#include "pdfread/multi_download_dialog.h"
#include "theme_provider.h"

class QPushButton;
class QToolButton;
class QScrollArea;
class QVBoxLayout;

namespace engine {
class AsyncView;
}

namespace lumi::store {
class Box;
}

namespace lumi {

class _PDFPageState : public QWidget {
    Q_OBJECT
  public:
    _PDFPageState(QString title, QString code, QWidget* parent = nullptr);

    // The viewer on the entry's file when it is on disk now, else the not-found message.
    void openPdf(int index);
    void _showDeleteDialog();
    // Deletes every selected file that is on disk; the message says what was deleted once the
    // deletions are done.
    QCoro::Task<void> _deleteSelectedFiles();
    void _showMultiDownloadDialog();
    void _initiateMultiDownload();

    const QList<DataModel>& entries() const { return entries_; }
    const FileMarks& marks() const { return marks_; }
    FileMarks& marks() { return marks_; }
    // True once the existence tests of the start have all been recorded.
    bool marksChecked() const { return marksChecked_; }

    engine::AsyncView* view() const { return view_; }
    QToolButton* downloadAllButton() const { return downloadAll_; }
    QToolButton* deleteButton() const { return delete_; }
    // The row buttons in catalogue order ("Open" or "Download").
    const std::vector<QPushButton*>& rowButtons() const { return rowButtons_; }
    // Dialogs while they are up, else null.
    LibraryDialog* multiDownloadQuestion() const { return question_; }
    MultiDownloadDialog* multiDownloadDialog() const { return multi_; }
    DeleteFilesDialog* deleteDialog() const { return deleteDialog_; }

    // Draws the marks again, in the theme "isDarkMode" gives now. Does nothing before the start.
    void redraw();

  signals:
    void redrawn();

  private:
    QCoro::Task<bool> _initializeData();
    QCoro::Task<void> checkFiles();
    QWidget* build(bool dark);
    void redrawButtons();
    void download(int index);
    ThemeData currentTheme() const;

    QString title_;
    QString code_;
    store::Box* settings_ = nullptr;
    QList<DataModel> entries_;
    FileMarks marks_;
    bool marksChecked_ = false;
    bool shownDark_ = false;

    engine::AsyncView* view_;
    QToolButton* downloadAll_ = nullptr;
    QToolButton* delete_ = nullptr;
    std::vector<QPushButton*> rowButtons_;
    QPointer<LibraryDialog> question_;
    QPointer<MultiDownloadDialog> multi_;
    QPointer<DeleteFilesDialog> deleteDialog_;
};

class PDFPage : public QWidget {
    Q_OBJECT
  public:
    PDFPage(QString title, QString code, QWidget* parent = nullptr);

    const QString& title() const { return title_; }
    const QString& code() const { return code_; }
    _PDFPageState* state() const { return state_; }

  private:
    QString title_;
    QString code_;
    _PDFPageState* state_;
};

}  // namespace lumi
