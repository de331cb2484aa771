/*
 * Shows one PDF file full-screen: an app bar, a centred column holding the document view under a
 * spinner, and a bottom bar with zoom, width and page controls. The constructor starts two jobs
 * that may end in either order: opening the settings box, whose arrival builds the content through
 * an AsyncView, and reading the file, which keeps the bytes. Whichever ends second calls
 * makeDocument, which hands the bytes to PdfDocumentView. The document's signals feed the page
 * count, current page and zoom back into the state, and redraw brings the bar and the column's
 * placement in line with them. On wide windows the stored width and zoom are loaded after the
 * first frame, and each button change is written back to the settings.
 */
#include "pdfread/pdf_viewer.h"

#include <QFile>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>

#include <QCoro/QCoroTimer>

#include "engine/async_view.h"
#include "engine/codec.h"
#include "engine/navigator.h"
#include "engine/screen_timers.h"
#include "icons.h"
#include "lumi/store/box.h"
#include "pdfread/library_widgets.h"
#include "settings_store.h"
#include "widgets/app_bar.h"
#include "widgets/spinner_page.h"

namespace lumi {
namespace {

// Read in pieces with a turn of the event loop between them, so a large file does not hold up
// the screen.
constexpr qint64 kReadPiece = 4 * 1024 * 1024;

// One bar button: its icon name, its tooltip (which also picks its action and its object name),
// and whether it belongs to wide windows.
struct BarButton {
    const char* icon;
    const char* tooltip;
    bool wideOnly;
};

// The bottom bar from left to right; the page text stands between the page buttons.
constexpr BarButton kBarButtons[] = {
    {"zoom_out", "Zoom Out", false},
    {"close_fullscreen", "Decrease Width", true},
    {"navigate_before", "Previous Page", false},
    {"navigate_next", "Next Page", false},
    {"open_in_full", "Increase Width", true},
    {"zoom_in", "Zoom In", false},
};

}  // namespace

bool isWideWindow(int windowWidth) {
    // A width of exactly kWideWindowWidth already counts as wide.
    return windowWidth >= kWideWindowWidth;
}

double zoomStepFor(int windowWidth) {
    // One Zoom In from 1.0 gives 1.1 on a wide window and 1.05 on a narrow one.
    return isWideWindow(windowWidth) ? 0.1 : 0.05;
}

PDFViewer::PDFViewer(QString path, QString title, QWidget* parent)
    : QWidget(parent), path_(std::move(path)), title_(std::move(title)) {
    setObjectName(QStringLiteral("pdfViewer"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    state_ = new _PDFViewerState(path_, title_, this);
    layout->addWidget(state_);
}

_PDFViewerState::_PDFViewerState(QString path, QString title, QWidget* parent)
    : QWidget(parent),
      path_(std::move(path)),
      title_(std::move(title)),
      controller_(new PdfViewController(this)),
      settingsView_(new engine::AsyncView(this)) {
    setObjectName(QStringLiteral("pdfViewerState"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(settingsView_);
    // The content is built only once the settings box is open; the file read starts at once beside
    // it.
    settingsView_->watch(_initBox(), [this](store::Box* box) { return build(*box); });
    watchBytes();
}

QCoro::Task<std::vector<std::uint8_t>> _PDFViewerState::_loadPdfData() {
    QPointer<_PDFViewerState> self(this);
    QFile file(path_);
    // A file that cannot be opened throws; watchBytes catches it and the body shows the message.
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error(file.errorString().toStdString());
    }
    // Read straight into the bytes, with no buffer for a piece beside them, and with room for the
    // message that takes them to the plugin, which is then built around them instead of a copy.
    std::vector<std::uint8_t> bytes;
    bytes.reserve(size_t(std::max<qint64>(0, file.size())) + engine::kMessageRoom);
    // A negative size counts as zero, and the loop then grows the vector one piece at a time.
    bytes.resize(size_t(std::max<qint64>(0, file.size())));
    size_t filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            if (file.atEnd()) {
                break;
            }
            bytes.resize(filled + size_t(kReadPiece));  // it has grown since it was opened
        }
        const qint64 got = file.read(reinterpret_cast<char*>(bytes.data() + filled),
                                     qint64(std::min(bytes.size() - filled, size_t(kReadPiece))));
        if (got < 0) {
            throw std::runtime_error(file.errorString().toStdString());
        }
        if (got == 0) {
            break;
        }
        filled += size_t(got);
        // A zero sleep yields to the event loop; the page may close meanwhile, so the guard is
        // checked before going on.
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        if (!self) {
            co_return {};
        }
    }
    // Trims the spare piece room when the file grew by less than a piece, or the short count when
    // it shrank.
    bytes.resize(filled);
    co_return bytes;
}

QCoro::Task<void> _PDFViewerState::watchBytes() {
    QPointer<_PDFViewerState> self(this);
    std::optional<std::vector<std::uint8_t>> bytes;
    QString error;
    try {
        auto reading = _loadPdfData();
        bytes = co_await std::move(reading);
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    if (!self) {
        co_return;
    }
    // Set on success and failure alike, so build knows the read has ended; bytes_ and readError_
    // then hold exactly one outcome.
    bytesRead_ = true;
    if (bytes) {
        bytes_ = std::move(bytes);
    } else {
        readError_ = error;
    }
    // With the content already built, the document is made now; otherwise build does it when the
    // settings arrive.
    if (content_) {
        makeDocument();
    }
}

int _PDFViewerState::windowWidth() const {
    // The top-level window's width, not this widget's; wideness, zoom steps and column width are
    // all measured against it.
    return window()->width();
}

QWidget* _PDFViewerState::build(store::Box& settings) {
    // Keeps the box for later reads and writes; from here on content_ is non-null, which is what
    // lets watchBytes and redraw act.
    settings_ = &settings;
    shownDark_ = settings::isDarkMode(settings);
    const ThemeData& theme = themeFor(shownDark_);
    content_ = new QWidget;
    content_->setObjectName(QStringLiteral("pdfViewerContent"));
    auto* layout = new QVBoxLayout(content_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(makeAppBar(title_, theme));

    // The column and the error text are placed by hand (placeColumn): a column in a layout
    // would hold the window at its width.
    body_ = new QWidget;
    body_->setObjectName(QStringLiteral("pdfViewerBody"));
    // The filter places the column again whenever the body is resized.
    body_->installEventFilter(this);
    column_ = new QWidget(body_);
    column_->setObjectName(QStringLiteral("pdfViewerColumn"));
    auto* stack = new QStackedLayout(column_);
    // StackAll keeps the document and the spinner shown together, the spinner raised over the
    // document while it loads.
    stack->setStackingMode(QStackedLayout::StackAll);
    spinner_ = makeSpinnerPage();
    stack->addWidget(spinner_);
    // A child of the body, not of the column, so it still shows when showBodyError hides the
    // column.
    error_ = new QLabel(body_);
    error_->setObjectName(QStringLiteral("pdfViewerError"));
    error_->setAlignment(Qt::AlignCenter);
    error_->setWordWrap(true);
    error_->setFont(fontFor(theme.bodyLarge, error_->font()));
    setRole(error_, role::bodyLarge);
    error_->hide();
    layout->addWidget(body_, 1);

    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("pdfViewerBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    QColor barColour = theme.colorScheme.background;
    barColour.setAlphaF(0.9f);
    bar->setStyleSheet(QStringLiteral("QWidget#pdfViewerBar { background-color: %1; }")
                           .arg(barColour.name(QColor::HexArgb)));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 8, 0, 8);
    row->addStretch();
    // Each button's object name comes from its tooltip, so barButton can find it, and the tooltip
    // also decides which action it is wired to.
    for (const BarButton& entry : kBarButtons) {
        auto* button = new QToolButton;
        const QString tip = QString::fromLatin1(entry.tooltip);
        button->setObjectName(QStringLiteral("barButton:") + tip);
        button->setIcon(icons::icon(QString::fromLatin1(entry.icon), theme.icon, 24));
        button->setIconSize(QSize(24, 24));
        button->setToolTip(tip);
        button->setAccessibleName(tip);
        button->setAutoRaise(true);
        button->setCursor(Qt::PointingHandCursor);
        setRole(button, role::appBarButton);
        row->addWidget(button);
        row->addStretch();
        if (tip == QLatin1String("Zoom Out") || tip == QLatin1String("Zoom In")) {
            const double sign = tip == QLatin1String("Zoom In") ? 1.0 : -1.0;
            connect(button, &QToolButton::clicked, this,
                    [this, sign] { _updateZoom(zoom_ + sign * zoomStepFor(windowWidth())); });
        } else if (tip == QLatin1String("Decrease Width") ||
                   tip == QLatin1String("Increase Width")) {
            // Width buttons change the width by kWidthStep and are remembered so redraw can hide
            // them on narrow windows.
            const double change =
                (tip == QLatin1String("Increase Width") ? 1 : -1) * ViewerLimits::kWidthStep;
            connect(button, &QToolButton::clicked, this,
                    [this, change] { _adjustContainerWidth(change); });
            (change < 0 ? decreaseWidth_ : increaseWidth_) = button;
        } else if (tip == QLatin1String("Previous Page")) {
            connect(button, &QToolButton::clicked, controller_, &PdfViewController::previousPage);
            // Added right after Previous Page, so the page text sits between the two page buttons
            // with stretches on both sides.
            pageLabel_ = new QLabel;
            pageLabel_->setObjectName(QStringLiteral("pdfPageNumber"));
            pageLabel_->setAlignment(Qt::AlignCenter);
            TextStyle pageText = theme.bodyLarge;
            pageText.size = pageText.size.value_or(16);
            pageLabel_->setFont(fontFor(pageText, pageLabel_->font()));
            pageLabel_->setStyleSheet(QStringLiteral("color: %1; background: transparent;")
                                          .arg(theme.bodyLarge.color.name(QColor::HexArgb)));
            row->addWidget(pageLabel_);
            row->addStretch();
        } else {
            // The one entry left, Next Page.
            connect(button, &QToolButton::clicked, controller_, &PdfViewController::nextPage);
        }
    }
    layout->addWidget(bar);
    applyTheme(content_, theme);
    // With the file already read, the document goes in now; otherwise watchBytes does it.
    if (bytesRead_) {
        makeDocument();
    }
    redraw();
    return content_;
}

void _PDFViewerState::makeDocument() {
    // A failed read leaves bytes_ empty, so the body shows the read error instead of a document.
    if (!bytes_) {
        showBodyError(QStringLiteral("Error loading PDF: ") + readError_);
        return;
    }
    // The view starts at the current zoom, which afterFirstFrame may already have loaded.
    auto* document = new PdfDocumentView(std::move(*bytes_), controller_, zoom_);
    document->setStyleSheet(scrollBarStyle(themeFor(shownDark_)));
    bytes_.reset();  // the plugin keeps the document's copy
    document_ = document;
    // Inserted under the spinner at index 0; the spinner is raised again to stay on top while the
    // document loads.
    static_cast<QStackedLayout*>(column_->layout())->insertWidget(0, document);
    spinner_->raise();
    connect(document, &PdfDocumentView::documentLoaded, this, [this](int pages) {
        // Loading ends only here; until then redraw keeps the spinner shown, and the page count
        // resets the current page to 1.
        loading_ = false;
        pageCount_ = pages;
        currentPage_ = 1;
        redraw();
    });
    connect(document, &PdfDocumentView::loadFailed, this, [this](const QString& reason) {
        showBodyError(QStringLiteral("Error loading PDF: ") + reason);
    });
    connect(document, &PdfDocumentView::pageChanged, this, [this](int page) {
        currentPage_ = page;
        redraw();
    });
    // Zoom changes reported by the view take the same path as the buttons, so they are clamped and
    // stored too.
    connect(document, &PdfDocumentView::zoomLevelChanged, this,
            [this](double level) { _updateZoom(level); });
    redraw();
}

void _PDFViewerState::showBodyError(const QString& error) {
    // Hides the column, with the document and spinner in it, and shows the error label across the
    // whole body.
    if (document_) {
        document_->hide();
    }
    column_->hide();
    error_->setText(error);
    error_->show();
}

QString _PDFViewerState::bodyError() const {
    // Empty while no error is shown, which tells an error apart from a page still loading.
    return error_ && !error_->isHidden() ? error_->text() : QString();
}

QToolButton* _PDFViewerState::barButton(const QString& tooltip) const {
    // Null before the content is built.
    return content_ ? content_->findChild<QToolButton*>(QStringLiteral("barButton:") + tooltip)
                    : nullptr;
}

void _PDFViewerState::redraw() {
    // Does nothing before build; after it, refreshes the width buttons, the page text such as "3 /
    // 12", and the column's place.
    if (!content_) {
        return;
    }
    const int window = windowWidth();
    const bool wide = isWideWindow(window);
    decreaseWidth_->setVisible(wide);
    increaseWidth_->setVisible(wide);
    pageLabel_->setText(QStringLiteral("%1 / %2").arg(currentPage_).arg(pageCount_));
    // As wide as the widest number of this document, so that turning a page changes no size and
    // lays out nothing (a layout of the whole screen costs a frame).
    const int digits = int(QString::number(std::max(pageCount_, 1)).size());
    const QFontMetrics metrics(pageLabel_->font());
    int widest = 0;
    // With 120 pages, digits is 3, and the widest of "000 / 000" through "999 / 999" sets the
    // label width, so "7 / 120" and "118 / 120" take the same room.
    for (char digit = '0'; digit <= '9'; ++digit) {
        const QString run(digits, QLatin1Char(digit));
        widest = std::max(widest, metrics.horizontalAdvance(run + QStringLiteral(" / ") + run));
    }
    pageLabel_->setFixedSize(widest + 2, pageLabel_->sizeHint().height());
    placeColumn();
    // The spinner stands over the document until it is laid out, and alone before the bytes.
    spinner_->setVisible(loading_ || !document_);
    emit redrawn();
}

void _PDFViewerState::placeColumn() {
    const QRect area = body_->rect();
    // The column is the window width times width_, e.g. 0.8 of a 1000-pixel window gives 800
    // pixels centred at x 100, clamped between 1 and the body's width.
    const int width =
        std::clamp(int(std::lround(windowWidth() * width_)), 1, std::max(1, area.width()));
    column_->setGeometry((area.width() - width) / 2, 0, width, area.height());
    error_->setGeometry(area);
}

bool _PDFViewerState::eventFilter(QObject* watched, QEvent* event) {
    // Only resizes of the body matter; every event still goes on to the default handling.
    if (watched == body_ && event->type() == QEvent::Resize) {
        placeColumn();
    }
    return QWidget::eventFilter(watched, event);
}

void _PDFViewerState::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only the first show starts afterFirstFrame; later shows do not reload the stored values.
    if (!firstFrameSeen_) {
        firstFrameSeen_ = true;
        afterFirstFrame();
    }
}

void _PDFViewerState::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    redraw();
}

QCoro::Task<void> _PDFViewerState::afterFirstFrame() {
    QPointer<_PDFViewerState> self(this);
    // After the frame in which the screen first appeared.
    auto waiting = engine::delay(this, 0);
    const bool alive = co_await std::move(waiting);
    // When the delay reports false, the page is gone, or the window is narrow, the stored width
    // and zoom are not applied.
    if (!alive || !self || !isWideWindow(windowWidth())) {
        co_return;
    }
    // The box may still be closed if the first frame came before build; it is then opened here.
    store::Box* settings = settings_;
    if (settings == nullptr) {
        auto opening = _initBox();
        settings = co_await std::move(opening);
        if (!self) {
            co_return;
        }
    }
    width_ = settings::pdfContainerWidth(*settings);
    zoom_ = settings::pdfZoomLevel(*settings);
    controller_->setZoomLevel(zoom_);
    redraw();
}

QCoro::Task<void> _PDFViewerState::_updateZoom(double level) {
    QPointer<_PDFViewerState> self(this);
    // Clamped and applied to the view at once; the stored value is taken before any await, so a
    // later change cannot alter what this call writes.
    zoom_ = std::clamp(level, ViewerLimits::kMinZoom, ViewerLimits::kMaxZoom);
    controller_->setZoomLevel(zoom_);
    redraw();
    const double stored = zoom_;
    store::Box* settings = settings_;
    if (settings == nullptr) {
        auto opening = _initBox();
        settings = co_await std::move(opening);
    }
    auto writing = settings->put(settings_key::pdfZoomLevel, stored);
    co_await std::move(writing);
    (void)self;
}

QCoro::Task<void> _PDFViewerState::_adjustContainerWidth(double change) {
    // Clamped before drawing, so repeated clicks at a limit leave both the shown and the stored
    // width unchanged.
    width_ = std::clamp(width_ + change, ViewerLimits::kMinWidth, ViewerLimits::kMaxWidth);
    redraw();
    const double stored = width_;
    store::Box* settings = settings_;
    if (settings == nullptr) {
        auto opening = _initBox();
        settings = co_await std::move(opening);
    }
    auto writing = settings->put(settings_key::pdfContainerWidth, stored);
    co_await std::move(writing);
}

}  // namespace lumi
