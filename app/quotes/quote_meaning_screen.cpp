/*
 * Shows one quotation and its meaning inside a SettingsView, which calls build with the settings
 * store and theme whenever it draws. The first build subscribes the screen to that store. The
 * enlarge and shrink buttons only write a new font size. The store's change notice then either
 * restyles the three labels in place, or asks the view to redraw when the stored dark mode differs
 * from the drawn theme or no labels exist. The listener is removed in the destructor once a store
 * has been followed.
 */
#include "quotes/quote_meaning_screen.h"

#include <QDebug>
#include <QLabel>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>

#include "detached.h"
#include "engine/navigator.h"
#include "lumi/store/box.h"
#include "quotes/quote_texts.h"
#include "settings_store.h"
#include "theme_provider.h"
#include "widgets/app_bar.h"
#include "widgets/raised_card.h"
#include "widgets/scroll_column.h"

namespace lumi::quotes {
namespace {

// The stored size; the default when it cannot be read.
double storedFontSize(const store::Box& settings) {
    // Any std::exception from the read is logged and replaced by the default, so build and both
    // button handlers always get a number to work with.
    try {
        return settings::fontSize(settings);
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("The text size could not be read: ") +
                                    QString::fromUtf8(e.what());
        return settings_default::fontSize;
    }
}

bool storedDarkMode(const store::Box& settings) {
    try {
        return settings::isDarkMode(settings);
    } catch (const std::exception&) {
        // Unlike the size, a failed read here is not logged; the default still gives
        // onSettingsChanged a value to compare with the drawn theme.
        return settings_default::isDarkMode;
    }
}

// Plain text format makes markup characters in a quotation show as typed. Word wrap lets long
// texts fill the card's width. The colour comes from the theme's bodyLarge style through the
// palette's WindowText role.
QLabel* makeText(const QString& text, const char* name, const ThemeData& theme) {
    auto* label = new QLabel(text);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, theme.bodyLarge.color);
    label->setPalette(palette);
    return label;
}

}  // namespace

// Worked example: a stored size of 16 gives 19 for the quote, 18 for the heading and 16 for the
// meaning.
MeaningTextSizes meaningTextSizesFor(double fontSize) {
    return {fontSize + 3, fontSize + 2, fontSize};
}

// Example: for Know thyself the line reads Quote: " Know thyself ".
QString meaningQuoteLine(const QString& quote) {
    return QString::fromUtf8(text::kQuotePrefix) + QStringLiteral("\" ") + quote +
           QStringLiteral(" \"");
}

double enlargedFontSize(double fontSize) {
    return fontSize + 1;
}

// Example: 3 gives 2 and 1.5 gives 0.5, while 1 or 0.5 stay unchanged, so the button stops
// stepping down once the size is at or below 1.
double shrunkFontSize(double fontSize) {
    return fontSize > 1 ? fontSize - 1 : fontSize;
}

