// The PDF viewer over the real rendering plugin: loading, page turning, zoom and width with
// their limits and settings, the wide-window rule, errors, and rendering only what is in view.
#include <gtest/gtest.h>

#include <algorithm>

#include <QFile>
#include <QLabel>
#include <QScrollBar>
#include <QToolButton>

#include "engine/navigator.h"
#include "lumi/store/box.h"
#include "pdfread/pdf_viewer.h"
#include "pdfread_fixture.h"
#include "settings_store.h"

namespace {

using lumi::_PDFViewerState;
using lumi::PDFViewer;
using pdfread_test::StoreHome;
using pdfread_test::waitFor;

const QString kFivePages = QStringLiteral("h-class-6.pdf");
const QString kThreeHundredPages =
    QStringLiteral("interview-transcripts-2017-2023-compilation.pdf");

class ViewerTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        pdfread_test::application();
        pdfread_test::registerPdfPlugin();
    }
    static void TearDownTestSuite() { pdfread_test::unregisterPdfPlugin(); }

    void SetUp() override { ASSERT_TRUE(home_.ok()); }
    void TearDown() override { navigator_.reset(); }

    // A viewer in a window of the given width, after its first frame.
    _PDFViewerState* open(const QString& path, int width = 1000) {
        navigator_ = std::make_unique<engine::Navigator>();
        navigator_->push(new QWidget);
        navigator_->resize(width, 700);
        navigator_->show();
        viewer_ = new PDFViewer(path, QStringLiteral("A document"));
        navigator_->push(viewer_);
        return viewer_->state();
    }

    _PDFViewerState* openLoaded(const QString& name, int width = 1000) {
        _PDFViewerState* state = open(pdfread_test::generatedDocument(name), width);
        EXPECT_TRUE(waitFor([state] { return !state->isLoading(); }));
        return state;
    }

    void press(_PDFViewerState* state, const char* tooltip, int times = 1) {
        QToolButton* button = state->barButton(QString::fromLatin1(tooltip));
        ASSERT_NE(button, nullptr) << tooltip;
        for (int i = 0; i < times; ++i) {
            button->click();
        }
        lumi_test::spinFor(20);  // the settings writes
    }

    void put(const char* key, double value) {
        auto writing = home_.settings().put(key, value);
        pdfread_test::runVoid(std::move(writing));
    }

    double stored(const char* key) { return home_.settings().get(key).toDouble(); }
    bool hasStored(const char* key) { return home_.settings().contains(key); }

    StoreHome home_;
    std::unique_ptr<engine::Navigator> navigator_;
    PDFViewer* viewer_ = nullptr;
};

TEST_F(ViewerTest, ShowsNoPagesUntilLoadedThenTheFirstOfAll) {
    _PDFViewerState* state = open(pdfread_test::generatedDocument(kFivePages));
    EXPECT_EQ(state->pageLabel() ? state->pageLabel()->text() : QStringLiteral("0 / 0"),
              QStringLiteral("0 / 0"));
    ASSERT_TRUE(waitFor([state] { return !state->isLoading(); }));
    EXPECT_EQ(state->pageLabel()->text(), QStringLiteral("1 / 5"));
    press(state, "Previous Page");  // at the first page nothing happens
    EXPECT_EQ(state->pageLabel()->text(), QStringLiteral("1 / 5"));
    press(state, "Next Page", 2);
    EXPECT_EQ(state->pageLabel()->text(), QStringLiteral("3 / 5"));
    press(state, "Next Page", 5);
    EXPECT_EQ(state->pageLabel()->text(), QStringLiteral("5 / 5"));
    press(state, "Previous Page");
    EXPECT_EQ(state->pageLabel()->text(), QStringLiteral("4 / 5"));
}

