/*
 * Builds the drawer that slides over the home screen: a scrim widget the size of the screen, with
 * a panel holding a scrolling column made of an account header and one flat button per
 * kDrawerEntries row. The constructor builds everything once. After that, refresh recomputes the
 * header from the signed-in user whenever SignedInUser::changed fires, shows or hides entries by
 * sign-in state, and starts a detached photo download when the photo address changes. A generation
 * counter lets only the latest download set the avatar. Taps only emit entryTapped with the
 * entry's action, and Esc, a press on the scrim or close() hide the drawer.
 */
#include "home_drawer.h"

#include <QBuffer>
#include <QFrame>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <chrono>

#include "build_settings.h"
#include "detached.h"
#include "icons.h"
#include "net/content_request.h"
#include "signed_in_user.h"
#include "theme_provider.h"

namespace lumi {

namespace {

// Side in pixels of the square avatar label and of the circle its photo is cut to; decodePhoto
// decodes to twice this.
constexpr int kAvatarSize = 72;
// The panel leaves a strip of the screen uncovered, and is never wider than this.
constexpr int kPanelWidth = 304;
constexpr int kUncovered = 56;
// A profile photo is a small picture; the limits keep a bad address from holding the drawer or
// the memory.
constexpr std::chrono::milliseconds kPhotoTimeLimit{10000};
// Passed to the download as its body cap, so a larger reply never reaches decodePhoto.
constexpr qint64 kMaxPhotoBytes = 2 * 1024 * 1024;
// decodePhoto checks this against the size in the picture's header, before any pixels are decoded.
constexpr int kMaxPhotoSide = 4096;

// Gives an empty QString for a missing value, so callers can use one isEmpty test for both absent
// and empty text.
QString fromStd(const std::optional<std::string>& text) {
    return text ? QString::fromStdString(*text) : QString();
}

// With the table as it stands, Login shows only when signed out, Logout only when signed in, and
// every other entry always. The return after the switch covers a value outside the three cases.
bool shownFor(const DrawerEntry& entry, bool signedIn) {
    switch (entry.shown) {
        case DrawerEntry::Shown::always:
            return true;
        case DrawerEntry::Shown::signedOut:
            return !signedIn;
        case DrawerEntry::Shown::signedIn:
            return signedIn;
    }
    return true;
}

// The photo cut to the avatar's circle.
QPixmap roundPhoto(const QImage& photo) {
    // Starts transparent so the corners outside the clipped, antialiased circle stay see-through
    // around the round photo.
    QPixmap round(kAvatarSize, kAvatarSize);
    round.fill(Qt::transparent);
    QPainter p(&round);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath circle;
    circle.addEllipse(0, 0, kAvatarSize, kAvatarSize);
    p.setClipPath(circle);
    p.drawImage(QRect(0, 0, kAvatarSize, kAvatarSize),
                photo.scaled(kAvatarSize, kAvatarSize, Qt::KeepAspectRatioByExpanding,
                             Qt::SmoothTransformation));
    return round;
}

}  // namespace

// Only the total time and the body cap are set; every other field keeps the RequestLimits default.
net::RequestLimits HomeDrawer::defaultPhotoLimits() {
    net::RequestLimits limits;
    limits.total = kPhotoTimeLimit;
    limits.maxBodyBytes = kMaxPhotoBytes;
    return limits;
}

// QImageReader::size reads only the header, so a picture with no readable size, or with a side
// above 4096, returns null without being decoded.
QImage decodePhoto(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > kMaxPhotoSide || size.height() > kMaxPhotoSide) {
        return {};
    }
    // Decoded no larger than the avatar needs on a high-density screen.
    const int side = 2 * kAvatarSize;
    // Both sides must exceed 144, so small or very thin pictures keep their size and are never
    // scaled up. Example: 1000x500 scaled by expanding to 144x144 decodes as 288x144.
    if (size.width() > side && size.height() > side) {
        reader.setScaledSize(size.scaled(side, side, Qt::KeepAspectRatioByExpanding));
    }
    // Null when the bytes are not a picture Qt can decode.
    return reader.read();
}

