// "Syllabus Tracker": the 21 subject tiles with a ring and two counters each, and the info, reset
// and sync actions. It syncs once after its first frame when online; a tap on a subject opens
// its chapters.
#pragma once

#include <QPointer>
#include <QString>
#include <QToolButton>
#include <QWidget>

#include <map>
#include <optional>
#include <set>
#include <vector>

#include <QCoro/QCoroTask>

#include "syllabu/circular_step_progress.h"
#include "syllabu/subject_card.h"
#include "syllabu/subject_progress_calculator.h"
#include "syllabu/syllabus_models.h"
#include "theme_provider.h"
#include "widgets/busy_ring.h"

namespace lumi {
class SettingsView;
}

namespace lumi::syllabus {

class _SyllabusScreenState;

// The screen the home tile "Syllabus" pushes.
class SyllabusScreen : public QWidget {
    Q_OBJECT
  public:
    explicit SyllabusScreen(QWidget* parent = nullptr);
    _SyllabusScreenState* state() const { return state_; }

  private:
    _SyllabusScreenState* state_;
};

class _SyllabusScreenState : public QWidget {
    Q_OBJECT
  public:
    explicit _SyllabusScreenState(QWidget* parent = nullptr);

    // What the screen holds.
    const std::optional<SyllabusCollection>& collection() const { return collection_; }
    const std::map<QString, SubjectProgress>& subjectCounts() const { return subjectCounts_; }
    const std::set<QString>& animatedCodes() const { return animatedCodes_; }
    bool isSyncing() const { return syncing_; }

    // The parts on display; empty or null until the settings store is open.
    SettingsView* settingsView() const { return view_; }
    std::vector<SubjectCard*> cards() const;
    QToolButton* infoAction() const { return info_; }
    QToolButton* resetAction() const { return reset_; }
    QToolButton* syncAction() const { return sync_; }
    BusyRing* syncSpinner() const { return spinner_; }

    QCoro::Task<void> _loadSyllabusData();
    QCoro::Task<void> _performSync(bool showWithoutChanges);
    QCoro::Task<void> _performReset();
    void _showMessage(const QString& message);

  signals:
    // A load has replaced the counts.
    void loaded();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    QWidget* build(const ThemeData& theme);
    QWidget* _buildSubjectList(const ThemeData& theme);
    SubjectCard* _buildSubjectCard(const SubjectTile& tile, const ThemeData& theme);

    QCoro::Task<SyllabusCollection> _loadSyllabusCollection();
    QCoro::Task<std::map<QString, SubjectProgress>> _calculateAllSubjectsProgress(
        SyllabusCollection collection);
    QCoro::Task<void> _checkAndCompact();
    QCoro::Task<void> _performInitialSync();
    QCoro::Task<bool> _isInternetConnected();
    QCoro::Task<void> _onSyncAction();
    QCoro::Task<void> _showResetDialog();
    QCoro::Task<bool> _showConfirmResetDialog();
    void _showInfoDialog();

    void openSubject(const QString& code);
    void setSyncing(bool syncing);
    // Puts the counts on the cards, counting up those not yet counted since the last load.
    void refreshCards();
    void startLoad();

    SettingsView* view_ = nullptr;
    ThemeData theme_;
    std::optional<SyllabusCollection> collection_;
    std::map<QString, SubjectProgress> subjectCounts_;
    std::set<QString> animatedCodes_;
    bool syncing_ = false;
    bool firstFrameSeen_ = false;
    quint64 loadGeneration_ = 0;

    std::vector<QPointer<SubjectCard>> cards_;
    QPointer<QToolButton> info_;
    QPointer<QToolButton> reset_;
    QPointer<QToolButton> sync_;
    QPointer<BusyRing> spinner_;
};

}  // namespace lumi::syllabus
