// The Mains search over every stored answer, by topic, year or words of the question. On opening
// it offers to download the topics that have no stored answer yet, paper by paper; its refresh
// downloads all of them again and replaces the store's content.
#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <functional>

#include <QCoro/QCoroTask>

#include "mains/pyq_fetch.h"
#include "widgets/screen_dialog.h"

class QLabel;
class QLineEdit;
class QStackedWidget;
class QToolButton;

namespace lumi {
namespace store {
class Box;
}
}  // namespace lumi

namespace lumi::mains {

class DownloadProgressDialog;
class PyqListView;

class SearchScreen : public QWidget {
    Q_OBJECT
  public:
    // Starts opening the Mains store and then the missing-topic check, without waiting.
    explicit SearchScreen(QWidget* parent = nullptr);

    const PyqList& results() const { return results_; }
    bool isLoading() const { return loading_; }
    QLineEdit* searchField() const { return field_; }
    QToolButton* infoAction() const { return info_; }
    QToolButton* refreshAction() const { return refresh_; }
    PyqListView* list() const { return list_; }
    QLabel* noMatchesNote() const { return noMatches_; }
    // The dialog on display, if any: the unavailable-data offer, the refresh question or the
    // download progress.
    ScreenDialog* openDialog() const { return dialog_ && dialog_->isVisible() ? dialog_ : nullptr; }
    // The store is open and the missing-topic check has run.
    bool isReady() const { return _pyqBox != nullptr; }

    QCoro::Task<void> _refreshDatabase();

  signals:
    // A download or refresh has finished and said so (the message shown, or "" when it stopped
    // before any download).
    void finished(const QString& message);
    // The results of the latest keystroke are in the list.
    void resultsShown();

  private:
    // What one paper's request did: true when its answer came (and, for a download, was stored).
    using PaperRequest = std::function<QCoro::Task<bool>(QStringList topics)>;
    struct Outcome {
        int requested = 0;
        int failed = 0;
        bool abandoned = false;  // the screen went away meanwhile
    };

    QCoro::Task<void> _initBox();
    void _checkAndLoadData();
    QCoro::Task<void> _loadMissingData(QStringList topics);
    QCoro::Task<Outcome> _downloadPapers(QStringList topics, PaperRequest request);
    QCoro::Task<void> _clearPyqBox();
    QCoro::Task<bool> _isInternetConnected();
    void _searchPYQ(const QString& query);
    // How many of the topics asked for the store still holds nothing of.
    int emptyTopicCount(const QStringList& asked) const;
    QCoro::Task<void> searchOnWorker(std::uint64_t generation, QString query);
    void showResults(PyqList results);
    void setLoading(bool loading);
    void showNoMatches();
    void showBusyBar(bool shown);
    void updateRefreshAction();
    void say(const QString& message, int durationMs = 4000);

    store::Box* _pyqBox = nullptr;
    PyqList results_;
    std::uint64_t searchGeneration_ = 0;  // counts the keystrokes searched
    bool loading_ = false;
    bool refreshing_ = false;  // from the question until the last message
    QLineEdit* field_;
    QToolButton* info_;
    QToolButton* refresh_;
    QStackedWidget* body_;
    QWidget* spinner_;
    PyqListView* list_;
    QLabel* noMatches_ = nullptr;
    QPointer<ScreenDialog> dialog_;
};

}  // namespace lumi::mains
