/*
 * Shows the chapters of one subject. _ChaptersScreenState holds the chapters, one progress value
 * per chapter and a single-shot sync timer, while ChaptersScreen only wraps it. SettingsView
 * builds the page through build, which makes one ChapterCard with a ring per chapter from
 * chapterProgress_. On construction each chapter's fraction is counted in turn and written back
 * through setProgress. Opening a chapter shows its sections in a modal sheet whose change callback
 * recounts that chapter, calls reload and restarts the timer, which after kSyncDelayMs starts a
 * detached sync for the signed-in user.
 */
#include "syllabu/chapters_screen.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "detached.h"
#include "engine/navigator.h"
#include "engine/screen_guard.h"
#include "settings_store.h"
#include "syllabu/circular_step_progress.h"
#include "syllabu/screen_parts.h"
#include "syllabu/sections_bottom_sheet.h"
#include "syllabu/subject_progress_calculator.h"
#include "syllabu/syllabus_texts.h"
#include "syllabu/sync_manager.h"
#include "widgets/app_bar.h"
#include "widgets/scroll_column.h"

namespace lumi::syllabus {
namespace {

// Ring diameter in pixels; the centre check mark is drawn at half of it, 25.
constexpr double kRingSize = 50;

// A chapter's card: its ring and heading; a click or Enter opens its sections.
class ChapterCard : public QWidget {
  public:
    // The ring is made by the screen, which keeps its own pointer to update it; adding it to the
    // row makes the card its parent.
    ChapterCard(const QString& heading, CircularStepProgress* ring, const ThemeData& theme,
                std::function<void()> open)
        : open_(std::move(open)) {
        setRole(this, role::card);
        setAttribute(Qt::WA_StyledBackground);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setAccessibleName(heading);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(16, 12, 16, 12);
        row->setSpacing(16);
        auto* title = new QLabel(heading);
        title->setObjectName(QStringLiteral("chapterHeading"));
        setRole(title, role::bodyLarge);
        title->setFont(themeFont(theme.fontFamily, 17, 700));
        title->setWordWrap(true);
        row->addWidget(ring);
        row->addWidget(title, 1);
    }

  protected:
    // Opens only when the release lands inside the card, so pressing and dragging off cancels;
    // other buttons fall through to QWidget.
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
            open_();
            return;
        }
        QWidget::mouseReleaseEvent(event);
    }
    // Return, keypad Enter and Space all open; the StrongFocus policy lets the card receive these
    // keys.
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
            event->key() == Qt::Key_Space) {
            open_();
            return;
        }
        QWidget::keyPressEvent(event);
    }

  private:
    std::function<void()> open_;
};

}  // namespace