// Starts from the guest header, with the placeholder e-mail, the letter G and no photo, and lets
// each field the user has replace its part. Example: a user with no name and no own e-mail but a
// provider e-mail keeps "Guest User" and G, and shows the provider's e-mail.
DrawerHeader drawerHeaderFor(const std::optional<auth::User>& user,
                             const QString& placeholderEmail) {
    DrawerHeader header{QStringLiteral("Guest User"), placeholderEmail, QStringLiteral("G"), {}};
    if (!user) {
        return header;
    }
    if (user->displayName) {
        header.accountName = QString::fromStdString(*user->displayName);
    }
    if (user->email) {
        header.accountEmail = QString::fromStdString(*user->email);
    } else if (!user->providers.empty() && user->providers.front().email) {
        header.accountEmail = QString::fromStdString(*user->providers.front().email);
    }
    if (user->photoUrl) {
        header.photoUrl = QString::fromStdString(*user->photoUrl);
    }
    const QString name = fromStd(user->displayName);
    const QString email = fromStd(user->email);
    // The letter comes from the user's own e-mail only, never a provider's.
    if (!name.isEmpty()) {
        // Example: the name "xyz" gives the letter "X".
        header.avatarLetter = name.left(1).toUpper();
    } else if (!email.isEmpty()) {
        header.avatarLetter = email.left(1).toUpper();
    }
    return header;
}

// Builds the panel and its column, then colours the icons, fills the header and starts following
// the user. It ends hidden, so the drawer starts closed until open() is called.
HomeDrawer::HomeDrawer(const SignedInUser& user, bool isDark, QWidget* parent)
    : QWidget(parent),
      user_(user),
      isDark_(isDark),
      panel_(new QWidget(this)),
      scroll_(new ScrollColumn) {
    setObjectName("homeDrawer");
    setRole(this, role::drawerScrim);
    panel_->setObjectName("drawerPanel");
    setRole(panel_, role::drawerPanel);
    auto* panelLayout = new QVBoxLayout(panel_);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->addWidget(scroll_);

    auto* content = new QWidget;
    content->setObjectName("drawerContent");
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 8);
    column->setSpacing(0);
    buildHeader(column);
    addDivider(column);
    const QString family = QString::fromLatin1(kFontFamily);
    int group = 0;
    for (const DrawerEntry& entry : kDrawerEntries) {
        // A divider goes in each time the group number changes. Since group starts at 0, the
        // current table gets one divider, between "Get Android App" and "Login", besides the one
        // under the header.
        if (entry.group != group) {
            addDivider(column);
            group = entry.group;
        }
        auto* button = new QPushButton(QString::fromUtf8(entry.title));
        // Buttons are named "drawer:" plus their title, e.g. "drawer:Rate Us".
        button->setObjectName("drawer:" + button->text());
        button->setIconSize(QSize(24, 24));
        button->setCursor(Qt::PointingHandCursor);
        button->setFlat(true);
        button->setFont(themeFont(family, 15));
        setRole(button, entry.danger ? role::drawerEntryDanger : role::drawerEntry);
        // Copied out so the lambda holds the action by value instead of a reference into the loop.
        const DrawerAction action = entry.action;
        connect(button, &QPushButton::clicked, this, [this, action] { emit entryTapped(action); });
        column->addWidget(button);
        // Keeps the pointer into the static table beside its button, so paintIcons and refresh can
        // revisit each pair.
        entries_.emplace_back(&entry, button);
    }
    column->addStretch();
    scroll_->setColumn(content);

    paintIcons();
    refresh();
    connect(&user_, &SignedInUser::changed, this, &HomeDrawer::refresh);
    setFocusPolicy(Qt::StrongFocus);
    hide();
}

void HomeDrawer::buildHeader(QVBoxLayout* column) {
    const QString family = QString::fromLatin1(kFontFamily);
    auto* headerBox = new QWidget;
    headerBox->setObjectName("drawerHeader");
    setRole(headerBox, role::drawerHeader);
    auto* headerColumn = new QVBoxLayout(headerBox);
    headerColumn->setContentsMargins(16, 24, 16, 12);
    headerColumn->setSpacing(4);
    avatar_ = new QLabel;
    avatar_->setObjectName("drawerAvatar");
    avatar_->setFixedSize(kAvatarSize, kAvatarSize);
    avatar_->setAlignment(Qt::AlignCenter);
    avatar_->setFont(themeFont(family, 32, 400));
    setRole(avatar_, role::drawerAvatar);
    name_ = new QLabel;
    name_->setObjectName("drawerAccountName");
    name_->setFont(themeFont(family, 15, 700));
    setRole(name_, role::drawerHeaderText);
    email_ = new QLabel;
    email_->setObjectName("drawerAccountEmail");
    email_->setFont(themeFont(family, 14));
    setRole(email_, role::drawerHeaderText);
    headerColumn->addWidget(avatar_);
    headerColumn->addSpacing(8);
    headerColumn->addWidget(name_);
    headerColumn->addWidget(email_);
    column->addWidget(headerBox);
}

