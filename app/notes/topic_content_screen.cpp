/*
 * Implements the chunked notes reader. TopicContentScreen only wraps a _TopicContentScreenState,
 * which builds an app bar with two text-size buttons and a scroll area. The scroll area holds a
 * SurfaceColumn with a layout of chunk views, a hidden spinner row and a stretch. On construction
 * the state starts opening the settings store in the background, splits the topic's text with
 * _splitContent, shows the first chunk and then listens to the scroll bar. Scrolling near the end,
 * or a viewport too tall for what is shown, leads to _loadMoreContent, which appends the next
 * chunk after a timer. Theme and size flow through applyLook and restyleChunks into every
 * HtmlView, and size changes are written back to the store.
 */
#include "notes/topic_content_screen.h"

#include <QDebug>
#include <QEvent>
#include <QHBoxLayout>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>

#include "detached.h"
#include "engine/navigator.h"
#include "engine/screen_guard.h"
#include "engine/screen_timers.h"
#include "lumi/store/box.h"
#include "notes/split_content.h"
#include "settings_store.h"
#include "theme_provider.h"
#include "widgets/app_bar.h"
#include "widgets/busy_ring.h"

namespace lumi::notes {

SurfaceColumn::SurfaceColumn(const QColor& color, QWidget* parent)
    : QWidget(parent), color_(color) {}

void SurfaceColumn::setColor(const QColor& color) {
    color_ = color;
    update();
}

void SurfaceColumn::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // Fills only the area to repaint, with the stored colour rather than the palette.
    painter.fillRect(event->rect(), color_);
}

QString cssPixels(double size) {
    // For example, 22 formats as "22" and becomes "22.0px", while 22.5 stays "22.5px". A number
    // printed in exponent form gets no ".0".
    QString number = QString::number(size, 'g', 15);
    if (!number.contains('.') && !number.contains('e')) {
        number += QStringLiteral(".0");
    }
    return number + QStringLiteral("px");
}

std::optional<CssDeclarations> readerElementStyle(const QString& element, double fontSize,
                                                  const QColor& primary) {
    // Headings grow with their level: h1 adds 3, h2 adds 2 and h3 adds 1, so at size 18 an h2 gets
    // "20.0px".
    const auto heading = [&](double extra) {
        return CssDeclarations{{QStringLiteral("font-size"), cssPixels(fontSize + extra)},
                               {QStringLiteral("font-weight"), QStringLiteral("bold")}};
    };
    if (element == QLatin1String("h1")) {
        return heading(3);
    }
    if (element == QLatin1String("h2")) {
        return heading(2);
    }
    if (element == QLatin1String("h3")) {
        return heading(1);
    }
    if (element == QLatin1String("a")) {
        // The link colour is the theme's primary colour, written as #rrggbb.
        return CssDeclarations{{QStringLiteral("color"), primary.name(QColor::HexRgb)},
                               {QStringLiteral("text-decoration"), QStringLiteral("underline")}};
    }
    if (element == QLatin1String("ul")) {
        return CssDeclarations{{QStringLiteral("padding-left"), QStringLiteral("10px")},
                               {QStringLiteral("margin-left"), QStringLiteral("0")}};
    }
    if (element == QLatin1String("li")) {
        // The 7px padding and the -7px margin cancel each other, and the negative text-indent
        // pulls each item's first line left.
        return CssDeclarations{{QStringLiteral("padding-left"), QStringLiteral("7px")},
                               {QStringLiteral("margin-left"), QStringLiteral("-7px")},
                               {QStringLiteral("text-indent"), QStringLiteral("-7px")}};
    }
    // Any other element, including p, gets no declarations of its own.
    return std::nullopt;
}

