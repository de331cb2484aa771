// The month dialog of the test history.
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "testhistory/dashboard_components.h"
#include "widgets/screen_dialog.h"
#include "widgets/scroll_column.h"
#include "widgets/themed_check_box.h"

namespace lumi {

namespace {

// The month list has a fixed pixel height, so the dialog keeps its size however many months there
// are, and the list scrolls.
constexpr int kMonthListHeight = 250;

// The dialog's text look on a control that no role of the theme reaches.
void dialogLook(QWidget* control, const ThemeData& theme) {
    // Applies the theme's dialog content font and text colour by hand to the check boxes.
    control->setFont(fontFor(theme.dialog.content, control->font()));
    QPalette palette = control->palette();
    palette.setColor(QPalette::WindowText, theme.dialog.content.color);
    control->setPalette(palette);
}

}  // namespace

// The dropdown's initializer reads state_ for its choices, so state_ must be declared, and
// therefore initialized, before cycle_.
MonthYearSelector::MonthYearSelector(std::function<void(QList<QDate>)> onSelected,
                                     QList<QDate> selected, const ProcessedResults& results,
                                     const QDate& today, const ThemeData& theme, QWidget* parent)
    : QWidget(parent),
      onSelected_(std::move(onSelected)),
      state_(std::move(selected), results, today),
      theme_(theme),
      cycle_(new ModernDropdown(
          {}, state_._getAvailableCycles(),
          [this](const QString& cycle) {
              // chooseCycle clears all ticks, so switching cycles always starts with nothing
              // ticked before the rebuild.
              state_.chooseCycle(cycle);
              refresh();
          },
          theme)),
      selectAll_(new ThemedCheckBox(theme, QStringLiteral("Select/Unselect All"))),
      months_(new QWidget),
      monthsLayout_(new QVBoxLayout(months_)) {
    setObjectName(QStringLiteral("monthYearSelector"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto* cycleRow = new QHBoxLayout;
    auto* label = new QLabel(QStringLiteral("Exam Cycle"));
    setRole(label, role::dialogContent);
    cycleRow->addWidget(label);
    cycleRow->addStretch();
    cycle_->comboBox()->setObjectName(QStringLiteral("cycleMenu"));
    cycle_->setMinimumWidth(150);
    cycleRow->addWidget(cycle_);
    column->addLayout(cycleRow);

    selectAll_->setObjectName(QStringLiteral("selectAll"));
    dialogLook(selectAll_, theme_);
    column->addWidget(selectAll_);
    // clicked fires only on user action and not on setChecked. Because of that, refresh can set
    // the box without feeding back into the state.
    connect(selectAll_, &QCheckBox::clicked, this, [this](bool checked) {
        state_.setSelectAll(checked);
        refresh();
    });
    auto* divider = new QFrame;
    divider->setFixedHeight(1);
    setRole(divider, role::divider);
    column->addWidget(divider);

    auto* scroll = new ScrollColumn;
    scroll->setObjectName(QStringLiteral("monthList"));
    scroll->setFixedHeight(kMonthListHeight);
    months_->setAutoFillBackground(false);
    monthsLayout_->setContentsMargins(0, 0, 0, 0);
    monthsLayout_->setSpacing(2);
    scroll->setColumn(months_);
    column->addWidget(scroll);
    // The first refresh builds the month boxes for the cycle that contains today.
    refresh();
}

QComboBox* MonthYearSelector::cycleMenu() const {
    return cycle_->comboBox();
}

QList<QCheckBox*> MonthYearSelector::monthBoxes() const {
    // Month boxes are parented directly to months_, so this finds them and none of their inner
    // widgets.
    return months_->findChildren<QCheckBox*>(Qt::FindDirectChildrenOnly);
}

void MonthYearSelector::confirm() {
    // Passes the current ticks, which may be empty. A null callback is skipped.
    if (onSelected_) {
        onSelected_(state_.selectedDates());
    }
}

void MonthYearSelector::refresh() {
    // The menu shows the selected cycle; a cycle without attempts (the current one, when no
    // attempt falls in it) shows as no choice.
    cycle_->setChoices(state_.selectedCycle(), state_._getAvailableCycles());
    selectAll_->setChecked(state_.selectAll());
    // Deleting a box also takes it out of the layout. The loop that follows removes what is left,
    // such as the old stretch.
    for (QCheckBox* box : monthBoxes()) {
        delete box;
    }
    while (QLayoutItem* item = monthsLayout_->takeAt(0)) {
        delete item;
    }
    for (const QDate& month : state_._getAvailableMonthsInCycle(state_.selectedCycle())) {
        auto* box = new ThemedCheckBox(theme_, _MonthYearSelectorState::_getMonthYearString(month),
                                       months_);
        box->setObjectName(QStringLiteral("month:") + month.toString(QStringLiteral("yyyy-MM")));
        box->setChecked(state_.isTicked(month));
        dialogLook(box, theme_);
        connect(box, &QCheckBox::clicked, this, [this, month](bool checked) {
            // setTicked also recomputes Select All, so the queued rebuild refreshes that box as
            // well.
            state_.setTicked(month, checked);
            // Rebuilt later: this box is the sender.
            QMetaObject::invokeMethod(this, [this] { refresh(); }, Qt::QueuedConnection);
        });
        monthsLayout_->addWidget(box);
    }
    // The stretch keeps the boxes at the top when there are few months.
    monthsLayout_->addStretch();
}

ScreenDialog* showMonthYearSelectorDialog(QWidget* screen, const ThemeData& theme,
                                          std::function<void(QList<QDate>)> onSelected,
                                          QList<QDate> selected, const ProcessedResults& results,
                                          const QDate& today) {
    auto* dialog = new ScreenDialog(screen, theme, QStringLiteral("Select Months"), QString());
    dialog->setObjectName(QStringLiteral("monthDialog"));
    // Closing the dialog deletes it together with the selector in its card, so the returned
    // pointer is only good while the dialog is open.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The dialog is created with no message, so its text label is hidden.
    if (auto* empty = dialog->card()->findChild<QLabel*>(QStringLiteral("dialogText"))) {
        empty->hide();
    }
    auto* selector = new MonthYearSelector(std::move(onSelected), std::move(selected), results,
                                           today, theme, dialog->card());
    auto* column = qobject_cast<QVBoxLayout*>(dialog->card()->layout());
    // The selector goes at index 2 of the card's vertical layout.
    column->insertWidget(2, selector);
    QPushButton* cancel = dialog->addButton(QStringLiteral("Cancel"));
    QPushButton* ok = dialog->addButton(QStringLiteral("OK"));
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    // OK hands over the ticks before accept, while the selector still exists. Cancel only rejects,
    // so onSelected is never called.
    QObject::connect(ok, &QPushButton::clicked, dialog, [dialog, selector] {
        selector->confirm();
        dialog->accept();
    });
    dialog->show();
    return dialog;
}

}  // namespace lumi
