#include "readability.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGraphicsView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QRawFont>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QToolButton>

#include <cmath>
#include <vector>

#include "blank_font.h"
#include "theme_provider.h"

namespace readability {
namespace {

const QString kBlankFamily = QStringLiteral("LumiTestBlank");
// Blobs of fewer pixels are specks, not text.
constexpr int kSmallestText = 4;
// Pixels of text this close together belong to one word or line.
constexpr int kReach = 2;

double luminance(QRgb c) {
    const auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}

double ratio(QRgb a, QRgb b) {
    const double x = luminance(a) + 0.05;
    const double y = luminance(b) + 0.05;
    return x > y ? x / y : y / x;
}

// The program's family resolves to the real files, or to their blank copies.
void useFamily(const QString& family) {
    QFont::removeSubstitutions(QString::fromLatin1(lumi::kFontFamily));
    QFont::insertSubstitution(QString::fromLatin1(lumi::kFontFamily), family);
    // Adding a font throws the cached font engines away, so fonts look their family up again.
    static const QByteArray nudge = [] {
        BlankFace face;
        face.family = QStringLiteral("LumiTestNudge");
        face.style = QStringLiteral("Regular");
        return blankFontFile(face);
    }();
    QFontDatabase::removeApplicationFont(QFontDatabase::addApplicationFontFromData(nudge));
}

// Blank copies of the three faces of the program's font, with their advances. False when they
// were there already.
bool registerBlankFamily() {
    static bool done = false;
    if (done) {
        return false;
    }
    done = true;
    lumi::ensureAppFonts();
    const QString realFamily = QFont::substitute(QString::fromLatin1(lumi::kFontFamily));
    struct Style {
        const char* name;
        int weight;
        bool italic;
    };
    for (const Style& style :
         {Style{"Regular", 400, false}, Style{"Bold", 700, false}, Style{"Italic", 400, true}}) {
        QFont real(realFamily);
        real.setPixelSize(1000);
        real.setWeight(QFont::Weight(style.weight));
        real.setItalic(style.italic);
        real.setHintingPreference(QFont::PreferNoHinting);
        const QFontMetricsF metrics(real);
        const QRawFont raw = QRawFont::fromFont(real);
        BlankFace face;
        face.family = kBlankFamily;
        face.style = QString::fromLatin1(style.name);
        face.weight = style.weight;
        face.italic = style.italic;
        face.ascent = int(std::lround(metrics.ascent()));
        face.descent = int(std::lround(metrics.descent()));
        face.lineGap = int(std::lround(metrics.leading()));
        for (char16_t c = 0x20; c < 0xFFFF; ++c) {
            if (raw.supportsCharacter(QChar(c))) {
                face.characters.emplace_back(c,
                                             int(std::lround(metrics.horizontalAdvance(QChar(c)))));
            }
        }
        QFontDatabase::addApplicationFontFromData(blankFontFile(face));
    }
    return true;
}

QList<QWidget*> shownWindows() {
    QList<QWidget*> windows;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && !w->size().isEmpty()) {
            windows << w;
        }
    }
    return windows;
}

// Text layouts that are kept between paintings look their fonts up again.
void relayOutTexts(const QList<QWidget*>& windows) {
    for (QWidget* window : windows) {
        QList<QWidget*> all = window->findChildren<QWidget*>();
        all << window;
        for (QWidget* w : all) {
            if (qobject_cast<QLabel*>(w) || qobject_cast<QTextEdit*>(w)) {
                QEvent change(QEvent::FontChange);
                QApplication::sendEvent(w, &change);
            }
        }
    }
}

