// The pattern of the three question browsers (previous-year, reworded previous-year, test
// series): a subject screen with a fixed list of subjects, a topic screen of one subject whose
// rows expand into their tests, and a tap on a test that opens it in the player. Each browser's
// module names its own classes on top of these and fills in a BrowserKind.
#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>
#include <span>
#include <utility>

#include <QCoro/QCoroTask>

#include "subject_data.h"
#include "tests_repository.h"
#include "theme_provider.h"
#include "widgets/card_row.h"

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace engine {
class AppBar;
}

namespace lumi {

class SettingsView;

namespace browser {

// Which column of the subject icon table a browser's subject rows take: the two previous-year
// browsers share one, the test series has its own.
enum class IconColumn { previousYear, testSeries };

// What sets one browser apart from the others.
struct BrowserKind {
    const char* subjectTitle;  // the subject screen's app bar
    const char* testType;      // given to the player and matched in the store
    const char* catalogueAsset;
    // The previous-year browsers read their catalogue once when the subject screen starts; the
    // test series reads it again at every subject tap.
    bool readCatalogueOnce;
    // Which of the two probe hosts the browser's connectivity check looks up.
    bool primaryProbe;
    std::span<const char* const> subjects;
    IconColumn icons;
};

// The icon name of the subject in that column, ignoring letter case; empty when none.
QString subjectIconOf(IconColumn icons, const QString& subject);

// The subject of that name from a catalogue (exact match), or the subject with no topics.
SubjectData subjectNamed(const QList<SubjectData>& catalogue, const QString& name);

// The catalogue asset read and decoded; throws when it cannot be read or has the wrong form.
QCoro::Task<QList<SubjectData>> readCatalogue(QString asset);

// Whether any stored question belongs to the test (name and type compared exactly). Scans the
// tests store in store order up to the first match.
bool isTestStored(const store::Box& testsBox, const QString& testName, const QString& testType);

// The browser's connectivity check.
QCoro::Task<bool> isInternetConnected(bool primaryProbe);

// Opens the player for a test over the navigator of from: at once when the test is stored,
// else when the connectivity check passes; otherwise "Please connect to the internet!!".
QCoro::Task<> openTest(QWidget* from, QString testName, QString testType, bool primaryProbe);

// Pushes the player on the navigator of from; the player loads the test itself.
void pushPlayer(QWidget* from, const QString& testName, const QString& testType);

// Makes a T from the arguments it is called with: the row and screen makers each browser hands
// to the pattern below.
template <typename T>
inline const auto maker =
    [](auto&&... args) { return new T(std::forward<decltype(args)>(args)...); };

// Names the screen and lays the state over all of it.
void fillWithState(QWidget* screen, QWidget* state, const char* objectName);

// A screen filled by its state, as every browser screen is: the state is made with the given
// arguments and the screen as its parent.
template <typename State>
class StateScreen : public QWidget {
  public:
    State* state() const { return state_; }

  protected:
    template <typename... Args>
    StateScreen(const char* objectName, QWidget* parent, Args&&... args)
        : QWidget(parent), state_(new State(std::forward<Args>(args)..., this)) {
        fillWithState(this, state_, objectName);
    }

  private:
    State* state_;
};

// The measures of the browsers' cards: an icon at 28, the title in the row's size.
CardRow::Look browserCardLook(const ThemeData& theme);

// A subject row: the subject's icon and name.
class SubjectRow : public CardRow {
    Q_OBJECT
  public:
    SubjectRow(const QString& subject, IconColumn icons, const ThemeData& theme,
               QWidget* parent = nullptr);
    const QString& subject() const { return subject_; }

  private:
    QString subject_;
};

// A test row: a card with the test name.
class TestRow : public CardRow {
    Q_OBJECT
  public:
    TestRow(const QString& testName, const ThemeData& theme, QWidget* parent = nullptr);
    const QString& testName() const { return testName_; }

  private:
    QString testName_;
};

// An expandable topic row; while expanded, its test rows follow it inside the same item. The
// flag lives only as long as the row.
class TopicRow : public QWidget {
    Q_OBJECT
  public:
    using MakeTestRow = std::function<TestRow*(const QString& testName, const ThemeData& theme)>;

    TopicRow(TopicData topic, ThemeData theme, MakeTestRow makeTestRow, QWidget* parent = nullptr);

    const TopicData& topic() const { return topic_; }
    bool isExpanded() const { return expanded_; }
    // The test rows on display, in catalogue order; empty while collapsed.
    QList<TestRow*> testRows() const;
    // The topic's own card; a tap on it expands or collapses the row.
    CardRow* header() const { return header_; }

