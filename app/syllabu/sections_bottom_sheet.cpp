/*
 * Builds the sections sheet and the modal overlay that carries it. SectionsBottomSheet only wraps
 * a _SectionsBottomSheetState. That state shows a spinner until BoxManager has answered for every
 * section, then shows the rows. Each click on a row or checkbox starts a task that writes marks
 * through BoxManager, updates sectionSelections_, redraws through refresh and calls onChanged_.
 * Every task holds a ScreenGuard on the state and stops without touching members when the guard is
 * false after an await. ModalBottomSheet dims its host, keeps a panel at the bottom edge that
 * follows host resizes, and closes on a press outside the panel or on Esc.
 */
#include "syllabu/sections_bottom_sheet.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>

#include "detached.h"
#include "engine/screen_guard.h"
#include "syllabu/box_manager.h"
#include "syllabu/syllabus_texts.h"
#include "theme_provider.h"
#include "widgets/scroll_column.h"
#include "widgets/spinner_page.h"
#include "widgets/themed_check_box.h"

namespace lumi::syllabus {
namespace {

// A row that reports a click anywhere on it outside its own controls.
class ClickableRow : public QWidget {
  public:
    // WA_StyledBackground lets style sheet backgrounds paint on this plain QWidget subclass.
    explicit ClickableRow(std::function<void()> onClick) : onClick_(std::move(onClick)) {
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_StyledBackground);
    }

  protected:
    // Only a left release that ends inside the row counts, so pressing and dragging off the row
    // cancels the click. Clicks on a child checkbox are taken by the checkbox and do not arrive
    // here.
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
            onClick_();
            return;
        }
        QWidget::mouseReleaseEvent(event);
    }

  private:
    std::function<void()> onClick_;
};

// Weight 400 gives the normal rows and 700 the bold header. The label has no parent until a layout
// takes it.
QLabel* rowLabel(const QString& text, const ThemeData& theme, int weight = 400) {
    auto* label = new QLabel(text);
    setRole(label, role::bodyLarge);
    label->setFont(themeFont(theme.fontFamily, 16, weight));
    label->setWordWrap(true);
    return label;
}

}  // namespace