QImage picture(QWidget* window) {
    return window->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The topmost widget at a point of the window, whether or not it takes the mouse.
QWidget* topmostAt(QWidget* window, QPoint point) {
    QWidget* at = window;
    QPoint local = point;
    for (;;) {
        QWidget* next = nullptr;
        const QObjectList& children = at->children();
        for (auto it = children.crbegin(); it != children.crend(); ++it) {
            auto* child = qobject_cast<QWidget*>(*it);
            if (child && !child->isWindow() && child->isVisible() &&
                child->geometry().contains(local)) {
                next = child;
                break;
            }
        }
        if (!next) {
            return at;
        }
        local -= next->pos();
        at = next;
    }
}

// A scrim dims a screen under a modal part (the drawer, a dialog or a sheet drawn inside the
// window); what lies under it is not there to be read.
bool isScrim(const QWidget* w) {
    if (w->property(lumi::role::kProperty).toString() == QLatin1String(lumi::role::drawerScrim)) {
        return true;
    }
    const auto* dialog = qobject_cast<const QDialog*>(w);
    return (dialog && !dialog->isWindow()) || w->inherits("lumi::syllabus::ModalBottomSheet") ||
           w->inherits("lumi::WelcomeSheet");
}

// A control that cannot be used now may be drawn faint, as everywhere: its text is left out.
bool isDisabledControl(const QWidget* w) {
    for (const QWidget* up = w; up && !up->isWindow(); up = up->parentWidget()) {
        if (qobject_cast<const QAbstractButton*>(up) || qobject_cast<const QLineEdit*>(up)) {
            return !up->isEnabled();
        }
    }
    return false;
}

QString plain(const QString& text, Qt::TextFormat format) {
    if (format == Qt::RichText || (format == Qt::AutoText && Qt::mightBeRichText(text))) {
        return QTextDocumentFragment::fromHtml(text).toPlainText();
    }
    return text;
}

// The text a widget shows, for the report and the check that it is drawn at all.
QString shownText(const QWidget* w) {
    if (const auto* label = qobject_cast<const QLabel*>(w)) {
        return label->pixmap().isNull() ? plain(label->text(), label->textFormat()) : QString();
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(w)) {
        const auto* tool = qobject_cast<const QToolButton*>(w);
        if (tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly) {
            return {};
        }
        return button->text();
    }
    if (const auto* edit = qobject_cast<const QLineEdit*>(w)) {
        return edit->text().isEmpty() ? edit->placeholderText() : edit->text();
    }
    return {};
}

QString whatDrew(const QWidget* owner) {
    for (const QWidget* w = owner; w; w = w->parentWidget()) {
        const QString text = shownText(w).simplified();
        if (!text.isEmpty()) {
            return QLatin1Char('"') + text.left(60) + QLatin1Char('"');
        }
        if (w->isWindow()) {
            break;
        }
    }
    const QString name = owner->objectName();
    return QStringLiteral("text in %1%2")
        .arg(QString::fromLatin1(owner->metaObject()->className()),
             name.isEmpty() ? QString() : QStringLiteral(" ") + name);
}

double neededFor(const QWidget* owner) {
    // A list's or a chart's items are drawn in fonts of their own: held to the stricter limit.
    for (const QWidget* w = owner; w && !w->isWindow(); w = w->parentWidget()) {
        if (qobject_cast<const QAbstractItemView*>(w) || qobject_cast<const QGraphicsView*>(w)) {
            return 4.5;
        }
    }
    return QFontInfo(owner->font()).pixelSize() >= 18 ? 3.0 : 4.5;
}

bool isIconFont(const QWidget* w) {
    return QFontInfo(w->font()).family().contains(QLatin1String("Material"), Qt::CaseInsensitive);
}

// The part of a widget not cut off by the widgets it lies in, in the window.
QRect visibleRect(const QWidget* w, const QWidget* window) {
    QRect area(w->mapTo(window, QPoint(0, 0)), w->size());
    for (const QWidget* up = w->parentWidget(); up && up != window; up = up->parentWidget()) {
        area &= QRect(up->mapTo(window, QPoint(0, 0)), up->size());
    }
    return area & window->rect();
}

void measure(QWidget* window, const QImage& shown, const QImage& blank, QList<Finding>& out) {
    const qreal scale = window->devicePixelRatioF();
    const int width = shown.width();
    const int height = shown.height();
    std::vector<char> text(size_t(width) * size_t(height), 0);
    for (int y = 0; y < height; ++y) {
        const auto* a = reinterpret_cast<const QRgb*>(shown.constScanLine(y));
        const auto* b = reinterpret_cast<const QRgb*>(blank.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            text[size_t(y) * width + x] = a[x] != b[x];
        }
    }
    // Blobs of text pixels, each measured by its best pixel.
    std::vector<char> seen(text.size(), 0);
    std::vector<QPoint> blobs;  // a start pixel per blob, for the check below
    std::vector<QPoint> stack;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const size_t at = size_t(y) * width + x;
            if (!text[at] || seen[at]) {
                continue;
            }
            seen[at] = 1;
            stack.assign(1, QPoint(x, y));
            int pixels = 0;
            double best = 1.0;
            QPoint bestAt(x, y);
            QRect bounds(x, y, 1, 1);
            while (!stack.empty()) {
                const QPoint p = stack.back();
                stack.pop_back();
                ++pixels;
                bounds |= QRect(p, QSize(1, 1));
                const double r = ratio(shown.pixel(p), blank.pixel(p));
                if (r > best) {
                    best = r;
                    bestAt = p;
                }
                for (int dy = -kReach; dy <= kReach; ++dy) {
                    for (int dx = -kReach; dx <= kReach; ++dx) {
                        const int nx = p.x() + dx;
                        const int ny = p.y() + dy;
                        if (nx < 0 || ny < 0 || nx >= width || ny >= height) {
                            continue;
                        }
                        const size_t n = size_t(ny) * width + nx;
                        if (text[n] && !seen[n]) {
                            seen[n] = 1;
                            stack.push_back(QPoint(nx, ny));
                        }
                    }
                }
            }
            if (pixels < kSmallestText) {
                continue;
            }
            const QPoint logical = QPoint(int(bestAt.x() / scale), int(bestAt.y() / scale));
            QWidget* owner = topmostAt(window, logical);
            if (isScrim(owner) || isDisabledControl(owner)) {
                continue;
            }
            blobs.push_back(logical);
            const double needed = neededFor(owner);
            if (best < needed) {
                const QRect where(QPoint(int(bounds.left() / scale), int(bounds.top() / scale)),
                                  QSize(int(std::ceil(bounds.width() / scale)),
                                        int(std::ceil(bounds.height() / scale))));
                out << Finding{whatDrew(owner),
                               best,
                               needed,
                               QColor(shown.pixel(bestAt)),
                               QColor(blank.pixel(bestAt)),
                               where};
            }
        }
    }
    // Labels and buttons whose text is not drawn at all, where nothing covers them.
    QList<QWidget*> all = window->findChildren<QWidget*>();
    for (QWidget* w : all) {
        if (!w->isVisibleTo(window) || shownText(w).trimmed().isEmpty() || isIconFont(w)) {
            continue;
        }
        // Only where all of it is in view: the text of a half-hidden one may lie in the hidden
        // half.
        const QRect area = visibleRect(w, window);
        if (area.size() != w->size() || area.width() < 4 || area.height() < 4) {
            continue;
        }
        const QWidget* top = topmostAt(window, area.center());
        if (top != w && !w->isAncestorOf(top)) {
            continue;
        }
        bool drawn = false;
        for (int y = int(area.top() * scale); !drawn && y <= int(area.bottom() * scale); ++y) {
            for (int x = int(area.left() * scale); x <= int(area.right() * scale); ++x) {
                if (x < width && y < height && text[size_t(y) * width + x]) {
                    drawn = true;
                    break;
                }
            }
        }
        if (!drawn) {
            out << Finding{whatDrew(w), 1.0, neededFor(w), QColor(), QColor(), area};
        }
    }
}

}  // namespace

