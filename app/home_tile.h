// One home tile: a card with the icon above the title, both centred; a tap anywhere on the
// card, or Return/Space while it has the focus, announces activated().
#pragma once

#include <QString>
#include <QWidget>

namespace lumi {

class Section : public QWidget {
    Q_OBJECT
  public:
    Section(const QString& title, const QString& iconName, bool isDark, QWidget* parent = nullptr);

    QString title() const { return title_; }
    QString iconName() const { return iconName_; }
    bool isDark() const { return isDark_; }
    void setDark(bool isDark);

  signals:
    void activated();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    QString title_;
    QString iconName_;
    bool isDark_;
    bool pressed_ = false;
};

}  // namespace lumi
