// The analytics card's pie chart and counters, read from the chart's own objects.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <numbers>

#include <QApplication>
#include <QChart>
#include <QFontInfo>
#include <QImage>
#include <QLineF>
#include <QPainter>
#include <QPalette>
#include <QPieSeries>
#include <QPieSlice>
#include <QVariantAnimation>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's count of the heap in use (GCC ships no header for it).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

#include "qt_test_app.h"
#include "test_wait.h"
#include "testhistory/dashboard_components.h"

namespace {

using namespace lumi;

struct Slice {
    QRgb colour;
    double value;
    const char* label;  // "" for none shown
};

std::vector<Slice> slicesOf(const AnimatedPieChart& chart) {
    std::vector<Slice> slices;
    for (QPieSlice* slice : chart.drawnSlices()) {
        const QString label = slice->isLabelVisible() ? slice->label() : QString();
        static std::vector<QByteArray> keep;
        keep.push_back(label.toUtf8());
        slices.push_back({slice->color().rgba(), slice->value(), keep.back().constData()});
    }
    return slices;
}

TEST(PieChart, SlicesAndLabelsForTotals) {
    lumi_test::application("dashboard_widget_test");
    constexpr QRgb green = dashboard_colour::correct, red = dashboard_colour::wrong,
                   blue = dashboard_colour::skipped, grey = dashboard_colour::empty;
    struct Case {
        const char* what;
        DashboardData data;
        std::vector<Slice> slices;
    };
    const Case cases[] = {
        {"all zero: one grey disc", {0, 0, 0, 0}, {{grey, 1, ""}}},
        {"one kind only", {1, 0, 0, 7}, {{blue, 7, "100.0%"}}},
        {"a zero kind is left out", {2, 2, 1, 0}, {{green, 2, "66.7%"}, {red, 1, "33.3%"}}},
        {"mixed, one decimal", {3, 1, 1, 1}, {{green, 1, "33.3%"}, {red, 1, "33.3%"}, {blue, 1, "33.3%"}}},
        {"eighths", {1, 1, 7, 0}, {{green, 1, "12.5%"}, {red, 7, "87.5%"}}},
    };
    for (const Case& c : cases) {
        AnimatedPieChart chart(c.data);
        const std::vector<Slice> got = slicesOf(chart);
        ASSERT_EQ(got.size(), c.slices.size()) << c.what;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(QColor::fromRgba(got[i].colour), QColor::fromRgba(c.slices[i].colour))
                << c.what << " " << i;
            EXPECT_DOUBLE_EQ(got[i].value, c.slices[i].value) << c.what << " " << i;
            EXPECT_STREQ(got[i].label, c.slices[i].label) << c.what << " " << i;
        }
        // The ring: a hole, the first section from the top, clockwise round, no borders.
        EXPECT_GT(chart.series()->holeSize(), 0.0) << c.what;
        EXPECT_LT(chart.series()->holeSize(), chart.series()->pieSize()) << c.what;
        EXPECT_EQ(chart.series()->pieStartAngle(), 0.0) << c.what;
        EXPECT_EQ(chart.series()->pieEndAngle(), 360.0) << c.what;
        for (QPieSlice* slice : chart.series()->slices()) {
            EXPECT_EQ(slice->pen().style(), Qt::NoPen) << c.what;
            EXPECT_EQ(slice->labelColor(), QColor(Qt::white)) << c.what;
        }
    }
}

TEST(PieChart, ChangesItsValuesInPlaceWithTheirDurations) {
    lumi_test::application("dashboard_widget_test");
    AnimatedPieChart chart({3, 1, 1, 1});
    QPieSlice* firstSlice = chart.series()->slices().at(0);
    chart.setData({4, 2, 1, 1});
    // The slices stay, so the change is animated from the old shares.
    EXPECT_EQ(chart.series()->slices().at(0), firstSlice);
    EXPECT_EQ(chart.drawnSlices().at(0)->label(), "50.0%");
    EXPECT_EQ(chart.chart()->animationDuration(), AnimatedPieChart::kChangeMs);
    EXPECT_EQ(chart.chart()->animationEasingCurve().type(), QEasingCurve::InOutQuart);
    chart.setData({0, 0, 0, 0});
    ASSERT_EQ(chart.drawnSlices().size(), 1u);
    EXPECT_FALSE(chart.drawnSlices().at(0)->isLabelVisible());
    EXPECT_EQ(chart.chart()->animationDuration(), AnimatedPieChart::kEmptyChangeMs);
    EXPECT_EQ(chart.chart()->animationEasingCurve().type(), QEasingCurve::Linear);
    // Back to counts while the grey disc animates in: one kind only.
    chart.setData({1, 0, 3, 0});
    ASSERT_EQ(chart.drawnSlices().size(), 1u);
    EXPECT_EQ(chart.drawnSlices().at(0)->label(), "100.0%");
    EXPECT_EQ(chart.chart()->animationDuration(), AnimatedPieChart::kChangeMs);
}

