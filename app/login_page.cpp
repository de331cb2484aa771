/*
 * Builds the sign-in page and runs Google sign-in from it, then leaves for the home screen.
 * RootStateRef finds the root screen's state without knowing its type: it walks the parent chain
 * and matches on a meta-object method and a property. A Google click starts continueWithGoogle as
 * a detached coroutine, and three fields tie that coroutine to the page: signingIn_, the run
 * counter signInRun_ and the owner object signIn_. A skip, and a sign-in that returns a user, both
 * go through goHome. goHome completes onboarding on the root when this is the onboarding page,
 * then queues the replace with a HomeScreen.
 */
#include "login_page.h"

#include <QDebug>
#include <QLabel>
#include <QMetaMethod>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <exception>

#include "app_context.h"
#include "auth/firebase_auth.h"
#include "detached.h"
#include "engine/binding.h"
#include "engine/navigator.h"
#include "home_screen.h"
#include "icons.h"
#include "net/content_request.h"
#include "net/oauth.h"
#include "onboarding_screen.h"
#include "settings_store.h"
#include "theme_provider.h"

namespace lumi {

RootStateRef RootStateRef::find(const QWidget* below) {
    RootStateRef ref;
    // The walk starts at the parent, so the widget passed in is never itself a match. A null
    // widget, or a chain with no match, gives an empty ref whose found() is false.
    for (QObject* at = below ? below->parent() : nullptr; at; at = at->parent()) {
        const QMetaObject* meta = at->metaObject();
        // Both tests must pass. indexOfMethod needs the normalized signature with its parentheses,
        // and an invalid QVariant means the object has no such property at all.
        if (meta->indexOfMethod("completeOnboarding()") >= 0 &&
            at->property("isDarkMode").isValid()) {
            ref.state_ = at;
            break;
        }
    }
    return ref;
}

std::optional<bool> RootStateRef::isDarkMode() const {
    if (!state_) {
        return std::nullopt;
    }
    const QVariant value = state_->property("isDarkMode");
    // Invalid means the property has gone; null means it exists but holds no value. Both report
    // none rather than false.
    if (!value.isValid() || value.isNull()) {
        return std::nullopt;
    }
    return value.toBool();
}

void RootStateRef::completeOnboarding() const {
    if (state_) {
        // A direct call runs completeOnboarding before this returns, so the root has handled it
        // before goHome queues the replace.
        QMetaObject::invokeMethod(state_.data(), "completeOnboarding", Qt::DirectConnection);
    }
}

namespace {

// What the candidate is told when a sign-in ends without a user; the console has the details.
QString signInFailureText(const std::exception_ptr& failure) {
    const QString tryAgain = QStringLiteral("Sign-in did not complete. Please try again.");
    const QString unreachable = QStringLiteral(
        "Sign-in failed: Google could not be reached. Check your connection and try again.");
    // A sign-in can end with no user and no exception; that case gets the generic retry text.
    if (!failure) {
        return tryAgain;
    }
    try {
        // Rethrowing lets the catch clauses match by type, and the first clause that matches wins.
        // A matched type whose code is not one of those tested, such as any AuthorizationException
        // error other than "access_denied", falls through to the retry text.
        std::rethrow_exception(failure);
    } catch (const net::AuthorizationException& e) {
        if (e.error() == QLatin1String("access_denied")) {
            return QStringLiteral("Sign-in was cancelled in the browser.");
        }
    } catch (const net::RequestError& e) {
        if (e.kind() == net::RequestError::Kind::Network ||
            e.kind() == net::RequestError::Kind::TimeLimit) {
            return unreachable;
        }
    } catch (const auth::FirebaseAuthException& e) {
        if (e.code() == QLatin1String("network-request-failed")) {
            return unreachable;
        }
    } catch (...) {
    }
    return tryAgain;
}

}  // namespace

LoginPage::LoginPage(bool isOnboarding, AppContext& context, QWidget* parent)
    : QWidget(parent), context_(context), isOnboarding_(isOnboarding) {
    setObjectName("LoginPage");
    applyOnboardingLook(this);

    const QString family = QString::fromLatin1(kFontFamily);
    auto* title = new QLabel("Lumiprep");
    title->setObjectName("loginTitle");
    title->setFont(themeFont(family, 40, 700));
    title->setAlignment(Qt::AlignCenter);
    setRole(title, role::onboardingText);
    auto* subtitle = new QLabel("Path to Success");
    subtitle->setObjectName("loginSubtitle");
    subtitle->setFont(themeFont(family, 18));
    subtitle->setAlignment(Qt::AlignCenter);
    setRole(subtitle, role::onboardingSubtitle);
    auto* picture = new QLabel;
    picture->setObjectName("loginPicture");
    picture->setFixedSize(kConceptPicture.side, kConceptPicture.side);
    picture->setPixmap(assetPixmap(kConceptPicture));

    google_ =
        new QPushButton(icons::icon(u"login", onboardingLook().buttonText), "Continue with Google");
    google_->setObjectName("continueWithGoogle");
    google_->setMinimumSize(240, 50);
    google_->setIconSize(QSize(22, 22));
    google_->setCursor(Qt::PointingHandCursor);
    google_->setFont(themeFont(family, 16.5, 700));
    setRole(google_, role::onboardingButton);
    skip_ = new QPushButton("Skip Login");
    skip_->setObjectName("skipLogin");
    skip_->setFlat(true);
    skip_->setCursor(Qt::PointingHandCursor);
    skip_->setFont(themeFont(family, 16));
    setRole(skip_, role::onboardingTextButton);

    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setSpacing(12);
    layout->addStretch();
    layout->addWidget(title, 0, Qt::AlignHCenter);
    layout->addWidget(subtitle, 0, Qt::AlignHCenter);
    layout->addSpacing(12);
    layout->addWidget(picture, 0, Qt::AlignHCenter);
    layout->addSpacing(20);
    layout->addWidget(google_, 0, Qt::AlignHCenter);
    layout->addWidget(skip_, 0, Qt::AlignHCenter);
    message_ = new QLabel;
    message_->setObjectName("signInMessage");
    message_->setAlignment(Qt::AlignCenter);
    message_->setWordWrap(true);
    message_->setFont(themeFont(family, 15));
    setRole(message_, role::onboardingSubtitle);
    // The label stays hidden until say() is given a non-empty text.
    message_->hide();
    layout->addWidget(message_);
    layout->addStretch();

    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    // A resizable widget makes the column track the viewport's width, so the centred items stay
    // centred. The scroll only appears when the window is shorter than the column.
    scroll->setWidgetResizable(true);
    scroll->setWidget(column);
    // Both the viewport and the column stop filling their background, so the page's own look shows
    // through behind them.
    scroll->viewport()->setAutoFillBackground(false);
    column->setAutoFillBackground(false);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);

