/*
 * Lays out every paragraph into its own QTextLayout, stacked top to bottom between fixed margins,
 * with a gap of kParagraphGap font sizes between paragraphs. relayout keeps the layouts for the
 * current width in placed_, which paintEvent draws. heightForWidth runs the same layOut but keeps
 * only the height. setFontSize and resizeEvent both lay the page out again.
 */
#include "mains/reader_page.h"

#include <QPainter>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <cmath>

#include "text_lines.h"
#include "theme_provider.h"

namespace lumi::mains {
namespace {

constexpr int kMarginX = 20;
constexpr int kMarginTop = 20;
constexpr int kMarginBottom = 28;
// At the default 16 px font the gap is 12 px.
constexpr double kParagraphGap = 0.75;  // of the font size

}  // namespace

ReaderPage::ReaderPage(std::vector<Paragraph> paragraphs, QString family, QColor ink, QColor paper,
                       QWidget* parent)
    : QWidget(parent),
      paragraphs_(std::move(paragraphs)),
      family_(std::move(family)),
      ink_(ink),
      paper_(paper) {
    setObjectName(QStringLiteral("readerPage"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ReaderPage::setFontSize(double pixelSize) {
    size_ = pixelSize;
    // updateGeometry makes the parent layout ask heightForWidth again for the new size.
    updateGeometry();
    relayout();
}

QFont ReaderPage::fontOf(const Paragraph& paragraph) const {
    return themeFont(family_, size_, paragraph.bold ? 700 : 400);
}

std::vector<ReaderPage::Placed> ReaderPage::layOut(int width, int* height) const {
    // The line width is never below 40 px: a 70 px page would give 30 px and gets 40 instead, so
    // very narrow pages still wrap.
    const qreal lineWidth = std::max(40, width - 2 * kMarginX);
    qreal top = kMarginTop;
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    std::vector<Placed> placed;
    for (std::size_t i = 0; i < paragraphs_.size(); ++i) {
        auto layout = std::make_unique<QTextLayout>(withLineSeparators(paragraphs_[i].text),
                                                    fontOf(paragraphs_[i]));
        layout->setTextOption(option);
        layout->beginLayout();
        qreal paragraphHeight = 0;
        for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
            line.setLineWidth(lineWidth);
            // Lines are placed relative to their paragraph; the paragraph's own place is kept in
            // at.
            line.setPosition(QPointF(0, paragraphHeight));
            paragraphHeight += line.height();
        }
        layout->endLayout();
        placed.push_back({std::move(layout), QPointF(kMarginX, top)});
        // The gap falls only between paragraphs. For example, at 16 px with paragraphs 40 and 60
        // px high, top ends at 20+40+12+60 = 132, so the page height is 160 with the bottom
        // margin.
        top += paragraphHeight + (i + 1 < paragraphs_.size() ? size_ * kParagraphGap : 0);
    }
    *height = static_cast<int>(std::ceil(top)) + kMarginBottom;
    return placed;
}

void ReaderPage::relayout() {
    int height = 0;
    placed_ = layOut(width(), &height);
    update();
}

int ReaderPage::heightForWidth(int width) const {
    int height = 0;
    // Lays out the whole text and throws the layouts away, at every call.
    layOut(width, &height);
    return height;
}

QSize ReaderPage::sizeHint() const {
    const int width = 600;
    return QSize(width, heightForWidth(width));
}

void ReaderPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

void ReaderPage::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), paper_);
    painter.setPen(ink_);
    for (const Placed& p : placed_) {
        p.layout->draw(&painter, p.at);
    }
}

}  // namespace lumi::mains
