// How well the texts on display stand out from what is behind them, measured from pictures of
// the windows as they are drawn: once as they are, once with every text set in a blank copy of
// the program's font (same advances, nothing drawn). Where the two differ lies text; at each such
// pixel the first picture shows the text's colour and the second what is behind it.
//
// A text needs 4.5:1 against what is behind it, 3:1 when it is 18 px or more. Texts under a
// scrim (a modal barrier over a screen) are not meant to be read, and the faint text of a
// control that is disabled need not be; both are left out.
#pragma once

#include <QColor>
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>

class QWidget;

namespace readability {

struct Finding {
    QString text;   // the text the pixels belong to, or what drew them
    double ratio;   // the best contrast any of its pixels reaches
    double needed;  // 4.5 or 3
    QColor ink;     // the pixel of that contrast and what is behind it
    QColor ground;
    QRect where;  // in the window
    QString describe() const;
};

// Adds the blank faces. Adding fonts makes every font look its engine up once more, so this must
// come before the first window to be measured is made (in a suite's set-up, say).
void prepare();

// The texts of the windows shown now (every visible top-level window: screens, dialogs, open
// lists) that stand out too little, and the texts of labels and buttons that are not drawn
// at all. The windows' own fonts stay blank afterwards (their font engines are not looked up
// again), so a window is measured once, as the last thing done with it.
QList<Finding> unreadableShown();
// The same as one line each, empty when all are readable.
QString unreadableShownText();

// The contrast ratio of two colours, 1 to 21.
double contrast(QColor a, QColor b);

}  // namespace readability
