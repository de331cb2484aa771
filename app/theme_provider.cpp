/*
 * Builds the three looks the program uses (light, dark and the plain root theme) as ThemeData
 * values and turns them into what Qt widgets take: a QPalette, one style sheet whose rules pick
 * widgets by the role property that setRole sets, fonts sized in points from pixel sizes, and drop
 * shadows. applyTheme puts the sheet, palette and font family on a widget and records "lumiDark"
 * and "lumiRootTheme" on it; themeOf walks up from any widget to the nearest such record and
 * rebuilds the theme from it, so snack bars opened later inside a themed screen match it. The font
 * files are registered lazily, once the asset folder can be found. The onboarding pages use a
 * fixed look of their own rather than a ThemeData.
 */
#include "theme_provider.h"

#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QLabel>
#include <QPropertyAnimation>
#include <QScreen>
#include <QStyle>
#include <QWidget>

#include <utility>

#include "engine/binding.h"
#include "engine/snack_bar.h"
#include "icons.h"

namespace lumi {

namespace {

const QColor kWhite(0xFF, 0xFF, 0xFF);
const QColor kBlack(0, 0, 0);
// Grey dark enough for the white letter to read (4.6:1).
const QColor kDrawerAvatar = QColor::fromRgba(0xFF757575);
// The drawer's "Delete Account" red, each dark or light enough to read on its panel (4.5:1 and
// more; the plain red reads at 3.7:1 on white and 4.3:1 on the dark panel).
const QColor kDangerOnLight = QColor::fromRgba(0xFFD32F2F);
const QColor kDangerOnDark = QColor::fromRgba(0xFFE57373);

// Takes 0xAARRGGBB with alpha first, as QColor::fromRgba does; 0x8A000000, for instance, is black
// at alpha 138 of 255.
QColor argb(quint32 value) {
    return QColor::fromRgba(value);
}

// Every style made here uses kFontFamily and is upright; with no size given, fontCss writes no
// font-size and fontFor keeps the fallback font's size.
TextStyle style(QColor color, std::optional<double> size = std::nullopt, int weight = 400) {
    return TextStyle{color, QString::fromLatin1(kFontFamily), size, weight, false};
}

// colorScheme, drawer, dropdown and marks are filled by position, so the values must follow each
// struct's member order; drawer and marks read colorScheme and appBar, so they must be set after
// them.
ThemeData makeLight() {
    ThemeData t;
    t.brightness = Brightness::light;
    t.swatchMiddle = argb(0xFF607D8B);
    t.fontFamily = QString::fromLatin1(kFontFamily);
    t.pageBackground = argb(0xFFD7D9DB);
    t.appBar = {argb(0xFF455A64), kWhite, style(kWhite, 20), kBlack};
    t.titleLarge = style(argb(0xFF0A0A0A), 20, 700);
    t.bodyLarge = style(argb(0xFF0A0A0A));
    t.icon = argb(0xFF425A60);
    t.card = {kWhite, 4};
    // Reuses the icon colour set just above.
    t.tile = {t.icon, kBlack};
    t.raisedButton = {kWhite, argb(0xFF455A64), style(kWhite, 16.5), 12};
    t.textButton = style(argb(0xFF0A0A0A), 16.5);
    t.olderButton = {QSize(88, 36), true, argb(0xFF607D8B)};
    t.snackBar = {argb(0xFF455A64), style(kWhite)};
    t.dialog = {kWhite, 12, style(kBlack, 21), style(argb(0xFF0A0A0A), 16.5)};
    t.colorScheme = {argb(0xFF455A64), kWhite,          argb(0xFF607D8B), kWhite,
                     argb(0xFFD32F2F), kWhite,          kWhite,           argb(0xFF0A0A0A),
                     argb(0xFFE0E3E5), argb(0xFF0A0A0A)};
    t.drawer = {argb(0x8A000000), t.colorScheme.surface, t.appBar.background,     kWhite,
                kDrawerAvatar,    argb(0xFFDDDDDD),      t.colorScheme.onSurface, argb(0xFFEEEEEE),
                kDangerOnLight};
    t.dropdown = {argb(0xFFEEEEEE), argb(0xFFE0E0E0), kWhite, t.bodyLarge.color, argb(0xFFE0E0E0)};
    t.marks = {argb(0xFFBDBDBD), t.colorScheme.secondary, t.colorScheme.background,
               t.colorScheme.primary, argb(0x73425A60)};
    return t;
}

// Built member for member like makeLight, with the same ordering needs for drawer and marks.
ThemeData makeDark() {
    ThemeData t;
    t.brightness = Brightness::dark;
    t.swatchMiddle = argb(0xFF9E9E9E);
    t.fontFamily = QString::fromLatin1(kFontFamily);
    t.pageBackground = argb(0xFF181818);
    t.appBar = {argb(0xFF252525), kWhite, style(kWhite, 20), kWhite};
    t.titleLarge = style(kWhite, 20, 700);
    t.bodyLarge = style(kWhite);
    t.icon = kWhite;
    t.card = {argb(0xFF252525), 4};
    t.tile = {kWhite, kWhite};
    t.raisedButton = {kWhite, argb(0xFF666666), style(kWhite, 16.5), 12};
    t.textButton = style(kWhite, 16.5);
    t.olderButton = {QSize(88, 36), true, argb(0xFF474747)};
    t.snackBar = {argb(0xFF474747), style(kWhite)};
    t.dialog = {argb(0xFF232323), 12, style(kWhite, 21), style(kWhite, 16.5)};
    t.colorScheme = {argb(0xFF7A7A7A), kWhite, argb(0xFF666666), kWhite, argb(0xFFCF6679), kBlack,
                     argb(0xFF232323), kWhite, argb(0xFF252525), kWhite};
    t.drawer = {argb(0x8A000000), t.colorScheme.surface, t.appBar.background,     kWhite,
                kDrawerAvatar,    argb(0xFF3A3A3A),      t.colorScheme.onSurface, argb(0xFF333333),
                kDangerOnDark};
    t.dropdown = {argb(0xFF424242), argb(0xFF616161), argb(0xFF303030), kWhite, argb(0xFF616161)};
    // The primary grey reads as a disabled control and vanishes on the dark dialog: the marks
    // take lighter greys, and a chosen chip a blue (white reads on it at 4.6:1).
    t.marks = {argb(0xFF616161), argb(0xFFBDBDBD), argb(0xFF424242), argb(0xFF1976D2),
               argb(0x8CFFFFFF)};
    return t;
}

// Style sheets take fractional sizes only in points; convert at the screen's logical DPI.
double logicalDpi() {
    // Without a primary screen the conversions assume 96 dpi.
    if (auto* screen = QGuiApplication::primaryScreen()) {
        return screen->logicalDotsPerInchY();
    }
    return 96.0;
}

// Converts pixels to points at the logical DPI: 20 px at 96 dpi gives "15.000pt", at 120 dpi
// "12.000pt".
QString pt(double pixels) {
    return QString::number(pixels * 72.0 / logicalDpi(), 'f', 3) + "pt";
}

// Alpha goes out as 0 to 255, which Qt style sheets accept in rgba(); kWhite gives "rgba(255, 255,
// 255, 255)".
QString css(const QColor& c) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue())
        .arg(c.alpha());
}

