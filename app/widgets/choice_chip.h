// A rounded, checkable chip drawn in its own two looks (chosen and not chosen): the year chips
// of the search, the subject chips and the paper buttons of the custom test.
#pragma once

#include <QAbstractButton>
#include <QColor>

namespace lumi {

class ChoiceChip : public QAbstractButton {
    Q_OBJECT
  public:
    struct Look {
        QColor fill;
        QColor text;
    };

    ChoiceChip(const QString& text, Look chosen, Look plain, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // The look in force now.
    const Look& look() const { return isChecked() ? chosen_ : plain_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    Look chosen_;
    Look plain_;
};

}  // namespace lumi
