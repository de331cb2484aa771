#include "login_page.h"

#include <QLabel>
#include <QMetaMethod>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "engine/binding.h"
#include "engine/navigator.h"
#include "home.h"
#include "icons.h"
#include "onboarding_screen.h"
#include "theme_provider.h"

namespace lumi {

RootStateRef RootStateRef::find(const QWidget* below) {
    RootStateRef ref;
    for (QObject* at = below ? below->parent() : nullptr; at; at = at->parent()) {
        const QMetaObject* meta = at->metaObject();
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
    if (!value.isValid() || value.isNull()) {
        return std::nullopt;
    }
    return value.toBool();
}

void RootStateRef::completeOnboarding() const {
    if (state_) {
        QMetaObject::invokeMethod(state_.data(), "completeOnboarding", Qt::DirectConnection);
    }
}

LoginPage::Hooks& LoginPage::hooks() {
    static Hooks hooks;
    return hooks;
}

LoginPage::LoginPage(bool isOnboarding, QWidget* parent)
    : QWidget(parent), isOnboarding_(isOnboarding) {
    setObjectName("LoginPage");
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, onboardingBackground());
    palette.setColor(QPalette::WindowText, Qt::white);
    setPalette(palette);

    const QString family = QString::fromLatin1(kFontFamily);
    auto* title = new QLabel("Lumiprep");
    title->setObjectName("loginTitle");
    title->setFont(themeFont(family, 40, 700));
    title->setAlignment(Qt::AlignCenter);
    auto* subtitle = new QLabel("Path to Success");
    subtitle->setObjectName("loginSubtitle");
    subtitle->setFont(themeFont(family, 18));
    subtitle->setAlignment(Qt::AlignCenter);
    subtitle->setStyleSheet("color: rgba(255, 255, 255, 200);");
    auto* picture = new QLabel;
    picture->setObjectName("loginPicture");
    picture->setFixedSize(250, 250);
    picture->setPixmap(assetPixmap("assets/concept.png", QSize(250, 250)));

    google_ = new QPushButton(icons::icon(u"login", QColor(0xFF263238)), "Continue with Google");
    google_->setObjectName("continueWithGoogle");
    google_->setMinimumSize(240, 50);
    google_->setIconSize(QSize(22, 22));
    google_->setCursor(Qt::PointingHandCursor);
    google_->setFont(themeFont(family, 16.5, 700));
    google_->setStyleSheet(
        "QPushButton { background-color: white; color: #263238; border: none; "
        "border-radius: 25px; padding: 0px 24px; }"
        "QPushButton:hover { background-color: #ECEFF1; }"
        "QPushButton:pressed { background-color: #CFD8DC; }");
    skip_ = new QPushButton("Skip Login");
    skip_->setObjectName("skipLogin");
    skip_->setFlat(true);
    skip_->setCursor(Qt::PointingHandCursor);
    skip_->setFont(themeFont(family, 16));
    skip_->setStyleSheet(
        "QPushButton { color: rgba(255, 255, 255, 220); background: transparent; border: none; "
        "padding: 8px 16px; }"
        "QPushButton:hover { color: white; text-decoration: underline; }");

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
    layout->addStretch();

    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(column);
    scroll->viewport()->setAutoFillBackground(false);
    column->setAutoFillBackground(false);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);

    connect(google_, &QPushButton::clicked, this,
            [this] { startDetached(continueWithGoogle(), "Google sign-in"); });
    connect(skip_, &QPushButton::clicked, this, &LoginPage::skipLogin);
}

bool LoginPage::homeDarkMode() const {
    return RootStateRef::find(this).isDarkMode().value_or(true);
}

QCoro::Task<void> LoginPage::continueWithGoogle() {
    if (!hooks().signInWithGoogle) {
        co_return;
    }
    QPointer<LoginPage> self(this);
    std::optional<auth::User> user;
    try {
        user = co_await hooks().signInWithGoogle();
    } catch (...) {
        // A failed sign-in leaves the page as it was.
        co_return;
    }
    if (!self || !user) {
        co_return;
    }
    goHome();
}

void LoginPage::skipLogin() {
    goHome();
}

void LoginPage::goHome() {
    const RootStateRef root = RootStateRef::find(this);
    const bool dark = root.isDarkMode().value_or(true);
    QPointer<engine::Navigator> navigator = engine::Navigator::of(this);
    if (isOnboarding_ && root.found()) {
        root.completeOnboarding();
    }
    if (!navigator) {
        return;
    }
    // Queued: this page (and the onboarding screen around it) goes away with the replace, and
    // the click that led here is still being handled inside it.
    QMetaObject::invokeMethod(
        navigator.data(),
        [navigator, dark] {
            QWidget* home = hooks().homeScreen ? hooks().homeScreen(dark) : new HomeScreen(dark);
            navigator->replace(home);
        },
        Qt::QueuedConnection);
}

}  // namespace lumi
