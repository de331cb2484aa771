// The two themes of the screens below the home screen, the root's simple theme, and how a theme
// is put on a widget tree (palette, font and one style sheet keyed by role properties).
#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace engine {
class SnackBar;
}

namespace lumi {

// The family every text is set in; the bundled DM Sans files answer to it once registered.
inline constexpr const char* kFontFamily = "DMSans";

enum class Brightness { light, dark };

struct TextStyle {
    QColor color;
    QString family;
    std::optional<double> size;  // logical pixels; none keeps the widget's default size
    int weight = 400;
    bool italic = false;
};

struct ThemeData {
    Brightness brightness = Brightness::light;
    QColor swatchMiddle;  // middle shade of the base palette
    QString fontFamily;
    QColor pageBackground;

    struct AppBar {
        QColor background;
        QColor icon;
        TextStyle title;
        QColor themeSwitchIcon;  // the home's sun or moon, which stands out from the other icons
    } appBar;

    TextStyle titleLarge;
    TextStyle bodyLarge;
    std::optional<double> bodyMediumSize;  // none: callers use their base size
    QColor icon;

    struct Card {
        QColor color;
        double elevation = 0;
    } card;

    // A home tile's icon and title on its card.
    struct Tile {
        QColor icon;
        QColor title;
    } tile;

    struct RaisedButton {
        QColor foreground;
        QColor background;
        TextStyle text;
        double radius = 0;
    } raisedButton;

    TextStyle textButton;

    // The older button style: a minimum size, padding, a fill, and text in the primary colour.
    struct OlderButton {
        QSize minimumSize;
        bool padded = false;
        QColor color;
    } olderButton;

    struct SnackBar {
        QColor background;
        TextStyle content;
    } snackBar;

    struct Dialog {
        QColor background;
        double radius = 0;
        TextStyle title;
        TextStyle content;
    } dialog;

    struct ColorScheme {
        QColor primary, onPrimary;
        QColor secondary, onSecondary;
        QColor error, onError;
        QColor surface, onSurface;
        QColor background, onBackground;
    } colorScheme;

    // The home drawer: the scrim over the screen, the panel, the account header with its
    // avatar, the dividers and the entries (the account deletion in the danger colour).
    struct Drawer {
        QColor scrim;
        QColor panel;
        QColor header;
        QColor headerText;
        QColor avatar;
        QColor divider;
        QColor entryText;
        QColor entryHover;
        QColor danger;
    } drawer;

    // The drop-down menus: the box's shade, darker while the menu has focus, and the open list
    // with its entries' text and the current entry's shade.
    struct Dropdown {
        QColor box;
        QColor boxFocused;
        QColor list;
        QColor text;
        QColor current;
    } dropdown;

    // What draws no text but must still stand out from a dialog or a page: the line between a
    // dialog's parts, a progress bar's or ring's fill and the track it runs over, a chosen chip's
    // fill (its label white) and a scroll bar's handle.
    struct Marks {
        QColor divider;
        QColor progress;
        QColor progressTrack;
        QColor chosenChip;
        QColor scrollHandle;
    } marks;

    bool isRootTheme = false;  // the root's simple theme, not one of the two screen themes

