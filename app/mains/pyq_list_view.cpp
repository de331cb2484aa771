/*
 * Shows past-question records as a scrolling list of rounded cards. PyqListModel holds the records
 * and hands them out by row. PyqCardDelegate lays out each card's text with QTextLayout in three
 * fonts; it measures row heights in sizeHint, caching them per record for the current viewport
 * width, and paints a shadow, a fill, an optional focus ring and the text. PyqListView joins the
 * two, lays rows out in batches, clears the height cache on resize and emits recordChosen on a
 * click or on Return or Enter.
 */
#include "mains/pyq_list_view.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextCharFormat>
#include <QTextOption>

#include <algorithm>
#include <cmath>

#include "text_lines.h"
#include "theme_provider.h"

namespace lumi::mains {
namespace {

// A row is the card plus kOuterX and kOuterY of margin, and the text sits kPadX and kPadY inside
// the card. In a 400-pixel viewport, the text gets 400 − 32 − 32 = 336 pixels.
constexpr int kOuterX = 16;
constexpr int kOuterY = 6;
constexpr int kPadX = 16;
constexpr int kPadY = 14;
constexpr qreal kRadius = 12;
// These are the point sizes of the question, the year part and the paper part, each drawn in the
// theme's font family.
constexpr double kQuestionSize = 16;
constexpr double kYearSize = 13;
constexpr double kPaperSize = 11.5;

QString yearPart(const PYQModel& record) {
    return QStringLiteral(" Year: ") + QString::number(record.year);
}

QString paperPart(const PYQModel& record) {
    // A stored paper type wins. Otherwise the type is worked out from the topic, which can give
    // "Unknown".
    return QStringLiteral(" ") +
           (record.paperType ? *record.paperType : paperTypeOfTopic(record.topic));
}

QTextLayout::FormatRange range(int start, int length, const QFont& font, const QColor& colour) {
    QTextLayout::FormatRange r;
    r.start = start;
    r.length = length;
    r.format.setFont(font);
    r.format.setForeground(colour);
    return r;
}

}  // namespace

QString cardText(const PYQModel& record, bool showPaper) {
    // This plain string serves the display and accessibility roles; the delegate draws the same
    // parts but converts the question first.
    return record.question + yearPart(record) + (showPaper ? paperPart(record) : QString());
}

// ---- PyqListModel

PyqListModel::PyqListModel(bool showPaper, QObject* parent)
    : QAbstractListModel(parent), showPaper_(showPaper) {}

void PyqListModel::setRecords(PyqList records) {
    // A full reset tells attached views to drop every row, because the whole list is replaced at
    // once.
    beginResetModel();
    records_ = std::move(records);
    endResetModel();
}

std::shared_ptr<const PYQModel> PyqListModel::recordAt(int row) const {
    // An out-of-range row gives null, which data, sizeHint, paint and the view's choice handlers
    // all check for.
    if (row < 0 || row >= static_cast<int>(records_.size())) {
        return nullptr;
    }
    return records_[static_cast<std::size_t>(row)];
}

int PyqListModel::rowCount(const QModelIndex& parent) const {
    // The list is flat, so a valid parent has no children.
    return parent.isValid() ? 0 : static_cast<int>(records_.size());
}

QVariant PyqListModel::data(const QModelIndex& index, int role) const {
    const auto record = recordAt(index.row());
    // Every other role gets an empty variant, so the delegate supplies fonts and colours itself.
    if (!record || (role != Qt::DisplayRole && role != Qt::AccessibleTextRole)) {
        return {};
    }
    return cardText(*record, showPaper_);
}

// ---- PyqCardDelegate

PyqCardDelegate::PyqCardDelegate(const ThemeData& theme, QListView* view)
    : QStyledItemDelegate(view),
      view_(view),
      card_(theme.card.color),
      text_(theme.bodyLarge.color),
      focus_(theme.colorScheme.secondary),
      question_(themeFont(theme.fontFamily, kQuestionSize)),
      year_(themeFont(theme.fontFamily, kYearSize)),
      paper_(themeFont(theme.fontFamily, kPaperSize)),
      dark_(theme.isDark()) {}

qreal PyqCardDelegate::layOut(QTextLayout& layout, const PYQModel& record, bool showPaper,
                              qreal width) const {
    // The question is converted before its length is taken, so the year and paper ranges start
    // where the converted text ends.
    const QString question = withLineSeparators(record.question);
    const QString year = yearPart(record);
    const QString paper = showPaper ? paperPart(record) : QString();
    layout.setText(question + year + paper);
    layout.setFont(question_);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    // For a 20-character question, the year part " Year: 2019" covers characters 20 to 30 and the
    // paper part starts at 31.
    const int yearStart = static_cast<int>(question.size());
    const int paperStart = yearStart + static_cast<int>(year.size());
    QList<QTextLayout::FormatRange> formats{
        range(0, yearStart, question_, text_),
        range(yearStart, static_cast<int>(year.size()), year_, text_),
    };
    if (showPaper) {
        formats.append(range(paperStart, static_cast<int>(paper.size()), paper_, text_));
    }
    layout.setFormats(formats);
    layout.beginLayout();
    qreal height = 0;
    // Each line gets the full width and is stacked below the previous one; the sum of the line
    // heights is the text height.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    return height;
}

QSize PyqCardDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
    const int width = view_->viewport()->width();
    // A new viewport width changes every wrap, so all cached heights are dropped.
    if (width != cachedWidth_) {
        heights_.clear();
        cachedWidth_ = width;
    }
    const auto* model = static_cast<const PyqListModel*>(index.model());
    const auto record = model->recordAt(index.row());
    if (!record) {
        return QSize(width, 0);
    }
    // The cache is keyed by the record's address. Each entry also holds the shared pointer, which
    // keeps that address from being reused by another record while the entry exists.
    const auto found = heights_.constFind(record.get());
    if (found != heights_.constEnd()) {
        return QSize(width, found->height);
    }
    QTextLayout layout;
    // The text width never drops below 40 pixels, even in a very narrow viewport.
    const qreal textWidth = std::max(40, width - 2 * kOuterX - 2 * kPadX);
    const qreal text = layOut(layout, *record, model->showsPaper(), textWidth);
    // For example, a text height of 53.4 rounds up to 54, and adding 28 of padding and 12 of
    // margin gives 94.
    const int height = static_cast<int>(std::ceil(text)) + 2 * kPadY + 2 * kOuterY;
    heights_.insert(record.get(), Height{record, height});
    return QSize(width, height);
}

void PyqCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
    const auto* model = static_cast<const PyqListModel*>(index.model());
    const auto record = model->recordAt(index.row());
    if (!record) {
        return;
    }
    // The card fills the row minus the outer margins; the text is laid out again here at the
    // card's own width.
    const QRectF card = QRectF(option.rect).adjusted(kOuterX, kOuterY, -kOuterX, -kOuterY);
    QTextLayout layout;
    layOut(layout, *record, model->showsPaper(), card.width() - 2 * kPadX);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    // The shadow is the card shape moved 2 pixels down; it is more opaque on dark themes.
    painter->setBrush(QColor(0, 0, 0, dark_ ? 90 : 40));
    painter->drawRoundedRect(card.translated(0, 2), kRadius, kRadius);
    QColor fill = card_;
    if (option.state & QStyle::State_MouseOver) {
        // On hover a dark card is lightened and a light card darkened.
        fill = dark_ ? fill.lighter(115) : fill.darker(103);
    }
    painter->setBrush(fill);
    painter->drawRoundedRect(card, kRadius, kRadius);
    // The ring appears only while the list itself has focus, not merely when the row is current.
    if ((option.state & QStyle::State_HasFocus) && view_->hasFocus()) {
        painter->setPen(QPen(focus_, 2));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(card.adjusted(1, 1, -1, -1), kRadius, kRadius);
    }
    painter->setPen(text_);
    // The pen set here colours the text; the format ranges already carry the same colour.
    layout.draw(painter, card.topLeft() + QPointF(kPadX, kPadY));
    painter->restore();
}

// ---- PyqListView

PyqListView::PyqListView(const ThemeData& theme, bool showPaper, QWidget* parent)
    : QListView(parent),
      model_(new PyqListModel(showPaper, this)),
      delegate_(new PyqCardDelegate(theme, this)) {
    setObjectName(QStringLiteral("pyqList"));
    setModel(model_);
    setItemDelegate(delegate_);
    setFrameShape(QFrame::NoFrame);
    setUniformItemSizes(false);
    setLayoutMode(QListView::Batched);
    // A batch is laid out in one turn of the event loop: small enough to keep typing smooth.
    setBatchSize(10);
    // Adjust lays the items out again whenever the view is resized.
    setResizeMode(QListView::Adjust);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setMouseTracking(true);
    // The viewport needs this attribute for State_MouseOver to reach paint.
    viewport()->setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    verticalScrollBar()->setSingleStep(24);
    QPalette colours = palette();
    colours.setColor(QPalette::Base, theme.pageBackground);
    setPalette(colours);

    connect(this, &QListView::clicked, this, [this](const QModelIndex& index) {
        if (auto record = model_->recordAt(index.row())) {
            emit recordChosen(std::move(record));
        }
    });
}

void PyqListView::setRecords(PyqList records) {
    model_->setRecords(std::move(records));
}

void PyqListView::resizeEvent(QResizeEvent* event) {
    // The cache is cleared before the base class lays the rows out again, so that sizeHint
    // measures afresh.
    delegate_->clearCache();
    QListView::resizeEvent(event);
}

void PyqListView::keyPressEvent(QKeyEvent* event) {
    // Return or Enter emits only when there is a current row; otherwise the key goes to QListView.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (auto record = model_->recordAt(currentIndex().row())) {
            emit recordChosen(std::move(record));
            return;
        }
    }
    QListView::keyPressEvent(event);
}

}  // namespace lumi::mains