TEST_F(ViewerTest, ZoomAndWidthStayInsideTheirLimitsAndAreStoredEachTime) {
    _PDFViewerState* state = openLoaded(kFivePages);
    EXPECT_DOUBLE_EQ(state->widthFraction(), 0.7);  // the default of a wide window
    press(state, "Zoom In", 40);
    EXPECT_DOUBLE_EQ(state->zoomLevel(), 3.0);
    EXPECT_DOUBLE_EQ(stored(lumi::settings_key::pdfZoomLevel), 3.0);
    EXPECT_DOUBLE_EQ(state->documentView()->zoomLevel(), 3.0);
    press(state, "Zoom Out", 40);
    EXPECT_DOUBLE_EQ(state->zoomLevel(), 0.5);
    EXPECT_DOUBLE_EQ(stored(lumi::settings_key::pdfZoomLevel), 0.5);

    // From 0.7 the eighth step down falls below 0.3 and stops there exactly.
    press(state, "Decrease Width", 7);
    EXPECT_GT(state->widthFraction(), 0.3);
    press(state, "Decrease Width");
    EXPECT_EQ(state->widthFraction(), 0.3);
    press(state, "Decrease Width");
    EXPECT_EQ(stored(lumi::settings_key::pdfContainerWidth), 0.3);
    press(state, "Increase Width", 20);
    EXPECT_EQ(state->widthFraction(), 1.0);
    EXPECT_EQ(stored(lumi::settings_key::pdfContainerWidth), 1.0);
}

TEST_F(ViewerTest, WidthButtonsAndTheZoomStepFollowTheWindowWidth) {
    for (const int width : {600, 599}) {
        SCOPED_TRACE(width);
        _PDFViewerState* state = openLoaded(kFivePages, width);
        const bool wide = width >= 600;
        EXPECT_EQ(state->barButton("Decrease Width")->isVisible(), wide);
        EXPECT_EQ(state->barButton("Increase Width")->isVisible(), wide);
        const double before = state->zoomLevel();
        press(state, "Zoom In");
        EXPECT_NEAR(state->zoomLevel() - before, wide ? 0.1 : 0.05, 1e-9);
    }
}

TEST_F(ViewerTest, ZoomAndWidthAreKeptForTheNextViewerWhichStartsAtTheFirstPage) {
    _PDFViewerState* first = openLoaded(kFivePages);
    press(first, "Zoom In", 3);
    press(first, "Decrease Width", 2);
    press(first, "Next Page", 3);
    const double zoom = first->zoomLevel();
    const double width = first->widthFraction();
    navigator_.reset();

    _PDFViewerState* again = openLoaded(kFivePages);
    ASSERT_TRUE(waitFor([&] { return again->zoomLevel() == zoom; }));
    EXPECT_EQ(again->widthFraction(), width);
    EXPECT_EQ(again->documentView()->zoomLevel(), zoom);
    EXPECT_EQ(again->pageLabel()->text(), QStringLiteral("1 / 5"));
}

TEST_F(ViewerTest, ANarrowFirstFrameReadsNothingAndTheFirstChangeOverwrites) {
    put(lumi::settings_key::pdfZoomLevel, 0.8);
    put(lumi::settings_key::pdfContainerWidth, 0.5);
    _PDFViewerState* state = openLoaded(kFivePages, 500);
    lumi_test::spinFor(100);
    EXPECT_DOUBLE_EQ(state->zoomLevel(), 1.0);
    EXPECT_DOUBLE_EQ(state->widthFraction(), 1.0);
    press(state, "Zoom In");
    EXPECT_DOUBLE_EQ(stored(lumi::settings_key::pdfZoomLevel), 1.05);
}

TEST_F(ViewerTest, AFileThatCannotBeReadOrIsNoPdfSaysWhy) {
    const QString broken = home_.file(QStringLiteral("broken.pdf"));
    {
        QFile file(broken);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("this is not a PDF document");
    }
    for (const QString& path : {broken, home_.file(QStringLiteral("missing.pdf"))}) {
        SCOPED_TRACE(path.toStdString());
        _PDFViewerState* state = open(path);
        ASSERT_TRUE(waitFor([state] { return !state->bodyError().isEmpty(); }));
        EXPECT_TRUE(state->bodyError().startsWith(QStringLiteral("Error loading PDF: ")));
        EXPECT_GT(state->bodyError().size(), QStringLiteral("Error loading PDF: ").size());
        // The bar stays; its buttons still change and store their values.
        press(state, "Zoom In");
        EXPECT_DOUBLE_EQ(stored(lumi::settings_key::pdfZoomLevel), state->zoomLevel());
    }
}

