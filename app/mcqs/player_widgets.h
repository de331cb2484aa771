// Small drawn parts shared by the player, the results screen and the explanation viewer: chips,
// filled and round buttons, the spinner, and the question, option and explanation cards. Their
// colours are decided by the screens and handed in; paint code only draws them.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFrame>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QTimer;

namespace lumi::mcq {

// A rounded label on a coloured ground.
class Chip : public QWidget {
    Q_OBJECT
  public:
    Chip(QColor background, QColor foreground, QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const { return text_; }
    QColor background() const { return background_; }
    void setColours(QColor background, QColor foreground);
    // A leading icon by name; empty for none.
    void setIcon(const QString& iconName);
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString text_;
    QString icon_;
    QColor background_;
    QColor foreground_;
};

// A rounded button filled with one colour; faded while disabled.
class FilledButton : public QAbstractButton {
    Q_OBJECT
  public:
    FilledButton(const QString& text, QColor background, QColor foreground,
                 QWidget* parent = nullptr);
    QColor background() const { return background_; }
    QColor foreground() const { return foreground_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QColor background_;
    QColor foreground_;
};

// A round button with an icon in its middle.
class CircleButton : public QAbstractButton {
    Q_OBJECT
  public:
    CircleButton(const QString& iconName, QColor background, QColor iconColour, int diameter,
                 QWidget* parent = nullptr);
    void setIconName(const QString& iconName);
    QString iconName() const { return iconName_; }
    QColor background() const { return background_; }
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString iconName_;
    QColor background_;
    QColor iconColour_;
    int diameter_;
};

// An indefinite progress ring that turns while it is shown.
class Spinner : public QWidget {
    Q_OBJECT
  public:
    explicit Spinner(int diameter = 36, QWidget* parent = nullptr);
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    QTimer* timer_;
    int diameter_;
    int angle_ = 0;
};

// A page whose overlays are placed again whenever it changes size.
class OverlayHost : public QWidget {
    Q_OBJECT
  public:
    explicit OverlayHost(QWidget* parent = nullptr) : QWidget(parent) {}
    std::function<void()> onResize;
    // Drawn over the theme's page colour when valid.
    void setGround(const QColor& ground);
    QColor ground() const { return ground_; }

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    QColor ground_;
};

// Sets the right margin of a scrolling column that spans its host's width, so that its cards end
// a gap before `left`, the left edge of the leftmost overlay standing over the host's right side
// (the side panel's round button, and the panel while it is open): no text runs under them.
void keepClearOfOverlays(QWidget* column, int hostWidth, int left);

// A page whose column has stretch above; its layout is a QVBoxLayout to add to (then a stretch).
QWidget* centredColumn(QWidget* parent);

// "Q. " + the question, and for previous-year tests " (" + year + ")" in a smaller size.
QString questionText(const QString& question, const QString& year, bool withYear);

// A card of the theme holding one wrapped text.
class TextCard : public QFrame {
    Q_OBJECT
  public:
    explicit TextCard(QWidget* parent = nullptr);
    QLabel* label() const { return label_; }

  private:
    QLabel* label_;
};

// One option: a leading mark and the option's text on a card; the player's cards are clickable.
class OptionCard : public QFrame {
    Q_OBJECT
  public:
    OptionCard(const QString& text, bool clickable, QWidget* parent = nullptr);

    QString text() const;
    void setText(const QString& text);
    // The leading icon by name and its colour (invalid: the theme's text colour).
    void setMark(const QString& iconName, const QColor& colour);
    QString markIcon() const { return markIcon_; }
    QColor markColour() const { return markColour_; }
    // The colour of a mark without one of its own (the theme's text colour), and of the
    // player's radio when it is on.
    void setInk(const QColor& text, const QColor& checked);
    // The player's radio: on when this option is the current answer.
    void setChecked(bool checked);
    bool isChecked() const { return checked_; }

  signals:
    void clicked();

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void drawMark();

    QLabel* mark_;
    QLabel* text_;
    QString markIcon_;
    QColor markColour_;
    QColor ink_ = Qt::black;
    QColor checkedInk_ = QColor(0xFF2196F3);
    bool clickable_;
    bool checked_ = false;
};

}  // namespace lumi::mcq
