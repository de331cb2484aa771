/*
 * The syllabus tracker screen is a thin wrapper around _SyllabusScreenState, which builds the app
 * bar and a scrolling column of subject cards inside a SettingsView, loads the syllabus asset and
 * per-subject counts, and runs sync and reset. Loading, sync, reset and compaction run as detached
 * coroutines, and those that touch the screen after an await first check an engine::ScreenGuard.
 * Each load takes a generation number, and only the latest load writes the counts. Sync and reset
 * both reload afterwards, and the spinner takes the sync button's place while either runs. Tapping
 * a card opens ChaptersScreen, whose callback reloads the counts.
 */
#include "syllabu/syllabus_screen.h"

#include <QDebug>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>

#include "build_settings.h"
#include "detached.h"
#include "engine/binding.h"
#include "engine/dialogs.h"
#include "engine/navigator.h"
#include "engine/screen_guard.h"
#include "net/connectivity.h"
#include "settings_store.h"
#include "syllabu/box_manager.h"
#include "syllabu/chapters_screen.h"
#include "syllabu/circular_step_progress.h"
#include "syllabu/screen_parts.h"
#include "syllabu/subject_card.h"
#include "syllabu/syllabus_dialogs.h"
#include "syllabu/syllabus_texts.h"
#include "syllabu/sync_manager.h"
#include "widgets/app_bar.h"
#include "widgets/busy_ring.h"
#include "widgets/scroll_column.h"

namespace lumi::syllabus {

// The outer widget only hosts the state widget, which fills it with no margins.
SyllabusScreen::SyllabusScreen(QWidget* parent)
    : QWidget(parent), state_(new _SyllabusScreenState(this)) {
    setObjectName(QStringLiteral("SyllabusScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(state_);
}

_SyllabusScreenState::_SyllabusScreenState(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("SyllabusScreenState"));
    // Made here, not in the initialiser list: an opener that is done already builds the content
    // at once, and that writes members declared after the view.
    view_ = new SettingsView([this](store::Box&, const ThemeData& theme) { return build(theme); },
                             this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);

    startLoad();
    // Compaction starts alongside the load; neither one awaits the other.
    startDetached(_checkAndCompact(), "Syllabus compaction");
    // This screen's first sync runs at once.
    SyncManager::resetSyncState();
}

// cards_ holds QPointers, so cards that are already deleted read as null and are left out.
std::vector<SubjectCard*> _SyllabusScreenState::cards() const {
    std::vector<SubjectCard*> shown;
    for (const auto& card : cards_) {
        if (card) {
            shown.push_back(card);
        }
    }
    return shown;
}

void _SyllabusScreenState::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // showEvent runs every time the widget is shown; the flag limits the initial sync to the first
    // showing.
    if (firstFrameSeen_) {
        return;
    }
    firstFrameSeen_ = true;
    // Queued behind the paint of the first frame.
    QTimer::singleShot(0, this, [this] { startDetached(_performInitialSync(), "Syllabus sync"); });
}

// ---- drawing

QWidget* _SyllabusScreenState::build(const ThemeData& theme) {
    // Kept for the reset and info dialogs, which are built later from this theme.
    theme_ = theme;
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("syllabusContent"));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    engine::AppBar* bar = makeAppBar(QString::fromUtf8(text::kTitle), theme);
    info_ = makeAppBarAction(QStringLiteral("info_outline"), QStringLiteral("Information"), theme);
    reset_ = makeAppBarAction(QStringLiteral("restart_alt"), QStringLiteral("Reset"), theme);
    sync_ = makeAppBarAction(QStringLiteral("sync"), QStringLiteral("Sync"), theme);
    spinner_ = new BusyRing(theme.appBar.icon, 24, 2.5);
    // Visibility follows syncing_, so a page built while a sync is running starts with the spinner
    // shown.
    spinner_->setVisible(syncing_);
    sync_->setVisible(!syncing_);
    bar->addAction(info_);
    bar->addAction(reset_);
    bar->addAction(sync_);
    bar->addAction(spinner_);
    connect(info_, &QToolButton::clicked, this, [this] { _showInfoDialog(); });
    connect(reset_, &QToolButton::clicked, this,
            [this] { startDetached(_showResetDialog(), "Syllabus reset"); });
    connect(sync_, &QToolButton::clicked, this,
            [this] { startDetached(_onSyncAction(), "Syllabus sync"); });
    layout->addWidget(bar);
    layout->addWidget(_buildSubjectList(theme), 1);
    // Fills the new cards from the counts already held; before the first load the map is empty and
    // nothing counts up.
    refreshCards();
    return page;
}