// Example: style(kWhite, 20) at 96 dpi gives the family, the colour and "font-size: 15.000pt;",
// with no weight because 400 is skipped.
QString fontCss(const TextStyle& s) {
    QString out = QStringLiteral("font-family: \"%1\"; color: %2;").arg(s.family, css(s.color));
    // A rule's weight wins over the one a label is given in code: only a style that is not
    // regular sets one, so a label made bold for its text stays bold.
    if (s.weight != 400) {
        out += QStringLiteral(" font-weight: %1;").arg(s.weight);
    }
    if (s.size) {
        out += QStringLiteral(" font-size: %1;").arg(pt(*s.size));
    }
    if (s.italic) {
        out += QStringLiteral(" font-style: italic;");
    }
    return out;
}

// Builds an attribute selector on the role property, e.g. sel("QLabel", role::titleLarge) matches
// only labels whose role was set to that name by setRole.
QString sel(const char* widgetClass, const char* roleName) {
    return QStringLiteral("%1[%2=\"%3\"]")
        .arg(QLatin1String(widgetClass), QLatin1String(role::kProperty), QLatin1String(roleName));
}

}  // namespace

// Thin 10 px bars with no arrow buttons and a handle in marks.scrollHandle; styleSheetFor scopes
// these rules to ScrollColumn, while the onboarding sheet uses them unscoped.
QString scrollBarStyle(const ThemeData& theme) {
    return QStringLiteral(
               "QScrollBar:vertical { background: transparent; width: 10px; margin: 0; }"
               " QScrollBar:horizontal { background: transparent; height: 10px; margin: 0; }"
               " QScrollBar::handle { background: %1; border-radius: 4px; margin: 2px; }"
               " QScrollBar::handle:vertical { min-height: 32px; }"
               " QScrollBar::handle:horizontal { min-width: 32px; }"
               " QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }"
               " QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }")
        .arg(css(theme.marks.scrollHandle));
}