    bool isDark() const { return brightness == Brightness::dark; }
};

// Rules for the scroll bars of what lies under a widget: a slim handle of the theme's, no track.
QString scrollBarStyle(const ThemeData& theme);

// Made on first use, then shared; nobody changes them.
const ThemeData& lightTheme();
const ThemeData& darkTheme();
// The dark theme when isDarkMode is true, else the light one.
const ThemeData& themeFor(bool isDarkMode);

// The root screen's theme: only the brightness, the primary blue 0xFF2196F3 and the family are
// its own; the rest are this toolkit layer's plain defaults for that brightness.
ThemeData rootTheme(bool isDarkMode);

// Roles a widget can carry in its "lumiRole" property; the theme's style sheet styles each.
namespace role {
inline constexpr const char* kProperty = "lumiRole";
inline constexpr const char* appBar = "appBar";
inline constexpr const char* appBarTitle = "appBarTitle";
inline constexpr const char* appBarButton = "appBarButton";
inline constexpr const char* titleLarge = "titleLarge";
inline constexpr const char* bodyLarge = "bodyLarge";
inline constexpr const char* card = "card";
inline constexpr const char* raisedButton = "raisedButton";
inline constexpr const char* textButton = "textButton";
inline constexpr const char* olderButton = "olderButton";
inline constexpr const char* snackBar = "snackBar";
inline constexpr const char* dialog = "dialog";
inline constexpr const char* dialogTitle = "dialogTitle";
inline constexpr const char* dialogContent = "dialogContent";
// A dialog's small print (12 px) in its content colour: figures beside a progress bar.
inline constexpr const char* dialogCaption = "dialogCaption";
// The line between the parts of a dialog.
inline constexpr const char* dialogDivider = "dialogDivider";
inline constexpr const char* drawerScrim = "drawerScrim";
inline constexpr const char* drawerPanel = "drawerPanel";
inline constexpr const char* drawerHeader = "drawerHeader";
inline constexpr const char* drawerHeaderText = "drawerHeaderText";
inline constexpr const char* drawerAvatar = "drawerAvatar";
inline constexpr const char* divider = "divider";
inline constexpr const char* drawerEntry = "drawerEntry";
inline constexpr const char* drawerEntryDanger = "drawerEntryDanger";
// A drop-down menu's combo box and its open list.
inline constexpr const char* dropdown = "dropdown";
// The onboarding and sign-in pages (always dark, whatever the theme).
inline constexpr const char* onboardingText = "onboardingText";
inline constexpr const char* onboardingSubtitle = "onboardingSubtitle";
inline constexpr const char* onboardingButton = "onboardingButton";
inline constexpr const char* onboardingTextButton = "onboardingTextButton";
inline constexpr const char* onboardingArrow = "onboardingArrow";
}  // namespace role

// Sets the role property (and re-polishes, so a change after styling takes effect).
void setRole(QWidget* widget, const char* roleName);

// A font of the theme's family at a size in logical pixels.
QFont themeFont(const QString& family, double pixelSize, int weight = 400, bool italic = false);
QFont fontFor(const TextStyle& style, const QFont& fallback = QFont());

QPalette paletteFor(const ThemeData& theme);
QString styleSheetFor(const ThemeData& theme);

// Puts the theme on the widget and everything below it: palette, font, style sheet, and the
// "lumiDark" property that the tree's own drawing can read. Cards get their shadow.
void applyTheme(QWidget* widget, const ThemeData& theme);

// The theme last put on widget or its nearest themed ancestor; the light theme when none is.
ThemeData themeOf(const QWidget* widget);

// The engine's snack-bar over the window of context, in the theme of the screen context lies
// in (the bar itself belongs to the window, which the screen's theme does not reach).
engine::SnackBar* showSnackBar(QWidget* context, const QString& message, int durationMs = 4000);

// The onboarding and sign-in pages' own look: dark background, white texts, and the style of
// their roles. Set on the page itself, so it holds under any theme above it.
struct OnboardingLook {
    QColor background;
    QColor text;
    QColor subtitle;
    QColor icon;  // the feature rows' icons
    QColor buttonBackground;
    QColor buttonText;
    QColor buttonHover;
    QColor buttonPressed;
    QColor textButton;
    QColor arrowHover;
};
const OnboardingLook& onboardingLook();
void applyOnboardingLook(QWidget* page);

// Like applyTheme, but the old look fades into the new one over 200 ms.
void applyThemeAnimated(QWidget* widget, const ThemeData& theme);

// Gives a card its drop shadow for the theme's elevation.
void applyCardShadow(QWidget* card, const ThemeData& theme);
// The drop shadow of another elevation, in the theme's shadow colour.
void applyShadow(QWidget* widget, const ThemeData& theme, double elevation);

// Registers the bundled fonts found in fontsDir (the DM Sans files) under "DMSans".
// Returns false when a file is missing or unreadable; the program then draws in a system font.
bool registerAppFonts(const QString& fontsDir);

// Registers the DM Sans files and the icon font from the engine's asset folder "assets/fonts",
// once; theming and icon drawing call it, so no screen draws before its fonts are there.
void ensureAppFonts();

}  // namespace lumi
