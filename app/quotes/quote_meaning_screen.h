// "Meaning & Usage": one quotation with its meaning, at the shared reading size "fontSize". The
// two app-bar buttons only store a new size; the screen follows every change of the settings
// store, so the new size (or theme) shows through the store's change notification.
#pragma once

#include <QPointer>
#include <QWidget>

#include "quotes/quote_model.h"

class QLabel;
class QToolButton;

namespace lumi::store {
class Box;
}

namespace lumi {
class SettingsView;
struct ThemeData;
}  // namespace lumi

namespace lumi::quotes {

// The sizes the screen draws its three texts at for the stored size s.
struct MeaningTextSizes {
    double quote;    // s + 3
    double heading;  // s + 2
    double meaning;  // s
};
MeaningTextSizes meaningTextSizesFor(double fontSize);

// The first line of the card: "Quote: " and the quotation between quote marks set off by blanks.
QString meaningQuoteLine(const QString& quote);

// The sizes the buttons store for the stored size s: s + 1 without bound, and s - 1 only while s
// is above 1 (else s again).
double enlargedFontSize(double fontSize);
double shrunkFontSize(double fontSize);

class QuoteMeaningScreen : public QWidget {
    Q_OBJECT
  public:
    explicit QuoteMeaningScreen(Quote quote, QWidget* parent = nullptr);
    ~QuoteMeaningScreen() override;

    const Quote& quote() const { return quote_; }
    SettingsView* settingsView() const { return view_; }
    QLabel* quoteLabel() const { return quoteLabel_; }
    QLabel* headingLabel() const { return headingLabel_; }
    QLabel* meaningLabel() const { return meaningLabel_; }
    QToolButton* enlargeButton() const { return enlarge_; }
    QToolButton* shrinkButton() const { return shrink_; }

    void enlarge();
    void shrink();

  private:
    QWidget* build(store::Box& settings, const ThemeData& theme);
    void follow(store::Box& settings);
    void onSettingsChanged();
    void storeFontSize(double size);

    Quote quote_;
    SettingsView* view_ = nullptr;
    store::Box* followed_ = nullptr;
    int listener_ = 0;
    bool shownDark_ = false;
    QPointer<QLabel> quoteLabel_;
    QPointer<QLabel> headingLabel_;
    QPointer<QLabel> meaningLabel_;
    QPointer<QToolButton> enlarge_;
    QPointer<QToolButton> shrink_;
};

}  // namespace lumi::quotes