ChaptersScreen::ChaptersScreen(std::vector<Chapter> chapters, std::function<void()> reload,
                               QWidget* parent)
    : QWidget(parent),
      state_(new _ChaptersScreenState(std::move(chapters), std::move(reload), this)) {
    setObjectName(QStringLiteral("ChaptersScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(state_);
}

_ChaptersScreenState::_ChaptersScreenState(std::vector<Chapter> chapters,
                                           std::function<void()> reload, QWidget* parent)
    : QWidget(parent),
      chapters_(std::move(chapters)),
      reload_(std::move(reload)),
      chapterProgress_(chapters_.size(), 0.0),
      syncTimer_(new QTimer(this)) {
    setObjectName(QStringLiteral("ChaptersScreenState"));
    SyncManager::resetSyncState();
    // Owned by the screen, so closing the screen cancels a pending sync.
    syncTimer_->setSingleShot(true);
    syncTimer_->setInterval(kSyncDelayMs);
    // The uid is read only when the timer fires, so no sync starts if no one is signed in by then.
    connect(syncTimer_, &QTimer::timeout, this, [this] {
        const std::optional<QString> uid = currentUid();
        if (!uid) {
            return;
        }
        emit syncStarted();
        // The result and any error are ignored; the run outlives the screen if it must.
        startDetached(
            [](QString user) -> QCoro::Task<void> {
                auto running = SyncManager::syncProgress(user, nullptr);
                co_await std::move(running);
            }(*uid),
            "Syllabus sync");
    });

    // SettingsView calls build with the settings box, which is unused here; build clears cards_
    // and rings_, so it can run again without keeping stale cards.
    view_ = new SettingsView([this](store::Box&, const ThemeData& theme) { return build(theme); },
                             this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    // Counting can finish before any card exists; setProgress keeps the value in chapterProgress_
    // for build to show.
    startDetached(_calculateAllChapterProgress(), "Counting the chapters");
}

std::vector<QWidget*> _ChaptersScreenState::chapterCards() const {
    std::vector<QWidget*> shown;
    // Cards are held by QPointer, so destroyed ones are left out.
    for (const auto& card : cards_) {
        if (card) {
            shown.push_back(card);
        }
    }
    return shown;
}

CircularStepProgress* _ChaptersScreenState::ring(int index) const {
    // Gives null for an index out of range or for a ring already destroyed.
    return index >= 0 && index < static_cast<int>(rings_.size()) ? rings_[index].data() : nullptr;
}

bool _ChaptersScreenState::isSyncPending() const {
    return syncTimer_->isActive();
}

QWidget* _ChaptersScreenState::build(const ThemeData& theme) {
    theme_ = theme;
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("chaptersContent"));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(makeAppBar(QString::fromUtf8(text::kChaptersTitle), theme));

    auto* scroll = new ScrollColumn;
    scroll->setObjectName(QStringLiteral("chapterList"));
    auto* column = new QWidget;
    auto* cards = new QVBoxLayout(column);
    cards->setContentsMargins(16, 16, 16, 24);
    cards->setSpacing(10);
    cards_.clear();
    rings_.clear();
    for (int i = 0; i < static_cast<int>(chapters_.size()); ++i) {
        // Each ring starts from the stored value, so a rebuild keeps the progress already counted.
        auto* ring = new CircularStepProgress(chapterProgress_[i], kRingSize);
        auto* card =
            new ChapterCard(chapters_[i].heading, ring, theme, [this, i] { _showSections(i); });
        card->setObjectName(QStringLiteral("chapterCard:%1").arg(i));
        cards_.emplace_back(card);
        rings_.emplace_back(ring);
        cards->addWidget(card);
    }
    cards->addStretch();
    scroll->setColumn(column);
    layout->addWidget(scroll, 1);
    return page;
}

void _ChaptersScreenState::setProgress(int index, double value) {
    // index must be within chapters_; the value is stored even when no ring is shown.
    chapterProgress_[index] = value;
    if (CircularStepProgress* shown = ring(index)) {
        shown->setProgress(value);
    }
    emit progressChanged(index);
}

QCoro::Task<double> _ChaptersScreenState::_calculateChapterProgress(std::vector<Section> sections) {
    auto counting = chapterFraction(std::move(sections));
    co_return co_await std::move(counting);
}

QCoro::Task<void> _ChaptersScreenState::_calculateAllChapterProgress() {
    // One chapter after another, each ring set as soon as its value is known.
    engine::ScreenGuard guard(this);
    // The guard is checked before each chapter, so closing the screen stops the loop after the
    // current count.
    for (int i = 0; guard && i < static_cast<int>(chapters_.size()); ++i) {
        auto recounting = recalculate(i);
        co_await std::move(recounting);
    }
}

QCoro::Task<void> _ChaptersScreenState::recalculate(int index) {
    engine::ScreenGuard guard(this);
    auto counting = _calculateChapterProgress(chapters_[index].subTopics);
    const double value = co_await std::move(counting);
    // The screen may be gone once the count returns; setProgress runs only while the guard still
    // holds.
    if (guard) {
        setProgress(index, value);
    }
}

void _ChaptersScreenState::_showSections(int index) {
    // Only one sheet at a time; the QPointer turns null once the sheet is destroyed, which allows
    // the next one.
    if (sheet_) {
        return;
    }
    // The sheet's callback can outlive the screen, so it holds a QPointer and returns when the
    // screen is gone.
    QPointer<_ChaptersScreenState> self(this);
    auto onChanged = [self, index] {
        if (!self) {
            return;
        }
        // The recount runs detached; reload and the sync timer do not wait for it.
        startDetached(self->recalculate(index), "Counting a chapter");
        if (self->reload_) {
            self->reload_();
        }
        self->_syncProgress();
    };
    auto* sheet = new SectionsBottomSheet(chapters_[index].subTopics, onChanged, theme_);
    sheet_ = new ModalBottomSheet(this, sheet, theme_);
}

// Example: changes at 0 s and 1.5 s give a single sync at 3.5 s.
void _ChaptersScreenState::_syncProgress() {
    syncTimer_->start();  // restarting cancels the pending one
}

}  // namespace lumi::syllabus