// Built once on first call; the returned reference stays valid for the rest of the program.
const ThemeData& lightTheme() {
    static const ThemeData theme = makeLight();
    return theme;
}

const ThemeData& darkTheme() {
    static const ThemeData theme = makeDark();
    return theme;
}

const ThemeData& themeFor(bool isDarkMode) {
    return isDarkMode ? darkTheme() : lightTheme();
}

// Unlike the two app themes, this is built anew on each call and returned by value; isRootTheme
// lets applyTheme record it so themeOf rebuilds this theme rather than the app one.
ThemeData rootTheme(bool isDarkMode) {
    // Plain defaults of this toolkit layer; only brightness, primary and family are chosen.
    ThemeData t;
    const QColor blue = argb(0xFF2196F3);
    const QColor text = isDarkMode ? kWhite : argb(0xDD000000);
    const QColor page = isDarkMode ? argb(0xFF303030) : argb(0xFFFAFAFA);
    const QColor surface = isDarkMode ? argb(0xFF424242) : kWhite;
    t.isRootTheme = true;
    t.brightness = isDarkMode ? Brightness::dark : Brightness::light;
    t.swatchMiddle = blue;
    t.fontFamily = QString::fromLatin1(kFontFamily);
    t.pageBackground = page;
    t.appBar = {isDarkMode ? argb(0xFF212121) : blue, kWhite, style(kWhite, 20), kWhite};
    t.titleLarge = style(text, 20, 500);
    t.bodyLarge = style(text);
    t.icon = isDarkMode ? kWhite : argb(0x8A000000);
    t.card = {surface, 1};
    t.tile = {t.icon, text};
    t.raisedButton = {kWhite, blue, style(kWhite, 14, 500), 4};
    t.textButton = style(blue, 14, 500);
    t.olderButton = {QSize(88, 36), true, blue};
    t.snackBar = {isDarkMode ? kWhite : argb(0xFF323232),
                  style(isDarkMode ? argb(0xDD000000) : kWhite)};
    t.dialog = {surface, 4, style(text, 20, 500), style(text, 16)};
    t.colorScheme = {blue,   kWhite,  blue, kWhite, argb(0xFFD32F2F),
                     kWhite, surface, text, page,   text};
    // The root theme has no drop-down or marks colours of its own and borrows them from the app
    // theme of the same brightness.
    t.dropdown = themeFor(isDarkMode).dropdown;
    t.marks = themeFor(isDarkMode).marks;
    return t;
}

