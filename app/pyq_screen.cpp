/*
 * Builds the previous-year browser's screens and the custom random test around them. Subject,
 * topic and test rows reuse the shared browser classes with this browser's kind and icon column.
 * The subject screen adds search and download actions and a card that opens the custom test
 * dialog. The dialog widget keeps a random_test::Choice, rebuilds its controls from it after every
 * change, and hands a copy to a callback on "Start Test". The screen then checks the downloads,
 * reads every stored test, filters and draws through random_test, and pushes the MCQ player.
 */
#include "pyq_screen.h"

#include <QComboBox>
#include <QDebug>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

#include "app_registry.h"
#include "detached.h"
#include "engine/dialogs.h"
#include "engine/navigator.h"
#include "engine/screen_guard.h"
#include "flow_layout.h"
#include "mcqs/mcq_test_screen.h"
#include "search_screen.h"
#include "search_screen_index.h"
#include "tests_repository_dialog.h"
#include "widgets/choice_chip.h"
#include "widgets/modern_dropdown.h"
#include "widgets/screen_dialog.h"
#include "widgets/scroll_column.h"

namespace lumi {

namespace {

// Shared by the subject rows, the icon lookup and the kind, so all of them take their icons from
// the same column.
constexpr browser::IconColumn kIcons = browser::IconColumn::previousYear;

// The mode buttons: the current one on green.
const ChoiceChip::Look kModeOn{QColor(0xFF2E7D32), Qt::white};
const ChoiceChip::Look kModeOff{QColor(0xFFE0E0E0), Qt::black};

// Read from the theme at each redraw, unlike the fixed off look.
ChoiceChip::Look subjectOn(const ThemeData& theme) {
    return {theme.marks.chosenChip, Qt::white};
}
const ChoiceChip::Look kSubjectOff{QColor(0xFFE0E0E0), Qt::black};

// The custom test's dialog card takes most of the window's width. The back keys close it
// like "Cancel" and never reach the navigator beneath.
class WideDialog : public GuardedScreenDialog {
  public:
    WideDialog(QWidget* screen, const ThemeData& theme, const QString& title)
        : GuardedScreenDialog(screen, theme, title, QString(), true) {}

  protected:
    void resizeEvent(QResizeEvent* event) override {
        GuardedScreenDialog::resizeEvent(event);
        // The card is 80% of the window's width but at least 280. Its height is what the card's
        // column wants at that width, capped 40 pixels short of the window, and the card is
        // centred. For example, a 1000 by 700 window with a wanted height of 900 gives an 800 by
        // 660 card at (100, 20).
        const int width = std::max(280, width80());
        QLayout* column = card()->layout();
        // heightForWidth is used when the layout supports it, so content that wraps gets the
        // height it needs at this width.
        const int wanted = column->hasHeightForWidth() ? column->heightForWidth(width)
                                                       : column->sizeHint().height();
        const int height = std::min(wanted, this->height() - 40);
        card()->setGeometry((this->width() - width) / 2, (this->height() - height) / 2, width,
                            height);
    }

