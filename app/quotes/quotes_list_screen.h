// "Quotes by <title>": one card per quotation of a topic, in file order; a tap opens its meaning.
#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include <vector>

#include "quotes/quote_model.h"

class QLabel;

namespace lumi {
class RaisedCard;
class SettingsView;
struct ThemeData;
}  // namespace lumi

namespace lumi::quotes {

class QuotesListScreen : public QWidget {
    Q_OBJECT
  public:
    QuotesListScreen(QString title, QList<Quote> quotes, QWidget* parent = nullptr);

    const QString& title() const { return title_; }
    const QList<Quote>& quotes() const { return quotes_; }

    SettingsView* settingsView() const { return view_; }
    // The cards on display, in order; empty until the settings store is open.
    std::vector<RaisedCard*> cards() const;

    void open(int index);

  private:
    QWidget* build(const ThemeData& theme);

    QString title_;
    QList<Quote> quotes_;
    SettingsView* view_ = nullptr;
};

// The quotation as a card shows it: between two double-quote characters.
QString quotedText(const QString& quote);

}  // namespace lumi::quotes