// The state fills this widget with zero margins; state() exposes it for the code that drives the
// sheet.
SectionsBottomSheet::SectionsBottomSheet(std::vector<Section> sections,
                                         std::function<void()> onChanged, const ThemeData& theme,
                                         QWidget* parent)
    : QWidget(parent),
      state_(
          new _SectionsBottomSheetState(std::move(sections), std::move(onChanged), theme, this)) {
    setObjectName(QStringLiteral("SectionsBottomSheet"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(state_);
}

// sectionSelections_ is sized from sections_, which works only because sections_ is declared first
// and so is already moved in. Every mark starts false until the load answers.
_SectionsBottomSheetState::_SectionsBottomSheetState(std::vector<Section> sections,
                                                     std::function<void()> onChanged,
                                                     const ThemeData& theme, QWidget* parent)
    : QWidget(parent),
      sections_(std::move(sections)),
      onChanged_(std::move(onChanged)),
      sectionSelections_(sections_.size(), false),
      spinner_(makeSpinnerPage()) {
    setObjectName(QStringLiteral("SectionsBottomSheetState"));
    // The rows are built before the stack, because buildRows ends with refresh, which needs
    // allBox_, allTitle_, allCount_ and boxes_ to exist.
    content_ = buildRows(theme);
    auto* stack = new QStackedLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(spinner_);
    stack->addWidget(content_);
    stack->setCurrentWidget(spinner_);
    connect(this, &_SectionsBottomSheetState::selectionsLoaded, this,
            [stack, this] { stack->setCurrentWidget(content_); });
    // Started last, once the rows and the stack exist, because a finished load calls refresh and
    // switches the stack.
    startDetached(_loadSelections(), "Loading the section marks");
}

QWidget* _SectionsBottomSheetState::buildRows(const ThemeData& theme) {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(0);

    // A header click sets every section to the opposite of "all marked": with 2 of 3 marked it
    // marks all 3, and with 3 of 3 it unmarks all.
    header_ = new ClickableRow(
        [this] { startDetached(_selectAllSections(!allSelected()), "Marking the sections"); });
    header_->setObjectName(QStringLiteral("selectAllRow"));
    auto* headerLine = new QHBoxLayout(header_);
    headerLine->setContentsMargins(12, 10, 16, 10);
    headerLine->setSpacing(12);
    allBox_ = new ThemedCheckBox(theme);
    allBox_->setObjectName(QStringLiteral("selectAllBox"));
    allTitle_ = rowLabel(QString(), theme, 700);
    allTitle_->setObjectName(QStringLiteral("selectAllTitle"));
    allCount_ = rowLabel(QString(), theme, 700);
    allCount_->setObjectName(QStringLiteral("selectAllCount"));
    // No wrapping keeps a count such as "3/10" on one line.
    allCount_->setWordWrap(false);
    headerLine->addWidget(allBox_);
    headerLine->addWidget(allTitle_, 1);
    headerLine->addWidget(allCount_);
    // `checked` is the box's state after the click, which is the opposite of allSelected() before
    // it, so this does the same as a click on the header row.
    connect(allBox_, &QCheckBox::clicked, this, [this](bool checked) {
        startDetached(_selectAllSections(checked), "Marking the sections");
    });
    column->addWidget(header_);

    for (int i = 0; i < static_cast<int>(sections_.size()); ++i) {
        auto* box = new ThemedCheckBox(theme);
        // The index in each object name lets a row, box or title be found by position.
        box->setObjectName(QStringLiteral("sectionBox:%1").arg(i));
        auto* row = new ClickableRow([this, i, box] {
            // setChecked emits toggled but not clicked, so the box's own clicked handler below
            // does not run as well and write the mark twice.
            box->setChecked(!box->isChecked());
            startDetached(_toggleSelection(i, box->isChecked()), "Marking a section");
        });
        row->setObjectName(QStringLiteral("sectionRow:%1").arg(i));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(16, 8, 16, 8);
        line->setSpacing(12);
        // Titles are numbered from 1, for example "1. " followed by the first section's name.
        QLabel* title = rowLabel(QStringLiteral("%1. %2").arg(i + 1).arg(sections_[i].name), theme);
        line->addWidget(title, 1);
        line->addWidget(box);
        connect(box, &QCheckBox::clicked, this, [this, i](bool checked) {
            startDetached(_toggleSelection(i, checked), "Marking a section");
        });
        rows_.push_back(row);
        boxes_.push_back(box);
        titles_.push_back(title);
        column->addWidget(row);
    }
    // The stretch keeps the rows at the top when the column is taller than they are.
    column->addStretch();
    // Every mark is still false here, so the header shows "0/N" until the load answers.
    refresh();
    return content;
}

// std::all_of is true on an empty range, so a sheet without sections shows its header checked with
// the unselect-all text.
bool _SectionsBottomSheetState::allSelected() const {
    return std::all_of(sectionSelections_.begin(), sectionSelections_.end(),
                       [](bool selected) { return selected; });
}

void _SectionsBottomSheetState::refresh() {
    const bool all = allSelected();
    allBox_->setChecked(all);
    allTitle_->setText(QString::fromUtf8(all ? text::kUnselectAll : text::kSelectAll));
    // With 3 of 5 sections marked the header count reads "3/5".
    const auto marked = std::count(sectionSelections_.begin(), sectionSelections_.end(), true);
    allCount_->setText(QStringLiteral("%1/%2").arg(marked).arg(sections_.size()));
    // boxes_ and sectionSelections_ both hold one entry per section: the vector starts at that
    // size and the load replaces it with one answer per section.
    for (std::size_t i = 0; i < boxes_.size(); ++i) {
        boxes_[i]->setChecked(sectionSelections_[i]);
    }
}

QCoro::Task<void> _SectionsBottomSheetState::_loadSelections() {
    engine::ScreenGuard guard(this);
    // Every section is asked before any answer is awaited.
    std::vector<QCoro::Task<bool>> asking;
    asking.reserve(sections_.size());
    for (const Section& section : sections_) {
        asking.push_back(BoxManager::isSectionSelected(section.code));
    }
    std::vector<bool> answers;
    answers.reserve(asking.size());
    // The answers are collected in section order, so answers[i] belongs to sections_[i].
    for (auto& task : asking) {
        answers.push_back(co_await std::move(task));
    }
    // If the guard fails, the answers are dropped and no member is touched.
    if (!guard) {
        co_return;
    }
    sectionSelections_ = std::move(answers);
    // loading_ is cleared before the signal so that a handler already sees isLoading() as false.
    loading_ = false;
    refresh();
    emit selectionsLoaded();
}

QCoro::Task<void> _SectionsBottomSheetState::_toggleSelection(int index, bool value) {
    engine::ScreenGuard guard(this);
    // at() throws for an index outside the sections.
    const QString code = sections_.at(index).code;
    std::vector<QString> codes{code};
    // The value the checkbox shows now, not the inverse of the stored mark: the two differ when
    // a code repeats in the sheet or the mark changed after the sheet was read.
    auto marking = value ? BoxManager::selectAllSections(std::move(codes))
                         : BoxManager::unselectAllSections(std::move(codes));
    co_await std::move(marking);
    if (!guard) {
        co_return;
    }
    // Every row with the same code takes the new value, so repeated codes stay in step.
    for (std::size_t i = 0; i < sections_.size(); ++i) {
        if (sections_[i].code == code) {
            sectionSelections_[i] = value;
        }
    }
    refresh();
    // onChanged_ runs only after the local marks and the rows are updated.
    onChanged_();
}

// Writes every code in one call, then reads all marks back from the store instead of setting them
// locally.
QCoro::Task<void> _SectionsBottomSheetState::_selectAllSections(bool select) {
    engine::ScreenGuard guard(this);
    std::vector<QString> codes;
    codes.reserve(sections_.size());
    for (const Section& section : sections_) {
        codes.push_back(section.code);
    }
    auto marking = select ? BoxManager::selectAllSections(std::move(codes))
                          : BoxManager::unselectAllSections(std::move(codes));
    co_await std::move(marking);
    if (!guard) {
        co_return;
    }
    // onChanged_ runs right after the reload is started, which can be before its answers arrive.
    // loading_ stays false and the stack already shows the rows, so the spinner does not come
    // back.
    startDetached(_loadSelections(), "Loading the section marks");
    onChanged_();
}

// ---- ModalBottomSheet

ModalBottomSheet::ModalBottomSheet(QWidget* host, QWidget* sheet, const ThemeData& theme)
    : QWidget(host), host_(host), panel_(new QWidget(this)), sheet_(sheet) {
    // No system background, so paintEvent's translucent fill is all that covers the host. Strong
    // focus lets the overlay receive Esc.
    setObjectName(QStringLiteral("modalBottomSheet"));
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::StrongFocus);

    panel_->setObjectName(QStringLiteral("bottomSheetPanel"));
    panel_->setAttribute(Qt::WA_StyledBackground);
    applyTheme(panel_, theme);
    // The panel's own rule is appended after the theme's rules. HexArgb keeps the surface colour's
    // alpha, and only the top corners are rounded.
    panel_->setStyleSheet(panel_->styleSheet() +
                          QStringLiteral("\n#bottomSheetPanel { background-color: %1; "
                                         "border-top-left-radius: 16px; "
                                         "border-top-right-radius: 16px; }")
                              .arg(theme.colorScheme.surface.name(QColor::HexArgb)));
    auto* column = new QVBoxLayout(panel_);
    // This 12 px top margin is read back in place() when the panel height is worked out.
    column->setContentsMargins(0, 12, 0, 0);
    auto* scroll = new ScrollColumn;
    scroll->setColumn(sheet_);
    column->addWidget(scroll);

    // Watching the host lets a host resize re-place the overlay and panel.
    host_->installEventFilter(this);
    place();
    show();
    // raise puts the overlay above the host's other children, and setFocus sends key presses to
    // it.
    raise();
    setFocus();
}

// closing_ makes repeated calls do nothing, so closed is emitted once and deleteLater is requested
// once.
void ModalBottomSheet::close() {
    if (closing_) {
        return;
    }
    closing_ = true;
    hide();
    emit closed();
    deleteLater();
}

// The overlay covers the whole host. The panel is the content height plus the 12 px top margin
// plus 8, capped at 9/16 of the overlay height. Example: host 800 tall, rows 600 → wanted 620, cap
// 450, so the panel is 450 tall at y 350.
void ModalBottomSheet::place() {
    setGeometry(host_->rect());
    // Wrapped row titles are as tall as the panel's width makes them.
    const int rows = sheet_->hasHeightForWidth() ? sheet_->heightForWidth(this->width())
                                                 : sheet_->sizeHint().height();
    const int wanted = rows + panel_->layout()->contentsMargins().top() + 8;
    const int height = std::min(wanted, this->height() * 9 / 16);
    panel_->setGeometry(0, this->height() - height, this->width(), height);
}

bool ModalBottomSheet::event(QEvent* event) {
    // Esc closes the sheet rather than going back from the screen below it.
    if (event->type() == QEvent::ShortcutOverride &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        // Accepting the override stops Esc from firing a shortcut and delivers it as a key press,
        // which keyPressEvent turns into close().
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

bool ModalBottomSheet::eventFilter(QObject* watched, QEvent* event) {
    // The event is passed on, so the host still handles its own resize.
    if (watched == host_ && event->type() == QEvent::Resize) {
        place();
    }
    return QWidget::eventFilter(watched, event);
}

void ModalBottomSheet::mousePressEvent(QMouseEvent* event) {
    // A press outside the panel closes the sheet. A press inside the panel that reaches here goes
    // to the base handler.
    if (!panel_->geometry().contains(event->position().toPoint())) {
        close();
        return;
    }
    QWidget::mousePressEvent(event);
}

void ModalBottomSheet::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ModalBottomSheet::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The barrier is black at alpha 138 of 255.
    painter.fillRect(rect(), QColor(0, 0, 0, 138));
}

}  // namespace lumi::syllabus