TEST_F(ViewerTest, OnlyThePagesInViewAreRenderedAndKept) {
    // A narrow column, so that a view holds three pages.
    put(lumi::settings_key::pdfContainerWidth, 0.3);
    _PDFViewerState* state = openLoaded(kThreeHundredPages);
    ASSERT_TRUE(waitFor([state] { return state->widthFraction() == 0.3; }));
    lumi::PdfDocumentView* view = state->documentView();
    const auto settled = [view] { return view->isSettled() && view->rendersInFlight() == 0; };
    ASSERT_TRUE(waitFor(settled));
    EXPECT_EQ(state->pageLabel()->text(), QStringLiteral("1 / 300"));
    // The pages in view, from the page height that the scroll range gives. That height is only
    // known to a pixel, so a page must overlap the view by `by` pixels to count.
    QScrollBar* bar = view->verticalScrollBar();
    const int viewHeight = view->viewport()->height();
    const double gap = lumi::PageLayout::kGap;
    const double margin = lumi::PageLayout::kMargin;
    const double pageHeight = (bar->maximum() + viewHeight - 2 * margin + gap) / 300 - gap;
    const auto pagesInView = [&](double by) {
        std::vector<int> pages;
        for (int page = 0; page < 300; ++page) {
            const double top = margin + page * (pageHeight + gap);
            if (top + by < bar->value() + viewHeight && top + pageHeight - by > bar->value()) {
                pages.push_back(page);
            }
        }
        return pages;
    };
    // Every page clearly in view is kept, and none that is not in view at all.
    const auto keepsOnlyThePagesInView = [&] {
        const std::vector<int> kept = view->renderedPages();
        const std::vector<int> surely = pagesInView(2);
        const std::vector<int> maybe = pagesInView(-2);
        EXPECT_TRUE(std::includes(kept.begin(), kept.end(), surely.begin(), surely.end()));
        EXPECT_TRUE(std::includes(maybe.begin(), maybe.end(), kept.begin(), kept.end()));
    };

    keepsOnlyThePagesInView();
    view->goToPage(150);
    ASSERT_TRUE(waitFor(settled));
    EXPECT_EQ(state->pageLabel()->text(), QStringLiteral("150 / 300"));
    EXPECT_EQ(view->renderedPages().front(), 149);
    keepsOnlyThePagesInView();
    // Its end, the next page and the start of the one after.
    bar->setValue(bar->value() + int(pageHeight) - 30);
    ASSERT_TRUE(waitFor(settled));
    ASSERT_EQ(pagesInView(2).size(), 3u);
    keepsOnlyThePagesInView();

    // Scrolling by hand moves the page number along.
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
    ASSERT_TRUE(waitFor([state] { return state->currentPage() == 300; }));
}

// Zoomed in, a page is taller and wider than the view: only the part in view, with a margin, is
// held, and each part is drawn where it lies on the page. Views that overlap show the same
// pixels in the overlap, though they are drawn from parts rendered apart.
TEST_F(ViewerTest, AZoomedPageIsHeldOnlyAroundTheViewAndDrawnWhereItLies) {
    _PDFViewerState* state = openLoaded(kFivePages);
    lumi::PdfDocumentView* view = state->documentView();
    const auto settled = [view] { return view->isSettled() && view->rendersInFlight() == 0; };
    auto zooming = state->_updateZoom(lumi::PdfDocumentView::kMaxZoom);
    lumi_test::spinFor(20);
    ASSERT_TRUE(waitFor(settled));
    QScrollBar* down = view->verticalScrollBar();
    QScrollBar* across = view->horizontalScrollBar();
    const QSize shown = view->viewport()->size();
    ASSERT_GT(down->maximum(), 2 * shown.height());
    ASSERT_GT(across->maximum(), 300);

    const auto grabAt = [&](int x, int y) {
        across->setValue(x);
        down->setValue(y);
        EXPECT_TRUE(waitFor(settled));
        return view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    };
    // Inside the first page, away from its edges, before and after the move below.
    const int x = across->maximum() / 4;
    const int y = shown.height() / 4;
    const QImage first = grabAt(x, y);
    ASSERT_EQ(view->renderedPages(), std::vector<int>{0});
    const int margin = lumi::PdfDocumentView::kHeldMargin;
    // Out to whole pixels of the page, whose scale is the view's only to a rounding: a pixel or
    // two more on each side.
    const qint64 viewAndMargins =
        qint64(shown.width() + 2 * margin + 4) * (shown.height() + 2 * margin + 4);
    EXPECT_LE(view->heldPixels(), viewAndMargins);
    // A page is far more than that: its width alone is the content's.
    EXPECT_LT(viewAndMargins, qint64(across->maximum() + shown.width()) * shown.height() * 2);

    // Moved by more than the margin each way, so the parts are rendered anew.
    const int dx = margin + 50;
    const int dy = margin + 70;
    const QImage moved = grabAt(x + dx, y + dy);
    ASSERT_EQ(view->renderedPages(), std::vector<int>{0});
    EXPECT_LE(view->heldPixels(), viewAndMargins);
    const QRect overlap(dx, dy, shown.width() - dx, shown.height() - dy);
    EXPECT_EQ(first.copy(overlap), moved.copy(overlap.translated(-dx, -dy)));
}

