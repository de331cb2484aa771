/*
 * Shows one past-question record as a reading page under an app bar whose two buttons make the
 * text larger or smaller. The constructor only sets up the async view, and the page itself is made
 * later in build, which receives the settings box. build reads the dark-mode flag and the stored
 * size, falling back on failure, and keeps the box pointer so that later size changes can be
 * written back. Until build has run, page_ and _settingsBox are null and the size stays at
 * kReaderInitialFontSize. Each button press changes fontSize_, redraws the page and starts a
 * detached write of the new size.
 */
#include "mains/pyq_explanation_screen.h"

#include <QDebug>
#include <QLabel>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>

#include "detached.h"
#include "engine/async_view.h"
#include "engine/navigator.h"
#include "lumi/store/box.h"
#include "mains/mains_parts.h"
#include "mains/mains_texts.h"
#include "mains/reader_page.h"
#include "settings_store.h"
#include "theme_provider.h"
#include "widgets/app_bar.h"

namespace lumi::mains {
namespace {

// Each button press moves the size by this much, so 16.0 becomes 17.0 or 15.0.
constexpr double kFontStep = 1.0;
constexpr double kSmallestToShrink = 1.0;

}  // namespace

QString questionLine(const PYQModel& record) {
    return QString::fromUtf8(texts::kQuestionPrefix) + record.question;
}

QString yearLine(const PYQModel& record) {
    return QString::fromUtf8(texts::kYearPrefix) + QString::number(record.year);
}

QString answerLine(const PYQModel& record) {
    // A record without an explanation shows the kNoAnswer text after the prefix instead of an
    // empty line.
    return QString::fromUtf8(texts::kAnswerPrefix) +
           (record.explanation ? *record.explanation : QString::fromUtf8(texts::kNoAnswer));
}

PYQExplanationScreen::PYQExplanationScreen(std::shared_ptr<const PYQModel> record, QWidget* parent)
    : QWidget(parent), record_(std::move(record)) {
    setObjectName(QStringLiteral("mainsReader"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The shared opener's pending and failed looks, with the content themed here: the page's own
    // colours must be set after the theme's style sheet, which would reset them.
    view_ = new engine::AsyncView;
    layout->addWidget(view_);
    // build is reached only through this lambda. The box pointer, the stored size and the page are
    // therefore set there and not in the constructor.
    view_->watch(lumi::_initBox(), [this](store::Box* settings) { return build(*settings); });
}

QWidget* PYQExplanationScreen::build(store::Box& settings) {
    _settingsBox = &settings;
    bool dark = false;
    try {
        // A failed read is only logged; dark stays false, so the light theme is used.
        dark = settings::isDarkMode(settings);
    } catch (const std::exception& e) {
        qWarning().noquote() << "Reader theme: " + QString::fromUtf8(e.what());
    }
    const ThemeData& theme = themeFor(dark);
    try {
        fontSize_ = settings::fontSize(settings);
    } catch (const std::exception& e) {
        qWarning().noquote() << "Reading size: " + QString::fromUtf8(e.what());
        // The fallback is settings_default::fontSize, not kReaderInitialFontSize, so the size can
        // change here even when reading fails.
        fontSize_ = settings_default::fontSize;
    }

    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    engine::AppBar* bar = makeAppBar(QString::fromUtf8(texts::kReaderTitle), theme);
    // The buttons are kept as members so that the public accessors can return them and their
    // clicks reach the size methods.
    increase_ = makeAppBarAction(QStringLiteral("text_increase"),
                                 QString::fromUtf8(texts::kIncreaseFontSize), theme);
    decrease_ = makeAppBarAction(QStringLiteral("text_decrease"),
                                 QString::fromUtf8(texts::kDecreaseFontSize), theme);
    connect(increase_, &QToolButton::clicked, this, [this] { _increaseFontSize(); });
    connect(decrease_, &QToolButton::clicked, this, [this] { _decreaseFontSize(); });
    bar->addAction(increase_);
    bar->addAction(decrease_);
    column->addWidget(bar);

    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("readerScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // White on near-black, or black on white: a page to read rather than the grey screen.
    const QColor paper = theme.isDark() ? theme.pageBackground : theme.colorScheme.surface;
    const QColor ink = theme.isDark() ? QColor(Qt::white) : QColor(Qt::black);
    // Only the question line is flagged true; the year and answer lines follow it unflagged, in
    // that order.
    page_ = new ReaderPage({{questionLine(*record_), true},
                            {yearLine(*record_), false},
                            {answerLine(*record_), false}},
                           theme.fontFamily, ink, paper);
    scroll->setWidget(page_);
    column->addWidget(scroll, 1);
    // The page is themed once all of its widgets exist. The size read above is then pushed into
    // the new ReaderPage, which was built without it.
    applyTheme(page, theme);
    applyFontSize();
    return page;
}

void PYQExplanationScreen::applyFontSize() {
    // page_ is null before build, so a change made then only updates fontSize_.
    if (page_) {
        page_->setFontSize(fontSize_);
    }
}

void PYQExplanationScreen::_increaseFontSize() {
    // There is no upper bound, so every press adds another step.
    fontSize_ += kFontStep;
    applyFontSize();
    storeFontSize();
}

void PYQExplanationScreen::_decreaseFontSize() {
    // Because the check comes before subtracting, a stored 1.5 still shrinks once to 0.5 and then
    // stops. Starting from 16.0, the smallest size reached is 1.0.
    if (fontSize_ <= kSmallestToShrink) {
        return;
    }
    fontSize_ -= kFontStep;
    applyFontSize();
    storeFontSize();
}

void PYQExplanationScreen::storeFontSize() {
    // With no box yet, the new size lives only in fontSize_ and is lost with the screen.
    if (!_settingsBox) {
        return;
    }
    auto writing = _settingsBox->put(settings_key::fontSize, store::Value(fontSize_));
    // The write is handed to startDetached with a label, so the click handler returns without
    // waiting for the store.
    startDetached(std::move(writing), "Reading size");
}

}  // namespace lumi::mains