// Pixels of label ink: the slices are coloured, the labels white.
bool inky(const QColor& c) {
    return std::min({c.red(), c.green(), c.blue()}) >= 200;
}

// The ink of a label drawn whole, on its slice's colour, in the label's font.
int wholeInk(QPieSlice& slice) {
    QImage alone(240, 80, QImage::Format_RGB32);
    alone.fill(slice.color());
    {
        QPainter painter(&alone);
        painter.setFont(slice.labelFont());
        painter.setPen(Qt::white);
        painter.drawText(alone.rect(), Qt::AlignCenter, slice.label());
    }
    int ink = 0;
    for (int y = 0; y < alone.height(); ++y) {
        for (int x = 0; x < alone.width(); ++x) {
            ink += inky(alone.pixelColor(x, y)) ? 1 : 0;
        }
    }
    return ink;
}

// The chart centres a label halfway across the ring at the middle of its slice's arc and cuts off
// what falls outside the ring. Drawn on a magenta ground: every label shows whole (as much ink
// as drawn on its own), and nothing shows beyond the ring, whatever the shares and the font the
// screen gives.
TEST(PieChart, TheLabelsStayWholeInsideTheRing) {
    lumi_test::application("dashboard_widget_test");
    const QColor ground(255, 0, 255);
    struct Case {
        const char* what;
        DashboardData data;
    };
    const Case cases[] = {
        {"three shares", {17, 7, 6, 4}},  // 41.2%, 35.3%, 23.5%
        {"one kind only", {9, 0, 0, 9}},  // 100.0%
        {"two halves", {2, 1, 1, 0}},
    };
    for (const int pixels : {12, 14, 16, 18}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.what << ", " << pixels << " px");
            QWidget host;
            host.setAutoFillBackground(true);
            QPalette palette = host.palette();
            palette.setColor(QPalette::Window, ground);
            host.setPalette(palette);
            QFont font = host.font();
            font.setPixelSize(pixels);
            host.setFont(font);
            auto* chart = new AnimatedPieChart(c.data, &host);
            chart->setGeometry(0, 0, 180, AnimatedPieChart::kHeight);
            host.resize(180, AnimatedPieChart::kHeight);
            host.show();
            // Drawn, and its animation over: two grabs a while apart show the same.
            QImage seen;
            const auto settled = [&] {
                const QImage before = host.grab().toImage();
                lumi_test::spinFor(100);
                seen = host.grab().toImage();
                return seen == before && seen.pixelColor(seen.width() / 2, 2).rgb() != ground.rgb();
            };
            ASSERT_TRUE(lumi_test::waitUntil(settled, std::chrono::milliseconds(5000)));

            const QRectF plot = chart->chart()->plotArea();
            const QPointF centre = QPointF(chart->mapTo(&host, QPoint(0, 0))) + plot.center();
            const double side = std::min(plot.width(), plot.height());
            const double outer = chart->series()->pieSize() * side / 2;
            const double hole = chart->series()->holeSize() * side / 2;
            ASSERT_GT(outer - hole, 30.0);

            struct Label {
                QPieSlice* slice;
                QPointF at;
                int ink = 0;
            };
            std::vector<Label> labels;
            double sum = 0;
            for (QPieSlice* slice : chart->series()->slices()) {
                sum += slice->value();
            }
            double start = 0;
            for (QPieSlice* slice : chart->series()->slices()) {
                const double span = slice->value() / sum * 2 * std::numbers::pi;
                if (slice->value() > 0) {
                    EXPECT_TRUE(slice->isLabelVisible());
                    EXPECT_GE(QFontInfo(slice->labelFont()).pixelSize(), 8);
                    const double angle = start + span / 2;
                    const double middle = (outer + hole) / 2;
                    labels.push_back({slice, centre + QPointF(middle * std::sin(angle),
                                                              -middle * std::cos(angle))});
                }
                start += span;
            }
            int astray = 0;
            for (int y = 0; y < seen.height(); ++y) {
                for (int x = 0; x < seen.width(); ++x) {
                    const QPointF p(x + 0.5, y + 0.5);
                    const double d = std::hypot(p.x() - centre.x(), p.y() - centre.y());
                    const QColor at = seen.pixelColor(x, y);
                    if ((d > outer + 2 || d < hole - 2) && at.rgb() != ground.rgb()) {
                        ++astray;
                    }
                    if (inky(at) && !labels.empty()) {
                        const auto nearest = std::min_element(
                            labels.begin(), labels.end(), [&](const Label& a, const Label& b) {
                                return QLineF(a.at, p).length() < QLineF(b.at, p).length();
                            });
                        ++nearest->ink;
                    }
                }
            }
            EXPECT_EQ(astray, 0) << "the chart draws outside its ring";
            for (const Label& label : labels) {
                EXPECT_GE(label.ink, wholeInk(*label.slice) * 9 / 10)
                    << "cut off: " << label.slice->label().toStdString();
            }
        }
    }
}

