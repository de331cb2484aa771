/*
 * Shows a topic's quotations as tappable cards inside a SettingsView, which calls build with the
 * theme whenever it draws; the store it passes is not used. Each card's tap hands its index to
 * open, which pushes a QuoteMeaningScreen for that quotation on the navigator found for this
 * widget. cards looks the drawn cards up by object name, so it reflects the latest build.
 */
#include "quotes/quotes_list_screen.h"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "engine/navigator.h"
#include "quotes/quote_meaning_screen.h"
#include "quotes/quote_texts.h"
#include "settings_store.h"
#include "theme_provider.h"
#include "widgets/app_bar.h"
#include "widgets/raised_card.h"
#include "widgets/scroll_column.h"

namespace lumi::quotes {

// Example: To be becomes "To be", with no blanks inside the marks, unlike the line on the meaning
// screen.
QString quotedText(const QString& quote) {
    return QLatin1Char('"') + quote + QLatin1Char('"');
}

QuotesListScreen::QuotesListScreen(QString title, QList<Quote> quotes, QWidget* parent)
    : QWidget(parent), title_(std::move(title)), quotes_(std::move(quotes)) {
    setObjectName(QStringLiteral("QuotesListScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = new SettingsView([this](store::Box&, const ThemeData& theme) { return build(theme); },
                             this);
    layout->addWidget(view_);
}

// content() is null until the view has built a page, and in that case the list is empty.
std::vector<RaisedCard*> QuotesListScreen::cards() const {
    if (!view_->content()) {
        return {};
    }
    const QList<RaisedCard*> found =
        view_->content()->findChildren<RaisedCard*>(QStringLiteral("quoteCard"));
    return {found.begin(), found.end()};
}

QWidget* QuotesListScreen::build(const ThemeData& theme) {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("quotesListContent"));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(makeAppBar(QString::fromUtf8(text::kListTitlePrefix) + title_, theme));

    auto* scroll = new ScrollColumn;
    scroll->setObjectName(QStringLiteral("quoteList"));
    auto* column = new QWidget;
    auto* cards = new QVBoxLayout(column);
    cards->setContentsMargins(16, 16, 16, 8);
    cards->setSpacing(16);  // the gap below each card
    // The index i is captured by value, so each card's lambda keeps its own position in quotes_.
    for (int i = 0; i < quotes_.size(); ++i) {
        auto* card = new RaisedCard(theme);
        card->setObjectName(QStringLiteral("quoteCard"));
        card->setTappable(true);
        auto* inside = new QVBoxLayout(card);
        inside->setContentsMargins(16, 14, 16, 14);
        auto* label = new QLabel(quotedText(quotes_[i].quote));
        label->setObjectName(QStringLiteral("quoteText"));
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setFont(themeFont(theme.fontFamily, kListQuoteSize));
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, theme.bodyLarge.color);
        label->setPalette(palette);
        inside->addWidget(label);
        // The accessible name is the bare quotation, without the marks the label adds.
        card->setAccessibleName(quotes_[i].quote);
        connect(card, &RaisedCard::tapped, this, [this, i] { open(i); });
        cards->addWidget(card);
    }
    cards->addStretch(1);
    scroll->setColumn(column);
    layout->addWidget(scroll, 1);
    return page;
}

void QuotesListScreen::open(int index) {
    // A call with an index outside the list opens nothing.
    if (index < 0 || index >= quotes_.size()) {
        return;
    }
    // When Navigator::of returns null, nothing is pushed and the new screen is never made.
    if (engine::Navigator* navigator = engine::Navigator::of(this)) {
        navigator->push(new QuoteMeaningScreen(quotes_[index]));
    }
}

}  // namespace lumi::quotes