// Qt reads dynamic-property selectors when it polishes a widget, so a role set after the sheet
// takes effect only after this unpolish and polish.
void setRole(QWidget* widget, const char* roleName) {
    widget->setProperty(role::kProperty, QString::fromLatin1(roleName));
    // Plain QWidgets draw a style-sheet background only when asked to.
    widget->setAttribute(Qt::WA_StyledBackground);
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}

// Example: 16.5 px at 96 dpi becomes a 12.375 pt font.
QFont themeFont(const QString& family, double pixelSize, int weight, bool italic) {
    QFont font(family);
    font.setPointSizeF(pixelSize * 72.0 / logicalDpi());
    font.setWeight(static_cast<QFont::Weight>(weight));
    font.setItalic(italic);
    return font;
}

// Starting from the fallback keeps its size when the style has none; family, weight and italic are
// always replaced.
QFont fontFor(const TextStyle& s, const QFont& fallback) {
    QFont font = fallback;
    font.setFamily(s.family);
    if (s.size) {
        font.setPointSizeF(*s.size * 72.0 / logicalDpi());
    }
    font.setWeight(static_cast<QFont::Weight>(s.weight));
    font.setItalic(s.italic);
    return font;
}

// Maps the theme onto Qt's palette roles; the Light, Midlight and Dark shades are derived from the
// card colour, and the placeholder text is translucent white or black by brightness.
QPalette paletteFor(const ThemeData& t) {
    const auto& cs = t.colorScheme;
    QPalette p;
    p.setColor(QPalette::Window, t.pageBackground);
    p.setColor(QPalette::WindowText, t.bodyLarge.color);
    p.setColor(QPalette::Base, cs.surface);
    p.setColor(QPalette::AlternateBase, cs.background);
    p.setColor(QPalette::Text, cs.onSurface);
    p.setColor(QPalette::PlaceholderText, t.isDark() ? argb(0x99FFFFFF) : argb(0x99000000));
    p.setColor(QPalette::Button, t.raisedButton.background);
    p.setColor(QPalette::ButtonText, t.raisedButton.foreground);
    p.setColor(QPalette::BrightText, cs.onError);
    p.setColor(QPalette::Highlight, cs.primary);
    p.setColor(QPalette::HighlightedText, cs.onPrimary);
    p.setColor(QPalette::Link, cs.primary);
    p.setColor(QPalette::ToolTipBase, t.snackBar.background);
    p.setColor(QPalette::ToolTipText, t.snackBar.content.color);
    p.setColor(QPalette::Light, t.card.color.lighter(150));
    p.setColor(QPalette::Midlight, t.card.color.lighter(120));
    p.setColor(QPalette::Mid, t.swatchMiddle);
    p.setColor(QPalette::Dark, t.card.color.darker(150));
    p.setColor(QPalette::Shadow, kBlack);
    return p;
}