    void setExpanded(bool expanded);

  signals:
    void testTapped(const QString& testName);

  private:
    void redraw();

    TopicData topic_;
    ThemeData theme_;
    MakeTestRow makeTestRow_;
    bool expanded_ = false;
    CardRow* header_;
    QLabel* chevron_;
    QWidget* tests_;
    QVBoxLayout* testsLayout_;
};

// The state of a topic screen: the subject's name as title and one topic row per topic.
class TopicScreenState : public QWidget {
    Q_OBJECT
  public:
    using MakeTopicRow = std::function<TopicRow*(const TopicData& topic, const ThemeData& theme)>;

    TopicScreenState(SubjectData subject, const BrowserKind& kind, MakeTopicRow makeTopicRow,
                     QWidget* parent = nullptr);

    const SubjectData& subjectData() const { return subject_; }
    SettingsView* settingsView() const { return view_; }
    // The rows on display; empty until the settings store is open.
    QList<TopicRow*> topicRows() const;

    // A test row was tapped.
    QCoro::Task<> _openTest(QString testName);

  private:
    QWidget* build(const ThemeData& theme);

    SubjectData subject_;
    const BrowserKind& kind_;
    MakeTopicRow makeTopicRow_;
    SettingsView* view_ = nullptr;
};

// The state of a subject screen: the subject rows (and any extra rows of the browser), the
// app-bar actions, the pending catalogue of a browser that reads it once, and the screen's
// tests repository.
class SubjectScreenState : public QWidget {
    Q_OBJECT
  public:
    using MakeSubjectRow =
        std::function<SubjectRow*(const QString& subject, const ThemeData& theme)>;
    using MakeTopicScreen = std::function<QWidget*(SubjectData subject)>;

    SubjectScreenState(const BrowserKind& kind, MakeSubjectRow makeSubjectRow,
                       MakeTopicScreen makeTopicScreen, QWidget* parent = nullptr);

    const BrowserKind& kind() const { return kind_; }
    SettingsView* settingsView() const { return view_; }
    QList<SubjectRow*> subjectRows() const;
    // The rows after the subjects, in order (the previous-year browser's custom test card).
    const QList<QPointer<QWidget>>& extraRows() const { return extraRows_; }
    // The app bar's actions by object name ("Search", "Download"); null until drawn.
    QToolButton* action(const QString& name) const;
    // The theme the screen was last drawn with.
    const ThemeData& theme() const { return theme_; }
    TestsRepository& repository() { return repository_; }

    // Whether the catalogue read at the start has ended, and its subjects when it worked.
    bool catalogueDone() const { return catalogueDone_; }
    const std::optional<QList<SubjectData>>& catalogue() const { return catalogue_; }

    // A subject row was tapped: its topic screen is pushed once the subject is known.
    QCoro::Task<> _openSubject(QString subject);

  signals:
    void catalogueRead();
    // A subject tap has pushed its topic screen, or ended without one.
    void subjectOpened(const QString& subject, bool pushed);

  protected:
    // App-bar actions of this browser, left to right, each an icon and a name.
    struct Action {
        const char* icon;
        const char* name;
        std::function<void()> run;
    };
    void setActions(QList<Action> actions) { actions_ = std::move(actions); }
    // The download action of the browsers that offer the bulk download with its default texts.
    Action downloadOffer();
    // Rows made after the subject rows at every draw.
    using MakeExtraRows = std::function<QList<QWidget*>(const ThemeData& theme)>;
    void setExtraRows(MakeExtraRows make) { makeExtraRows_ = std::move(make); }
    // Starts the settings opener and the catalogue read; call from the derived constructor
    // once the actions and extra rows are set.
    void start();

  private:
    QWidget* build(const ThemeData& theme);
    QCoro::Task<> _loadSubjectData();
    QCoro::Task<> offerDownload();

    const BrowserKind& kind_;
    MakeSubjectRow makeSubjectRow_;
    MakeTopicScreen makeTopicScreen_;
    QList<Action> actions_;
    MakeExtraRows makeExtraRows_;
    TestsRepository repository_;
    SettingsView* view_ = nullptr;
    ThemeData theme_ = lightTheme();
    QList<QPointer<SubjectRow>> subjectRows_;
    QList<QPointer<QWidget>> extraRows_;
    QList<QPointer<QToolButton>> actionButtons_;
    bool catalogueDone_ = false;
    std::optional<QList<SubjectData>> catalogue_;
};

// A vertically scrolling list that can always be dragged, holding column.
QWidget* makeBrowserList(QWidget* column);

}  // namespace browser
}  // namespace lumi
