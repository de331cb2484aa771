// A compact drop-down menu in a rounded box whose shade follows the theme and darkens while the
// menu has focus: the dashboard's filters, the month dialog's cycles and the custom test's ranges.
#pragma once

#include <QColor>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QComboBox;
class QLabel;

namespace lumi {

struct ThemeData;

// Choosing an entry reports its text and gives the focus back. The box itself takes no focus.
class ModernDropdown : public QWidget {
    Q_OBJECT
  public:
    ModernDropdown(QString value, QStringList items, std::function<void(const QString&)> onChanged,
                   const ThemeData& theme, QWidget* parent = nullptr);

    // Shows other choices and value without reporting a change.
    void setChoices(const QString& value, const QStringList& items);
    QString value() const;
    QStringList items() const;
    QComboBox* comboBox() const { return combo_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QComboBox* combo_;
    QLabel* arrow_;
    std::function<void(const QString&)> onChanged_;
    QColor shade_;
    QColor focusShade_;
    bool updating_ = false;
};

}  // namespace lumi