    connect(google_, &QPushButton::clicked, this,
            [this] { startDetached(continueWithGoogle(), "Google sign-in"); });
    connect(skip_, &QPushButton::clicked, this, &LoginPage::skipLogin);
}

LoginPage::~LoginPage() {
    // Ending the sign-in here drops its owner object together with the page.
    endSignIn();
}

void LoginPage::endSignIn() {
    // Bumping the counter makes a pending coroutine's saved run number stale, so when its answer
    // arrives it returns without touching the page.
    ++signInRun_;
    signingIn_ = false;
    signIn_.reset();
}

void LoginPage::say(const QString& message) {
    message_->setText(message);
    // An empty text hides the label, so no blank line is left under the buttons.
    message_->setVisible(!message.isEmpty());
}

bool LoginPage::homeDarkMode() const {
    // The stored theme: the home's switch may have changed it since the root read its own.
    return settings::homeIsDarkMode(context_.settingsBox());
}

QCoro::Task<void> LoginPage::continueWithGoogle() {
    QPointer<LoginPage> self(this);
    // A second click while a sign-in is pending starts no new one. It only calls the reopen hook,
    // when the shell has one, and a failure there is logged, not shown.
    if (signingIn_) {
        // One sign-in at a time; a browser tab closed meanwhile is opened again.
        if (const auto reopen = context_.shell.reopenGoogleSignIn) {
            try {
                auto reopening = reopen();
                co_await std::move(reopening);
            } catch (const std::exception& e) {
                qWarning().noquote() << "Google sign-in: " + QString::fromUtf8(e.what());
            }
        }
        co_return;
    }
    const auto signInWithGoogle = context_.shell.signInWithGoogle;
    // Without the shell's sign-in hook the click does nothing and shows no message.
    if (!signInWithGoogle) {
        co_return;
    }
    signingIn_ = true;
    // For example, the first sign-in saves run 1. If Skip is pressed meanwhile, endSignIn raises
    // the counter to 2, and when the answer arrives the check 1 != 2 makes the coroutine return
    // without going home.
    const quint64 run = ++signInRun_;
    // Each attempt gets a fresh owner, handed to the hook; resetting it ends only that attempt.
    signIn_ = std::make_unique<QObject>();
    QObject* owner = signIn_.get();
    say(QStringLiteral("Finish signing in in your browser."));
    std::optional<auth::User> user;
    std::exception_ptr failure;
    try {
        user = co_await signInWithGoogle(owner);
    } catch (...) {
        failure = std::current_exception();
    }
    // self is tested first: once the page is destroyed, signInRun_ must not be read.
    if (!self || run != signInRun_) {
        co_return;  // the page went, or ended the sign-in itself
    }
    signingIn_ = false;
    signIn_.reset();
    if (!user) {
        say(signInFailureText(failure));
        co_return;
    }
    say(QString());
    goHome();
}

void LoginPage::skipLogin() {
    // Leaving the page ends a sign-in that is still pending; its late answer signs nobody in.
    endSignIn();
    goHome();
}

void LoginPage::goHome() {
    const RootStateRef root = RootStateRef::find(this);
    const bool dark = homeDarkMode();
    QPointer<engine::Navigator> navigator = engine::Navigator::of(this);
    AppContext* context = &context_;
    // Only the onboarding page completes onboarding; the page shown alone skips this step. A
    // missing root is silently passed over.
    if (isOnboarding_ && root.found()) {
        root.completeOnboarding();
    }
    // With no navigator above the page, onboarding may still have been completed, but nothing
    // navigates.
    if (!navigator) {
        return;
    }
    // Queued: this page (and the onboarding screen around it) goes away with the replace, and
    // the click that led here is still being handled inside it.
    QMetaObject::invokeMethod(
        navigator.data(),
        [navigator, dark, context] { navigator->replace(new HomeScreen(dark, *context)); },
        Qt::QueuedConnection);
}

}  // namespace lumi