QuoteMeaningScreen::QuoteMeaningScreen(Quote quote, QWidget* parent)
    : QWidget(parent), quote_(std::move(quote)) {
    setObjectName(QStringLiteral("QuoteMeaningScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The view hands the store to this lambda, so the screen learns which store to follow only
    // through build.
    view_ = new SettingsView(
        [this](store::Box& settings, const ThemeData& theme) { return build(settings, theme); },
        this);
    layout->addWidget(view_);
}

QuoteMeaningScreen::~QuoteMeaningScreen() {
    // followed_ is set only by a build, so a screen that was never built has no listener to
    // remove.
    if (followed_) {
        followed_->removeListener(listener_);
    }
}

void QuoteMeaningScreen::follow(store::Box& settings) {
    // Each redraw calls build again; this guard keeps a single listener for the screen instead of
    // adding one per redraw.
    if (followed_) {
        return;
    }
    followed_ = &settings;
    listener_ = settings.addListener([this](const store::BoxEvent&) { onSettingsChanged(); });
}

QWidget* QuoteMeaningScreen::build(store::Box& settings, const ThemeData& theme) {
    follow(settings);
    // Remembered so that a later settings change can tell a theme switch, which needs a full
    // redraw, from a size change.
    shownDark_ = theme.isDark();
    const MeaningTextSizes sizes = meaningTextSizesFor(storedFontSize(settings));

    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("quoteMeaningContent"));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    engine::AppBar* bar = makeAppBar(QString::fromUtf8(text::kMeaningTitle), theme);
    enlarge_ = makeAppBarAction(QStringLiteral("text_increase"),
                                       QStringLiteral("Larger text"), theme);
    shrink_ = makeAppBarAction(QStringLiteral("text_decrease"),
                                      QStringLiteral("Smaller text"), theme);
    bar->addAction(enlarge_);
    bar->addAction(shrink_);
    connect(enlarge_, &QToolButton::clicked, this, [this] { enlarge(); });
    connect(shrink_, &QToolButton::clicked, this, [this] { shrink(); });
    layout->addWidget(bar);

    auto* scroll = new ScrollColumn;
    scroll->setObjectName(QStringLiteral("meaningBody"));
    auto* column = new QWidget;
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(16, 16, 16, 16);
    auto* card = new RaisedCard(theme);
    card->setObjectName(QStringLiteral("meaningCard"));
    auto* inside = new QVBoxLayout(card);
    inside->setContentsMargins(16, 16, 16, 16);
    inside->setSpacing(0);
    // The labels sit in QPointer fields, so onSettingsChanged can restyle them without a rebuild;
    // once the page is destroyed they read as null and the next change redraws instead.
    quoteLabel_ = makeText(meaningQuoteLine(quote_.quote), "quoteLine", theme);
    headingLabel_ = makeText(QString::fromUtf8(text::kMeaningHeading), "meaningHeading", theme);
    meaningLabel_ = makeText(quote_.meaning, "meaningText", theme);
    quoteLabel_->setFont(themeFont(theme.fontFamily, sizes.quote));
    headingLabel_->setFont(themeFont(theme.fontFamily, sizes.heading));
    meaningLabel_->setFont(themeFont(theme.fontFamily, sizes.meaning));
    inside->addWidget(quoteLabel_);
    inside->addSpacing(16);
    inside->addWidget(headingLabel_);
    inside->addSpacing(8);
    inside->addWidget(meaningLabel_);
    columnLayout->addWidget(card);
    columnLayout->addStretch(1);
    scroll->setColumn(column);
    layout->addWidget(scroll, 1);
    return page;
}

void QuoteMeaningScreen::onSettingsChanged() {
    if (!followed_) {
        return;
    }
    // A null quoteLabel_ means no page is alive to restyle, so only a full redraw can show the
    // change.
    if (storedDarkMode(*followed_) != shownDark_ || !quoteLabel_) {
        view_->redraw();
        return;
    }
    // Only the size changed: the texts take it in place, so the reading position stays.
    const MeaningTextSizes sizes = meaningTextSizesFor(storedFontSize(*followed_));
    const QString family = QString::fromLatin1(kFontFamily);
    quoteLabel_->setFont(themeFont(family, sizes.quote));
    headingLabel_->setFont(themeFont(family, sizes.heading));
    meaningLabel_->setFont(themeFont(family, sizes.meaning));
}

void QuoteMeaningScreen::enlarge() {
    if (followed_) {
        // Nothing is restyled here: the store's change notice for this write reaches
        // onSettingsChanged, which applies the new size.
        storeFontSize(enlargedFontSize(storedFontSize(*followed_)));
    }
}

void QuoteMeaningScreen::shrink() {
    if (followed_) {
        storeFontSize(shrunkFontSize(storedFontSize(*followed_)));
    }
}

void QuoteMeaningScreen::storeFontSize(double size) {
    auto writing = followed_->put(store::Key(settings_key::fontSize), store::Value(size));
    // The write returned by put is not awaited here but passed to startDetached together with a
    // description.
    startDetached(std::move(writing), "Storing the text size");
}

}  // namespace lumi::quotes
