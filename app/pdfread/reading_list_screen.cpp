/*
 * The screen's widgets come from a SettingsView whose callback calls build(theme), and build reads
 * title_, entries_ and style_. showEntries swaps those three fields and asks the view to redraw,
 * so one screen can show several lists in turn. A tap or open(index) reaches openEntry, which
 * pushes the entry's own screen or a PDF page for its code onto the enclosing navigator. Every
 * back action goes through back(), where a registered handler gets the first chance to keep the
 * screen open.
 */
#include "pdfread/reading_list_screen.h"

#include <QEvent>
#include <QKeyEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include "engine/navigator.h"
#include "pdfread/pdf_page.h"
#include "settings_store.h"
#include "theme_provider.h"
#include "widgets/app_bar.h"
#include "widgets/card_row.h"
#include "widgets/scroll_column.h"

namespace lumi {
namespace {

// A row: the icon at 24, a gap of 32 and the title at the list's size; the CSAT notes' larger
// card has the icon at 32, a gap of 16 and the title at 20.
CardRow* rowCard(const ReadingListEntry& entry, const QString& icon, double titleSize, bool large,
                 const ThemeData& theme) {
    CardRow::Look look;
    look.iconSize = large ? 32 : 24;
    // Large cards ignore the titleSize passed in and always use 20; only normal rows take the
    // entry's or the list's size.
    look.titleSize = large ? 20 : titleSize;
    look.margins = large ? QMargins(16, 16, 16, 16) : QMargins(16, 12, 16, 12);
    look.spacing = large ? 16 : 32;
    look.shape = {large ? 4.0 : 1.0, 10};
    auto* card = new CardRow(icon, entry.title, theme, look);
    card->setObjectName(QStringLiteral("listRowCard"));
    return card;
}

}  // namespace

// Finishes at once with the box it was given, so a child list can reuse a box its parent already
// opened instead of opening the store again.
QCoro::Task<store::Box*> openedSettings(store::Box* box) {
    co_return box;
}

ReadingListScreen::ReadingListScreen(QString title, QList<ReadingListEntry> entries,
                                     ReadingListStyle style, QWidget* parent)
    : ReadingListScreen(std::move(title), std::move(entries), _initBox(), std::move(style),
                        parent) {}

// view_ is declared after title_, entries_ and style_, so those fields already hold their values
// before the view and its build callback exist.
ReadingListScreen::ReadingListScreen(QString title, QList<ReadingListEntry> entries,
                                     QCoro::Task<store::Box*> settingsBoxFuture,
                                     ReadingListStyle style, QWidget* parent)
    : QWidget(parent),
      title_(std::move(title)),
      entries_(std::move(entries)),
      style_(std::move(style)),
      view_(new SettingsView(
          std::move(settingsBoxFuture),
          [this](store::Box&, const ThemeData& theme) { return build(theme); }, this)) {
    setObjectName(QStringLiteral("readingList"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
}

// While the view has no content yet, this returns an empty list instead of searching a null
// widget.
QList<CardRow*> ReadingListScreen::rows() const {
    QWidget* content = view_->content();
    return content ? content->findChildren<CardRow*>() : QList<CardRow*>{};
}

engine::AppBar* ReadingListScreen::appBar() const {
    QWidget* content = view_->content();
    return content ? content->findChild<engine::AppBar*>() : nullptr;
}

store::Box* ReadingListScreen::settingsBox() const {
    return view_->settingsBox();
}

void ReadingListScreen::showEntries(QString title, QList<ReadingListEntry> entries,
                                    ReadingListStyle style) {
    title_ = std::move(title);
    entries_ = std::move(entries);
    style_ = std::move(style);
    // All three fields are replaced before the redraw, so whatever build draws sees the new list
    // and not a mix of old and new.
    view_->redraw();
    // The rows that had the focus are gone; the screen keeps it for the back keys.
    setFocus();
}

// A negative or too-large index is ignored without error. For example, open(3) on a list of three
// entries does nothing.
void ReadingListScreen::open(int index) {
    if (index >= 0 && index < entries_.size()) {
        openEntry(index, entries_[index]);
    }
}

// Without an enclosing navigator nothing opens. The index is not used here but is passed so
// overrides can use it. An entry with a screen factory calls that factory; any other entry gets a
// new PDFPage built from its title and code.
void ReadingListScreen::openEntry(int, const ReadingListEntry& entry) {
    auto* navigator = engine::Navigator::of(this);
    if (!navigator) {
        return;
    }
    navigator->push(entry.screen ? entry.screen() : new PDFPage(entry.title, entry.code));
}

namespace {

// Escape counts with any modifiers, but Left counts only with exactly Alt held. Alt+Shift+Left,
// for example, is not a back key.
bool isBackKey(const QKeyEvent* key) {
    return key->key() == Qt::Key_Escape ||
           (key->key() == Qt::Key_Left && key->modifiers() == Qt::AltModifier);
}

}  // namespace

// A handler that returns false, or no handler at all, lets the navigator go back. With no
// navigator the call does nothing.
void ReadingListScreen::back() {
    if (backHandler_ && backHandler_()) {
        return;
    }
    if (auto* navigator = engine::Navigator::of(this)) {
        navigator->back();
    }
}

bool ReadingListScreen::event(QEvent* event) {
    // Taken from the navigator's shortcuts only while a handler may keep the screen open.
    if (backHandler_ && event->type() == QEvent::ShortcutOverride &&
        isBackKey(static_cast<QKeyEvent*>(event))) {
        // Accepting the ShortcutOverride makes Qt deliver the key to this widget as a key press,
        // where keyPressEvent routes it to back().
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

void ReadingListScreen::keyPressEvent(QKeyEvent* event) {
    // Without a handler the key is passed to the base class and this screen does not act on it.
    if (backHandler_ && isBackKey(event)) {
        back();
        return;
    }
    QWidget::keyPressEvent(event);
}

QWidget* ReadingListScreen::build(const ThemeData& theme) {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("readingListContent"));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    engine::AppBar* bar = makeAppBar(title_, theme);
    layout->addWidget(bar);

    auto* list = new QWidget;
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(style_.largeCards ? 12 : 8);
    for (int i = 0; i < int(entries_.size()); ++i) {
        const ReadingListEntry& entry = entries_[i];
        const QString icon = entry.icon.isEmpty() ? style_.icon : entry.icon;
        CardRow* card =
            rowCard(entry, icon, entry.titleSize > 0 ? entry.titleSize : style_.titleSize,
                    style_.largeCards, theme);
        // The row captures its index, not the entry, so open() reads entries_ at tap time and its
        // bounds check still applies.
        connect(card, &CardRow::tapped, this, [this, i] { open(i); });
        column->addWidget(card);
    }
    // The stretch keeps a short list packed at the top instead of spreading the cards over the
    // height.
    column->addStretch();
    auto* scroll = new ScrollColumn;
    scroll->setColumn(list);
    scroll->setObjectName(QStringLiteral("readingListScroll"));
    layout->addWidget(scroll, 1);
    // The arrow goes through back(), so a list with views of its own can take it.
    if (QWidget* arrow = bar->backButton()) {
        // Removing every connection from the arrow to the bar drops the bar's own back behaviour,
        // so a click runs only back().
        QObject::disconnect(arrow, nullptr, bar, nullptr);
        connect(static_cast<QToolButton*>(arrow), &QToolButton::clicked, this,
                &ReadingListScreen::back);
    }
    return page;
}

}  // namespace lumi
