/*
 * Renders an HTML fragment into a QTextDocument owned by a widget that reports its height for a
 * given width. render builds a style sheet from the callback's CSS for each element in the
 * fragment and loads the HTML. It then puts heading sizes and boldness straight onto the heading
 * text. The layout width is cached in laidOutWidth_, and heightForWidth, resizeEvent and
 * paintEvent all go through layOut, which lays out again only when the width changes. render
 * resets that cache so the next query lays out the new content.
 */
#include "notes/html_view.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QSet>
#include <QTextBlock>
#include <QTextCursor>

#include <cmath>
#include <vector>

#include "theme_provider.h"

namespace lumi::notes {
namespace {

// "22.0px" as a number of pixels; none for any other form.
std::optional<double> pixelsOf(const QString& value) {
    QString number = value.trimmed();
    // The suffix check ignores case, so "22PX" passes, while "1.5em" or "22" give none.
    if (!number.endsWith(QStringLiteral("px"), Qt::CaseInsensitive)) {
        return std::nullopt;
    }
    number.chop(2);
    bool ok = false;
    const double pixels = number.toDouble(&ok);
    // Rejects text that is not a number and any non-finite result, so later rounding always gets a
    // finite value.
    if (!ok || !std::isfinite(pixels)) {
        return std::nullopt;
    }
    return pixels;
}

QString cssValue(const QString& property, const QString& value) {
    if (property == QLatin1String("font-size")) {
        if (const std::optional<double> pixels = pixelsOf(value)) {
            // Example: "22.6px" becomes "23px"; other properties and other forms pass through
            // unchanged.
            return QString::number(std::lround(*pixels)) + QStringLiteral("px");
        }
    }
    return value;
}

}  // namespace

QStringList elementNames(const QString& fragment) {
    // Matches only a letter right after '<', so closing tags such as "</p>" and comments do not
    // match, and a tag cut off after its name still counts.
    static const QRegularExpression openingTag(QStringLiteral("<([A-Za-z][A-Za-z0-9]*)"));
    QStringList names;
    QSet<QString> seen;
    // Example: "<P>a</p><p>b<EM>c" gives p, em.
    for (auto it = openingTag.globalMatch(fragment); it.hasNext();) {
        const QString name = it.next().captured(1).toLower();
        if (!seen.contains(name)) {
            seen.insert(name);
            names << name;
        }
    }
    return names;
}

QString styleSheetFor(const QString& fragment, const ElementStyle& style) {
    QStringList rules;
    // With no callback, the style sheet is empty.
    if (!style) {
        return {};
    }
    for (const QString& name : elementNames(fragment)) {
        const std::optional<CssDeclarations> declarations = style(name);
        // Elements the callback leaves unstyled, or styles with no declarations, get no rule, so
        // no empty braces are emitted.
        if (!declarations || declarations->empty()) {
            continue;
        }
        QStringList body;
        for (const auto& [property, value] : *declarations) {
            body << property + QStringLiteral(": ") + cssValue(property, value) + ';';
        }
        // Example: h1 with font-size 22.4px and font-weight bold gives "h1 { font-size: 22px;
        // font-weight: bold; }".
        rules << name + QStringLiteral(" { ") + body.join(' ') + QStringLiteral(" }");
    }
    return rules.join('\n');
}

HtmlView::HtmlView(QString fragment, BaseTextStyle base, ElementStyle style, QWidget* parent)
    : QWidget(parent),
      fragment_(std::move(fragment)),
      base_(std::move(base)),
      style_(std::move(style)) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // A zero margin makes the document size exactly the text size, so heightForWidth reports only
    // the text height.
    document_.setDocumentMargin(0);
    render();
}

void HtmlView::setStyle(BaseTextStyle base, ElementStyle style) {
    base_ = std::move(base);
    style_ = std::move(style);
    render();
}

