/*
 * Implements the pattern shared by the question browsers. A subject tap gets the catalogue, either
 * read fresh or waited for from the read at start, and pushes a topic screen for the matching
 * SubjectData. Topic rows expand into test rows, and a test tap runs openTest: it checks the tests
 * store, then connectivity, then pushes the player. Both screens draw through a SettingsView whose
 * callback rebuilds every row with the given theme, so the subject screen keeps its rows and
 * buttons through QPointer and refills those lists at each build. Each coroutine holds an
 * engine::ScreenGuard and ends early after an await when the guard tests false.
 */
#include "subject_browser.h"

#include <QDebug>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include <array>
#include <exception>

#include <QCoro/QCoroSignal>

#include "build_settings.h"
#include "detached.h"
#include "engine/binding.h"
#include "engine/navigator.h"
#include "engine/screen_guard.h"
#include "icons.h"
#include "lumi/store/box.h"
#include "mcqs/mcq_test_screen.h"
#include "net/connectivity.h"
#include "settings_store.h"
#include "widgets/app_bar.h"
#include "widgets/scroll_column.h"

namespace lumi::browser {

namespace {

// Icon side for every browser card, applied through browserCardLook.
constexpr int kIconSize = 28;

// Each subject's icon in the two columns, by the lower-cased name; null where a column has none.
struct SubjectIcon {
    const char* lowerCasedName;
    const char* previousYear;
    const char* testSeries;
};
// Matched by subjectIconOf against the lower-cased subject; a subject absent here gets no icon in
// either column.
constexpr std::array<SubjectIcon, 11> kSubjectIcons = {{
    {"ancient medieval", "temple_hindu", nullptr},
    {"ancient india", nullptr, "temple_buddhist"},
    {"medieval india", "castle", "castle"},
    {"modern india", "campaign", "campaign"},
    {"indian polity", "account_balance", "account_balance"},
    {"indian economy", "currency_rupee", "currency_rupee"},
    {"geography", "public", "public"},
    {"ecology and environment", "eco", "eco"},
    {"science and technology", "science", nullptr},
    {"csat maths and reasoning", "calculate", nullptr},
    {"csat passages", "description", nullptr},
}};

}  // namespace

QString subjectIconOf(IconColumn icons, const QString& subject) {
    // Only the argument is lower-cased, so table names must already be lower case; "Indian Polity"
    // becomes "indian polity" and yields "account_balance" in either column.
    const QString lower = subject.toLower();
    for (const SubjectIcon& entry : kSubjectIcons) {
        if (lower == QLatin1String(entry.lowerCasedName)) {
            const char* icon =
                icons == IconColumn::previousYear ? entry.previousYear : entry.testSeries;
            // A null column entry gives the same empty string as an unknown subject, e.g. "science
            // and technology" under testSeries.
            return icon ? QString::fromLatin1(icon) : QString();
        }
    }
    return {};
}

// Linear scan with case-sensitive comparison, so the first entry of a repeated name wins. On no
// match it returns the tapped name with an empty topic list, so a topic screen still opens,
// holding only its app bar.
SubjectData subjectNamed(const QList<SubjectData>& catalogue, const QString& name) {
    for (const SubjectData& subject : catalogue) {
        if (subject.subject == name) {
            return subject;
        }
    }
    return SubjectData{name, {}};
}

// The asset is taken by value so it stays alive across the suspension; any exception from loading
// or from subjectsFromJson reaches the awaiting caller.
QCoro::Task<QList<SubjectData>> readCatalogue(QString asset) {
    auto reading = engine::Binding::ensureInitialized().loadAsset(asset);
    const QByteArray bytes = co_await std::move(reading);
    co_return subjectsFromJson(bytes);
}

// Tests every stored value that decodes as a Test record and skips values of other kinds. Name and
// type must both match, so a test stored under another type does not count.
bool isTestStored(const store::Box& testsBox, const QString& testName, const QString& testType) {
    const std::vector<store::Value> values = testsBox.values();
    for (const store::Value& value : values) {
        if (auto test = value.toRecordAs<const Test>()) {
            if (test->testName == testName && test->type == testType) {
                return true;
            }
        }
    }
    return false;
}

// The host is picked from the build settings by primaryProbe; the probe's result is passed through
// unchanged.
QCoro::Task<bool> isInternetConnected(bool primaryProbe) {
    const build_settings::Settings& settings = build_settings::current();
    const QString host = QString::fromStdString(primaryProbe ? settings.probeHostPrimary
                                                             : settings.probeHostSecondary);
    auto checking = net::isInternetConnected(host);
    co_return co_await std::move(checking);
}

void pushPlayer(QWidget* from, const QString& testName, const QString& testType) {
    // Without a navigator nothing happens and no player screen is created.
    if (engine::Navigator* navigator = engine::Navigator::of(from)) {
        navigator->push(new McqTestScreen(testName, testType));
    }
}

// Order: store lookup, guard check, connectivity only for a test that is not stored, then push.
// After each await a false guard ends the coroutine before from is used again.
QCoro::Task<> openTest(QWidget* from, QString testName, QString testType, bool primaryProbe) {
    engine::ScreenGuard guard(from);
    bool stored = false;
    try {
        // Scoped to the try, so the repository and its box are used only for this lookup.
        TestsRepository repository;
        auto opening = repository.openTestsBox();
        store::Box* box = co_await std::move(opening);
        // A null box counts as not stored and sends the tap on to the connectivity check.
        stored = box && isTestStored(*box, testName, testType);
    } catch (const std::exception& e) {
        // An unreadable store counts as holding nothing: the player may still fetch the test.
        qWarning().noquote() << QStringLiteral("Tests store: ") + QString::fromUtf8(e.what());
    }
    if (!guard) {
        co_return;
    }
    if (!stored) {
        auto checking = isInternetConnected(primaryProbe);
        const bool online = co_await std::move(checking);
        if (!guard) {
            co_return;
        }
        if (!online) {
            showSnackBar(from, QStringLiteral("Please connect to the internet!!"));
            co_return;
        }
    }
    // Reached for a stored test, or for an unstored one once the check passed.
    pushPlayer(from, testName, testType);
}

// Zero margins and the layout parented to screen make the state cover the whole screen.
void fillWithState(QWidget* screen, QWidget* state, const char* objectName) {
    screen->setObjectName(QString::fromLatin1(objectName));
    auto* layout = new QVBoxLayout(screen);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(state);
}

// ---- rows

CardRow::Look browserCardLook(const ThemeData& theme) {
    CardRow::Look look;
    look.iconSize = kIconSize;
    // Pairs the theme's card elevation with 12 for every browser card.
    look.shape = {theme.card.elevation, 12};
    return look;
}

// The icon is looked up once here; the object name "subject:<name>" lets a row be found by its
// subject.
SubjectRow::SubjectRow(const QString& subject, IconColumn icons, const ThemeData& theme,
                       QWidget* parent)
    : CardRow(subjectIconOf(icons, subject), subject, theme, browserCardLook(theme), parent),
      subject_(subject) {
    setObjectName(QStringLiteral("subject:") + subject);
}

// Every test row shows the same "assignment" icon; "test:<name>" names the row.
TestRow::TestRow(const QString& testName, const ThemeData& theme, QWidget* parent)
    : CardRow(QStringLiteral("assignment"), testName, theme, browserCardLook(theme), parent),
      testName_(testName) {
    setObjectName(QStringLiteral("test:") + testName);
}

// chevron_, tests_ and testsLayout_ are declared in that order, so tests_ already exists when the
// layout is created on it.
TopicRow::TopicRow(TopicData topic, ThemeData theme, MakeTestRow makeTestRow, QWidget* parent)
    : QWidget(parent),
      topic_(std::move(topic)),
      theme_(std::move(theme)),
      makeTestRow_(std::move(makeTestRow)),
      chevron_(new QLabel),
      tests_(new QWidget),
      testsLayout_(new QVBoxLayout(tests_)) {
    setObjectName(QStringLiteral("topic:") + topic_.name);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    CardRow::Look look = browserCardLook(theme_);
    look.margins.setRight(12);
    // The header has no icon: only the topic name and, at its trailing end, the chevron.
    header_ = new CardRow(QString(), topic_.name, theme_, look);
    header_->setObjectName(QStringLiteral("topicHeader"));
    chevron_->setFixedSize(24, 24);
    header_->setTrailing(chevron_);
    // Each tap flips the flag and rebuilds through setExpanded.
    connect(header_, &CardRow::tapped, this, [this] { setExpanded(!expanded_); });
    column->addWidget(header_);

    // The left margin of 24 indents the test rows under their topic.
    testsLayout_->setContentsMargins(24, 0, 0, 4);
    testsLayout_->setSpacing(8);
    column->addWidget(tests_);
    // The first draw is collapsed: the chevron shows expand_more and the tests container is
    // hidden.
    redraw();
}

QList<TestRow*> TopicRow::testRows() const {
    QList<TestRow*> rows;
    if (!expanded_) {
        return rows;
    }
    for (int i = 0; i < testsLayout_->count(); ++i) {
        // qobject_cast gives null for any item that is not a TestRow, so such items are skipped.
        if (auto* row = qobject_cast<TestRow*>(testsLayout_->itemAt(i)->widget())) {
            rows.append(row);
        }
    }
    return rows;
}

// There is no check against the current value, so setting the same flag still deletes and
// recreates every test row.
void TopicRow::setExpanded(bool expanded) {
    expanded_ = expanded;
    redraw();
}

void TopicRow::redraw() {
    chevron_->setPixmap(
        icons::pixmap(expanded_ ? QStringLiteral("expand_less") : QStringLiteral("expand_more"),
                      theme_.icon, 24));
    // The test rows exist only while the row is expanded.
    while (QLayoutItem* item = testsLayout_->takeAt(0)) {
        // Deleting each widget also drops its tapped connection; the layout item is freed after
        // it.
        delete item->widget();
        delete item;
    }
    if (expanded_) {
        for (const QString& name : topic_.tests) {
            TestRow* test = makeTestRow_(name, theme_);
            // name is captured by value, so with tests ["A", "B"] a tap on the second row emits
            // "B".
            connect(test, &CardRow::tapped, this, [this, name] { emit testTapped(name); });
            testsLayout_->addWidget(test);
        }
    }
    // An expanded topic with no tests keeps the container hidden, so its margins leave no gap.
    tests_->setVisible(expanded_ && !topic_.tests.isEmpty());
}

// ---- screens

QWidget* makeBrowserList(QWidget* column) {
    auto* scroll = new ScrollColumn;
    scroll->setColumn(column);
    scroll->setObjectName(QStringLiteral("browserList"));
    return scroll;
}

// kind is kept by reference, so the BrowserKind must outlive the state; the browsers pass
// namespace-scope constants.
TopicScreenState::TopicScreenState(SubjectData subject, const BrowserKind& kind,
                                   MakeTopicRow makeTopicRow, QWidget* parent)
    : QWidget(parent),
      subject_(std::move(subject)),
      kind_(kind),
      makeTopicRow_(std::move(makeTopicRow)) {
    // The box argument is ignored; each callback builds a fresh page from the theme it is given.
    view_ = new SettingsView([this](store::Box&, const ThemeData& theme) { return build(theme); },
                             this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
}

QList<TopicRow*> TopicScreenState::topicRows() const {
    QWidget* content = view_->content();
    // Searches the content recursively; before the view has content the list is empty.
    return content ? content->findChildren<TopicRow*>() : QList<TopicRow*>{};
}

QWidget* TopicScreenState::build(const ThemeData& theme) {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("topicScreenContent"));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(makeAppBar(subject_.subject, theme));

    auto* column = new QWidget;
    auto* rows = new QVBoxLayout(column);
    rows->setContentsMargins(16, 16, 16, 24);
    rows->setSpacing(12);
    for (const TopicData& topic : subject_.topics) {
        TopicRow* row = makeTopicRow_(topic, theme);
        connect(row, &TopicRow::testTapped, this,
                [this](const QString& name) { startDetached(_openTest(name), "Opening a test"); });
        rows->addWidget(row);
    }
    // The stretch keeps the rows packed at the top when they do not fill the list.
    rows->addStretch();
    // Stretch factor 1 gives the list all the height below the app bar.
    layout->addWidget(makeBrowserList(column), 1);
    return page;
}

QCoro::Task<> TopicScreenState::_openTest(QString testName) {
    // The type comes from the kind, so the store lookup and the player both use this browser's
    // test type.
    auto opening = openTest(this, std::move(testName), QString::fromLatin1(kind_.testType),
                            kind_.primaryProbe);
    co_await std::move(opening);
}

// Nothing is drawn yet; the derived constructor sets actions and extra rows, then calls start.
SubjectScreenState::SubjectScreenState(const BrowserKind& kind, MakeSubjectRow makeSubjectRow,
                                       MakeTopicScreen makeTopicScreen, QWidget* parent)
    : QWidget(parent),
      kind_(kind),
      makeSubjectRow_(std::move(makeSubjectRow)),
      makeTopicScreen_(std::move(makeTopicScreen)) {}

void SubjectScreenState::start() {
    view_ = new SettingsView([this](store::Box&, const ThemeData& theme) { return build(theme); },
                             this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    // Only browsers that read once start the read here; the others read at each tap in
    // _openSubject.
    if (kind_.readCatalogueOnce) {
        startDetached(_loadSubjectData(), "Reading the question catalogue");
    }
}

// The lambda captures this; the Action is kept in actions_ and connected to a new button at every
// build.
SubjectScreenState::Action SubjectScreenState::downloadOffer() {
    return {"download", "Download",
            [this] { startDetached(offerDownload(), "Offering the download"); }};
}

QCoro::Task<> SubjectScreenState::offerDownload() {
    // A copy of the theme from the last build.
    const ThemeData theme = theme_;
    auto asking = repository_.showDownloadConfirmationDialog(this, theme);
    co_await std::move(asking);
}

QList<SubjectRow*> SubjectScreenState::subjectRows() const {
    QList<SubjectRow*> rows;
    for (const auto& row : subjectRows_) {
        // An entry turns null once its row is deleted, e.g. when a rebuild discards the old page;
        // such entries are skipped.
        if (row) {
            rows.append(row);
        }
    }
    return rows;
}

QToolButton* SubjectScreenState::action(const QString& name) const {
    // Searches only the buttons of the last build; deleted ones are null and skipped.
    for (const auto& button : actionButtons_) {
        if (button && button->objectName() == name) {
            return button;
        }
    }
    return nullptr;
}

QWidget* SubjectScreenState::build(const ThemeData& theme) {
    // Stored first, so theme() and offerDownload see the theme of this draw.
    theme_ = theme;
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("subjectScreenContent"));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    engine::AppBar* bar = makeAppBar(QString::fromUtf8(kind_.subjectTitle), theme);
    // Cleared because the old buttons belong to the previous page.
    actionButtons_.clear();
    for (const Action& action : actions_) {
        QToolButton* button = makeAppBarAction(QString::fromLatin1(action.icon),
                                               QString::fromLatin1(action.name), theme);
        // With this as the context, the connection ends when the state is destroyed.
        connect(button, &QToolButton::clicked, this, action.run);
        bar->addAction(button);
        actionButtons_.append(button);
    }
    layout->addWidget(bar);

    auto* column = new QWidget;
    auto* rows = new QVBoxLayout(column);
    rows->setContentsMargins(16, 16, 16, 24);
    rows->setSpacing(12);
    subjectRows_.clear();
    // Names and order come from kind_.subjects, not from the catalogue, which is used only when a
    // subject is tapped.
    for (const char* name : kind_.subjects) {
        const QString subject = QString::fromUtf8(name);
        SubjectRow* row = makeSubjectRow_(subject, theme);
        connect(row, &CardRow::tapped, this,
                [this, subject] { startDetached(_openSubject(subject), "Opening a subject"); });
        rows->addWidget(row);
        subjectRows_.append(row);
    }
    extraRows_.clear();
    // Extra rows are optional; the test series sets none.
    if (makeExtraRows_) {
        for (QWidget* extra : makeExtraRows_(theme)) {
            rows->addWidget(extra);
            extraRows_.append(extra);
        }
    }
    rows->addStretch();
    layout->addWidget(makeBrowserList(column), 1);
    return page;
}

QCoro::Task<> SubjectScreenState::_loadSubjectData() {
    engine::ScreenGuard guard(this);
    // Left empty when the read throws, so catalogue_ becomes nullopt while catalogueDone_ still
    // turns true.
    std::optional<QList<SubjectData>> read;
    try {
        auto reading = readCatalogue(QString::fromLatin1(kind_.catalogueAsset));
        read = co_await std::move(reading);
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("Question catalogue: ") +
                                    QString::fromUtf8(e.what());
    }
    // A false guard returns before any member of the state is written.
    if (!guard) {
        co_return;
    }
    catalogue_ = std::move(read);
    catalogueDone_ = true;
    // Wakes any _openSubject waiting for the read. It is emitted on failure too, so waiters go on
    // and find no catalogue.
    emit catalogueRead();
}

QCoro::Task<> SubjectScreenState::_openSubject(QString subject) {
    engine::ScreenGuard guard(this);
    std::optional<QList<SubjectData>> catalogue;
    if (kind_.readCatalogueOnce) {
        // Checking the flag first keeps a tap that comes after the read from waiting for a signal
        // that was already emitted; an earlier tap waits for catalogueRead.
        if (!catalogueDone_) {
            auto waiting = qCoro(this, &SubjectScreenState::catalogueRead);
            co_await std::move(waiting);
            if (!guard) {
                co_return;
            }
        }
        // A copy that is nullopt when the read at start failed.
        catalogue = catalogue_;
    } else {
        // Reads afresh at every tap; a failure is logged and leaves catalogue empty.
        try {
            auto reading = readCatalogue(QString::fromLatin1(kind_.catalogueAsset));
            catalogue = co_await std::move(reading);
        } catch (const std::exception& e) {
            qWarning().noquote() << QStringLiteral("Question catalogue: ") +
                                        QString::fromUtf8(e.what());
        }
        if (!guard) {
            co_return;
        }
    }
    // An unreadable catalogue: the tap ends without effect.
    if (!catalogue) {
        emit subjectOpened(subject, false);
        co_return;
    }
    // A name missing from the catalogue still gives a topic screen, with no topics.
    QWidget* topics = makeTopicScreen_(subjectNamed(*catalogue, subject));
    if (engine::Navigator* navigator = engine::Navigator::of(this)) {
        navigator->push(topics);
        emit subjectOpened(subject, true);
    } else {
        // The screen that could not be pushed is deleted here, and the tap is reported as not
        // pushed.
        delete topics;
        emit subjectOpened(subject, false);
    }
}

}  // namespace lumi::browser