void HomeDrawer::addDivider(QVBoxLayout* column) {
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFixedHeight(1);
    setRole(line, role::divider);
    column->addWidget(line);
}

// Only the icons are recoloured here; everything else follows the style sheet.
void HomeDrawer::setDark(bool isDark) {
    isDark_ = isDark;
    paintIcons();
}

void HomeDrawer::paintIcons() {
    const ThemeData& theme = themeFor(isDark_);
    for (const auto& [entry, button] : entries_) {
        // Entries marked danger take the drawer's danger colour; the rest take the theme's icon
        // colour.
        const QColor colour = entry->danger ? theme.drawer.danger : theme.icon;
        button->setIcon(icons::icon(QString::fromLatin1(entry->icon), colour));
    }
}

// Recomputes the whole header on every call, but only reloads the photo when its address differs
// from the one last shown.
void HomeDrawer::refresh() {
    header_ = drawerHeaderFor(
        user_.user(), QString::fromStdString(build_settings::current().placeholderEmail));
    name_->setText(header_.accountName);
    email_->setText(header_.accountEmail);
    const bool signedIn = user_.isSignedIn();
    for (const auto& [entry, button] : entries_) {
        button->setVisible(shownFor(*entry, signedIn));
    }
    if (header_.photoUrl != shownPhotoUrl_) {
        shownPhotoUrl_ = header_.photoUrl;
        // The old photo is cleared at once, so the letter shows until the new photo arrives.
        avatar_->setPixmap(QPixmap());
        // Bumped even when the new address is empty, so a download still running for the old
        // address is ignored when it ends.
        const quint64 generation = ++photoGeneration_;
        if (!shownPhotoUrl_.isEmpty()) {
            startDetached(loadPhoto(shownPhotoUrl_, generation), "Drawer photo");
        }
    }
    // The letter lies behind the photo and shows alone without one.
    if (avatar_->pixmap().isNull()) {
        avatar_->setText(header_.avatarLetter);
    }
}

// The address is taken by value because the task outlives the call. The limits are read once at
// the start, so setPhotoLimits affects only the next fetch.
QCoro::Task<void> HomeDrawer::loadPhoto(QString address, quint64 generation) {
    QPointer<HomeDrawer> self(this);
    net::Request request;
    request.url = QUrl(address);
    const net::RequestLimits limits = photoLimits_;
    auto fetching = net::send(request, limits);
    const net::Reply reply = co_await std::move(fetching);
    // After the wait the drawer may be gone, or a newer address may have replaced this one; either
    // case, or a failed reply, leaves the avatar as it is.
    if (!self || generation != self->photoGeneration_ || !reply.isSuccess()) {
        co_return;
    }
    const QImage photo = decodePhoto(reply.body);
    if (photo.isNull()) {
        co_return;
    }
    // Clears the letter before setting the pixmap.
    self->avatar_->setText(QString());
    self->avatar_->setPixmap(roundPhoto(photo));
}

// Covers the parent's whole area and is raised above its siblings. It takes focus so that Esc
// reaches keyPressEvent.
void HomeDrawer::open() {
    if (parentWidget()) {
        setGeometry(parentWidget()->rect());
    }
    show();
    raise();
    setFocus();
}

void HomeDrawer::close() {
    hide();
}

void HomeDrawer::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The panel is as wide as the screen minus 56, up to 304. Example: a width of 300 gives 244,
    // and a width of 400 gives 304.
    panel_->setGeometry(0, 0, std::min(kPanelWidth, width() - kUncovered), height());
}

void HomeDrawer::mousePressEvent(QMouseEvent* event) {
    // Only a press outside the panel closes the drawer. Presses on the panel's own buttons go to
    // those buttons.
    if (!panel_->geometry().contains(event->pos())) {
        close();
    }
}

bool HomeDrawer::event(QEvent* event) {
    // Esc belongs to the open drawer, not to the navigator's back shortcut around it.
    if (event->type() == QEvent::ShortcutOverride && isOpen() &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        // Accepting the override makes Qt deliver Esc as a key press to keyPressEvent instead of
        // firing the shortcut; this only happens while the drawer is open.
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

void HomeDrawer::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace lumi
