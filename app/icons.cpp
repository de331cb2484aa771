/*
 * Keeps one process-wide icon font: load() registers the font file and reads a table from icon
 * names to code points. codePoint and glyph turn a name into its character. pixmap draws that
 * character centred on a transparent square at the primary screen's pixel ratio, calling
 * ensureAppFonts first when nothing is loaded yet. icon() wraps normal, active and dimmed disabled
 * pixmaps into one QIcon. An unknown name gives an empty picture and, once per name, a warning.
 */
#include "icons.h"

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QScreen>
#include <QSet>

#include "theme_provider.h"

namespace lumi::icons {

namespace {

struct IconFont {
    QString family;
    QHash<QString, char32_t> codePoints;
};

// A function-local static that every function here shares. Only load() fills it.
IconFont& state() {
    static IconFont font;
    return font;
}

// Each line holds a name, a space and a hex code, so "quiz abc" maps quiz to 0xABC. Lines with bad
// hex, a zero value or a value above 0x10FFFF, the Unicode maximum, are skipped. A repeated name
// keeps the later value, because QHash::insert replaces.
QHash<QString, char32_t> readCodePoints(const QString& path) {
    QHash<QString, char32_t> table;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return table;
    }
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        const int space = line.indexOf(' ');
        // space <= 0 rejects a line with no space and also one that starts with a space, which
        // would give an empty name.
        if (space <= 0) {
            continue;
        }
        bool ok = false;
        const uint value = line.mid(space + 1).trimmed().toUInt(&ok, 16);
        if (ok && value > 0 && value <= 0x10FFFF) {
            table.insert(QString::fromLatin1(line.left(space)), char32_t(value));
        }
    }
    return table;
}

}  // namespace

bool load(const QString& fontsDir) {
    IconFont& s = state();
    // Returns at once only when both parts are present. A partial earlier load is tried again in
    // full.
    if (!s.family.isEmpty() && !s.codePoints.isEmpty()) {
        return true;
    }
    const QDir dir(fontsDir);
    const int id = QFontDatabase::addApplicationFont(dir.filePath("MaterialIcons-Regular.ttf"));
    const QStringList families =
        id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
    if (!families.isEmpty()) {
        s.family = families.first();
    }
    // The table is read even when the font failed, but isLoaded() still needs both parts.
    s.codePoints = readCodePoints(dir.filePath("MaterialIcons-Regular.codepoints"));
    return isLoaded();
}

bool isLoaded() {
    return !state().family.isEmpty() && !state().codePoints.isEmpty();
}

std::optional<char32_t> codePoint(QStringView name) {
    const auto& table = state().codePoints;
    const auto it = table.constFind(name.toString());
    if (it == table.cend()) {
        return std::nullopt;
    }
    return *it;
}

QString glyph(QStringView name) {
    const auto cp = codePoint(name);
    if (!cp) {
        return {};
    }
    const char32_t chars[] = {*cp};
    return QString::fromUcs4(chars, 1);
}

QFont iconFont(double pixelSize) {
    QFont font(state().family);
    // The size is rounded and kept at least 1, so 0.4 becomes 1 instead of an invalid 0.
    font.setPixelSize(qMax(1, qRound(pixelSize)));
    // NoFontMerging stops Qt from drawing a missing glyph from a fallback font.
    font.setStyleStrategy(QFont::NoFontMerging);
    return font;
}

QPixmap pixmap(QStringView name, const QColor& color, int size) {
    if (!isLoaded()) {
        ensureAppFonts();
    }
    const QScreen* screen = QGuiApplication::primaryScreen();
    const qreal ratio = screen ? screen->devicePixelRatio() : 1.0;
    // The backing image is scaled by the ratio but stays at the requested logical size: 24 at
    // ratio 2 gives 48×48 device pixels shown as 24.
    QPixmap image(QSize(size, size) * ratio);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    const QString text = glyph(name);
    if (text.isEmpty() || !isLoaded()) {
        // The table holds only the icons the app draws: a new one needs its line there.
        static QSet<QString> reported;
        // The warning is given only when the font is loaded, and once per name through the static
        // set. With no font, every lookup fails without a warning.
        if (isLoaded() && !reported.contains(name.toString())) {
            reported.insert(name.toString());
            qWarning("No icon \"%s\" in MaterialIcons-Regular.codepoints; see assets/fonts/README.md",
                     qPrintable(name.toString()));
        }
        return image;
    }
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(color);
    painter.setFont(iconFont(size));
    painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter, text);
    return image;
}

QIcon icon(QStringView name, const QColor& color, int size) {
    QIcon result;
    result.addPixmap(pixmap(name, color, size), QIcon::Normal);
    // Active uses the same picture as Normal, so hover does not change the icon.
    result.addPixmap(pixmap(name, color, size), QIcon::Active);
    QColor dim = color;
    // Keeps 38% of the colour's own alpha: opaque gives 0.38, and half-transparent gives 0.19.
    dim.setAlphaF(color.alphaF() * 0.38);
    result.addPixmap(pixmap(name, dim, size), QIcon::Disabled);
    return result;
}

}  // namespace lumi::icons
