/*
 * Loads the quotes asset for the topics screen and opens a topic's quotations. The constructor
 * builds the page through a SettingsView, whose builder creates one row per topic plus an error
 * label and records them. It then starts _loadQuotes in the background, which reads the asset
 * text, parses it on a worker, stores either the quotations or the error, and calls refreshRows.
 * refreshRows puts spinners, tappability and the error text on the rows from the latest build. A
 * tap reaches _navigateToQuotesList, which filters the quotations by the topic's title.
 */
#include "quotes/quote.h"

#include <QDebug>
#include <QLabel>
#include <QVBoxLayout>

#include <exception>

#include "background_worker.h"
#include "detached.h"
#include "engine/binding.h"
#include "engine/navigator.h"
#include "engine/screen_guard.h"
#include "quotes/quotes_list_screen.h"
#include "settings_store.h"
#include "widgets/busy_ring.h"
#include "widgets/menu_page.h"
#include "widgets/menu_row.h"

namespace lumi::quotes {

// A plain free function so runOnWorker can call it with the moved asset text.
QList<Quote> parseQuotesIsolate(QString text) {
    return Quote::parseQuotes(text);
}

QList<Quote> quotesFor(const QList<Quote>& all, const QString& title) {
    QList<Quote> selected;
    for (const Quote& quote : all) {
        // The comparison is exact and case-sensitive, so a title differing from an author only in
        // letter case selects nothing.
        if (quote.author == title) {
            selected << quote;
        }
    }
    return selected;
}

QuotesTopicsScreen::QuotesTopicsScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("QuotesTopicsScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The builder ignores the store box and rebuilds the page from the theme. build may run more
    // than once, so the load state is kept in members and reapplied to the new rows.
    view_ = new SettingsView([this](store::Box&, const ThemeData& theme) { return build(theme); },
                             this);
    layout->addWidget(view_);
    startDetached(_loadQuotes(), "Loading the quotes");
}

std::vector<MenuRow*> QuotesTopicsScreen::rows() const {
    return menuRowsIn(view_->content());
}

QCoro::Task<void> QuotesTopicsScreen::_loadQuotes() {
    engine::ScreenGuard guard(this);
    QString error;
    QList<Quote> parsed;
    try {
        const engine::Binding& binding = engine::Binding::ensureInitialized();
        auto reading = binding.loadAssetString(QString::fromLatin1(kQuotesAsset));
        QString text = co_await std::move(reading);
        // Checked between the read and the parse, so a closed screen starts no worker parse.
        if (!guard) {
            co_return;
        }
        auto parsing = runOnWorker(&parseQuotesIsolate, std::move(text));
        parsed = co_await std::move(parsing);
    } catch (const std::exception& e) {
        // A failure in either the read or the parse lands here, and its message becomes the load
        // error.
        error = QString::fromUtf8(e.what());
    }
    if (!guard) {
        co_return;  // closed meanwhile: the result is dropped
    }
    if (!error.isEmpty()) {
        // Without this the rows would spin for good and never open.
        qWarning().noquote() << QStringLiteral("The quotes could not be loaded: ") + error;
        loadError_ = error;
    } else {
        quotes_ = std::move(parsed);
        loaded_ = true;
    }
    refreshRows();
    emit loadFinished();
}

QWidget* QuotesTopicsScreen::build(const ThemeData& theme) {
    theme_ = theme;
    // Each build starts a fresh row list, so refreshRows touches only the current page's rows; a
    // QPointer entry turns null if its row is destroyed.
    rows_.clear();
    std::vector<MenuRow*> rows;
    for (const QuoteTopic& topic : kQuoteTopics) {
        auto* row = new MenuRow(QString::fromLatin1(topic.icon), QString::fromUtf8(topic.title),
                                kTopicRowTitleSize, theme);
        connect(row, &MenuRow::tapped, this, [this, &topic] { _navigateToQuotesList(topic); });
        rows.push_back(row);
        rows_.emplace_back(row);
    }
    error_ = new QLabel;
    error_->setObjectName(QStringLiteral("loadError"));
    error_->setWordWrap(true);
    error_->setFont(themeFont(theme.fontFamily, 16.5));
    QPalette palette = error_->palette();
    palette.setColor(QPalette::WindowText, theme.colorScheme.error);
    error_->setPalette(palette);
    QWidget* page = makeMenuPage(QString::fromUtf8(text::kTopicsTitle), theme, rows, error_);
    // Applies the load state at once, so a page rebuilt after loading shows no spinners.
    refreshRows();
    return page;
}

void QuotesTopicsScreen::refreshRows() {
    // pending means neither quotations nor an error has arrived yet. Rows are tappable only once
    // the quotations are in, so after a failure they stay untappable without a spinner.
    const bool pending = !loaded_ && loadError_.isEmpty();
    for (const auto& row : rows_) {
        if (!row) {
            continue;
        }
        row->setTappable(loaded_);
        // A spinner is added only when the row has none and is removed once pending ends, so
        // repeated refreshes do not stack spinners.
        if (pending && !row->trailing()) {
            row->setTrailing(new BusyRing(theme_.icon, 20, 2));
        } else if (!pending && row->trailing()) {
            row->setTrailing(nullptr);
        }
    }
    if (error_) {
        error_->setText(loadError_.isEmpty() ? QString()
                                             : QString::fromUtf8(text::kLoadFailed) + loadError_);
        error_->setVisible(!loadError_.isEmpty());
    }
}

void QuotesTopicsScreen::_navigateToQuotesList(const QuoteTopic& entry) {
    // A tap before the load ends does nothing.
    if (!quotes_) {
        return;
    }
    const QString title = QString::fromUtf8(entry.title);
    if (engine::Navigator* navigator = engine::Navigator::of(this)) {
        navigator->push(new QuotesListScreen(title, quotesFor(*quotes_, title)));
    }
}

}  // namespace lumi::quotes
