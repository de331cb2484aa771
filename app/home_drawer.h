// The home screen's drawer over its left edge, with a scrim over the rest: the account header,
// the links and the account entries. It follows the signed-in user and announces taps; the
// home screen acts on them.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QWidget>

#include <optional>
#include <utility>
#include <vector>

#include <QCoro/QCoroTask>

#include "auth/user.h"
#include "net/content_request.h"
#include "widgets/scroll_column.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace lumi {

class SignedInUser;

// What the drawer's account header shows for a user (or for nobody).
struct DrawerHeader {
    QString accountName;
    QString accountEmail;
    QString avatarLetter;
    QString photoUrl;  // empty: no photo
    bool operator==(const DrawerHeader&) const = default;
};
DrawerHeader drawerHeaderFor(const std::optional<auth::User>& user,
                             const QString& placeholderEmail);

// The profile photo from its bytes; null when they are no picture or one too large to be a
// profile photo.
QImage decodePhoto(const QByteArray& bytes);

enum class DrawerAction {
    howToUse,
    shareApp,
    visitWebsite,
    rateUs,
    contactUs,
    privacyPolicy,
    getAndroidApp,
    login,
    logout,
    deleteAccount,
};

struct DrawerEntry {
    enum class Shown { always, signedOut, signedIn };

    const char* title;
    const char* icon;
    Shown shown;
    DrawerAction action;
    int group;  // a divider separates the groups
    bool danger = false;
};

// The entries, top to bottom.
inline constexpr DrawerEntry kDrawerEntries[] = {
    {"How to Use", "help_outline", DrawerEntry::Shown::always, DrawerAction::howToUse, 0},
    {"Share App", "share", DrawerEntry::Shown::always, DrawerAction::shareApp, 0},
    {"Visit Website", "web", DrawerEntry::Shown::always, DrawerAction::visitWebsite, 0},
    {"Rate Us", "rate_review", DrawerEntry::Shown::always, DrawerAction::rateUs, 0},
    {"Contact Us", "email", DrawerEntry::Shown::always, DrawerAction::contactUs, 0},
    {"Privacy Policy", "privacy_tip", DrawerEntry::Shown::always, DrawerAction::privacyPolicy, 0},
    {"Get Android App", "download", DrawerEntry::Shown::always, DrawerAction::getAndroidApp, 0},
    {"Login", "login", DrawerEntry::Shown::signedOut, DrawerAction::login, 1},
    {"Logout", "logout", DrawerEntry::Shown::signedIn, DrawerAction::logout, 1},
    {"Delete Account", "delete", DrawerEntry::Shown::always, DrawerAction::deleteAccount, 1, true},
};

class HomeDrawer : public QWidget {
    Q_OBJECT
  public:
    // The user must outlive the drawer.
    HomeDrawer(const SignedInUser& user, bool isDark, QWidget* parent);

    void open();
    void close();
    bool isOpen() const { return isVisible(); }
    // Colours of the entries' icons; the rest of the look comes from the screen's style sheet.
    void setDark(bool isDark);

    QWidget* panel() const { return panel_; }
    DrawerHeader header() const { return header_; }

    // The limits of the photo's download: a few seconds and a couple of megabytes.
    static net::RequestLimits defaultPhotoLimits();
    // For the next photo fetched (tests shorten them).
    void setPhotoLimits(const net::RequestLimits& limits) { photoLimits_ = limits; }

  signals:
    void entryTapped(DrawerAction action);

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void buildHeader(QVBoxLayout* column);
    void addDivider(QVBoxLayout* column);
    // Puts the user's header and account entries in place; fetches a photo only when its
    // address changed.
    void refresh();
    void paintIcons();
    QCoro::Task<void> loadPhoto(QString address, quint64 generation);

    const SignedInUser& user_;
    bool isDark_;
    QWidget* panel_;
    ScrollColumn* scroll_;
    QLabel* avatar_ = nullptr;
    QLabel* name_ = nullptr;
    QLabel* email_ = nullptr;
    std::vector<std::pair<const DrawerEntry*, QPushButton*>> entries_;
    DrawerHeader header_;
    QString shownPhotoUrl_;
    quint64 photoGeneration_ = 0;
    net::RequestLimits photoLimits_ = defaultPhotoLimits();
};

}  // namespace lumi
