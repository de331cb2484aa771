// "Chapters": the chapters of one subject with a ring each; a tap opens the chapter's sections.
// Each change of a mark restarts a 2 s timer whose expiry syncs; closing the screen cancels it.
#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

#include <QCoro/QCoroTask>

#include "syllabu/circular_step_progress.h"
#include "syllabu/sections_bottom_sheet.h"
#include "syllabu/syllabus_models.h"
#include "theme_provider.h"

class QTimer;

namespace lumi {
class SettingsView;
}

namespace lumi::syllabus {

class _ChaptersScreenState;

class ChaptersScreen : public QWidget {
    Q_OBJECT
  public:
    // reload runs after every change of a mark, so the syllabus screen counts anew.
    ChaptersScreen(std::vector<Chapter> chapters, std::function<void()> reload,
                   QWidget* parent = nullptr);
    _ChaptersScreenState* state() const { return state_; }

  private:
    _ChaptersScreenState* state_;
};

class _ChaptersScreenState : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kSyncDelayMs = 2000;

    _ChaptersScreenState(std::vector<Chapter> chapters, std::function<void()> reload,
                         QWidget* parent = nullptr);

    const std::vector<double>& chapterProgress() const { return chapterProgress_; }
    SettingsView* settingsView() const { return view_; }
    // The chapter cards on display, in chapter order; empty until the settings store is open.
    std::vector<QWidget*> chapterCards() const;
    CircularStepProgress* ring(int index) const;
    ModalBottomSheet* openSheet() const { return sheet_; }
    bool isSyncPending() const;

    QCoro::Task<double> _calculateChapterProgress(std::vector<Section> sections);
    void _showSections(int index);
    void _syncProgress();

  signals:
    // A chapter's value has been set.
    void progressChanged(int index);
    // The 2 s timer fired with a user signed in and started a sync.
    void syncStarted();

  private:
    QWidget* build(const ThemeData& theme);
    QCoro::Task<void> _calculateAllChapterProgress();
    QCoro::Task<void> recalculate(int index);
    void setProgress(int index, double value);

    std::vector<Chapter> chapters_;
    std::function<void()> reload_;
    std::vector<double> chapterProgress_;
    SettingsView* view_ = nullptr;
    ThemeData theme_;
    std::vector<QPointer<QWidget>> cards_;
    std::vector<QPointer<CircularStepProgress>> rings_;
    QPointer<ModalBottomSheet> sheet_;
    QTimer* syncTimer_ = nullptr;
};

}  // namespace lumi::syllabus
