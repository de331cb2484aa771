// The feature guide "How to Use": a header and one expandable card per feature of the program.
// The drawer's "How to Use" entry and the welcome sheet's "View Features" open it.
#pragma once

#include <QColor>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <vector>

class QLabel;
class QVBoxLayout;

namespace lumi {

struct ThemeData;
class SettingsView;

// One card of the guide.
struct FeatureExplanation {
    QString title;
    QString icon;  // icon name in the bundled icon set
    QString subtitle;
    QStringList points;
    QColor accent;      // on the light theme's white card
    QColor darkAccent;  // the same hue, light enough for the dark card
};

// The cards of the guide, in the order the page shows them.
const std::vector<FeatureExplanation>& featureExplanations();

// An expandable card: the title row (icon and bold title in the accent colour) folds and
// unfolds the subtitle and the points below it.
class FeatureCard : public QWidget {
    Q_OBJECT
  public:
    FeatureCard(const FeatureExplanation& feature, const ThemeData& theme,
                QWidget* parent = nullptr);

    QString title() const { return title_; }
    bool isExpanded() const { return expanded_; }
    void setExpanded(bool expanded);
    // The row a tap on which folds or unfolds the card.
    QWidget* titleRow() const { return titleRow_; }
    // The subtitle and the points; hidden while the card is folded.
    QWidget* body() const { return body_; }

  signals:
    void expandedChanged(bool expanded);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QString title_;
    bool expanded_ = true;
    QColor accent_;
    QWidget* titleRow_;
    QLabel* chevron_;
    QWidget* body_;
};

class HowToUsePage : public QWidget {
    Q_OBJECT
  public:
    // Starts the settings opener once; the page draws when it is done.
    explicit HowToUsePage(QWidget* parent = nullptr);

    // The cards on display, in order; empty while the settings store is not ready.
    std::vector<FeatureCard*> cards() const;
    SettingsView* settingsView() const { return view_; }

  private:
    QWidget* build(const ThemeData& theme);
    QWidget* _buildHeader(const ThemeData& theme);
    FeatureCard* _buildFeatureExplanation(const FeatureExplanation& feature,
                                          const ThemeData& theme);

    SettingsView* view_;
};

}  // namespace lumi