QWidget* _SyllabusScreenState::_buildSubjectList(const ThemeData& theme) {
    auto* scroll = new ScrollColumn;
    scroll->setObjectName(QStringLiteral("subjectList"));
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* column = new QWidget;
    auto* cards = new QVBoxLayout(column);
    cards->setContentsMargins(16, 16, 16, 24);
    cards->setSpacing(12);
    // Pointers to an earlier page's cards are dropped, and cards_ then follows the order of
    // kSubjectTiles.
    cards_.clear();
    for (const SubjectTile& tile : kSubjectTiles) {
        SubjectCard* card = _buildSubjectCard(tile, theme);
        cards_.emplace_back(card);
        cards->addWidget(card);
    }
    cards->addStretch();
    scroll->setColumn(column);
    return scroll;
}

SubjectCard* _SyllabusScreenState::_buildSubjectCard(const SubjectTile& tile,
                                                     const ThemeData& theme) {
    auto* card = new SubjectCard(tile, theme);
    const QString code = QString::fromLatin1(tile.code);
    connect(card, &SubjectCard::tapped, this, [this, code] { openSubject(code); });
    // Once a card has finished counting up, its code is recorded, so later refreshes set the
    // counts without animating until the next load clears the set.
    connect(card, &SubjectCard::countedUp, this, [this, code] { animatedCodes_.insert(code); });
    return card;
}

void _SyllabusScreenState::refreshCards() {
    for (const auto& card : cards_) {
        if (!card) {
            continue;
        }
        const QString code = QString::fromLatin1(card->tile().code);
        const auto found = subjectCounts_.find(code);
        // A subject missing from the counts passes null to subjectCardStateFor.
        const SubjectProgress* counts = found == subjectCounts_.end() ? nullptr : &found->second;
        // Before the first load there is nothing to count up to.
        const bool countUp = !subjectCounts_.empty() && animatedCodes_.count(code) == 0;
        card->setCounts(subjectCardStateFor(counts), countUp);
    }
}

void _SyllabusScreenState::setSyncing(bool syncing) {
    syncing_ = syncing;
    // The buttons exist only after build; before that only the flag is stored, and build reads it.
    if (sync_ && spinner_) {
        sync_->setVisible(!syncing);
        spinner_->setVisible(syncing);
    }
}

void _SyllabusScreenState::_showMessage(const QString& message) {
    // Messages raised while the screen is hidden are dropped.
    if (isVisible()) {
        // From inside the themed content, so the bar takes the screen's theme.
        QWidget* content = view_ ? view_->content() : nullptr;
        showSnackBar(content ? content : this, message);
    }
}

// ---- loading

void _SyllabusScreenState::startLoad() {
    startDetached(_loadSyllabusData(), "Loading the syllabus");
}

QCoro::Task<void> _SyllabusScreenState::_loadSyllabusData() {
    engine::ScreenGuard guard(this);
    // Load A takes generation 1 and a reload B takes 2; if A finishes counting after B has
    // started, 1 != 2 and A's counts are discarded.
    const quint64 generation = ++loadGeneration_;
    SyllabusCollection collection;
    try {
        auto reading = _loadSyllabusCollection();
        collection = co_await std::move(reading);
    } catch (const std::exception& e) {
        // The screen keeps its empty counts; a tap on a subject says it is still loading.
        qWarning().noquote() << QStringLiteral("The syllabus could not be loaded: ") +
                                    QString::fromUtf8(e.what());
        co_return;
    }
    // The screen was destroyed while the asset was being read.
    if (!guard) {
        co_return;
    }
    collection_ = collection;
    auto counting = _calculateAllSubjectsProgress(std::move(collection));
    std::map<QString, SubjectProgress> counts = co_await std::move(counting);
    if (!guard || generation != loadGeneration_) {
        co_return;  // a later load replaces this one
    }
    subjectCounts_ = std::move(counts);
    // Clearing the set makes every card count up to the new values.
    animatedCodes_.clear();
    refreshCards();
    emit loaded();
}