double contrast(QColor a, QColor b) {
    return ratio(a.rgb(), b.rgb());
}

QString Finding::describe() const {
    if (!ink.isValid()) {
        return QStringLiteral("%1 is not drawn at (%2, %3)")
            .arg(text)
            .arg(where.x())
            .arg(where.y());
    }
    return QStringLiteral("%1 %2:1 (%3 on %4, needs %5:1) at (%6, %7)")
        .arg(text)
        .arg(ratio, 0, 'f', 2)
        .arg(ink.name(), ground.name())
        .arg(needed, 0, 'f', 1)
        .arg(where.x())
        .arg(where.y());
}

void prepare() {
    registerBlankFamily();
}

QList<Finding> unreadableShown() {
    if (registerBlankFamily()) {
        // Fonts of windows made before keep the engines they look up next, whatever follows.
        return {Finding{QStringLiteral("readability::prepare() was not called before the windows "
                                       "were made"),
                        1.0, 4.5, QColor(), QColor(), QRect()}};
    }
    const QList<QWidget*> windows = shownWindows();
    QList<QImage> shown;
    for (QWidget* window : windows) {
        shown << picture(window);
    }
    const QString realFamily = QFont::substitute(QString::fromLatin1(lumi::kFontFamily));
    useFamily(kBlankFamily);
    relayOutTexts(windows);
    QList<QImage> blank;
    for (QWidget* window : windows) {
        blank << picture(window);
    }
    useFamily(realFamily);
    QList<Finding> found;
    // LUMI_READABILITY_PICTURES names a folder that receives both pictures of every window.
    static const QString folder = qEnvironmentVariable("LUMI_READABILITY_PICTURES");
    static int taken = 0;
    for (qsizetype i = 0; i < windows.size(); ++i) {
        measure(windows[i], shown[i], blank[i], found);
        if (!folder.isEmpty()) {
            ++taken;
            shown[i].save(QStringLiteral("%1/%2-shown.png").arg(folder).arg(taken));
            blank[i].save(QStringLiteral("%1/%2-blank.png").arg(folder).arg(taken));
        }
    }
    return found;
}

QString unreadableShownText() {
    QStringList lines;
    for (const Finding& finding : unreadableShown()) {
        lines << finding.describe();
    }
    return lines.join(QLatin1Char('\n'));
}

}  // namespace readability
