// "Quotes": the twenty topic rows. The quotes file is read and parsed on a background worker at
// every opening; until it is there each row shows a small spinner and ignores taps. A tap opens the
// list of the topic's quotations.
#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

#include <QCoro/QCoroTask>

#include "quotes/quote_model.h"
#include "quotes/quote_texts.h"
#include "theme_provider.h"

#include <QLabel>

namespace lumi {
class MenuRow;
class SettingsView;
}  // namespace lumi

namespace lumi::quotes {

// The entry the background worker runs: the whole asset text in, the records out.
QList<Quote> parseQuotesIsolate(QString text);

// The quotations listed under a topic: those whose author equals title exactly, in file order.
QList<Quote> quotesFor(const QList<Quote>& all, const QString& title);

class QuotesTopicsScreen : public QWidget {
    Q_OBJECT
  public:
    explicit QuotesTopicsScreen(QWidget* parent = nullptr);

    bool isLoaded() const { return loaded_; }
    // The error of a failed load, or empty.
    const QString& loadError() const { return loadError_; }
    const std::optional<QList<Quote>>& quotes() const { return quotes_; }

    SettingsView* settingsView() const { return view_; }
    std::vector<MenuRow*> rows() const;
    QLabel* errorLabel() const { return error_; }

    void _navigateToQuotesList(const QuoteTopic& entry);

  signals:
    // The load has ended, with the quotations or with an error.
    void loadFinished();

  private:
    QCoro::Task<void> _loadQuotes();
    QWidget* build(const ThemeData& theme);
    // Puts the load's state on the rows on display.
    void refreshRows();

    SettingsView* view_ = nullptr;
    std::optional<QList<Quote>> quotes_;
    bool loaded_ = false;
    QString loadError_;
    ThemeData theme_;
    std::vector<QPointer<MenuRow>> rows_;
    QPointer<QLabel> error_;
};

}  // namespace lumi::quotes
