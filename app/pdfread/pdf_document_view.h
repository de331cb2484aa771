// The viewer component: a scrolling column of the pages of one in-memory PDF document. Pages
// are laid out from their sizes and drawn from images that the rendering plugin makes on its own
// thread; only the parts of pages in view, and a margin around them, are rendered and kept.
#pragma once

#include <QAbstractScrollArea>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QSizeF>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <QCoro/QCoroTask>

#include "pdfread/pdf_renderer.h"

class QTimer;

namespace lumi {

class PdfDocumentView;

// Drives a view: zoom and page turning. A controller outlives nothing: it does nothing once its
// view is gone.
class PdfViewController : public QObject {
    Q_OBJECT
  public:
    explicit PdfViewController(QObject* parent = nullptr) : QObject(parent) {}

    void setZoomLevel(double level);
    void nextPage();
    void previousPage();
    double zoomLevel() const;

  private:
    friend class PdfDocumentView;
    QPointer<PdfDocumentView> view_;
};

// Where page tops and sizes lie for a viewport width and zoom: pure arithmetic, no widgets.
struct PageLayout {
    static constexpr int kGap = 8;
    static constexpr int kMargin = 8;

    // Page sizes in points; width of the viewport in logical pixels.
    PageLayout(const QList<QSizeF>& pageSizes, int viewportWidth, double zoom);

    QRectF pageRect(int index) const;  // in content coordinates
    double contentHeight() const { return height_; }
    double contentWidth() const { return width_; }
    int pageCount() const { return int(rects_.size()); }
    // The first and last page that meet [top, bottom); {-1, -1} when none.
    std::pair<int, int> pagesBetween(double top, double bottom) const;
    // The page whose extent holds y (the gap below a page counts with it).
    int pageAt(double y) const;
    // The page that fills most of [top, bottom), the first of those that fill as much; -1 when
    // none is there.
    int mostShownBetween(double top, double bottom) const;

  private:
    std::vector<QRectF> rects_;
    double height_ = 0;
    double width_ = 0;
};

class PdfDocumentView : public QAbstractScrollArea {
    Q_OBJECT
  public:
    static constexpr double kMinZoom = 0.5;
    static constexpr double kMaxZoom = 3.0;
    // Renders in flight at once; the plugin does one at a time.
    static constexpr int kMaxInFlight = 2;
    // Of a page taller than the view, only the part in view is held and this many logical pixels
    // beyond it on each side, so that a scroll of a wheel step shows no blank rows while the part
    // now in view is rendered.
    static constexpr int kHeldMargin = 128;

    // Opens the bytes at once through the renderer; the controller then drives this view.
    PdfDocumentView(std::vector<std::uint8_t> bytes, PdfViewController* controller,
                    double initialZoom, PdfRenderer renderer = PdfRenderer(),
                    QWidget* parent = nullptr);
    ~PdfDocumentView() override;

    double zoomLevel() const { return zoom_; }
    // 1-based; 0 before the document is loaded.
    int currentPage() const { return currentPage_; }
    int pageCount() const { return int(pageSizes_.size()); }
    bool isLoaded() const { return loaded_; }
    // Pages whose image is held now, the pixels of those images, and renders under way.
    std::vector<int> renderedPages() const;
    qint64 heldPixels() const;
    int rendersInFlight() const { return inFlight_; }
    // True when every page in view is drawn from an image at the current size that holds all of
    // it that is in view.
    bool isSettled() const;

    void setZoomLevel(double level);
    void nextPage();
    void previousPage();
    void goToPage(int pageNumber);

  signals:
    void documentLoaded(int pageCount);
    void loadFailed(const QString& reason);
    void pageChanged(int pageNumber);
    // A zoom asked for inside the view (Ctrl and the wheel, Ctrl + and -).
    void zoomLevelChanged(double level);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    struct PageImage {
        QImage image;
        QSize target;  // the page's pixel size it was rendered for
        QRect part;    // the part of the page it holds, in those pixels
    };

    QCoro::Task<void> load(std::vector<std::uint8_t> bytes);
    QCoro::Task<void> renderPage(int index, QSize target, QRect part, quint64 generation);
    void relayout(std::optional<std::pair<int, double>> keep = std::nullopt);
    void scheduleUpdate();
    void updateVisible();
    QSize targetSize(int index) const;
    // The part of a page in view, in the pixels of the page at `target`; empty when none is.
    QRect visiblePart(int index, QSize target) const;
    // The part of a page in view to hold: what is in view and `margins` times kHeldMargin
    // around it, or the whole page when it is no taller than the view.
    QRect wantedPart(int index, QSize target, int margins) const;
    // Whether the image held for a page at `target` serves while the view stays as it is.
    bool isHeld(int index, QSize target) const;
    std::pair<int, double> anchor() const;  // page and fraction at the top of the view

    PdfRenderer renderer_;
    QPointer<PdfViewController> controller_;
    std::optional<std::int64_t> documentId_;
    QList<QSizeF> pageSizes_;
    std::unique_ptr<PageLayout> layout_;
    std::map<int, PageImage> images_;
    std::map<int, QSize> pending_;  // page -> size asked for
    int inFlight_ = 0;
    quint64 generation_ = 0;
    double zoom_;
    int currentPage_ = 0;
    bool loaded_ = false;
    // A page asked for by number stays the current one until the view is scrolled by hand,
    // even where the view cannot scroll so far (the last pages of a document).
    bool keepPage_ = false;
    bool movingItself_ = false;  // the scroll bar is being set from here, not by hand
    QTimer* updateTimer_;
};

}  // namespace lumi
