/*
 * Shows one group's files as cards, each with a button that downloads the file or, once it is on
 * disk, opens it in the viewer, plus app-bar actions that fetch every missing file and delete
 * chosen ones. PDFPage only wraps _PDFPageState. The state's AsyncView waits on _initializeData,
 * which opens the settings box and reads the group's entries from DataService, and then builds the
 * page in the theme that task returned. FileMarks is the shared state: checkFiles, download
 * completions, the multi-download dialog and deletion all write to it and then call redraw. redraw
 * rebuilds the whole page when the dark setting has changed since build, and otherwise only
 * relabels the row buttons.
 */
#include "pdfread/pdf_page.h"

#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "engine/async_view.h"
#include "engine/navigator.h"
#include "pdfread/data_service.h"
#include "pdfread/delete_files_dialog.h"
#include "pdfread/download_manager.h"
#include "pdfread/multi_download_dialog.h"
#include "pdfread/pdf_viewer.h"
#include "pdfread/snack.h"
#include "settings_store.h"
#include "widgets/app_bar.h"
#include "widgets/raised_card.h"
#include "widgets/scroll_column.h"

namespace lumi {
namespace {

// How long the completion snack bar stays, in milliseconds; the other snack bars here pass no
// duration.
constexpr int kCompletedMessageMs = 2000;

// The raised buttons' look: in the light theme the primary colour, in the dark one a grey
// darker than its primary, on which the white text reads (4.3:1 on the primary).
QPushButton* rowButton(const ThemeData& theme) {
    // A fresh parentless button on each call, adopted by the row layout; its text is set later by
    // redrawButtons, not here.
    auto* button = new QPushButton;
    button->setObjectName(QStringLiteral("rowButton"));
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(fontFor(theme.raisedButton.text, button->font()));
    setRole(button, role::raisedButton);
    return button;
}

QLabel* cardTitle(const QString& text, const ThemeData& theme) {
    auto* title = new QLabel(text);
    title->setObjectName(QStringLiteral("pdfTitle"));
    title->setWordWrap(true);
    // The body-large style with its size raised to 18; word wrap lets a long file title take
    // several lines instead of widening the card.
    TextStyle style = theme.bodyLarge;
    style.size = 18;
    title->setFont(fontFor(style, title->font()));
    setRole(title, role::bodyLarge);
    return title;
}

}  // namespace

// Only a margin-free frame around the state widget, so the state fills the page; title and code
// are kept here too for the accessors.
PDFPage::PDFPage(QString title, QString code, QWidget* parent)
    : QWidget(parent), title_(std::move(title)), code_(std::move(code)) {
    setObjectName(QStringLiteral("pdfPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    state_ = new _PDFPageState(title_, code_, this);
    layout->addWidget(state_);
}

_PDFPageState::_PDFPageState(QString title, QString code, QWidget* parent)
    : QWidget(parent),
      title_(std::move(title)),
      code_(std::move(code)),
      view_(new engine::AsyncView(this)) {
    setObjectName(QStringLiteral("pdfPageState"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    // Hands the view the start-up task and the builder that turns its result, the dark flag, into
    // the page widget.
    view_->watch(_initializeData(), [this](bool dark) { return build(dark); });
}

QCoro::Task<bool> _PDFPageState::_initializeData() {
    // Guards each step after an await: the widget can be destroyed while the box opens, and the
    // coroutine must not touch members then.
    QPointer<_PDFPageState> self(this);
    auto opening = _initBox();
    store::Box* settings = co_await std::move(opening);
    if (!self) {
        co_return false;
    }
    settings_ = settings;
    // Set before the task ends, so build always finds the full list when the view calls it.
    entries_ = DataService::getDataForCustomValue(code_);
    // Not awaited: the rows offer "Download" until these tests are in.
    checkFiles();
    // The theme flag is read once here; later changes are caught by redraw comparing the setting
    // with shownDark_.
    co_return settings::isDarkMode(*settings_);
}

QCoro::Task<void> _PDFPageState::checkFiles() {
    QPointer<_PDFPageState> self(this);
    // A copy, so the loop does not walk a member across its suspensions; marks arrive one by one,
    // but the page is redrawn only once, after all of them.
    const QList<DataModel> entries = entries_;
    for (const DataModel& entry : entries) {
        auto lookup = DownloadManager::getFilePath(entry.save);
        const QString path = co_await std::move(lookup);
        if (!self) {
            co_return;
        }
        // A path that names no regular file, whether missing or a folder, marks the entry not
        // downloaded; the shown title is stored beside the flag under the same save name.
        marks_.setDownloaded(entry.save, QFileInfo(path).isFile());
        marks_.titles[entry.save] = entry.pdf;
    }
    // If the view has not finished building, the redraw below does nothing, and the first build
    // then shows these marks anyway.
    marksChecked_ = true;
    redraw();
}

ThemeData _PDFPageState::currentTheme() const {
    // Falls back to the light theme until the settings box is open, and reads the live setting
    // rather than shownDark_.
    return themeFor(settings_ != nullptr && settings::isDarkMode(*settings_));
}

QWidget* _PDFPageState::build(bool dark) {
    // Builds a whole new page on each call; the actions and row buttons are recreated, so the
    // member pointers name the latest page's widgets.
    shownDark_ = dark;
    const ThemeData& theme = themeFor(dark);
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("pdfPageContent"));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* appBar = makeAppBar(title_, theme);
    downloadAll_ =
        makeAppBarAction(QStringLiteral("download"), QStringLiteral("Download all"), theme);
    delete_ = makeAppBarAction(QStringLiteral("delete"), QStringLiteral("Delete files"), theme);
    downloadAll_->setObjectName(QStringLiteral("downloadAllButton"));
    delete_->setObjectName(QStringLiteral("deleteFilesButton"));
    // With no entries both actions are disabled, since there is nothing to fetch or delete.
    downloadAll_->setEnabled(!entries_.isEmpty());
    delete_->setEnabled(!entries_.isEmpty());
    connect(downloadAll_, &QToolButton::clicked, this, &_PDFPageState::_showMultiDownloadDialog);
    connect(delete_, &QToolButton::clicked, this, &_PDFPageState::_showDeleteDialog);
    appBar->addAction(downloadAll_);
    appBar->addAction(delete_);
    layout->addWidget(appBar);

    auto* list = new QWidget;
    list->setObjectName(QStringLiteral("pdfPageList"));
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(19);  // 9.5 above and below each card
    rowButtons_.clear();
    for (int i = 0; i < int(entries_.size()); ++i) {
        auto* card = new RaisedCard(theme, {3, 10});
        card->setObjectName(QStringLiteral("pdfCard"));
        auto* row = new QHBoxLayout(card);
        row->setContentsMargins(16, 12, 16, 12);
        row->setSpacing(12);
        QPushButton* button = rowButton(theme);
        // Captures the index, not the entry, and tests the marks at click time, so the same button
        // opens the file once its download has finished, with no rebuild.
        connect(button, &QPushButton::clicked, this, [this, i] {
            if (marks_.isDownloaded(entries_[i].save)) {
                openPdf(i);
            } else {
                download(i);
            }
        });
        // Stretch factor 1 gives the title all the spare width, keeping the button at its own size
        // on the right.
        row->addWidget(cardTitle(entries_[i].pdf, theme), 1);
        row->addWidget(button, 0, Qt::AlignVCenter);
        column->addWidget(card);
        rowButtons_.push_back(button);
    }
    column->addStretch();
    // The first card's 9.5 above it and the last one's below it.
    column->setContentsMargins(8, 8 + 9, 8, 8 + 9);
    auto* scroll = new ScrollColumn;
    scroll->setColumn(list);
    scroll->setObjectName(QStringLiteral("pdfPageScroll"));
    layout->addWidget(scroll, 1);
    applyTheme(page, theme);
    // Sets the labels from the marks as they stand; before checkFiles ends, every row says
    // Download.
    redrawButtons();
    return page;
}

void _PDFPageState::redrawButtons() {
    // Relies on rowButtons_ matching entries_ index for index, which build ensures by filling both
    // in the same loop.
    for (size_t i = 0; i < rowButtons_.size(); ++i) {
        rowButtons_[i]->setText(marks_.isDownloaded(entries_[int(i)].save)
                                    ? QStringLiteral("Open")
                                    : QStringLiteral("Download"));
    }
}

void _PDFPageState::redraw() {
    // Before the box is open or while the view is still loading there is no page to update, so
    // nothing happens and redrawn is not emitted.
    if (settings_ == nullptr || view_->state() != engine::AsyncView::State::Done) {
        return;
    }
    const bool dark = settings::isDarkMode(*settings_);
    // A changed dark setting needs the whole page rebuilt in the new theme; otherwise only the
    // labels change and the current widgets stay.
    if (dark != shownDark_) {
        view_->showContent(build(dark));
    } else {
        redrawButtons();
    }
    emit redrawn();
}

void _PDFPageState::openPdf(int index) {
    if (index < 0 || index >= int(entries_.size())) {
        return;
    }
    const DataModel entry = entries_[index];
    // The file is tested again here instead of trusting the marks, since it may have been removed
    // outside the page; a missing file gives the snack bar instead of the viewer.
    const QString path = DownloadManager::filePath(entry.save);
    if (!QFileInfo(path).isFile()) {
        showLibrarySnackBar(this, currentTheme(),
                            QStringLiteral("PDF file not found. Please download it first."));
        return;
    }
    // With no navigator above this widget, nothing is pushed.
    if (auto* navigator = engine::Navigator::of(this)) {
        navigator->push(new PDFViewer(path, entry.pdf));
    }
}

void _PDFPageState::download(int index) {
    const DataModel entry = entries_[index];
    const ThemeData theme = currentTheme();
    // Completion may come after the page is gone, so the callback and the coroutine both hold a
    // guarded pointer and do nothing once it is null.
    QPointer<_PDFPageState> self(this);
    auto onComplete = [self](const QString& fileName) {
        if (!self) {
            return;
        }
        self->marks_.setDownloaded(fileName, true);
        // A finished file is also dropped from the delete selection.
        self->marks_.selected[fileName] = false;
        self->redraw();
    };
    // An immediately invoked coroutine lambda that takes its inputs by value, so they live in its
    // frame after download returns; captures by reference would dangle once this function ends.
    [](QPointer<_PDFPageState> self, DataModel entry, ThemeData theme,
       DownloadManager::Completion onComplete) -> QCoro::Task<void> {
        const QUrl address = DownloadManager::downloadAddress(entry.save);
        auto downloading = DownloadManager::downloadFile(self.data(), address, entry.save,
                                                         entry.pdf, theme, onComplete);
        const bool done = co_await std::move(downloading);
        // The snack bar shows only on success and only while the page exists; a failed download
        // adds no message here.
        if (done && self) {
            showLibrarySnackBar(self, theme, QStringLiteral("Download completed: ") + entry.pdf,
                                kCompletedMessageMs, theme.colorScheme.onPrimary);
        }
    }(self, entry, theme, onComplete);
}

void _PDFPageState::_showMultiDownloadDialog() {
    // Ignores clicks while the question or the download dialog is open, so only one multi-download
    // is under way at a time.
    if (question_ || multi_) {
        return;
    }
    auto* question = new LibraryDialog(this, currentTheme(), QStringLiteral("Multi-file Download"));
    question->setObjectName(QStringLiteral("multiDownloadQuestion"));
    question->setText(QStringLiteral("Do you want to download multiple files?"));
    QPushButton* no = question->addButton(QStringLiteral("No"));
    QPushButton* yes = question->addButton(QStringLiteral("Yes"));
    connect(no, &QPushButton::clicked, question, &QDialog::reject);
    connect(yes, &QPushButton::clicked, question, &QDialog::accept);
    // Clears the pointer first so the action works again, and deletes the dialog later because it
    // is still inside its own signal.
    connect(question, &QDialog::finished, this, [this, question](int result) {
        question_ = nullptr;
        question->deleteLater();
        if (result == QDialog::Accepted) {
            _initiateMultiDownload();
        }
    });
    question_ = question;
    question->open();
}

void _PDFPageState::_initiateMultiDownload() {
    QList<DataModel> missing;
    // Only entries not marked downloaded go to the dialog, e.g. with three entries of which one is
    // downloaded, the dialog gets the other two.
    for (const DataModel& entry : entries_) {
        if (!marks_.isDownloaded(entry.save)) {
            missing.append(entry);
        }
    }
    const ThemeData theme = currentTheme();
    if (missing.isEmpty()) {
        showLibrarySnackBar(this, theme, QStringLiteral("All files are already downloaded."));
        return;
    }
    QPointer<_PDFPageState> self(this);
    // The first callback marks a file downloaded, the second clears its selection; each redraws,
    // and both ignore calls once the page is gone.
    auto* dialog = new MultiDownloadDialog(
        this, missing,
        [self](const QString& fileName) {
            if (self) {
                self->marks_.setDownloaded(fileName, true);
                self->redraw();
            }
        },
        [self](const QString& fileName) {
            if (self) {
                self->marks_.selected[fileName] = false;
                self->redraw();
            }
        },
        theme);
    connect(dialog, &QDialog::finished, this, [this, dialog] {
        multi_ = nullptr;
        dialog->deleteLater();
    });
    multi_ = dialog;
    dialog->open();
}

void _PDFPageState::_showDeleteDialog() {
    // One delete dialog at a time; it gets the marks and a callback that starts
    // _deleteSelectedFiles.
    if (deleteDialog_) {
        return;
    }
    auto* dialog =
        new DeleteFilesDialog(this, currentTheme(), marks_, [this] { _deleteSelectedFiles(); });
    connect(dialog, &QDialog::finished, this, [this, dialog] {
        deleteDialog_ = nullptr;
        dialog->deleteLater();
    });
    deleteDialog_ = dialog;
    dialog->open();
}

QCoro::Task<void> _PDFPageState::_deleteSelectedFiles() {
    QPointer<_PDFPageState> self(this);
    // Targets are collected first, in the marks' order, so changes to the marks during the awaits
    // below do not alter the list.
    QStringList targets;
    for (const QString& name : marks_.order) {
        if (marks_.isSelected(name) && marks_.isDownloaded(name)) {
            targets.append(name);
        }
    }
    int deleted = 0;
    for (const QString& name : targets) {
        auto lookup = DownloadManager::getFilePath(name);
        const QString path = co_await std::move(lookup);
        if (!self) {
            co_return;
        }
        // A file that is gone already, or that cannot be removed, keeps its marks.
        if (QFileInfo(path).isFile() && QFile::remove(path)) {
            // Marked not downloaded, dropped from the selection and redrawn at once, so each row
            // turns back to Download as its file goes.
            marks_.downloaded[name] = false;
            marks_.selected.erase(name);
            ++deleted;
            redraw();
        }
    }
    // Three targets with one failing remove give "Deleted 2 of 3 selected files"; no targets at
    // all give the success text, since 0 equals 0.
    const QString message =
        deleted == targets.size()
            ? QStringLiteral("Selected files have been deleted")
            : QStringLiteral("Deleted %1 of %2 selected files").arg(deleted).arg(targets.size());
    showLibrarySnackBar(this, currentTheme(), message);
}

}  // namespace lumi