TopicContentScreen::TopicContentScreen(QString topic, const ContentMap& contents, QWidget* parent)
    : QWidget(parent), topic_(topic), state_(new _TopicContentScreenState(topic, contents, this)) {
    setObjectName(QStringLiteral("TopicContentScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(state_);
}

_TopicContentScreenState::_TopicContentScreenState(QString topic, const ContentMap& contents,
                                                   QWidget* parent)
    : QWidget(parent),
      topic_(std::move(topic)),
      contents_(contents),
      fontSize_(settings_default::fontSize) {
    setObjectName(QStringLiteral("TopicContentScreenState"));
    // darkMode_ is still false here, so the widgets are first built in the light theme.
    const ThemeData& theme = themeFor(darkMode_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    engine::AppBar* bar = makeAppBar(topic_, theme);
    enlarge_ =
        makeAppBarAction(QStringLiteral("text_increase"), QStringLiteral("Larger text"), theme);
    shrink_ =
        makeAppBarAction(QStringLiteral("text_decrease"), QStringLiteral("Smaller text"), theme);
    bar->addAction(enlarge_);
    bar->addAction(shrink_);
    connect(enlarge_, &QToolButton::clicked, this, [this] { _increaseFontSize(); });
    connect(shrink_, &QToolButton::clicked, this, [this] { _decreaseFontSize(); });
    layout->addWidget(bar);

    // Made without a parent; layout->addWidget below reparents it.
    scroll_ = new QScrollArea;
    scroll_->setObjectName(QStringLiteral("chunkList"));
    scroll_->setFrameShape(QFrame::NoFrame);
    // Lets the column follow the viewport's width, which contentFillsView relies on when it asks
    // for heightForWidth.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    column_ = new SurfaceColumn(theme.colorScheme.surface);
    // With the viewport left unfilled, SurfaceColumn's own painting shows behind the chunks.
    scroll_->viewport()->setAutoFillBackground(false);
    column_->setObjectName(QStringLiteral("chunkColumn"));
    auto* rows = new QVBoxLayout(column_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    // A nested layout, so appended chunks always go above the spinner row and the stretch.
    chunkLayout_ = new QVBoxLayout;
    chunkLayout_->setContentsMargins(0, 0, 0, 0);
    chunkLayout_->setSpacing(0);
    rows->addLayout(chunkLayout_);
    spinner_ = new QWidget;
    spinner_->setObjectName(QStringLiteral("loadingRow"));
    auto* spinnerLayout = new QHBoxLayout(spinner_);
    spinnerLayout->setContentsMargins(0, 16, 0, 16);
    ring_ = new BusyRing(theme.colorScheme.primary, 36, 4);
    spinnerLayout->addWidget(ring_, 0, Qt::AlignCenter);
    spinner_->setVisible(false);
    rows->addWidget(spinner_);
    // The stretch keeps short content at the top instead of spreading it out.
    rows->addStretch(1);
    scroll_->setWidget(column_);
    layout->addWidget(scroll_, 1);
    // Resizes of the viewport reach eventFilter, which calls fillView.
    scroll_->viewport()->installEventFilter(this);

    // No chunk view exists yet, and fillView returns because the widget is not visible.
    applyLook();
    // In this order and without waiting: the settings, the chunks, the scroll listener.
    startDetached(_initBox(), "Opening the reader's settings");
    // The first chunk is styled with the default size and light theme until the settings arrive.
    _initContent();
    // Connected last, after the first chunk is in.
    connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { _onScroll(); });
}

// views_ holds QPointers, so a view deleted elsewhere reads as null and is skipped.
std::vector<HtmlView*> _TopicContentScreenState::chunkViews() const {
    std::vector<HtmlView*> shown;
    for (const auto& view : views_) {
        if (view) {
            shown.push_back(view);
        }
    }
    return shown;
}

QCoro::Task<void> _TopicContentScreenState::_initBox() {
    engine::ScreenGuard guard(this);
    store::Box* box = nullptr;
    try {
        // Calls the free lumi::_initBox, not this member.
        auto opening = lumi::_initBox();
        box = co_await std::move(opening);
    } catch (const std::exception& e) {
        // The reader keeps the light theme and the default size.
        qWarning().noquote() << QStringLiteral("The reader's settings could not be opened: ") +
                                    QString::fromUtf8(e.what());
        // On failure _settingsBox stays null, so storeFontSize keeps later size changes for this
        // reading only.
        co_return;
    }
    // The screen may have been closed while the store was opening; without this check the members
    // below would be touched after deletion.
    if (!guard) {
        co_return;
    }
    // Kept even if reading fails below, so size changes can still be stored.
    _settingsBox = box;
    try {
        darkMode_ = settings::isDarkMode(*box);
        fontSize_ = settings::fontSize(*box);
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("The reader's settings could not be read: ") +
                                    QString::fromUtf8(e.what());
    }
    applyLook();
    emit settingsApplied();
}

void _TopicContentScreenState::_initContent() {
    // An empty text gives no chunk.
    chunks_ = _splitContent(contents_.getContent(topic_));
    // Replaces the header's default of 1. Zero for an empty text makes _loadMoreContent return at
    // once instead of indexing chunks_.
    shownChunkCount_ = chunks_.isEmpty() ? 0 : 1;
    for (int i = 0; i < shownChunkCount_; ++i) {
        appendChunkView(i);
    }
}

BaseTextStyle _TopicContentScreenState::baseStyle() const {
    return {darkMode_ ? QColor(Qt::white) : QColor(Qt::black), fontSize_,
            QString::fromLatin1(kFontFamily)};
}

ElementStyle _TopicContentScreenState::elementStyle() const {
    // Copies the size and colour into the lambda, so a later change of fontSize_ does not alter a
    // style already handed out; restyleChunks hands out a new one.
    const double size = fontSize_;
    const QColor primary = themeFor(darkMode_).colorScheme.primary;
    return [size, primary](const QString& element) {
        return readerElementStyle(element, size, primary);
    };
}

void _TopicContentScreenState::applyLook() {
    const ThemeData& theme = themeFor(darkMode_);
    applyTheme(this, theme);
    column_->setColor(theme.colorScheme.surface);
    // Null-checked, although the constructor makes ring_ before its first applyLook.
    if (ring_) {
        ring_->setColor(theme.colorScheme.primary);
    }
    restyleChunks();
}

void _TopicContentScreenState::restyleChunks() {
    const BaseTextStyle base = baseStyle();
    const ElementStyle style = elementStyle();
    for (HtmlView* view : chunkViews()) {
        view->setStyle(base, style);
    }
    // A new size changes the chunks' heights: larger text may now fill the view, and smaller text
    // may leave part of it empty.
    fillView();
}

void _TopicContentScreenState::appendChunkView(int index) {
    // index must be below chunks_.size(); _initContent and _loadMoreContent only pass indexes
    // under it.
    auto* view = new HtmlView(chunks_[index], baseStyle(), elementStyle());
    // Names the views "chunk0", "chunk1" and so on, in chunk order.
    view->setObjectName(QStringLiteral("chunk%1").arg(index));
    view->setContentsMargins(0, 0, 0, 0);
    auto* row = new QVBoxLayout;
    row->setContentsMargins(kChunkMargin, kChunkMargin, kChunkMargin, kChunkMargin);
    row->addWidget(view);
    chunkLayout_->addLayout(row);
    views_.emplace_back(view);
}

void _TopicContentScreenState::_onScroll() {
    const QScrollBar* bar = scroll_->verticalScrollBar();
    // For example, with a maximum of 3000 any value above 2500 asks for the next chunk.
    if (bar->value() > bar->maximum() - kNearEndPixels) {
        _loadMoreContent();
    }
}

void _TopicContentScreenState::_loadMoreContent() {
    // loading_ keeps out a second request while the timer is pending. A count equal to the number
    // of chunks means everything is shown, which also covers an empty text (0 >= 0).
    if (loading_ || shownChunkCount_ >= chunks_.size()) {
        return;
    }
    loading_ = true;
    spinner_->setVisible(true);
    engine::singleShot(this, kLoadMoreDelayMs, [this] {
        // The count rises only when the timer fires, so the new index is the old count.
        ++shownChunkCount_;
        appendChunkView(shownChunkCount_ - 1);
        loading_ = false;
        spinner_->setVisible(false);
        emit chunkAppended(shownChunkCount_);
        // May start the next load at once, so short chunks keep coming until the view is filled or
        // no chunk is left.
        fillView();
    });
}

bool _TopicContentScreenState::contentFillsView() const {
    const QWidget* viewport = scroll_->viewport();
    // With a height-for-width layout the column's height is measured at the viewport's width;
    // otherwise its size hint is used.
    const int needed = column_->hasHeightForWidth() ? column_->heightForWidth(viewport->width())
                                                    : column_->sizeHint().height();
    return needed > viewport->height();
}

void _TopicContentScreenState::fillView() {
    // Before the reader is laid out there is no view to fill.
    if (scroll_->viewport()->height() <= 0 || !isVisible()) {
        return;
    }
    if (!contentFillsView()) {
        _loadMoreContent();
    }
}

bool _TopicContentScreenState::eventFilter(QObject* watched, QEvent* event) {
    if (watched == scroll_->viewport() && event->type() == QEvent::Resize) {
        fillView();
    }
    // The event is still passed on to the base filter.
    return QWidget::eventFilter(watched, event);
}

void _TopicContentScreenState::_increaseFontSize() {
    // The size has no upper limit.
    fontSize_ += 1.0;
    storeFontSize();
    restyleChunks();
}

void _TopicContentScreenState::_decreaseFontSize() {
    // The lower limit: from 2 the size goes to 1 and then no further.
    if (fontSize_ <= 1.0) {
        return;
    }
    fontSize_ -= 1.0;
    storeFontSize();
    restyleChunks();
}

void _TopicContentScreenState::storeFontSize() {
    if (!_settingsBox) {
        return;  // not open yet: the size holds for this reading only
    }
    // Writes to the shared font-size key, which every reader reads in _initBox.
    auto writing = _settingsBox->put(store::Key(settings_key::fontSize), store::Value(fontSize_));
    // The write is not awaited; the text is restyled at once.
    startDetached(std::move(writing), "Storing the text size");
}

}  // namespace lumi::notes
