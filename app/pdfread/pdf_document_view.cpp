#include "pdfread/pdf_document_view.h"

#include <QDebug>
#include <QKeyEvent>
#include <QPainter>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <exception>
#include <set>

namespace lumi {
namespace {

// A page is never rendered larger than this, however far it is zoomed; it is then scaled up.
constexpr std::int64_t kMaxPagePixels = std::int64_t{4096} * 4096;
constexpr double kWheelZoomStep = 0.1;

}  // namespace

// ---- PdfViewController

void PdfViewController::setZoomLevel(double level) {
    if (view_) {
        view_->setZoomLevel(level);
    }
}

void PdfViewController::nextPage() {
    if (view_) {
        view_->nextPage();
    }
}

void PdfViewController::previousPage() {
    if (view_) {
        view_->previousPage();
    }
}

double PdfViewController::zoomLevel() const {
    return view_ ? view_->zoomLevel() : 1.0;
}

// ---- PageLayout

PageLayout::PageLayout(const QList<QSizeF>& pageSizes, int viewportWidth, double zoom) {
    double widest = 0;
    for (const QSizeF& size : pageSizes) {
        widest = std::max(widest, size.width());
    }
    const double available = std::max(1, viewportWidth - 2 * kMargin);
    const double scale = widest > 0 ? available * zoom / widest : 1.0;
    // A page that fits to within rounding takes the view's own width: the scale's rounding error
    // would otherwise make the content a pixel wider and show a horizontal scroll bar.
    const double fitted = widest * scale + 2 * kMargin;
    width_ = fitted <= viewportWidth + 0.01 ? double(viewportWidth) : fitted;
    double top = kMargin;
    rects_.reserve(size_t(pageSizes.size()));
    for (const QSizeF& size : pageSizes) {
        const double w = size.width() * scale;
        const double h = size.height() * scale;
        rects_.emplace_back((width_ - w) / 2, top, w, h);
        top += h + kGap;
    }
    height_ = rects_.empty() ? 0 : top - kGap + kMargin;
}

QRectF PageLayout::pageRect(int index) const {
    return index >= 0 && index < pageCount() ? rects_[size_t(index)] : QRectF();
}

int PageLayout::pageAt(double y) const {
    if (rects_.empty()) {
        return -1;
    }
    // The last page whose top is at or above y.
    const auto after =
        std::upper_bound(rects_.begin(), rects_.end(), y,
                         [](double value, const QRectF& r) { return value < r.top(); });
    return after == rects_.begin() ? 0 : int(after - rects_.begin()) - 1;
}

std::pair<int, int> PageLayout::pagesBetween(double top, double bottom) const {
    if (rects_.empty() || bottom <= top) {
        return {-1, -1};
    }
    int first = pageAt(top);
    if (rects_[size_t(first)].bottom() <= top && first + 1 < pageCount()) {
        ++first;  // top lies in the gap below it
    }
    int last = pageAt(bottom - 0.001);
    if (rects_[size_t(first)].top() >= bottom) {
        return {-1, -1};
    }
    return {first, std::max(first, last)};
}

int PageLayout::mostShownBetween(double top, double bottom) const {
    const auto [first, last] = pagesBetween(top, bottom);
    int best = first;
    double most = -1;
    for (int page = first; first >= 0 && page <= last; ++page) {
        const QRectF& rect = rects_[size_t(page)];
        const double shown = std::min(rect.bottom(), bottom) - std::max(rect.top(), top);
        if (shown > most) {
            most = shown;
            best = page;
        }
    }
    return best;
}

// ---- PdfDocumentView

PdfDocumentView::PdfDocumentView(std::vector<std::uint8_t> bytes, PdfViewController* controller,
                                 double initialZoom, PdfRenderer renderer, QWidget* parent)
    : QAbstractScrollArea(parent),
      renderer_(renderer),
      controller_(controller),
      zoom_(std::clamp(initialZoom, kMinZoom, kMaxZoom)),
      updateTimer_(new QTimer(this)) {
    setObjectName(QStringLiteral("pdfDocumentView"));
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    verticalScrollBar()->setSingleStep(40);
    horizontalScrollBar()->setSingleStep(40);
    viewport()->setAutoFillBackground(false);
    updateTimer_->setSingleShot(true);
    updateTimer_->setInterval(0);
    connect(updateTimer_, &QTimer::timeout, this, &PdfDocumentView::updateVisible);
    if (controller_) {
        controller_->view_ = this;
    }
    load(std::move(bytes));
}

PdfDocumentView::~PdfDocumentView() {
    if (documentId_) {
        renderer_.close(*documentId_);
    }
}

QCoro::Task<void> PdfDocumentView::load(std::vector<std::uint8_t> bytes) {
    QPointer<PdfDocumentView> self(this);
    // A copy: the view may be gone when the answers come.
    const PdfRenderer renderer = renderer_;
    std::optional<std::int64_t> id;
    try {
        auto opening = renderer.open(std::move(bytes));
        const PdfDocumentInfo info = co_await std::move(opening);
        id = info.id;
        if (!self) {
            renderer.close(info.id);
            co_return;
        }
        documentId_ = info.id;
        auto sizing = renderer.pageSizes(info.id);
        const QList<QSizeF> sizes = co_await std::move(sizing);
        if (!self) {
            co_return;  // its destructor closed the document
        }
        pageSizes_ = sizes;
    } catch (const std::exception& e) {
        if (self) {
            emit self->loadFailed(QString::fromUtf8(e.what()));
        }
        co_return;
    }
    loaded_ = true;
    currentPage_ = pageSizes_.isEmpty() ? 0 : 1;
    relayout();
    emit documentLoaded(pageCount());
    scheduleUpdate();
}

void PdfDocumentView::relayout(std::optional<std::pair<int, double>> keep) {
    if (!loaded_) {
        return;
    }
    QScrollBar* vertical = verticalScrollBar();
    QScrollBar* horizontal = horizontalScrollBar();
    // Across, the middle of the view stays where it was on the content; a page that fitted
    // before is shown from its left edge, where its lines begin.
    const double across =
        layout_ && horizontal->maximum() > 0
            ? (horizontal->value() + viewport()->width() / 2.0) / layout_->contentWidth()
            : -1;
    layout_ = std::make_unique<PageLayout>(pageSizes_, viewport()->width(), zoom_);
    const QScopedValueRollback<bool> moving(movingItself_, true);
    vertical->setRange(
        0, std::max(0, int(std::ceil(layout_->contentHeight())) - viewport()->height()));
    vertical->setPageStep(viewport()->height());
    horizontal->setRange(
        0, std::max(0, int(std::ceil(layout_->contentWidth())) - viewport()->width()));
    horizontal->setPageStep(viewport()->width());
    if (keep && keep->first >= 0) {
        const QRectF rect = layout_->pageRect(keep->first);
        // Rounded up, so the point read back lies on the same page, never in the gap above.
        vertical->setValue(
            int(std::ceil(rect.top() + keep->second * rect.height() - PageLayout::kMargin)));
        horizontal->setValue(across < 0 ? 0
                                        : int(std::lround(across * layout_->contentWidth() -
                                                          viewport()->width() / 2.0)));
    }
    viewport()->update();
}

std::pair<int, double> PdfDocumentView::anchor() const {
    if (!layout_) {
        return {-1, 0.0};
    }
    // The point a new layout keeps in place.
    const double top = verticalScrollBar()->value() + PageLayout::kMargin;
    const int page = layout_->pageAt(top);
    const QRectF rect = layout_->pageRect(page);
    return {page, rect.height() > 0 ? (top - rect.top()) / rect.height() : 0.0};
}

void PdfDocumentView::scheduleUpdate() {
    if (!updateTimer_->isActive()) {
        updateTimer_->start();
    }
}

QSize PdfDocumentView::targetSize(int index) const {
    const QRectF rect = layout_->pageRect(index);
    const double ratio = devicePixelRatioF();
    double width = std::max(1.0, std::round(rect.width() * ratio));
    double height = std::max(1.0, std::round(rect.height() * ratio));
    const double area = width * height;
    double shrink = 1.0;
    if (area > double(kMaxPagePixels)) {
        shrink = std::sqrt(double(kMaxPagePixels) / area);
    }
    shrink = std::min({shrink, PdfRenderer::kMaxSide / width, PdfRenderer::kMaxSide / height});
    return QSize(std::max(1, int(width * shrink)), std::max(1, int(height * shrink)));
}

QRect PdfDocumentView::visiblePart(int index, QSize target) const {
    const QRectF page = layout_->pageRect(index);
    const QRectF view(horizontalScrollBar()->value(), verticalScrollBar()->value(),
                      viewport()->width(), viewport()->height());
    const QRectF shown = page.intersected(view);
    if (shown.isEmpty()) {
        return {};
    }
    // In the page's pixels, out to whole ones.
    const double sx = target.width() / page.width();
    const double sy = target.height() / page.height();
    const QPoint topLeft(int(std::floor((shown.left() - page.left()) * sx)),
                         int(std::floor((shown.top() - page.top()) * sy)));
    const QPoint bottomRight(int(std::ceil((shown.right() - page.left()) * sx)) - 1,
                             int(std::ceil((shown.bottom() - page.top()) * sy)) - 1);
    return QRect(topLeft, bottomRight).intersected(QRect(QPoint(0, 0), target));
}

QRect PdfDocumentView::wantedPart(int index, QSize target, int margins) const {
    const QRect whole(QPoint(0, 0), target);
    const QRectF page = layout_->pageRect(index);
    if (page.height() <= viewport()->height()) {
        return whole;  // a turn to it shows all of it
    }
    const QRect shown = visiblePart(index, target);
    if (shown.isEmpty()) {
        return {};
    }
    const int margin = int(std::ceil(kHeldMargin * margins * target.height() / page.height()));
    return shown.adjusted(-margin, -margin, margin, margin).intersected(whole);
}

bool PdfDocumentView::isHeld(int index, QSize target) const {
    const QRect shown = visiblePart(index, target);
    if (shown.isEmpty()) {
        return true;
    }
    const auto held = images_.find(index);
    if (held == images_.end() || held->second.target != target) {
        return false;
    }
    const PageImage& image = held->second;
    // A page that failed stays blank at this size. A part is kept while the view stays inside
    // it and it is not much more than what is wanted now.
    return image.image.isNull() ||
           (image.part.contains(shown) && wantedPart(index, target, 2).contains(image.part));
}

void PdfDocumentView::updateVisible() {
    if (!loaded_ || !layout_ || !documentId_) {
        return;
    }
    const double top = verticalScrollBar()->value();
    const auto [first, last] = layout_->pagesBetween(top, top + viewport()->height());
    if (first < 0) {
        return;
    }
    // The page that fills most of the view; at the very end, the last page.
    const QScrollBar* vertical = verticalScrollBar();
    const int shown = vertical->maximum() > 0 && vertical->value() >= vertical->maximum()
                          ? pageCount()
                          : layout_->mostShownBetween(top, top + viewport()->height()) + 1;
    if (!keepPage_ && shown != currentPage_) {
        currentPage_ = shown;
        emit pageChanged(currentPage_);
    }

    // A page out of view gives its image up at once: images are the bulk of the viewer's memory.
    for (auto it = images_.begin(); it != images_.end();) {
        it = it->first < first || it->first > last ? images_.erase(it) : std::next(it);
    }
    for (int page = first; page <= last; ++page) {
        if (inFlight_ >= kMaxInFlight) {
            break;
        }
        const QSize target = targetSize(page);
        if (isHeld(page, target)) {
            continue;
        }
        const auto asked = pending_.find(page);
        if (asked != pending_.end()) {
            continue;  // its answer comes first; a new part is asked for afterwards
        }
        renderPage(page, target, wantedPart(page, target, 1), generation_);
    }
}

QCoro::Task<void> PdfDocumentView::renderPage(int index, QSize target, QRect part,
                                              quint64 generation) {
    QPointer<PdfDocumentView> self(this);
    const PdfRenderer renderer = renderer_;
    const std::int64_t id = *documentId_;
    ++inFlight_;
    pending_[index] = target;
    QImage image;
    try {
        auto rendering = renderer.render(id, index, target, part);
        image = co_await std::move(rendering);
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("Page %1 could not be rendered: %2")
                                    .arg(index + 1)
                                    .arg(QString::fromUtf8(e.what()));
    }
    if (!self) {
        co_return;
    }
    --inFlight_;
    pending_.erase(index);
    if (generation != generation_) {
        co_return;
    }
    const double top = verticalScrollBar()->value();
    const auto [first, last] = layout_->pagesBetween(top, top + viewport()->height());
    if (index < first || index > last) {
        scheduleUpdate();  // scrolled away while it was rendered
        co_return;
    }
    if (!image.isNull()) {
        image.setDevicePixelRatio(devicePixelRatioF());
        images_[index] = PageImage{std::move(image), target, part};
        viewport()->update();
    } else {
        // Drawn as a blank page; asking again would fail the same way.
        images_[index] = PageImage{QImage(), target, QRect(QPoint(0, 0), target)};
    }
    scheduleUpdate();
}

std::vector<int> PdfDocumentView::renderedPages() const {
    std::vector<int> pages;
    for (const auto& [page, held] : images_) {
        if (!held.image.isNull()) {
            pages.push_back(page);
        }
    }
    return pages;
}

qint64 PdfDocumentView::heldPixels() const {
    qint64 pixels = 0;
    for (const auto& [page, held] : images_) {
        pixels += qint64(held.image.width()) * held.image.height();
    }
    return pixels;
}

bool PdfDocumentView::isSettled() const {
    if (!loaded_ || !layout_) {
        return false;
    }
    const double top = verticalScrollBar()->value();
    const auto [first, last] = layout_->pagesBetween(top, top + viewport()->height());
    for (int page = first; first >= 0 && page <= last; ++page) {
        if (!isHeld(page, targetSize(page))) {
            return false;
        }
    }
    return true;
}

void PdfDocumentView::setZoomLevel(double level) {
    const double zoom = std::clamp(level, kMinZoom, kMaxZoom);
    if (zoom == zoom_) {
        return;
    }
    const auto keep = anchor();
    zoom_ = zoom;
    relayout(keep);
    scheduleUpdate();
}

void PdfDocumentView::goToPage(int pageNumber) {
    if (!loaded_ || pageNumber < 1 || pageNumber > pageCount()) {
        return;
    }
    // Asked for by number, so it is the current page even where the view cannot scroll so far
    // (the last pages of a document).
    keepPage_ = true;
    const QRectF rect = layout_->pageRect(pageNumber - 1);
    {
        // Rounded up: page tops are fractional, and rounded down the page would be read back
        // as the one before.
        const QScopedValueRollback<bool> moving(movingItself_, true);
        verticalScrollBar()->setValue(int(std::ceil(rect.top() - PageLayout::kMargin)));
    }
    if (currentPage_ != pageNumber) {
        currentPage_ = pageNumber;
        emit pageChanged(pageNumber);
    }
    scheduleUpdate();
}

void PdfDocumentView::nextPage() {
    if (loaded_ && currentPage_ < pageCount()) {
        goToPage(currentPage_ + 1);
    }
}

void PdfDocumentView::previousPage() {
    if (loaded_ && currentPage_ > 1) {
        goToPage(currentPage_ - 1);
    }
}

void PdfDocumentView::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    if (!layout_) {
        return;
    }
    const double top = verticalScrollBar()->value();
    const double left = horizontalScrollBar()->value();
    const auto [first, last] = layout_->pagesBetween(top, top + viewport()->height());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const double ratio = devicePixelRatioF();
    for (int page = first; first >= 0 && page <= last; ++page) {
        const QRectF rect = layout_->pageRect(page).translated(-left, -top);
        const auto held = images_.find(page);
        if (held == images_.end() || held->second.image.isNull()) {
            painter.fillRect(rect, Qt::white);
            continue;
        }
        const PageImage& shown = held->second;
        const QSize target = targetSize(page);
        const bool fullSize = shown.target == target &&
                              std::abs(target.width() - rect.width() * ratio) < 1 &&
                              std::abs(target.height() - rect.height() * ratio) < 1;
        if (!fullSize || !shown.part.contains(visiblePart(page, target))) {
            painter.fillRect(rect, Qt::white);  // until the part now in view comes
        }
        if (fullSize) {
            // Rendered for this very size: copied pixel for pixel, which costs a fraction of
            // scaling it by the rounding between the page's size and the image's.
            painter.drawImage(
                QPointF(rect.topLeft().toPoint()) + QPointF(shown.part.topLeft()) / ratio,
                shown.image);
            continue;
        }
        // Until the new size comes: scaled to where its part lies on the page.
        const double sx = rect.width() / shown.target.width();
        const double sy = rect.height() / shown.target.height();
        painter.drawImage(
            QRectF(rect.left() + shown.part.x() * sx, rect.top() + shown.part.y() * sy,
                   shown.part.width() * sx, shown.part.height() * sy),
            shown.image);
    }
}

void PdfDocumentView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    relayout(anchor());
    scheduleUpdate();
}

void PdfDocumentView::scrollContentsBy(int, int) {
    if (!movingItself_) {
        keepPage_ = false;  // scrolled by hand: the page number follows the view again
    }
    viewport()->update();
    scheduleUpdate();
}

void PdfDocumentView::wheelEvent(QWheelEvent* event) {
    if (event->modifiers() & Qt::ControlModifier) {
        const int steps = event->angleDelta().y() / 120;
        if (steps != 0) {
            emit zoomLevelChanged(zoom_ + steps * kWheelZoomStep);
        }
        event->accept();
        return;
    }
    QAbstractScrollArea::wheelEvent(event);
}

void PdfDocumentView::keyPressEvent(QKeyEvent* event) {
    if (event->modifiers() & Qt::ControlModifier) {
        if (event->key() == Qt::Key_Plus || event->key() == Qt::Key_Equal) {
            emit zoomLevelChanged(zoom_ + kWheelZoomStep);
            return;
        }
        if (event->key() == Qt::Key_Minus) {
            emit zoomLevelChanged(zoom_ - kWheelZoomStep);
            return;
        }
    }
    QAbstractScrollArea::keyPressEvent(event);
}

}  // namespace lumi
