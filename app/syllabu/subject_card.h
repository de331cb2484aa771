// One subject of the syllabus screen: the tile's icon and name with the subject's ring, then the
// "Topics" and "Sub-topics" counters. The counters count up from 0 over 1 s unless the card is
// told that its subject has counted up already since the last load.
#pragma once

#include <QString>
#include <QWidget>

#include "syllabu/subject_progress_calculator.h"
#include "syllabu/syllabus_texts.h"

class QLabel;
class QVariantAnimation;

namespace lumi {
struct ThemeData;
}

namespace lumi::syllabus {

class CircularStepProgress;

// A counter's number: at least two digits, "0"-padded on the left (5 gives "05").
QString counterText(int value);

// What one card shows, from the subject's counts (null when the subject has none yet).
struct SubjectCardState {
    double fraction = 0;
    int completedTopics = 0;
    int totalTopics = 0;
    int completedSubTopics = 0;
    int totalSubTopics = 0;
};
SubjectCardState subjectCardStateFor(const SubjectProgress* counts);

class SubjectCard : public QWidget {
    Q_OBJECT
  public:
    SubjectCard(const SubjectTile& tile, const ThemeData& theme, QWidget* parent = nullptr);

    const SubjectTile& tile() const { return tile_; }
    // Shows the counts; counts up to them when countUp is set, else shows them at once.
    void setCounts(const SubjectCardState& state, bool countUp);

    CircularStepProgress* ring() const { return ring_; }
    // The counter lines as shown now, such as "03 / 12".
    QString topicsText() const;
    QString subTopicsText() const;
    bool isCounting() const;

  signals:
    void tapped();
    // The count-up has reached the values.
    void countedUp();

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    QWidget* _buildAnimatedCounter(const char* label, QLabel*& done, QLabel*& total,
                                   const ThemeData& theme);
    void showNumbers(double share);

    SubjectTile tile_;
    CircularStepProgress* ring_;
    QLabel* topicsDone_ = nullptr;
    QLabel* topicsTotal_ = nullptr;
    QLabel* subTopicsDone_ = nullptr;
    QLabel* subTopicsTotal_ = nullptr;
    QVariantAnimation* countUp_;
    SubjectCardState state_;
};

}  // namespace lumi::syllabus
