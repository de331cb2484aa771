// Pictures from the bundled Material Icons font, looked up by icon name ("list", "quiz", ...).
#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringView>

#include <optional>

namespace lumi::icons {

// Loads "MaterialIcons-Regular.ttf" and its code point list "MaterialIcons-Regular.codepoints"
// from fontsDir. Returns false when either is missing or unreadable; icons then draw nothing.
bool load(const QString& fontsDir);
bool isLoaded();

// The code point of a named icon, or none for an unknown name.
std::optional<char32_t> codePoint(QStringView name);

// The icon's character, to be set in iconFont(); empty for an unknown name.
QString glyph(QStringView name);

// The icon font at a size in logical pixels.
QFont iconFont(double pixelSize);

// The icon drawn in one colour on a transparent square of size logical pixels, sharp on the
// primary screen's pixel ratio.
QPixmap pixmap(QStringView name, const QColor& color, int size = 24);
QIcon icon(QStringView name, const QColor& color, int size = 24);

}  // namespace lumi::icons
