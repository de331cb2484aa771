// The explanation viewer: a finished attempt question by question, each option marked with what
// was chosen and what was right, the explanation, and a side panel of every question's outcome.
//
//   navigator->push(new ExplanationScreen(questions, answers, testType));
// answers hold the chosen option's TEXT per question ("" for none); the maps may lack "type".
#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "mcqs/explanation_sidebar.h"
#include "mcqs/player_widgets.h"
#include "mcqs/question_map.h"
#include "mcqs/question_progress_card.h"
#include "mcqs/test_session.h"
#include "widgets/scroll_column.h"

class QScrollArea;

namespace lumi {

struct ThemeData;
class SettingsView;

class ExplanationScreen : public QWidget {
    Q_OBJECT
  public:
    ExplanationScreen(QuestionMaps questions, QStringList userAnswers, QString testType,
                      QWidget* parent = nullptr);
    ~ExplanationScreen() override;

    const QuestionMaps& questions() const { return questions_; }
    const QStringList& userAnswers() const { return answers_; }
    const QString& testType() const { return testType_; }
    int currentIndex() const { return current_; }
    bool sidePanelOpen() const { return panelOpen_; }
    SettingsView* view() const { return view_; }
    bool isDark() const { return dark_; }

    // Parts of the content (null while the settings store is being opened).
    QuestionProgressCardWithoutTime* header() const { return header_; }
    mcq::TextCard* questionCard() const { return questionCard_; }
    mcq::TextCard* explanationCard() const { return explanationCard_; }
    QList<mcq::OptionCard*> optionCards() const;
    mcq::FilledButton* previousButton() const { return previous_; }
    mcq::FilledButton* nextButton() const { return next_; }
    ExplanationSidebar* sidebar() const { return sidebar_; }
    mcq::CircleButton* sidebarToggle() const { return toggle_; }

    void showQuestion(int index);
    void toggleSidePanel();

  private:
    QWidget* build(const ThemeData& theme);
    QWidget* _buildQuestionCard();
    QWidget* _buildOptionCards();
    QWidget* _buildExplanationCard();
    QWidget* _buildNavigationButtons();
    QWidget* _buildSidebar(bool dark, int width);
    QWidget* _buildSidebarToggle(int width);
    void refresh();
    void placeOverlays();

    QuestionMaps questions_;
    QStringList answers_;
    QString testType_;
    int current_ = 0;
    bool panelOpen_ = false;
    bool dark_ = false;
    SettingsView* view_;

    QPointer<mcq::OverlayHost> page_;
    QPointer<QuestionProgressCardWithoutTime> header_;
    QPointer<ScrollColumn> scroll_;
    QPointer<mcq::TextCard> questionCard_;
    QList<QPointer<mcq::OptionCard>> optionCards_;
    QPointer<mcq::TextCard> explanationCard_;
    QPointer<mcq::FilledButton> previous_;
    QPointer<mcq::FilledButton> next_;
    QPointer<ExplanationSidebar> sidebar_;
    QPointer<mcq::CircleButton> toggle_;
};

}  // namespace lumi