  private:
    int width80() const { return this->width() * 8 / 10; }
};

// Follows the order of kQuestionCounts, so the drop-down lists 15, 20, 25.
QStringList questionCounts() {
    QStringList counts;
    for (int count : random_test::kQuestionCounts) {
        counts << QString::number(count);
    }
    return counts;
}

QLabel* heading(const QString& text) {
    auto* label = new QLabel(text);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    setRole(label, role::bodyLarge);
    return label;
}

}  // namespace

namespace pyq {
// The custom test splits this same hardCodedSubjects array into its GS and CSAT lists, so the
// browser and the dialog name subjects alike.
const browser::BrowserKind kKind{
    "PYQ Test", "PYQ", "assets/pyq.json", true, true, hardCodedSubjects, kIcons,
};
}  // namespace pyq

PYQSubjectCard::PYQSubjectCard(const QString& subject, const ThemeData& theme, QWidget* parent)
    : browser::SubjectRow(subject, kIcons, theme, parent) {}

QString PYQSubjectCard::getSubjectIcon(const QString& subject) {
    return browser::subjectIconOf(kIcons, subject);
}

RandomTestCard::RandomTestCard(std::function<void()> onTap, const ThemeData& theme, QWidget* parent)
    : CardRow(QStringLiteral("shuffle"), QStringLiteral("Create Custom Test"), theme,
              browser::browserCardLook(theme), parent) {
    setObjectName(QStringLiteral("randomTestCard"));
    setSubtitle(QStringLiteral("Customize your practice experience"));
    // The card is the context object of the connection, so the callback is disconnected when the
    // card is destroyed.
    connect(this, &CardRow::tapped, this, std::move(onTap));
}

PYQTopicCard::PYQTopicCard(const TopicData& topic, const ThemeData& theme, QWidget* parent)
    : browser::TopicRow(topic, theme, browser::maker<PYQTestCard>, parent) {}

_PYQTopicScreenState::_PYQTopicScreenState(SubjectData subject, QWidget* parent)
    : browser::TopicScreenState(std::move(subject), pyq::kKind, browser::maker<PYQTopicCard>,
                                parent) {}

PYQTopicScreen::PYQTopicScreen(SubjectData subject, QWidget* parent)
    : StateScreen("PYQTopicScreen", parent, std::move(subject)) {}

// ---- the custom test dialog

RandomTestDialog::RandomTestDialog(ScreenDialog& dialog, const ThemeData& theme, Start start)
    : dialog_(dialog),
      theme_(theme),
      start_(std::move(start)),
      gsButton_(new ChoiceChip(QStringLiteral("GS"), kModeOn, kModeOff)),
      csatButton_(new ChoiceChip(QStringLiteral("CSAT"), kModeOn, kModeOff)),
      chips_(new QWidget),
      range_(new ModernDropdown(
          {}, {},
          [this](const QString& range) {
              // choice_ is declared before the widgets, so it is already constructed when these
              // callbacks can run; each change goes into the choice, and redraw then puts the
              // choice back on every control.
              choice_.range = range;
              redraw();
          },
          theme)),
      count_(new ModernDropdown(
          {}, questionCounts(),
          [this](const QString& count) {
              // The list holds only kQuestionCounts, so toInt turns a picked text such as "20"
              // into 20.
              choice_.count = count.toInt();
              redraw();
          },
          theme)) {
    setObjectName(QStringLiteral("randomTestContent"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    gsButton_->setObjectName(QStringLiteral("mode:GS"));
    csatButton_->setObjectName(QStringLiteral("mode:CSAT"));
    auto* modes = new QHBoxLayout;
    modes->addWidget(gsButton_);
    modes->addWidget(csatButton_);
    modes->addStretch();
    column->addLayout(modes);
    connect(gsButton_, &QAbstractButton::clicked, this, [this] {
        // Switching mode empties the chosen subjects, and redraw replaces the chips with the new
        // mode's list.
        choice_.chooseGs();
        redraw();
    });
    connect(csatButton_, &QAbstractButton::clicked, this, [this] {
        choice_.chooseCsat();
        redraw();
    });

    column->addWidget(heading(QStringLiteral("Select Subjects:")));
    chips_->setObjectName(QStringLiteral("subjectChips"));
    // redraw relies on this being chips_'s layout and reaches it through chips_->layout().
    new FlowLayout(chips_, 0, 8, 8);
    column->addWidget(chips_);

    column->addWidget(heading(QStringLiteral("Select Year Range:")));
    range_->comboBox()->setObjectName(QStringLiteral("yearRange"));
    column->addWidget(range_);

    column->addWidget(heading(QStringLiteral("Number of Questions:")));
    count_->comboBox()->setObjectName(QStringLiteral("questionCount"));
    column->addWidget(count_);
    // A focused drop-down would take Alt+Left as a move to the choice before; the back keys
    // close the dialog wherever the focus is.
    range_->comboBox()->installEventFilter(this);
    count_->comboBox()->installEventFilter(this);
    column->addStretch();

    QPushButton* cancel = dialog_.addButton(QStringLiteral("Cancel"));
    // Cancel rejects without calling start_.
    connect(cancel, &QPushButton::clicked, &dialog_, &QDialog::reject);
    QPushButton* go = dialog_.addButton(QStringLiteral("Start Test"));
    connect(go, &QPushButton::clicked, this, [this] {
        // With no subject chosen, the dialog stays open and the message shows over the widget
        // beneath it.
        if (choice_.subjects.isEmpty()) {
            showSnackBar(dialog_.parentWidget(),
                         QStringLiteral("Please select at least one subject"));
            return;
        }
        // The choice is copied before accept, so start_ receives it as it stood when the button
        // was pressed, whatever closing the dialog does to this widget.
        const random_test::Choice chosen = choice_;
        dialog_.accept();
        start_(chosen);
    });
    // The first redraw fills the chips and both drop-downs, which were built with empty or bare
    // lists.
    redraw();
}

bool RandomTestDialog::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Only Alt+Left is taken. It is consumed so the combo box never moves its selection, and
        // every other key goes through.
        if (key->key() == Qt::Key_Left && key->modifiers().testFlag(Qt::AltModifier)) {
            dialog_.reject();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

QComboBox* RandomTestDialog::rangeBox() const {
    return range_->comboBox();
}

QComboBox* RandomTestDialog::countBox() const {
    return count_->comboBox();
}

QList<QAbstractButton*> RandomTestDialog::subjectChips() const {
    QList<QAbstractButton*> chips;
    QLayout* flow = chips_->layout();
    // Items in the flow that are not buttons are skipped.
    for (int i = 0; i < flow->count(); ++i) {
        if (auto* chip = qobject_cast<QAbstractButton*>(flow->itemAt(i)->widget())) {
            chips.append(chip);
        }
    }
    return chips;
}

void RandomTestDialog::redraw() {
    gsButton_->setChecked(choice_.gs);
    csatButton_->setChecked(!choice_.gs);

    QLayout* flow = chips_->layout();
    // Every chip is deleted and rebuilt, so the chips always match the current mode and choice;
    // takeAt(0) returns null once the layout is empty, which ends the loop.
    while (QLayoutItem* item = flow->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const QString& subject : random_test::subjectsFor(choice_.gs)) {
        auto* chip = new ChoiceChip(subject, subjectOn(theme_), kSubjectOff, chips_);
        chip->setObjectName(QStringLiteral("subjectChip:") + subject);
        // The checked state comes from the choice, so a chip keeps its state across redraws.
        chip->setChecked(choice_.subjects.contains(subject));
        connect(chip, &QAbstractButton::clicked, this, [this, subject](bool selected) {
            choice_.toggleSubject(subject, selected);
            redraw();
        });
        flow->addWidget(chip);
        // Qt does not show a child added to a parent that is already visible, so each new chip is
        // shown explicitly.
        chip->show();
    }

    // In CSAT mode the list holds only the recent range, which chooseCsat has already made
    // current.
    range_->setChoices(choice_.range, random_test::yearRangesFor(choice_.gs));
    count_->setChoices(QString::number(choice_.count), questionCounts());
    // This widget and its parent both recompute their size, so the enclosing dialog can resize
    // with the number of chips.
    updateGeometry();
    if (QWidget* card = parentWidget()) {
        card->updateGeometry();
    }
}

// ---- the subject screen

_PYQSubjectScreenState::_PYQSubjectScreenState(QWidget* parent)
    : browser::SubjectScreenState(pyq::kKind, browser::maker<PYQSubjectCard>,
                                  browser::maker<PYQTopicScreen>, parent) {
    setObjectName(QStringLiteral("PYQSubjectScreenState"));
    // Search pushes the search screen only when a navigator is found for this widget; download
    // runs the check in the background.
    setActions({
        {"search", "Search",
         [this] {
             if (engine::Navigator* navigator = engine::Navigator::of(this)) {
                 navigator->push(new SearchScreenCustom);
             }
         }},
        {"download", "Download", [this] { startDetached(_download(), "Checking the tests"); }},
    });
    // The card is built in the theme given to the row builder, but it opens the dialog in this
    // screen's current theme.
    setExtraRows([this](const ThemeData& theme) {
        return QList<QWidget*>{
            new RandomTestCard([this] { _showRandomTestDialog(this, this->theme()); }, theme)};
    });
    start();
}

QCoro::Task<> _PYQSubjectScreenState::_download() {
    const ThemeData theme = this->theme();
    // A copy in this frame: the check may outlive the screen.
    TestChecker checker = checker_;
    auto checking = checker.checkAndDownloadTests(this, theme, true);
    co_await std::move(checking);
}

void _PYQSubjectScreenState::_showRandomTestDialog(QWidget* context, const ThemeData& theme) {
    // dialog_ is a QPointer that is cleared on finished, so a second tap while the dialog is open
    // does nothing.
    if (dialog_) {
        return;  // one dialog at a time
    }
    auto* dialog = new WideDialog(context, theme, QStringLiteral("Create Custom Test"));
    // The text label is hidden, and the scroll column of choices fills the card instead.
    if (auto* text = dialog->findChild<QLabel*>(QStringLiteral("dialogText"))) {
        text->hide();
    }
    // The callback may run after this screen is gone, so it holds a guarded pointer and does
    // nothing once the screen is destroyed.
    QPointer<_PYQSubjectScreenState> self(this);
    auto* content = new RandomTestDialog(*dialog, theme, [self](const random_test::Choice& c) {
        if (self) {
            startDetached(self->_startRandomTest(c.subjects, random_test::startYearOf(c.range),
                                                 c.count, c.gs, c.range),
                          "Starting a custom test");
        }
    });
    auto* scroll = new ScrollColumn;
    scroll->setObjectName(QStringLiteral("randomTestScroll"));
    scroll->setColumn(content);
    // The scroll area is as tall as the content wants, up to 60% of the screen's height; for
    // example, content wanting 500 on a screen 600 high gives 360.
    scroll->setMinimumHeight(qMin(content->sizeHint().height(), context->height() * 6 / 10));
    if (auto* column = qobject_cast<QVBoxLayout*>(dialog->card()->layout())) {
        // Inserted at index 2 with stretch 1, so it takes the column's spare height.
        column->insertWidget(2, scroll, 1);
    }
    dialog_ = dialog;
    // Resetting on finished lets the card open a new dialog after either Cancel or Start Test.
    connect(dialog, &QDialog::finished, this, [this] { dialog_ = nullptr; });
    startDetached(
        [](ScreenDialog* shown) -> QCoro::Task<> {
            auto showing = engine::showDialog(shown);
            co_await std::move(showing);
        }(dialog),
        "Custom test dialog");
}

QCoro::Task<> _PYQSubjectScreenState::_startRandomTest(QStringList subjects, int startYear,
                                                       int count, bool gs, QString range) {
    // The parameters are taken by value so they live in the coroutine frame across suspensions.
    // The guard is checked after every co_await and ends the task silently once the screen is
    // gone.
    engine::ScreenGuard guard(this);
    TestChecker checker;
    auto checking = checker.areAllTestsDownloaded();
    bool complete = co_await std::move(checking);
    if (!guard) {
        co_return;
    }
    if (!complete) {
        const ThemeData theme = this->theme();
        auto asking = repository().showDownloadConfirmationDialog(this, theme);
        co_await std::move(asking);
        if (!guard) {
            co_return;
        }
        // The dialog's outcome is not read; completeness is checked again instead, and a store
        // that is still incomplete ends the task with a message and randomTestEnded(false).
        auto again = checker.areAllTestsDownloaded();
        complete = co_await std::move(again);
        if (!guard) {
            co_return;
        }
        if (!complete) {
            showSnackBar(this,
                         QStringLiteral(
                             "Not all tests are downloaded. Please download them and try again."));
            emit randomTestEnded(false);
            co_return;
        }
    }
    TestList all;
    try {
        auto reading = repository().getAllTests();
        all = co_await std::move(reading);
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("Tests store: ") + QString::fromUtf8(e.what());
    }
    if (!guard) {
        co_return;
    }
    TestList pool = random_test::randomPool(all, subjects, startYear, gs);
    // For example, 12 admitted questions with count 15 end here, while 40 admitted questions with
    // count 15 go on to the draw.
    if (static_cast<int>(pool.size()) < count) {
        showSnackBar(
            this, QStringLiteral("Not enough questions available. Please adjust your selection."));
        emit randomTestEnded(false);
        co_return;
    }
    const TestList drawn =
        random_test::drawQuestions(std::move(pool), count, random_test::generator());
    QuestionMaps maps = random_test::questionMapsOf(drawn);
    const QString name = _generateTestName(subjects, gs, range);
    if (engine::Navigator* navigator = engine::Navigator::of(this)) {
        navigator->push(new McqTestScreen(name, QStringLiteral("PYQ"), std::move(maps)));
    }
    emit randomTestEnded(true);
}

QString _PYQSubjectScreenState::_generateTestName(const QStringList& subjects, bool gs,
                                                  const QString& range) {
    // Today's date supplies the DDMM suffix.
    return random_test::generateTestName(subjects, gs, range, random_test::generator(),
                                         QDate::currentDate());
}

PYQSubjectScreen::PYQSubjectScreen(QWidget* parent) : StateScreen("PYQSubjectScreen", parent) {}

void installPyqScreen(AppRegistry& registry) {
    registry.addTile(QStringLiteral("Prelims PYQ"), [] { return new PYQSubjectScreen; });
    // The question search's index, so that the search opens on a large bank with it built.
    registry.addIdleChore(
        [] { startDetached(search::prepareIndex(), "Indexing the questions for the search"); });
}

}  // namespace lumi