// One sheet for a whole themed widget tree, joined in order; role rules come first, then the rules
// for the engine's dialogs, app bar and snack bar.
QString styleSheetFor(const ThemeData& t) {
    const auto& cs = t.colorScheme;
    QStringList rules;
    rules << sel("QWidget", role::appBar) +
                 QStringLiteral(" { background-color: %1; }").arg(css(t.appBar.background));
    rules << sel("QLabel", role::appBarTitle) + " { " + fontCss(t.appBar.title) + " }";
    rules << sel("QToolButton", role::appBarButton) +
                 QStringLiteral(
                     " { color: %1; background: transparent; border: none; "
                     "padding: 6px; border-radius: 18px; }")
                     .arg(css(t.appBar.icon));
    rules << sel("QToolButton", role::appBarButton) +
                 ":hover { background-color: rgba(255, 255, 255, 40); }";
    rules << sel("QLabel", role::titleLarge) + " { " + fontCss(t.titleLarge) + " }";
    rules << sel("QLabel", role::bodyLarge) + " { " + fontCss(t.bodyLarge) + " }";
    rules << sel("QWidget", role::card) +
                 QStringLiteral(" { background-color: %1; border-radius: 12px; }")
                     .arg(css(t.card.color));
    rules << sel("QPushButton", role::raisedButton) +
                 QStringLiteral(
                     " { background-color: %1; border: none; border-radius: %2px; "
                     "padding: 8px 16px; %3 }")
                     .arg(css(t.raisedButton.background))
                     .arg(t.raisedButton.radius)
                     .arg(fontCss(t.raisedButton.text));
    rules << sel("QPushButton", role::raisedButton) +
                 QStringLiteral(":pressed { background-color: %1; }")
                     .arg(css(t.raisedButton.background.darker(120)));
    rules << sel("QPushButton", role::textButton) +
                 QStringLiteral(
                     " { background: transparent; border: none; padding: 8px 12px; "
                     "%1 }")
                     .arg(fontCss(t.textButton));
    rules << sel("QPushButton", role::olderButton) +
                 QStringLiteral(
                     " { background-color: %1; color: %2; border: none; "
                     "border-radius: 2px; padding: 0px 16px; min-width: %3px; "
                     "min-height: %4px; font-family: \"%5\"; }")
                     .arg(css(t.olderButton.color), css(cs.primary))
                     .arg(t.olderButton.minimumSize.width())
                     .arg(t.olderButton.minimumSize.height())
                     .arg(t.fontFamily);
    rules << sel("QWidget", role::snackBar) +
                 QStringLiteral(" { background-color: %1; border-radius: 4px; }")
                     .arg(css(t.snackBar.background));
    rules << sel("QWidget", role::snackBar) + " QLabel { " + fontCss(t.snackBar.content) + " }";
    rules << sel("QWidget", role::dialog) +
                 QStringLiteral(" { background-color: %1; border-radius: %2px; }")
                     .arg(css(t.dialog.background))
                     .arg(t.dialog.radius);
    rules << sel("QLabel", role::dialogTitle) + " { " + fontCss(t.dialog.title) + " }";
    rules << sel("QLabel", role::dialogContent) + " { " + fontCss(t.dialog.content) + " }";
    // A caption is the dialog content style at 12 px, keeping its family, colour and weight.
    TextStyle caption = t.dialog.content;
    caption.size = 12;
    rules << sel("QLabel", role::dialogCaption) + " { " + fontCss(caption) + " }";
    rules << sel("QFrame", role::dialogDivider) +
                 QStringLiteral(" { background-color: %1; border: none; }").arg(css(t.marks.divider));
    // Prefixes every "QScrollBar" selector with lumi--ScrollColumn (style sheets write :: as --),
    // so these thin bars apply only inside that widget and other scroll bars keep the default
    // look.
    rules << scrollBarStyle(t).replace(QStringLiteral("QScrollBar"),
                                       QStringLiteral("lumi--ScrollColumn QScrollBar"));
    // Dialogs opened over a themed screen (the engine layer's message dialogs name their labels
    // "dialogTitle" and "dialogText").
    rules << QStringLiteral("QDialog { background-color: %1; }").arg(css(t.dialog.background));
    const ThemeData::Drawer& d = t.drawer;
    rules << sel("QWidget", role::drawerScrim) +
                 QStringLiteral(" { background-color: %1; }").arg(css(d.scrim));
    rules << sel("QWidget", role::drawerPanel) +
                 QStringLiteral(" { background-color: %1; }").arg(css(d.panel));
    rules << sel("QWidget", role::drawerHeader) +
                 QStringLiteral(" { background-color: %1; }").arg(css(d.header));
    rules << sel("QLabel", role::drawerHeaderText) +
                 QStringLiteral(" { color: %1; }").arg(css(d.headerText));
    rules << sel("QLabel", role::drawerAvatar) +
                 QStringLiteral(" { background-color: %1; color: %2; border-radius: 36px; }")
                     .arg(css(d.avatar), css(d.headerText));
    rules << sel("QFrame", role::divider) +
                 QStringLiteral(" { background-color: %1; border: none; }").arg(css(d.divider));
    // The two kinds of drawer entry share padding and hover colour and differ only in text colour.
    for (const auto& [entryRole, colour] : {std::pair(role::drawerEntry, d.entryText),
                                            std::pair(role::drawerEntryDanger, d.danger)}) {
        rules << sel("QPushButton", entryRole) +
                     QStringLiteral(
                         " { text-align: left; padding: 12px 16px; border: none; color: %1; "
                         "background: transparent; }")
                         .arg(css(colour));
        rules << sel("QPushButton", entryRole) +
                     QStringLiteral(":hover { background-color: %1; }").arg(css(d.entryHover));
    }
    // Drawn on the drop-down's own shaded box: no fill or frame of their own.
    const ThemeData::Dropdown& m = t.dropdown;
    rules << sel("QComboBox", role::dropdown) +
                 QStringLiteral(
                     " { background: transparent; border: none; padding: 6px 2px; "
                     "color: %1; font-family: \"%2\"; }")
                     .arg(css(m.text), t.fontFamily);
    rules << sel("QComboBox", role::dropdown) + "::drop-down { border: none; width: 22px; }";
    rules << sel("QComboBox", role::dropdown) + "::down-arrow { image: none; }";
    rules << sel("QComboBox", role::dropdown) +
                 QStringLiteral(
                     " QAbstractItemView { background-color: %1; color: %2; border: none; "
                     "selection-background-color: %3; selection-color: %2; outline: 0; "
                     "font-family: \"%4\"; }")
                     .arg(css(m.list), css(m.text), css(m.current), t.fontFamily);
    // These match the engine's dialog labels by object name rather than by role.
    rules << "QDialog QLabel#dialogTitle { " + fontCss(t.dialog.title) + " }";
    rules << "QDialog QLabel#dialogText { " + fontCss(t.dialog.content) + " }";
    rules << "QDialog QPushButton { background: transparent; border: none; padding: 8px 12px; " +
                 fontCss(t.textButton) + " }";
    // The engine layer's own app bar and snack-bar take the same looks.
    rules
        << QStringLiteral("engine--AppBar { background-color: %1; }").arg(css(t.appBar.background));
    rules << "engine--AppBar QLabel { " + fontCss(t.appBar.title) + " }";
    rules << QStringLiteral(
                 "engine--AppBar QToolButton { color: %1; background: transparent; "
                 "border: none; }")
                 .arg(css(t.appBar.icon));
    rules << QStringLiteral(
                 "engine--SnackBar { background-color: %1; border-radius: 4px; "
                 "padding: 12px 16px; %2 }")
                 .arg(css(t.snackBar.background), fontCss(t.snackBar.content));
    return rules.join('\n');
}