QCoro::Task<SyllabusCollection> _SyllabusScreenState::_loadSyllabusCollection() {
    auto reading =
        engine::Binding::ensureInitialized().loadAsset(QString::fromLatin1(kSyllabusAsset));
    const QByteArray bytes = co_await std::move(reading);
    // A SyllabusFormatError thrown here reaches the catch in _loadSyllabusData, which leaves the
    // screen empty.
    co_return parseSyllabus(bytes);
}

QCoro::Task<std::map<QString, SubjectProgress>> _SyllabusScreenState::_calculateAllSubjectsProgress(
    SyllabusCollection collection) {
    // Every subject is started before any is awaited.
    std::vector<QCoro::Task<SubjectProgress>> counting;
    counting.reserve(collection.subjects.size());
    for (const Subject& subject : collection.subjects) {
        counting.push_back(calculateSubjectProgress(subject));
    }
    std::map<QString, SubjectProgress> counts;
    for (std::size_t i = 0; i < counting.size(); ++i) {
        // Results are collected in subject order; if two subjects share a code, the later one's
        // counts win.
        counts[collection.subjects[i].subjectCode] = co_await std::move(counting[i]);
    }
    co_return counts;
}

QCoro::Task<void> _SyllabusScreenState::_checkAndCompact() {
    auto checking = BoxManager::shouldCompact();
    // Compaction runs only when BoxManager::shouldCompact says so.
    if (co_await std::move(checking)) {
        auto compacting = BoxManager::compactBoxes();
        co_await std::move(compacting);
    }
}

void _SyllabusScreenState::openSubject(const QString& code) {
    // collection_ stays empty until a load succeeds, so after a failed load every tap shows the
    // still-loading message.
    if (!collection_) {
        _showMessage(QString::fromUtf8(text::kStillLoading));
        return;
    }
    const Subject* subject = collection_->find(code);
    // A tile whose code is not in the tree opens an empty chapter list.
    std::vector<Chapter> chapters = subject ? subject->topics : std::vector<Chapter>{};
    // The callback may run after this screen is gone; the QPointer makes it do nothing then.
    QPointer<_SyllabusScreenState> self(this);
    auto* chaptersScreen = new ChaptersScreen(std::move(chapters), [self] {
        if (self) {
            self->startLoad();
        }
    });
    // Without a navigator above this widget, the chapters screen is never shown and is deleted at
    // once.
    if (engine::Navigator* navigator = engine::Navigator::of(this)) {
        navigator->push(chaptersScreen);
    } else {
        delete chaptersScreen;
    }
}

// ---- sync

QCoro::Task<bool> _SyllabusScreenState::_isInternetConnected() {
    const QString host = QString::fromStdString(build_settings::current().probeHostPrimary);
    auto checking = net::isInternetConnected(host);
    co_return co_await std::move(checking);
}

QCoro::Task<void> _SyllabusScreenState::_performInitialSync() {
    engine::ScreenGuard guard(this);
    auto checking = _isInternetConnected();
    const bool online = co_await std::move(checking);
    // The start-up sync is silent when offline, unlike a tapped sync, which says so.
    if (!guard || !online) {
        co_return;
    }
    auto syncing = _performSync(false);
    co_await std::move(syncing);
}

QCoro::Task<void> _SyllabusScreenState::_onSyncAction() {
    engine::ScreenGuard guard(this);
    auto checking = _isInternetConnected();
    const bool online = co_await std::move(checking);
    if (!guard) {
        co_return;
    }
    if (!online) {
        _showMessage(QString::fromUtf8(text::kNoInternet));
        co_return;
    }
    // As in the constructor, the sync state is reset before a tapped sync.
    SyncManager::resetSyncState();
    auto syncing = _performSync(true);
    co_await std::move(syncing);
}

