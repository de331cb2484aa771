// The previous-year questions of one Mains topic, newest first. Each opening fetches the topic
// afresh; when that fails the stored questions are shown, and with none stored a dialog asks
// for a connection. A question opens the answer reader.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

#include "mains/pyq_fetch.h"
#include "widgets/screen_dialog.h"

class QLabel;
class QStackedWidget;

namespace lumi {
namespace store {
class Box;
}
}  // namespace lumi

namespace lumi::mains {

class PyqListView;

class PYQScreen : public QWidget {
    Q_OBJECT
  public:
    // Starts opening the Mains store and then the fetch, without waiting.
    explicit PYQScreen(QString topic, QWidget* parent = nullptr);

    const QString& topic() const { return topic_; }
    bool isLoading() const { return loading_; }
    const PyqList& shownRecords() const { return records_; }
    PyqListView* list() const { return list_; }
    // The "No Internet Connection" dialog while it is open, else null.
    ScreenDialog* noInternetDialog() const {
        return dialog_ && dialog_->isVisible() ? dialog_ : nullptr;
    }

  signals:
    // The loading flag changed (the fetch began or ended).
    void loadingChanged(bool loading);

  private:
    QCoro::Task<void> _initBox();
    QCoro::Task<void> _fetchData();
    void _loadPYQData();
    void _loadPYQDataFromBox();
    void setLoading(bool loading);
    void showRecords(PyqList records);
    void showFailure(const QString& message);

    QString topic_;
    store::Box* _pyqBox = nullptr;
    PyqList records_;
    bool loading_ = true;
    QStackedWidget* body_;
    QWidget* spinner_;
    PyqListView* list_;
    QLabel* error_;
    QPointer<ScreenDialog> dialog_;
};

}  // namespace lumi::mains