// A card's elevation is 4 in both app themes, which applyShadow turns into a blur of 10 and a
// downward offset of 2.
void applyCardShadow(QWidget* card, const ThemeData& t) {
    applyShadow(card, t, t.card.elevation);
}

// An existing drop shadow is reused, so applying a theme again does not stack effects; a widget
// carrying some other graphics effect has it replaced. Elevation 4 gives blur 10 and offset 2,
// with shadow alpha 140 on dark themes and 70 on light ones.
void applyShadow(QWidget* widget, const ThemeData& t, double elevation) {
    auto* shadow = qobject_cast<QGraphicsDropShadowEffect*>(widget->graphicsEffect());
    if (!shadow) {
        shadow = new QGraphicsDropShadowEffect(widget);
        widget->setGraphicsEffect(shadow);
    }
    shadow->setBlurRadius(elevation * 2.5);
    shadow->setOffset(0, elevation / 2.0);
    shadow->setColor(QColor(0, 0, 0, t.isDark() ? 140 : 70));
}

// Fonts are registered first so the family named in the sheet can resolve; only the family of the
// widget's font changes, its size stays. The two properties written here are what themeOf reads
// back.
void applyTheme(QWidget* widget, const ThemeData& t) {
    ensureAppFonts();
    // The style sheet first: re-polishing puts back the palette a widget had before its sheet,
    // so a palette set earlier would be lost on a theme change.
    widget->setStyleSheet(styleSheetFor(t));
    widget->setPalette(paletteFor(t));
    QFont font = widget->font();
    font.setFamily(t.fontFamily);
    widget->setFont(font);
    widget->setAutoFillBackground(true);
    widget->setProperty("lumiDark", t.isDark());
    widget->setProperty("lumiRootTheme", t.isRootTheme);
    // Only children that exist now get the styled-background flag and the card shadows; widgets
    // added later need their own call.
    const auto children = widget->findChildren<QWidget*>();
    for (QWidget* child : children) {
        if (child->inherits("engine::AppBar")) {
            child->setAttribute(Qt::WA_StyledBackground);
        }
        if (child->property(role::kProperty).toString() == QLatin1String(role::card)) {
            applyCardShadow(child, t);
        }
    }
}

