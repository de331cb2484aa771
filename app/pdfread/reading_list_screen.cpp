#include "pdfread/reading_list_screen.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "engine/navigator.h"
#include "icons.h"
#include "pdfread/library_widgets.h"
#include "pdfread/pdf_page.h"
#include "settings_store.h"
#include "theme_provider.h"

namespace lumi {
namespace {

// The CSAT notes' larger card: the icon at 32, a gap of 16 and the title at 20.
ListRowCard* largeCard(const ReadingListEntry& entry, const QString& icon, const ThemeData& theme) {
    auto* card = new ListRowCard(icon, entry.title, theme, 20);
    auto* row = static_cast<QHBoxLayout*>(card->layout());
    row->setSpacing(16);
    row->setContentsMargins(16, 16, 16, 16);
    if (auto* picture = card->findChild<QLabel*>(QStringLiteral("listRowIcon"))) {
        picture->setPixmap(icons::pixmap(icon, theme.icon, 32));
        picture->setFixedSize(32, 32);
    }
    styleCard(card, theme, 4, 10);
    return card;
}

}  // namespace

QCoro::Task<store::Box*> openedSettings(store::Box* box) {
    co_return box;
}

ReadingListScreen::ReadingListScreen(QString title, QList<ReadingListEntry> entries,
                                     ReadingListStyle style, QWidget* parent)
    : ReadingListScreen(std::move(title), std::move(entries), _initBox(), std::move(style),
                        parent) {}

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

QList<ListRowCard*> ReadingListScreen::rows() const {
    QWidget* content = view_->content();
    return content ? content->findChildren<ListRowCard*>() : QList<ListRowCard*>{};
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
    view_->redraw();
    // The rows that had the focus are gone; the screen keeps it for the back keys.
    setFocus();
}

void ReadingListScreen::open(int index) {
    if (index >= 0 && index < entries_.size()) {
        openEntry(index, entries_[index]);
    }
}

void ReadingListScreen::openEntry(int, const ReadingListEntry& entry) {
    auto* navigator = engine::Navigator::of(this);
    if (!navigator) {
        return;
    }
    navigator->push(entry.screen ? entry.screen() : new PDFPage(entry.title, entry.code));
}

namespace {

bool isBackKey(const QKeyEvent* key) {
    return key->key() == Qt::Key_Escape ||
           (key->key() == Qt::Key_Left && key->modifiers() == Qt::AltModifier);
}

}  // namespace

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
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

void ReadingListScreen::keyPressEvent(QKeyEvent* event) {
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
    engine::AppBar* bar = libraryAppBar(title_, theme);
    layout->addWidget(bar);

    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("readingListScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto* list = new QWidget;
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(style_.largeCards ? 12 : 8);
    for (int i = 0; i < int(entries_.size()); ++i) {
        const ReadingListEntry& entry = entries_[i];
        const QString icon = entry.icon.isEmpty() ? style_.icon : entry.icon;
        ListRowCard* card = nullptr;
        if (style_.largeCards) {
            card = largeCard(entry, icon, theme);
        } else {
            card = new ListRowCard(icon, entry.title, theme,
                                   entry.titleSize > 0 ? entry.titleSize : style_.titleSize);
            styleCard(card, theme, 1, 10);
        }
        connect(card, &ListRowCard::clicked, this, [this, i] { open(i); });
        column->addWidget(card);
    }
    column->addStretch();
    scroll->setWidget(list);
    list->setAutoFillBackground(false);
    layout->addWidget(scroll, 1);
    // The arrow goes through back(), so a list with views of its own can take it.
    if (QWidget* arrow = bar->backButton()) {
        QObject::disconnect(arrow, nullptr, bar, nullptr);
        connect(static_cast<QToolButton*>(arrow), &QToolButton::clicked, this,
                &ReadingListScreen::back);
    }
    return page;
}

}  // namespace lumi