void HtmlView::render() {
    // The default font and style sheet are set before setHtml, since a changed default style sheet
    // does not affect content already in the document.
    document_.setDefaultFont(themeFont(base_.family, base_.fontSize));
    document_.setDefaultStyleSheet(styleSheetFor(fragment_, style_));
    document_.setHtml(fragment_);
    // The layout sizes headings by level and ignores their font-size rule; put it on their text.
    for (QTextBlock block = document_.begin(); block.isValid(); block = block.next()) {
        const int level = block.blockFormat().headingLevel();
        // Only blocks with heading level 1 to 6 are touched, and only when a callback exists.
        if (level < 1 || level > 6 || !style_) {
            continue;
        }
        const std::optional<CssDeclarations> declarations =
            style_(QStringLiteral("h") + QString::number(level));
        if (!declarations) {
            continue;
        }
        std::optional<double> pointSize;
        bool bold = false;
        for (const auto& [property, value] : *declarations) {
            if (property == QLatin1String("font-size")) {
                if (const std::optional<double> pixels = pixelsOf(value)) {
                    // The pixel size is turned into points through a font built by themeFont,
                    // since setFontPointSize takes points.
                    pointSize = themeFont(base_.family, *pixels).pointSizeF();
                }
            } else if (property == QLatin1String("font-weight")) {
                // Only the literal "bold" turns boldness on; "700" or any other value leaves each
                // fragment's own weight.
                bold = value == QLatin1String("bold");
            }
        }
        // Fragment by fragment, so inline formats inside the heading (em, sub) are kept. The
        // heading's relative size must go: the layout lets it win over any given size.
        struct Span {
            int position;
            int length;
            QTextCharFormat format;
        };
        // Spans are gathered before any format is changed, since setCharFormat can split or merge
        // the fragments being iterated.
        std::vector<Span> spans;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            spans.push_back({fragment.position(), fragment.length(), fragment.charFormat()});
        }
        for (Span& span : spans) {
            if (pointSize) {
                span.format.clearProperty(QTextFormat::FontSizeAdjustment);
                span.format.setFontPointSize(*pointSize);
            }
            if (bold) {
                span.format.setFontWeight(QFont::Bold);
            }
            // Positions are document-wide, so each cursor selects exactly one span's characters
            // and replaces their whole character format.
            QTextCursor cursor(&document_);
            cursor.setPosition(span.position);
            cursor.setPosition(span.position + span.length, QTextCursor::KeepAnchor);
            cursor.setCharFormat(span.format);
        }
    }
    // -1 matches no real width, so the next layOut sets the text width again for the new content.
    laidOutWidth_ = -1;
    updateGeometry();
    update();
}

void HtmlView::layOut(int width) const {
    if (width != laidOutWidth_) {
        // A zero or negative width is raised to 1, so a collapsed widget still gets a (very
        // narrow) layout.
        document_.setTextWidth(std::max(width, 1));
        laidOutWidth_ = width;
    }
}

int HtmlView::heightForWidth(int width) const {
    layOut(width);
    // Rounded up, so a fractional last line is never cut off.
    return static_cast<int>(std::ceil(document_.size().height()));
}

QSize HtmlView::sizeHint() const {
    // Before any layout has happened, 400 is used as the width of the hint.
    const int width = laidOutWidth_ > 0 ? laidOutWidth_ : 400;
    return {width, heightForWidth(width)};
}

QSize HtmlView::minimumSizeHint() const {
    // Zero, so parent layouts may shrink the view freely; heightForWidth supplies the real height.
    return {0, 0};
}

void HtmlView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The height is taken before the new layout, so the parent layout is asked to recompute only
    // when the text height at the new width differs.
    const int before = static_cast<int>(std::ceil(document_.size().height()));
    layOut(event->size().width());
    if (static_cast<int>(std::ceil(document_.size().height())) != before) {
        updateGeometry();
    }
}

void HtmlView::paintEvent(QPaintEvent* event) {
    // heightForWidth may have laid the text out at another width meanwhile.
    layOut(width());
    QPainter painter(this);
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = palette();
    context.palette.setColor(QPalette::Text, base_.color);
    // The layout draws only what falls in the exposed rectangle.
    context.clip = event->rect();
    painter.setClipRect(event->rect());
    document_.documentLayout()->draw(&painter, context);
}

}  // namespace lumi::notes