// The nearest ancestor carrying "lumiDark" decides; when none does, the light theme is used.
ThemeData themeOf(const QWidget* widget) {
    for (const QWidget* at = widget; at; at = at->parentWidget()) {
        const QVariant dark = at->property("lumiDark");
        if (dark.isValid()) {
            return at->property("lumiRootTheme").toBool() ? rootTheme(dark.toBool())
                                                          : themeFor(dark.toBool());
        }
    }
    return lightTheme();
}

// The bar takes its colours from the theme found from context through themeOf, set directly on the
// bar as its own style sheet.
engine::SnackBar* showSnackBar(QWidget* context, const QString& message, int durationMs) {
    const ThemeData t = themeOf(context);
    engine::SnackBar* bar = engine::SnackBar::show(context, message, durationMs);
    bar->setStyleSheet(QStringLiteral("background-color: %1; border-radius: 4px; %2")
                           .arg(css(t.snackBar.background), fontCss(t.snackBar.content)));
    return bar;
}

// One fixed set of colours for onboarding, the same in light and dark mode, built once and filled
// by position.
const OnboardingLook& onboardingLook() {
    static const OnboardingLook look{
        argb(0xFF1B2428), kWhite,           argb(0xC8FFFFFF), argb(0xFF64B5F6), kWhite,
        argb(0xFF263238), argb(0xFFECEFF1), argb(0xFFCFD8DC), argb(0xDCFFFFFF), argb(0x1EFFFFFF),
    };
    return look;
}

// The page's palette is copied and only Window and WindowText change, so its other roles stay; its
// scroll bars always take the dark theme's colours.
void applyOnboardingLook(QWidget* page) {
    const OnboardingLook& o = onboardingLook();
    page->setAutoFillBackground(true);
    QPalette palette = page->palette();
    palette.setColor(QPalette::Window, o.background);
    palette.setColor(QPalette::WindowText, o.text);
    page->setPalette(palette);
    QStringList rules;
    rules << sel("QLabel", role::onboardingText) +
                 QStringLiteral(" { color: %1; }").arg(css(o.text));
    rules << sel("QLabel", role::onboardingSubtitle) +
                 QStringLiteral(" { color: %1; }").arg(css(o.subtitle));
    rules << sel("QPushButton", role::onboardingButton) +
                 QStringLiteral(
                     " { background-color: %1; color: %2; border: none; border-radius: 25px; "
                     "padding: 0px 24px; }")
                     .arg(css(o.buttonBackground), css(o.buttonText));
    rules << sel("QPushButton", role::onboardingButton) +
                 QStringLiteral(":hover { background-color: %1; }").arg(css(o.buttonHover));
    rules << sel("QPushButton", role::onboardingButton) +
                 QStringLiteral(":pressed { background-color: %1; }").arg(css(o.buttonPressed));
    rules << sel("QPushButton", role::onboardingTextButton) +
                 QStringLiteral(
                     " { color: %1; background: transparent; border: none; padding: 8px 16px; }")
                     .arg(css(o.textButton));
    rules
        << sel("QPushButton", role::onboardingTextButton) +
               QStringLiteral(":hover { color: %1; text-decoration: underline; }").arg(css(o.text));
    rules << sel("QToolButton", role::onboardingArrow) +
                 " { background: transparent; border: none; padding: 10px; border-radius: 24px; }";
    rules << sel("QToolButton", role::onboardingArrow) +
                 QStringLiteral(":hover { background-color: %1; }").arg(css(o.arrowHover));
    rules << scrollBarStyle(darkTheme());
    page->setStyleSheet(rules.join('\n'));
}

