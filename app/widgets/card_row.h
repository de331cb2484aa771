// One row of a list as a tappable raised card: an icon, a title with an optional line below it,
// and an optional widget at the end. The browsers, the Mains papers and topics, the reading lists
// and the menus of notes, quotes and blogs each give it their own measures.
#pragma once

#include <QMargins>
#include <QString>

#include "widgets/raised_card.h"

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace lumi {

class CardRow : public RaisedCard {
    Q_OBJECT
  public:
    struct Look {
        int iconSize = 24;
        // In logical pixels; 0 takes the application's default size.
        double titleSize = 0;
        int titleWeight = 400;
        QMargins margins{16, 14, 16, 14};
        int spacing = 16;
        Shape shape;
    };

    // No icon when icon is empty.
    CardRow(const QString& icon, const QString& title, const ThemeData& theme, const Look& look,
            QWidget* parent = nullptr);

    QString iconName() const { return icon_; }
    QString title() const { return title_; }
    QLabel* titleLabel() const { return titleLabel_; }

    // A line below the title in the title's colour, named "cardSubtitle".
    void setSubtitle(const QString& text);
    // Puts widget at the row's end (the row owns it); null removes the one there.
    void setTrailing(QWidget* widget);
    QWidget* trailing() const { return trailing_; }

  private:
    QString icon_;
    QString title_;
    QColor textColour_;
    QHBoxLayout* row_;
    QVBoxLayout* texts_;
    QLabel* titleLabel_;
    QWidget* trailing_ = nullptr;
};

}  // namespace lumi
