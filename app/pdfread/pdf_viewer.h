// Viewer of one downloaded file. The file is read into memory once so paging never waits on the
// disk; zoom and column width persist across files, the page does not.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <optional>
#include <vector>

#include <QCoro/QCoroTask>

#include "pdfread/pdf_document_view.h"
#include "theme_provider.h"

class QLabel;
class QToolButton;

namespace engine {
class AsyncView;
}

namespace lumi::store {
class Box;
}

namespace lumi {

// A window at least this wide (logical pixels) shows the width buttons and zooms by 0.1.
inline constexpr int kWideWindowWidth = 600;

struct ViewerLimits {
    static constexpr double kMinZoom = 0.5;
    static constexpr double kMaxZoom = 3.0;
    static constexpr double kMinWidth = 0.3;
    static constexpr double kMaxWidth = 1.0;
    static constexpr double kWidthStep = 0.05;
};

bool isWideWindow(int windowWidth);
// 0.1 in a wide window, 0.05 in a narrow one.
double zoomStepFor(int windowWidth);

class _PDFViewerState : public QWidget {
    Q_OBJECT
  public:
    _PDFViewerState(QString path, QString title, QWidget* parent = nullptr);

    // Clamps, applies and stores the zoom level.
    QCoro::Task<void> _updateZoom(double level);
    // Clamps, applies and stores the width fraction.
    QCoro::Task<void> _adjustContainerWidth(double change);

    double zoomLevel() const { return zoom_; }
    double widthFraction() const { return width_; }
    bool isLoading() const { return loading_; }
    int currentPage() const { return currentPage_; }
    int pageCount() const { return pageCount_; }
    PdfViewController* controller() const { return controller_; }
    PdfDocumentView* documentView() const { return document_; }
    // The bar's buttons by tooltip ("Zoom In", ...), and the page text.
    QToolButton* barButton(const QString& tooltip) const;
    QLabel* pageLabel() const { return pageLabel_; }
    // The body's error text when the file could not be read or opened, else empty.
    QString bodyError() const;

    void redraw();

  signals:
    void redrawn();

  protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QCoro::Task<std::vector<std::uint8_t>> _loadPdfData();
    QCoro::Task<void> afterFirstFrame();
    QCoro::Task<void> watchBytes();
    QWidget* build(store::Box& settings);
    void makeDocument();
    void showBodyError(const QString& error);
    // The column as wide as the window times the width fraction, in the middle of the body.
    void placeColumn();
    int windowWidth() const;

    QString path_;
    QString title_;
    PdfViewController* controller_;
    engine::AsyncView* settingsView_;
    store::Box* settings_ = nullptr;
    std::optional<std::vector<std::uint8_t>> bytes_;
    QString readError_;
    bool bytesRead_ = false;
    double zoom_ = 1.0;
    double width_ = 1.0;
    bool loading_ = true;
    int currentPage_ = 0;
    int pageCount_ = 0;
    bool firstFrameSeen_ = false;

    // The content, made once the settings store is open.
    QWidget* content_ = nullptr;
    QWidget* body_ = nullptr;
    QWidget* column_ = nullptr;
    QWidget* spinner_ = nullptr;
    QLabel* error_ = nullptr;
    QPointer<PdfDocumentView> document_;
    QLabel* pageLabel_ = nullptr;
    QToolButton* decreaseWidth_ = nullptr;
    QToolButton* increaseWidth_ = nullptr;
    bool shownDark_ = false;
};

class PDFViewer : public QWidget {
    Q_OBJECT
  public:
    PDFViewer(QString path, QString title, QWidget* parent = nullptr);

    const QString& path() const { return path_; }
    const QString& title() const { return title_; }
    _PDFViewerState* state() const { return state_; }

  private:
    QString path_;
    QString title_;
    _PDFViewerState* state_;
};

}  // namespace lumi