// An invisible or empty widget has nothing to fade, so the theme is applied at once.
void applyThemeAnimated(QWidget* widget, const ThemeData& t) {
    if (!widget->isVisible() || widget->size().isEmpty()) {
        applyTheme(widget, t);
        return;
    }
    // A snapshot of the old look on top, fading out while the new look shows through.
    auto* veil = new QLabel(widget);
    // The snapshot must be taken before applyTheme so it shows the old look; it lets mouse events
    // through so the new look below stays usable during the 200 ms fade, and deleteLater removes
    // the veil when the fade ends.
    veil->setPixmap(widget->grab());
    veil->setGeometry(widget->rect());
    veil->setAttribute(Qt::WA_TransparentForMouseEvents);
    applyTheme(widget, t);
    veil->show();
    veil->raise();
    auto* fade = new QGraphicsOpacityEffect(veil);
    veil->setGraphicsEffect(fade);
    auto* animation = new QPropertyAnimation(fade, "opacity", veil);
    animation->setDuration(200);
    animation->setStartValue(1.0);
    animation->setEndValue(0.0);
    QObject::connect(animation, &QPropertyAnimation::finished, veil, &QObject::deleteLater);
    animation->start();
}

// Tries all three files even after a failure and returns false if any one failed; the family of
// the last file that loaded is used for the substitution, so even a partial load, such as the
// italic file alone, still sets it.
bool registerAppFonts(const QString& fontsDir) {
    static const char* const kFiles[] = {"dm-sans-latin-400-normal.woff",
                                         "dm-sans-latin-400-italic.woff",
                                         "dm-sans-latin-700-normal.woff"};
    bool all = true;
    QString loadedFamily;
    for (const char* name : kFiles) {
        const int id = QFontDatabase::addApplicationFont(QDir(fontsDir).filePath(name));
        const QStringList families =
            id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
        if (families.isEmpty()) {
            all = false;
            continue;
        }
        loadedFamily = families.first();
    }
    // The files name their family "DM Sans"; the program asks for "DMSans".
    if (!loadedFamily.isEmpty() && loadedFamily != QLatin1String(kFontFamily)) {
        QFont::insertSubstitution(QString::fromLatin1(kFontFamily), loadedFamily);
    }
    return all;
}

// Until the binding exists and the icon font file is found, each call returns early and the next
// one tries again; done is set before loading, so a failed load warns once and is not retried.
// Both fonts come from the icon file's folder.
void ensureAppFonts() {
    static bool done = false;
    if (done) {
        return;
    }
    const engine::Binding* binding = engine::Binding::instance();
    const auto iconFile =
        binding ? binding->assetPath("assets/fonts/MaterialIcons-Regular.ttf") : std::nullopt;
    if (!iconFile || !QFileInfo::exists(*iconFile)) {
        return;  // no asset folder yet; a later call tries again
    }
    done = true;
    const QString folder = QFileInfo(*iconFile).absolutePath();
    if (!registerAppFonts(folder)) {
        qWarning("The DM Sans files in %s could not be loaded", qPrintable(folder));
    }
    if (!icons::load(folder)) {
        qWarning("The icon font in %s could not be loaded", qPrintable(folder));
    }
}

}  // namespace lumi