// Bytes of heap this process has in use.
long long heapInUse() {
#if defined(__SANITIZE_ADDRESS__)
    return static_cast<long long>(__sanitizer_get_current_allocated_bytes());
#else
    const struct mallinfo2 info = mallinfo2();
    return static_cast<long long>(info.uordblks + info.hblkhd);
#endif
}

// Every visit of the dashboard draws a chart: one that leaves anything behind when it goes
// grows the program visit by visit.
TEST(PieChart, ADestroyedChartLeavesNothingBehind) {
    lumi_test::application("dashboard_widget_test");
    const auto drawAndDestroy = [] {
        auto chart = std::make_unique<AnimatedPieChart>(DashboardData{3, 1, 1, 1});
        chart->resize(320, AnimatedPieChart::kHeight);
        chart->show();
        QApplication::processEvents();
    };
    // The first few dozen charts still fill the caches of fonts, styles and the chart library.
    for (int i = 0; i < 20; ++i) {
        drawAndDestroy();
    }
    constexpr int kVisits = 40;
    const long long before = heapInUse();
    for (int i = 0; i < kVisits; ++i) {
        drawAndDestroy();
    }
    const long long grown = heapInUse() - before;
    // A chart left behind is about 30 KB; what the caches still take is well under 4 KB a chart.
    EXPECT_LT(grown, kVisits * 4096) << "grew by " << grown << " bytes over " << kVisits
                                    << " charts";
}

TEST(AnimatedCount, RunsFromTheOldValueToTheNew) {
    lumi_test::application("dashboard_widget_test");
    AnimatedCount count(10, QStringLiteral("Total Tests: "));
    EXPECT_EQ(count.text(), "Total Tests: 0");  // first shown: from 0
    ASSERT_TRUE(lumi_test::waitUntil([&] { return count.shown() == 10; }));
    EXPECT_EQ(count.text(), "Total Tests: 10");

    count.setValue(12);
    int lowest = count.shown();
    EXPECT_EQ(lowest, 10);
    ASSERT_TRUE(lumi_test::waitUntil([&] {
        lowest = std::min(lowest, count.shown());
        return count.shown() == 12;
    }));
    EXPECT_EQ(lowest, 10);  // never back to 0
    EXPECT_EQ(count.animation()->duration(), AnimatedCount::kDurationMs);

    // The same value again starts nothing.
    count.setValue(12);
    EXPECT_EQ(count.animation()->state(), QAbstractAnimation::Stopped);
    EXPECT_EQ(count.text(), "Total Tests: 12");
}

TEST(AttemptCard, FormatsDatesWithoutLeadingZeros) {
    EXPECT_EQ(_formatDate({2024, 7, 5}), "5/7/2024");
    EXPECT_EQ(_formatDate({2025, 1, 1}), "1/1/2025");
    EXPECT_EQ(_formatDate({2025, 12, 31}), "31/12/2025");
}

}  // namespace
