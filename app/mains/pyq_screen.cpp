/*
 * Shows one Mains topic's questions in a stack of three pages: a spinner, the card list and an
 * error label. The constructor builds these pages and starts _initBox detached. _initBox opens the
 * store, keeps it in _pyqBox and starts _fetchData. The fetch's outcome picks between showing the
 * topic's stored records and the fallback, which may open the connection dialog. Every page change
 * goes through setLoading or showFailure, which keep loading_ in step with the visible page and
 * emit loadingChanged.
 */
#include "mains/pyq_screen.h"

#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <exception>

#include "detached.h"
#include "engine/navigator.h"
#include "engine/screen_guard.h"
#include "mains/mains_parts.h"
#include "mains/mains_texts.h"
#include "mains/pyq_explanation_screen.h"
#include "mains/pyq_list_view.h"
#include "theme_provider.h"
#include "widgets/app_bar.h"
#include "widgets/screen_dialog.h"
#include "widgets/spinner_page.h"

namespace lumi::mains {

PYQScreen::PYQScreen(QString topic, QWidget* parent)
    : QWidget(parent),
      topic_(std::move(topic)),
      body_(new QStackedWidget),
      spinner_(makeSpinnerPage()),
      list_(nullptr),
      error_(new QLabel) {
    setObjectName(QStringLiteral("mainsQuestions"));
    const ThemeData& theme = themeFor(isDarkModeNow());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(makeAppBar(topic_, theme));

    // false: the cards show the question and year but no paper.
    list_ = new PyqListView(theme, false);
    connect(list_, &PyqListView::recordChosen, this,
            [this](std::shared_ptr<const PYQModel> record) {
                if (auto* navigator = engine::Navigator::of(this)) {
                    navigator->push(new PYQExplanationScreen(std::move(record)));
                }
            });
    error_->setObjectName(QStringLiteral("mainsError"));
    error_->setAlignment(Qt::AlignCenter);
    error_->setWordWrap(true);
    error_->setTextFormat(Qt::PlainText);
    // The spinner is added first, so it is the page shown before any fetch answers, matching
    // loading_ starting true.
    body_->addWidget(spinner_);
    body_->addWidget(list_);
    body_->addWidget(error_);
    layout->addWidget(body_, 1);
    applyTheme(this, theme);

    startDetached(_initBox(), "Mains topic");
}

QCoro::Task<void> PYQScreen::_initBox() {
    engine::ScreenGuard guard(this);
    store::Box* box = nullptr;
    QString failure;
    try {
        // The task is made inside the try, so a throw from starting it and a throw from awaiting
        // it both land in the catch; with no exception and a null box, failure stays empty.
        auto opening = initBox();
        box = co_await std::move(opening);
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    // The screen may have been destroyed during the await, and nothing of it is touched then.
    if (!guard) {
        co_return;
    }
    if (!box) {
        // Without the store there is nothing to fetch into or fall back on.
        showFailure(failure);
        co_return;
    }
    _pyqBox = box;
    startDetached(_fetchData(), "Mains topic fetch");
}

QCoro::Task<void> PYQScreen::_fetchData() {
    engine::ScreenGuard guard(this);
    setLoading(true);
    // The store outlives every screen; only the screen may be gone when the answer comes.
    store::Box& box = *_pyqBox;
    auto fetching = fetchTopic(box, topic_);
    const bool fetched = co_await std::move(fetching);
    if (!guard) {
        co_return;
    }
    // Both branches read the store. After a successful fetch the records show even when there are
    // none; only the fallback warns about an empty store.
    if (fetched) {
        _loadPYQData();
    } else {
        _loadPYQDataFromBox();
    }
    // Switches to the list page even after the dialog has opened, so an empty list lies behind it.
    setLoading(false);
}

void PYQScreen::_loadPYQData() {
    showRecords(storedRecordsOf(*_pyqBox, topic_));
}

void PYQScreen::_loadPYQDataFromBox() {
    PyqList stored = storedRecordsOf(*_pyqBox, topic_);
    if (!stored.empty()) {
        showRecords(std::move(stored));
        return;
    }
    // The same text also when the server answered with an error.
    const ThemeData& theme = themeFor(isDarkModeNow());
    auto* dialog = new ScreenDialog(this, theme, QString::fromUtf8(texts::kNoInternetTitle),
                                    QString::fromUtf8(texts::kNoInternetText));
    QPushButton* ok = dialog->addButton(QString::fromUtf8(texts::kOk));
    connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    // dialog_ is a QPointer, so once the dialog is deleted noInternetDialog returns null.
    connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
    dialog_ = dialog;
    dialog->open();
}

void PYQScreen::setLoading(bool loading) {
    loading_ = loading;
    body_->setCurrentWidget(loading ? spinner_ : static_cast<QWidget*>(list_));
    emit loadingChanged(loading);
}

void PYQScreen::showRecords(PyqList records) {
    // records_ backs shownRecords; setRecords takes its argument by value, so the view gets its
    // own copy of the list.
    records_ = std::move(records);
    list_->setRecords(records_);
}

void PYQScreen::showFailure(const QString& message) {
    // Sets loading_ directly rather than through setLoading, which would switch to the list page
    // instead of the error.
    loading_ = false;
    error_->setText(QStringLiteral("Error: ") + message);
    body_->setCurrentWidget(error_);
    emit loadingChanged(false);
}

}  // namespace lumi::mains