QCoro::Task<void> _SyllabusScreenState::_performSync(bool showWithoutChanges) {
    engine::ScreenGuard guard(this);
    // Every path that skips setSyncing(false) below leaves through a failed guard, when the screen
    // is already gone.
    setSyncing(true);
    const std::optional<QString> uid = currentUid();
    if (!uid) {
        _showMessage(QString::fromUtf8(text::kPleaseLogIn));
    } else {
        auto running = SyncManager::syncProgress(*uid, this);
        const SyncResult result = co_await std::move(running);
        if (!guard) {
            co_return;
        }
        if (result.success) {
            // The start-up sync (false) reports only when something moved; a tapped sync always
            // reports, e.g. "Sync successful. 0 items uploaded, 0 items downloaded."
            if (result.hasChanges || showWithoutChanges) {
                _showMessage(
                    QString::fromUtf8(text::kSyncSuccessful) + QString::number(result.uploaded) +
                    QString::fromUtf8(text::kItemsUploaded) + QString::number(result.downloaded) +
                    QString::fromUtf8(text::kItemsDownloaded));
            }
            // The counts are reloaded only after a successful sync, so downloaded marks show on
            // the cards.
            auto loading = _loadSyllabusData();
            co_await std::move(loading);
            if (!guard) {
                co_return;
            }
        } else {
            _showMessage(QString::fromUtf8(text::kSyncError));
        }
    }
    setSyncing(false);
}

// ---- reset and information

QCoro::Task<void> _SyllabusScreenState::_showResetDialog() {
    engine::ScreenGuard guard(this);
    // Two dialogs in a row: the reset happens only when both are accepted.
    ScreenDialog* dialog = makeResetDialog(this, theme_);
    auto asking = engine::showDialog(dialog);
    const int answer = co_await std::move(asking);
    if (!guard || answer != QDialog::Accepted) {
        co_return;
    }
    auto confirming = _showConfirmResetDialog();
    const bool confirmed = co_await std::move(confirming);
    if (!guard || !confirmed) {
        co_return;
    }
    auto resetting = _performReset();
    co_await std::move(resetting);
}

QCoro::Task<bool> _SyllabusScreenState::_showConfirmResetDialog() {
    auto* dialog = new ConfirmResetDialog(this, theme_);
    auto asking = engine::showDialog(dialog);
    const int answer = co_await std::move(asking);
    // Any answer other than Accepted, including dismissing the dialog, counts as no.
    co_return answer == QDialog::Accepted;
}

QCoro::Task<void> _SyllabusScreenState::_performReset() {
    engine::ScreenGuard guard(this);
    setSyncing(true);
    // cleared records whether the local marks were already wiped when an error is caught, so the
    // screen can reload to show it.
    bool cleared = false;
    QString failure;
    try {
        const std::optional<QString> uid = currentUid();
        if (!uid) {
            // Signed out, the marks here are cleared all the same.
            auto resetting = BoxManager::resetAllProgress();
            co_await std::move(resetting);
            cleared = true;
            // Being signed out is reported through the same catch as real errors, giving "Error
            // resetting progress: Exception: User not logged in". Because cleared is true, the
            // counts are reloaded.
            throw std::runtime_error(std::string(text::kExceptionPrefix) + text::kNotLoggedIn);
        }
        auto running = SyncManager::resetProgress(*uid, this);
        const SyncResult result = co_await std::move(running);
        // Set whatever result.success says, since the local marks are cleared either way.
        cleared = true;
        if (!guard) {
            co_return;
        }
        auto loading = _loadSyllabusData();
        co_await std::move(loading);
        if (!guard) {
            co_return;
        }
        // A reset whose server part failed has still cleared and reloaded, but it reports the sync
        // error.
        _showMessage(QString::fromUtf8(result.success ? text::kResetDone : text::kSyncError));
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!guard) {
        co_return;
    }
    if (!failure.isEmpty()) {
        if (cleared) {
            // The marks are gone even though the reset ended in an error: show them so.
            startLoad();
        }
        _showMessage(QString::fromUtf8(text::kResetError) + failure);
    }
    // Reached after both success and a caught error, but only while the screen exists.
    setSyncing(false);
}

void _SyllabusScreenState::_showInfoDialog() {
    ScreenDialog* dialog = makeInfoDialog(this, theme_);
    // The dialog deletes itself once closed; open() returns without waiting.
    connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
    dialog->open();
}

}  // namespace lumi::syllabus