// Page tops fall between pixels; a page turned to must be read back as itself once its
// neighbours are drawn, not as the one before. Near the end, where the view cannot scroll a
// page to its top, the page asked for stays the page shown until the view is scrolled by hand.
TEST_F(ViewerTest, EveryPageTurnedToStaysThePageShown) {
    put(lumi::settings_key::pdfContainerWidth, 0.3);
    _PDFViewerState* state = openLoaded(kThreeHundredPages);
    ASSERT_TRUE(waitFor([state] { return state->widthFraction() == 0.3; }));
    lumi::PdfDocumentView* view = state->documentView();
    const auto drawn = [view] { return view->isSettled() && view->rendersInFlight() == 0; };
    ASSERT_TRUE(waitFor(drawn));
    for (int page = 2; page <= 12; ++page) {
        press(state, "Next Page");
        ASSERT_TRUE(waitFor(drawn));
        lumi_test::spinFor(30);  // the update after the last render
        EXPECT_EQ(state->pageLabel()->text(), QStringLiteral("%1 / 300").arg(page));
    }
    // At half size a window holds several pages, so the last few cannot reach the top.
    press(state, "Zoom Out", 5);
    ASSERT_DOUBLE_EQ(view->zoomLevel(), lumi::PdfDocumentView::kMinZoom);
    view->goToPage(299);
    ASSERT_TRUE(waitFor(drawn));
    ASSERT_EQ(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum());
    lumi_test::spinFor(30);
    EXPECT_EQ(state->pageLabel()->text(), QStringLiteral("299 / 300"));
    press(state, "Previous Page");
    ASSERT_TRUE(waitFor(drawn));
    lumi_test::spinFor(30);
    EXPECT_EQ(state->pageLabel()->text(), QStringLiteral("298 / 300"));
    // Scrolling by hand reads the page from the view again.
    view->verticalScrollBar()->setValue(0);
    ASSERT_TRUE(waitFor([state] { return state->currentPage() == 1; }));
}

// A page turn redraws the page number and the pages, and lays out nothing: a layout of the
// whole screen on every turn costs a frame.
TEST_F(ViewerTest, TurningAPageLaysOutNothing) {
    struct LayoutCounter : QObject {
        int requests = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            requests += event->type() == QEvent::LayoutRequest;
            return false;
        }
    } counter;
    _PDFViewerState* state = openLoaded(kThreeHundredPages);
    lumi::PdfDocumentView* view = state->documentView();
    const auto drawn = [view] { return view->isSettled() && view->rendersInFlight() == 0; };
    ASSERT_TRUE(waitFor(drawn));
    lumi_test::spinFor(30);
    navigator_->installEventFilter(&counter);
    // Across a change in the number of digits too.
    for (int page = 2; page <= 11; ++page) {
        press(state, "Next Page");
        ASSERT_TRUE(waitFor(drawn));
    }
    lumi_test::spinFor(30);
    navigator_->removeEventFilter(&counter);
    EXPECT_EQ(state->pageLabel()->text(), QStringLiteral("11 / 300"));
    EXPECT_EQ(counter.requests, 0);
}

