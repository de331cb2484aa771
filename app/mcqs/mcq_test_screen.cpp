#include "mcqs/mcq_test_screen.h"

#include <QDateTime>
#include <QDebug>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <exception>
#include <stdexcept>

#include "box_setup.h"
#include "build_settings.h"
#include "engine/dialogs.h"
#include "engine/navigator.h"
#include "icons.h"
#include "lumi/store/box.h"
#include "lumi/store/store.h"
#include "mcqs/mcq_colours.h"
#include "mcqs/player_widgets.h"
#include "mcqs/question_progress_card.h"
#include "mcqs/test_results_screen.h"
#include "mcqs/test_sidebar.h"
#include "mcqs/test_submission.h"
#include "mcqs/tests_store_index.h"
#include "net/connectivity.h"
#include "net/content_request.h"
#include "net/endpoints.h"
#include "screen_dialog.h"
#include "settings_store.h"
#include "tests_repository.h"
#include "theme_provider.h"

namespace lumi {

using namespace mcq_colour;

namespace {

const char* const kLoadingText = "Please wait, questions are loading...";
const char* const kFailedText = "Failed to load questions. Please try again after a few minutes.";

constexpr double kPaletteWidthShare = 0.15;
constexpr double kPaletteHeightShare = 0.75;
constexpr int kToggleDiameter = 40;
constexpr int kToggleGap = 8;

qint64 steadyMs() {
    static QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return clock.elapsed();
}

QuestionMap questionMapFromTest(const Test& test) {
    QuestionMap map;
    map.questionNumber = test.questionNumber;
    map.year = test.year;
    map.subject = test.subject;
    map.topic = test.topic;
    map.test = test.testName;
    map.question = test.question;
    map.options = {test.option1, test.option2, test.option3, test.option4};
    map.answer = test.answer;
    map.explanation = test.explanation;
    map.type = test.type;
    return map;
}

std::shared_ptr<Test> testFromMap(const QuestionMap& map) {
    return std::make_shared<Test>(map.type.value_or(QString()), map.subject, map.topic, map.test,
                                  map.question, map.questionNumber, map.options[0],
                                  map.options[1], map.options[2], map.options[3], map.answer,
                                  map.explanation, map.year);
}

store::Box* openTestsStore() {
    store::Store& store = store::Store::instance();
    return store.isBoxOpen(box_name::tests) ? &store.box(box_name::tests) : nullptr;
}

// The fetched questions replace the stored questions of that test, one add at a time.
QCoro::Task<> replaceStoredTest(QString testName, QString testType, QuestionMaps questions) {
    store::Box* tests = openTestsStore();
    if (tests == nullptr) {
        throw std::runtime_error("the tests store is not open");
    }
    std::vector<store::Key> old;
    for (const TestPtr& test : TestsStoreIndex::of(*tests).questionsOf(testName, testType)) {
        old.emplace_back(*test->key());
    }
    const auto cleared = static_cast<qsizetype>(old.size());
    co_await tests->deleteAll(std::move(old));
    qInfo().noquote() << "Cleared" << cleared << "questions of the test from the tests store";
    int added = 0;
    for (const QuestionMap& question : questions) {
        store::Value value(testFromMap(question));
        co_await tests->add(std::move(value));
        ++added;
    }
    qInfo().noquote() << "Added" << added << "questions to the tests store";
}

QCoro::Task<> openAttemptsStore() {
    try {
        co_await TestResultService::init();
    } catch (const std::exception& e) {
        qWarning().noquote() << "The attempts store could not be opened:" << e.what();
    }
}

QWidget* centredColumn(QWidget* parent) {
    auto* page = new QWidget(parent);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    column->addStretch();
    return page;
}

}  // namespace

McqTestScreen::McqTestScreen(QString testName, QString testType,
                             std::optional<QuestionMaps> questions, Options options,
                             QWidget* parent)
    : QWidget(parent),
      testName_(std::move(testName)),
      testType_(std::move(testType)),
      questions_(std::move(questions)) {
    setObjectName(QStringLiteral("mcqTestScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    state_ = new _McqTestScreenState(*this, std::move(options));
    layout->addWidget(state_);
    setFocusProxy(state_);
}

_McqTestScreenState::_McqTestScreenState(McqTestScreen& screen, McqTestScreen::Options options)
    : QWidget(&screen), screen_(screen), options_(std::move(options)), stack_(new QStackedLayout) {
    setObjectName(QStringLiteral("mcqTestState"));
    setFocusPolicy(Qt::StrongFocus);
    if (!options_.clock) {
        options_.clock = steadyMs;
    }
    try {
        dark_ = settings::isDarkMode(settingsBox());
    } catch (const std::exception&) {
        dark_ = settings_default::isDarkMode;
    }
    applyTheme(this, themeFor(dark_));

    store::Store& store = store::Store::instance();
    if (!store.isTaken(kTestTypeId)) {
        store.registerAdapter(std::make_shared<TestSeriesAdapter>());
    }

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addLayout(stack_);

    QWidget* loadingPage = centredColumn(this);
    loadingPage->setObjectName(QStringLiteral("loadingView"));
    auto* loadingColumn = static_cast<QVBoxLayout*>(loadingPage->layout());
    loadingColumn->addWidget(new mcq::Spinner(40, loadingPage), 0, Qt::AlignHCenter);
    auto* loadingText = new QLabel(QString::fromLatin1(kLoadingText), loadingPage);
    loadingText->setObjectName(QStringLiteral("loadingText"));
    loadingText->setAlignment(Qt::AlignCenter);
    setRole(loadingText, role::bodyLarge);
    loadingColumn->addWidget(loadingText);
    loadingColumn->addStretch();
    stack_->addWidget(loadingPage);

    // Neither is awaited: the screen shows its loading state meanwhile.
    openAttemptsStore();
    _loadQuestions();
}

_McqTestScreenState::~_McqTestScreenState() = default;

bool _McqTestScreenState::timerRunning() const {
    return timer_ != nullptr && timer_->isActive();
}

QCoro::Task<bool> _McqTestScreenState::_isInternetConnected() {
    const QString probe = QString::fromStdString(build_settings::current().probeHostPrimary);
    const bool connected = co_await net::isInternetConnected(probe);
    co_return connected;
}

QuestionMaps _McqTestScreenState::_loadFromBox(const QString& testName, const QString& testType) {
    QuestionMaps questions;
    if (store::Box* tests = openTestsStore()) {
        for (const TestPtr& test : TestsStoreIndex::of(*tests).questionsOf(testName, testType)) {
            questions.append(questionMapFromTest(*test));
        }
    }
    qInfo().noquote() << "Found" << questions.size() << "questions in the tests store";
    if (questions.isEmpty()) {
        throw std::runtime_error("No cached data available");
    }
    return questions;
}

void _McqTestScreenState::_sortQuestions(QuestionMaps& questions) {
    player::sortQuestionsByYear(questions);
}

QCoro::Task<QuestionMaps> _McqTestScreenState::_fetchData(QString testName, QString testType) {
    qInfo().noquote() << "Fetching data for test: " + testName + ", type: " + testType;
    const bool online = co_await _isInternetConnected();
    qInfo().noquote() << "Internet connected:" << online;
    if (online) {
        QuestionMaps fetched;
        QString failure;
        try {
            QList<net::QueryValue> query;
            query.append({QStringLiteral("test"), testName, true});
            query.append({QStringLiteral("type"), testType, true});
            QUrl url = net::contentAddress(QString::fromLatin1(net::endpoints::kTest.path), query);
            qInfo().noquote() << "Attempting API call to:" << url.toString();
            const net::TimeLimit limit =
                std::chrono::milliseconds(net::endpoints::kTestTimeLimit);
            const net::Reply reply =
                co_await net::get(std::move(url), net::endpoints::kTest.header, limit);
            qInfo().noquote() << "API response status code:" << reply.status;
            if (!reply.isSuccess()) {
                throw std::runtime_error("Failed to load data from API");
            }
            QJsonParseError error;
            const QJsonDocument document = QJsonDocument::fromJson(reply.text.toUtf8(), &error);
            if (error.error != QJsonParseError::NoError || !document.isArray()) {
                throw std::runtime_error("the reply is not a JSON array");
            }
            const QJsonArray array = document.array();
            qInfo().noquote() << "Received" << array.size() << "questions from API";
            for (const QJsonValue& element : array) {
                if (element.isObject()) {
                    fetched.append(questionMapFromServer(element.toObject()));
                }
            }
            qInfo().noquote() << "Processed" << fetched.size() << "valid questions from API data";
            if (fetched.isEmpty()) {
                throw std::runtime_error("No valid questions processed from API data");
            }
        } catch (const std::exception& e) {
            failure = QString::fromUtf8(e.what());
        }
        if (failure.isEmpty()) {
            // A store that cannot take them does not keep the candidate from the fetched test.
            try {
                co_await replaceStoredTest(testName, testType, fetched);
            } catch (const std::exception& e) {
                qWarning().noquote() << "The fetched questions could not be stored:" << e.what();
            }
            co_return fetched;
        }
        qInfo().noquote() << "Error fetching data from API: " + failure;
    } else {
        qInfo().noquote() << "No internet connection; loading the questions from the tests store";
    }
    QuestionMaps stored = _loadFromBox(testName, testType);
    _sortQuestions(stored);
    qInfo().noquote() << "Final number of questions:" << stored.size();
    co_return stored;
}

QCoro::Task<> _McqTestScreenState::_loadQuestions() {
    QPointer<_McqTestScreenState> self(this);
    const QString testName = screen_.testName();
    const QString testType = screen_.testType();
    const std::optional<QuestionMaps> given = screen_.givenQuestions();
    QuestionMaps questions;
    QString failure;
    try {
        if (given) {
            questions = *given;
        } else {
            questions = co_await _fetchData(testName, testType);
        }
        if (questions.isEmpty()) {
            throw std::runtime_error("No questions loaded");
        }
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!self) {
        co_return;
    }
    if (!failure.isEmpty()) {
        qWarning().noquote() << "Loading the test failed:" << failure;
        showFailed();
        co_return;
    }
    _questions = std::move(questions);
    session_ = std::make_unique<player::TestSession>(static_cast<int>(_questions.size()));
    _startTimer();
    _buildMainContent();
    phase_ = Phase::running;
    refresh();
}

void _McqTestScreenState::showFailed() {
    phase_ = Phase::failed;
    errorText_ = QString::fromLatin1(kFailedText);
    QWidget* page = centredColumn(this);
    page->setObjectName(QStringLiteral("failedView"));
    auto* column = static_cast<QVBoxLayout*>(page->layout());
    auto* icon = new QLabel(page);
    icon->setPixmap(icons::pixmap(QStringLiteral("error"), rgb(red), 64));
    column->addWidget(icon, 0, Qt::AlignHCenter);
    auto* text = new QLabel(errorText_, page);
    text->setObjectName(QStringLiteral("failedText"));
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    setRole(text, role::bodyLarge);
    column->addWidget(text);
    auto* back = new QPushButton(QStringLiteral("Go Back"), page);
    back->setObjectName(QStringLiteral("goBack"));
    setRole(back, role::raisedButton);
    back->setCursor(Qt::PointingHandCursor);
    connect(back, &QPushButton::clicked, this, [this] { leave(); });
    column->addWidget(back, 0, Qt::AlignHCenter);
    column->addStretch();
    stack_->addWidget(page);
    stack_->setCurrentWidget(page);
}

// --- countdown

qint64 _McqTestScreenState::elapsedMs() const {
    return options_.clock() - startedAtMs_;
}

void _McqTestScreenState::_startTimer() {
    const int perQuestion = player::secondsPerQuestion(screen_.testName(), _questions);
    totalSeconds_ = static_cast<qint64>(perQuestion) * _questions.size();
    remaining_ = totalSeconds_;
    startedAtMs_ = options_.clock();
    // Each tick is aimed at the next whole second since the start and reads the clock, so a
    // busy event loop delays the display but never stretches the test.
    timer_ = new QTimer(this);
    timer_->setSingleShot(true);
    timer_->setTimerType(Qt::PreciseTimer);
    connect(timer_, &QTimer::timeout, this, &_McqTestScreenState::onTick);
    scheduleTick();
}

void _McqTestScreenState::scheduleTick() {
    const qint64 elapsed = std::max<qint64>(0, elapsedMs());
    timer_->start(static_cast<int>(1000 - elapsed % 1000));
}

void _McqTestScreenState::onTick() {
    if (phase_ == Phase::submitting) {
        return;
    }
    const qint64 wholeSeconds = std::max<qint64>(0, elapsedMs()) / 1000;
    // The zero is shown for its whole second before the submission starts.
    if (wholeSeconds > totalSeconds_) {
        timer_->stop();
        _submitTest();
        return;
    }
    remaining_ = totalSeconds_ - wholeSeconds;
    if (header_) {
        header_->setRemainingSeconds(remaining_);
    }
    scheduleTick();
}

// --- the running screen

void _McqTestScreenState::_buildMainContent() {
    const ThemeData& theme = themeFor(dark_);
    running_ = new QWidget(this);
    running_->setObjectName(QStringLiteral("runningView"));
    auto* column = new QVBoxLayout(running_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    header_ = new QuestionProgressCard(static_cast<int>(_questions.size()), dark_, running_);
    connect(header_, &QuestionProgressCard::backRequested, this, [this] { requestBack(); });
    connect(header_, &QuestionProgressCard::paletteRequested, this,
            &_McqTestScreenState::_togglePalette);
    header_->setRemainingSeconds(remaining_);
    column->addWidget(header_);

    scroll_ = new QScrollArea(running_);
    scroll_->setObjectName(QStringLiteral("questionScroll"));
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("questionBody"));
    auto* cards = new QVBoxLayout(body);
    cards->setContentsMargins(16, 8, 16, 16);
    cards->setSpacing(10);
    questionCard_ = new mcq::TextCard(body);
    questionCard_->setObjectName(QStringLiteral("questionCard"));
    cards->addWidget(questionCard_);
    for (int i = 0; i < 4; ++i) {
        auto* option = new mcq::OptionCard(QString(), true, body);
        connect(option, &mcq::OptionCard::clicked, this,
                [this, option] { _selectAnswer(option->text()); });
        optionCards_.append(option);
        cards->addWidget(option);
    }
    cards->addStretch();
    scroll_->setWidget(body);
    column->addWidget(scroll_, 1);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(16, 8, 16, 16);
    buttons->setSpacing(12);
    previous_ = new mcq::FilledButton(QStringLiteral("Previous"), rgb(green), rgb(white), running_);
    clear_ = new mcq::FilledButton(QStringLiteral("Clear"), rgb(red), rgb(white), running_);
    next_ = new mcq::FilledButton(QStringLiteral("Next"), rgb(green), rgb(white), running_);
    clear_->setObjectName(QStringLiteral("button:Clear"));
    next_->setObjectName(QStringLiteral("button:Next"));
    connect(previous_, &QAbstractButton::clicked, this, &_McqTestScreenState::_previousQuestion);
    connect(clear_, &QAbstractButton::clicked, this, &_McqTestScreenState::_clearAnswer);
    connect(next_, &QAbstractButton::clicked, this, &_McqTestScreenState::_nextQuestion);
    buttons->addWidget(previous_);
    buttons->addStretch();
    buttons->addWidget(clear_);
    buttons->addStretch();
    buttons->addWidget(next_);
    column->addLayout(buttons);

    sidebar_ = new TestSidebar(
        static_cast<int>(_questions.size()), [this]() { return _submitTest(); }, dark_, running_);
    connect(sidebar_, &TestSidebar::cellTapped, this, &_McqTestScreenState::_jumpTo);
    sidebar_->hide();
    toggle_ = new mcq::CircleButton(QStringLiteral("chevron_left"), rgb(halfBlack), rgb(white),
                                    kToggleDiameter, running_);
    toggle_->setObjectName(QStringLiteral("paletteToggle"));
    toggle_->setAccessibleName(QStringLiteral("Question palette"));
    connect(toggle_, &QAbstractButton::clicked, this, &_McqTestScreenState::_togglePalette);

    // The state carries the theme; only the cards' shadows are the cards' own.
    applyCardShadow(questionCard_, theme);
    for (mcq::OptionCard* option : optionCards_) {
        applyCardShadow(option, theme);
    }
    stack_->addWidget(running_);
    stack_->setCurrentWidget(running_);
    placeOverlays();
}

void _McqTestScreenState::refresh() {
    if (!running_ || !session_) {
        return;
    }
    const int current = session_->current();
    const QuestionMap& question = _questions[current];
    if (current != shownIndex_) {
        shownIndex_ = current;
        scroll_->verticalScrollBar()->setValue(0);
    }
    header_->setCurrent(current);
    questionCard_->label()->setText(mcq::questionText(question.question, question.year,
                                                      player::showsYear(screen_.testType())));
    const QString& answer = session_->currentAnswer();
    for (int i = 0; i < optionCards_.size(); ++i) {
        optionCards_[i]->setText(question.options[static_cast<std::size_t>(i)]);
        optionCards_[i]->setChecked(!answer.isEmpty() &&
                                    question.options[static_cast<std::size_t>(i)] == answer);
    }
    previous_->setEnabled(!session_->isFirst());
    clear_->setVisible(!answer.isEmpty());
    next_->setText(session_->isLast() ? QStringLiteral("Review") : QStringLiteral("Next"));
    next_->updateGeometry();
    sidebar_->refresh(current, session_->answers(), session_->visited());
    toggle_->setIconName(paletteOpen_ ? QStringLiteral("chevron_right")
                                      : QStringLiteral("chevron_left"));
    placeOverlays();
}

void _McqTestScreenState::placeOverlays() {
    if (!running_ || !sidebar_) {
        return;
    }
    const QSize window = this->window()->size();
    const int width = std::max(120, static_cast<int>(window.width() * kPaletteWidthShare));
    const int height = std::min(running_->height(),
                                static_cast<int>(window.height() * kPaletteHeightShare));
    const int top = (running_->height() - height) / 2;
    sidebar_->setGeometry(running_->width() - width, top, width, height);
    sidebar_->setVisible(paletteOpen_);
    const int right = paletteOpen_ ? running_->width() - width : running_->width();
    toggle_->move(right - kToggleGap - kToggleDiameter, (running_->height() - kToggleDiameter) / 2);
    sidebar_->raise();
    toggle_->raise();
}

void _McqTestScreenState::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeOverlays();
}

// --- answering and moving

void _McqTestScreenState::_selectAnswer(const QString& optionText) {
    if (phase_ != Phase::running) {
        return;
    }
    session_->selectAnswer(optionText);
    refresh();
}

void _McqTestScreenState::_clearAnswer() {
    if (phase_ != Phase::running) {
        return;
    }
    session_->clearAnswer();
    refresh();
}

void _McqTestScreenState::_nextQuestion() {
    if (phase_ != Phase::running) {
        return;
    }
    if (session_->isLast()) {
        // "Review" on the last question opens the palette.
        paletteOpen_ = true;
    } else {
        session_->next();
    }
    refresh();
}

void _McqTestScreenState::_previousQuestion() {
    if (phase_ != Phase::running) {
        return;
    }
    session_->previous();
    refresh();
}

void _McqTestScreenState::_jumpTo(int index) {
    if (phase_ != Phase::running) {
        return;
    }
    session_->jumpTo(index);
    refresh();
}

void _McqTestScreenState::_togglePalette() {
    if (phase_ != Phase::running) {
        return;
    }
    paletteOpen_ = !paletteOpen_;
    refresh();
}

// --- leaving

void _McqTestScreenState::leave() {
    if (timer_) {
        timer_->stop();
    }
    if (auto* navigator = engine::Navigator::of(&screen_); navigator && navigator->top() == &screen_) {
        navigator->pop();
    }
}

QCoro::Task<bool> _McqTestScreenState::_showCancelTestDialog(const ThemeData& theme) {
    auto* dialog = new ScreenDialog(this, theme, QStringLiteral("Cancel Test"),
                                    QStringLiteral("Are you sure you want to cancel the test?"));
    dialog->setObjectName(QStringLiteral("cancelTestDialog"));
    QPushButton* close = dialog->addButton(QStringLiteral("Close Dialog"));
    QPushButton* quit = dialog->addButton(QStringLiteral("Quit Test"));
    connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
    connect(quit, &QPushButton::clicked, dialog, [this, dialog] {
        if (timer_) {
            timer_->stop();
        }
        dialog->accept();
    });
    cancelDialog_ = dialog;
    QPointer<_McqTestScreenState> self(this);
    const int result = co_await engine::showDialog(dialog);
    if (self) {
        self->cancelDialog_ = nullptr;
    }
    co_return result == QDialog::Accepted;
}

QCoro::Task<> _McqTestScreenState::requestBack() {
    if (phase_ == Phase::loading || phase_ == Phase::failed) {
        leave();
        co_return;
    }
    // Nothing leaves while the submission runs or while the question is already asked.
    if (phase_ != Phase::running || cancelDialog_) {
        co_return;
    }
    QPointer<_McqTestScreenState> self(this);
    const ThemeData theme = themeFor(dark_);
    const bool quit = co_await _showCancelTestDialog(theme);
    if (!self || !quit || self->phase_ != Phase::running) {
        co_return;
    }
    self->leave();
}

bool _McqTestScreenState::event(QEvent* event) {
    // The back keys come here instead of the navigator, which would pop without asking.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape ||
            (key->key() == Qt::Key_Left && key->modifiers() == Qt::AltModifier)) {
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

void _McqTestScreenState::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape ||
        (event->key() == Qt::Key_Left && event->modifiers() == Qt::AltModifier)) {
        requestBack();
        return;
    }
    QWidget::keyPressEvent(event);
}

// --- submission

QCoro::Task<> _McqTestScreenState::_submitTest() {
    if (phase_ != Phase::running) {
        co_return;
    }
    phase_ = Phase::submitting;
    if (timer_) {
        timer_->stop();
    }
    // A question still open is answered "no" first, so it cannot lead anywhere afterwards.
    if (cancelDialog_) {
        cancelDialog_->reject();
    }
    QPointer<_McqTestScreenState> self(this);
    const QuestionMaps questions = _questions;
    const QStringList answers = session_->answers();
    const QString testType = screen_.testType();
    auto attempt =
        std::make_shared<TestResult>(newAttemptId(), testType, screen_.testName(),
                                     player::optionsMap(questions, answers),
                                     QString::fromLatin1(test_status::sending));
    co_await storeScoreAndSend(std::move(attempt));
    if (!self) {
        co_return;
    }
    auto* results = new TestResultsScreen(questions, answers, testType);
    auto* navigator = engine::Navigator::of(&self->screen_);
    if (navigator == nullptr) {
        delete results;
        co_return;
    }
    if (navigator->top() == &self->screen_) {
        navigator->replace(results);
    } else {
        navigator->push(results);
    }
}

}  // namespace lumi
