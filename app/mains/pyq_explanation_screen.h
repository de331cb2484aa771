// The answer reader: the question in bold, its year and the model answer, at the reading size
// that the notes reader and the quotes share through the settings key "fontSize".
#pragma once

#include <QWidget>

#include <memory>

#include "mains/pyq.h"

class QLabel;
class QToolButton;

namespace engine {
class AsyncView;
}

namespace lumi {
struct ThemeData;
namespace store {
class Box;
}
}  // namespace lumi

namespace lumi::mains {

class ReaderPage;

// The size a reader draws at until the settings store has been read.
inline constexpr double kReaderInitialFontSize = 16.0;

// The three lines of the reader.
QString questionLine(const PYQModel& record);
QString yearLine(const PYQModel& record);
QString answerLine(const PYQModel& record);

class PYQExplanationScreen : public QWidget {
    Q_OBJECT
  public:
    explicit PYQExplanationScreen(std::shared_ptr<const PYQModel> record,
                                  QWidget* parent = nullptr);

    double fontSize() const { return fontSize_; }
    const PYQModel& record() const { return *record_; }
    QToolButton* increaseAction() const { return increase_; }
    QToolButton* decreaseAction() const { return decrease_; }
    // The page once the settings store is open, else null.
    ReaderPage* page() const { return page_; }

    // One step larger, without a limit, and stored.
    void _increaseFontSize();
    // One step smaller while above 1.0, and stored; otherwise nothing happens.
    void _decreaseFontSize();

  private:
    QWidget* build(store::Box& settings);
    void applyFontSize();
    void storeFontSize();

    std::shared_ptr<const PYQModel> record_;
    store::Box* _settingsBox = nullptr;
    double fontSize_ = kReaderInitialFontSize;
    engine::AsyncView* view_;
    ReaderPage* page_ = nullptr;
    QToolButton* increase_ = nullptr;
    QToolButton* decrease_ = nullptr;
};

}  // namespace lumi::mains