// The page column is the window's width times the width fraction, in the middle of the window,
// whether the fraction was stored by an earlier viewer or set by the width buttons here.
TEST_F(ViewerTest, ThePageColumnIsTheWindowWidthTimesTheWidthFraction) {
    constexpr int kWindow = 1280;
    const auto expectColumn = [this](_PDFViewerState* state) {
        lumi_test::spinFor(20);  // the column is placed when the body is resized
        const lumi::PdfDocumentView* view = state->documentView();
        const QRect column(view->mapTo(navigator_.get(), QPoint(0, 0)), view->size());
        const double wanted = kWindow * state->widthFraction();
        EXPECT_NEAR(column.width(), wanted, 3) << "fraction " << state->widthFraction();
        EXPECT_NEAR(column.center().x(), kWindow / 2.0, 3) << "fraction " << state->widthFraction();
    };
    for (const double fraction : {0.3, 0.7, 1.0}) {
        SCOPED_TRACE(fraction);
        put(lumi::settings_key::pdfContainerWidth, fraction);
        _PDFViewerState* state = openLoaded(kFivePages, kWindow);
        ASSERT_TRUE(waitFor([&] { return state->widthFraction() == fraction; }));
        expectColumn(state);
    }
    // From the whole width down to the narrowest and back, one step at a time.
    _PDFViewerState* state = openLoaded(kFivePages, kWindow);
    ASSERT_TRUE(waitFor([&] { return state->widthFraction() == 1.0; }));
    for (const char* button : {"Decrease Width", "Increase Width"}) {
        for (int step = 0; step < 14; ++step) {
            SCOPED_TRACE(std::string(button) + " " + std::to_string(step + 1));
            press(state, button);
            expectColumn(state);
        }
    }
    EXPECT_EQ(state->widthFraction(), 1.0);
}

// Zoomed wider than its column, a page opens at its left edge, where its lines begin; a change of
// the window's size keeps that, and zooming further keeps the middle of the view in place.
TEST_F(ViewerTest, AZoomedPageOpensAtItsLeftEdge) {
    put(lumi::settings_key::pdfZoomLevel, 2.0);
    _PDFViewerState* state = openLoaded(kFivePages, 1280);
    lumi::PdfDocumentView* view = state->documentView();
    ASSERT_TRUE(waitFor([&] { return view->zoomLevel() == 2.0 && view->isSettled(); }));
    QScrollBar* across = view->horizontalScrollBar();
    ASSERT_GT(across->maximum(), 0);
    EXPECT_EQ(across->value(), 0);
    navigator_->resize(1100, 700);
    ASSERT_TRUE(waitFor([&] { return view->isSettled(); }));
    lumi_test::spinFor(20);
    EXPECT_EQ(across->value(), 0);

    across->setValue(across->maximum() / 2);
    const double middle = (across->value() + view->viewport()->width() / 2.0) /
                          (across->maximum() + view->viewport()->width());
    press(state, "Zoom In");
    ASSERT_TRUE(waitFor([&] { return view->isSettled(); }));
    EXPECT_NEAR((across->value() + view->viewport()->width() / 2.0) /
                    (across->maximum() + view->viewport()->width()),
                middle, 0.01);
}

// The page number names the page that fills most of the view, not the one whose last lines
// still show at its top edge.
TEST_F(ViewerTest, ThePageNumberNamesThePageThatFillsMostOfTheView) {
    _PDFViewerState* state = openLoaded(kThreeHundredPages);
    lumi::PdfDocumentView* view = state->documentView();
    const auto drawn = [view] { return view->isSettled() && view->rendersInFlight() == 0; };
    ASSERT_TRUE(waitFor(drawn));
    QScrollBar* down = view->verticalScrollBar();
    const int viewHeight = view->viewport()->height();
    view->goToPage(2);
    const int secondTop = down->value();
    struct Case {
        int value;
        int page;
    };
    const Case cases[] = {
        {secondTop - 60, 2},               // page 1's foot at the top, page 2 below it
        {secondTop - viewHeight + 60, 1},  // page 1 nearly all in view, page 2's head below
        {secondTop + 30, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        down->setValue(c.value);
        ASSERT_TRUE(waitFor(drawn));
        lumi_test::spinFor(20);
        EXPECT_EQ(state->pageLabel()->text().toStdString(), std::to_string(c.page) + " / 300");
    }
}

// At the default width the pages fit: no horizontal scroll bar under them.
TEST_F(ViewerTest, AtTheDefaultWidthThePagesNeedNoSidewaysScrolling) {
    for (const int width : {700, 1000, 1280, 1366}) {
        SCOPED_TRACE(width);
        _PDFViewerState* state = openLoaded(kFivePages, width);
        lumi::PdfDocumentView* view = state->documentView();
        ASSERT_TRUE(waitFor([view] { return view->isSettled(); }));
        lumi_test::spinFor(30);  // the scroll bars are shown or hidden after the range is set
        EXPECT_EQ(view->horizontalScrollBar()->maximum(), 0);
        EXPECT_FALSE(view->horizontalScrollBar()->isVisible());
    }
}

}  // namespace
