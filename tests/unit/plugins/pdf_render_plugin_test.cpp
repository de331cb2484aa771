/*
 * Tests the PDF render plugin through its method channel the way the host calls it: each test
 * writes a PDF in memory with QPdfWriter, opens it to get a document id, then asks for page sizes
 * or renders and checks pixels where the drawing was placed. The id from open is passed to
 * pageSizes, render and close, and once a document is closed its id is refused. SetUp registers
 * the plugin again before each test. Image reads the RGBA bytes a render returns, and the compact
 * test decodes the grey, palette and 16-bit formats and compares them with the full rendering.
 */
#include <QBuffer>
#include <QByteArray>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <functional>
#include <vector>

#include "channel_fixture.h"
#include "pdf_render_plugin.h"

namespace plugins_test {
namespace {

using engine::CallResult;
using engine::EncodableList;
using engine::EncodableMap;
using engine::EncodableValue;
using Bytes = std::vector<uint8_t>;

// Pages of the given sizes in points at 72 dpi without margins, so points are pixels of the
// writer, each drawn by `draw` with its index.
Bytes pagesPdf(const std::vector<QSizeF>& sizes, const std::function<void(QPainter&, int)>& draw) {
    QByteArray bytes;
    {
        // The inner scope destroys the painter before the bytes are copied; QPainter's destructor
        // ends painting, which finishes writing the PDF into the buffer.
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        // At 72 dpi one writer pixel is one point, so drawing coordinates are page points.
        writer.setResolution(72);
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        // The first page's size must be set before the painter starts, because starting the
        // painter opens the first page.
        writer.setPageSize(QPageSize(sizes.front(), QPageSize::Point));
        QPainter painter(&writer);
        for (int page = 0; page < int(sizes.size()); ++page) {
            if (page > 0) {
                // Each later page's size is set before newPage, which starts the new page at the
                // size currently set.
                writer.setPageSize(QPageSize(sizes[size_t(page)], QPageSize::Point));
                writer.newPage();
            }
            draw(painter, page);
        }
    }
    return Bytes(bytes.begin(), bytes.end());
}

Bytes pagesPdf(int count, const std::function<void(QPainter&, int)>& draw) {
    // Gives count pages, each 200 x 100 pt.
    return pagesPdf(std::vector<QSizeF>(size_t(count), QSizeF(200, 100)), draw);
}

// Page 0 is 200 x 100 pt with a black block over its left half's top half (0,0)-(100,50);
// page 1 is 300 x 400 pt with a black block at its bottom right (200,300)-(300,400).
Bytes twoPagePdf() {
    return pagesPdf({QSizeF(200, 100), QSizeF(300, 400)}, [](QPainter& painter, int page) {
        painter.fillRect(page == 0 ? QRect(0, 0, 100, 50) : QRect(200, 300, 100, 100), Qt::black);
    });
}

struct Image {
    int width = 0;
    int height = 0;
    Bytes pixels;

    // Pixels are stored row by row at 4 bytes each; for example (10, 2) in a 400-wide image starts
    // at byte (2 * 400 + 10) * 4 = 3240.
    const uint8_t* at(int x, int y) const { return &pixels[(size_t(y) * width + x) * 4]; }
    // Only the first two channels are tested for darkness.
    bool isDark(int x, int y) const { return at(x, y)[0] < 64 && at(x, y)[1] < 64; }
    bool isWhite(int x, int y) const {
        // White also requires full alpha, so a transparent background does not count as white.
        return at(x, y)[0] > 240 && at(x, y)[1] > 240 && at(x, y)[2] > 240 && at(x, y)[3] == 255;
    }
};

Image imageOf(const CallResult& result) {
    Image image;
    // value_or(0) gives a width of zero when the value is not an integer.
    image.width = int(result.value.find("width")->asInteger().value_or(0));
    image.height = int(result.value.find("height")->asInteger().value_or(0));
    // pixels stays empty when the value is not a byte vector.
    if (const auto* pixels = result.value.find("pixels")->getIf<Bytes>()) {
        image.pixels = *pixels;
    }
    return image;
}

class PdfRenderPluginTest : public ChannelFixture {
  protected:
    void SetUp() override {
        registerPlugin(plugins::kPdfRenderRegistrarKey, plugins::registerPdfRenderPlugin);
    }

    CallResult pdf(const std::string& method, const EncodableValue& arguments) {
        return invoke(plugins::kPdfRenderChannel, method, arguments);
    }

    int64_t openTwoPages() {
        const CallResult opened = pdf("open", EncodableMap{{"data", twoPagePdf()}});
        EXPECT_TRUE(opened.ok()) << (opened.error ? opened.error->message : "");
        // Returns -1 when open fails, after the EXPECT above has recorded the failure.
        return opened.ok() ? opened.value.find("id")->asInteger().value_or(-1) : -1;
    }

    CallResult render(int64_t id, int page, int width, int height) {
        return pdf(
            "render",
            EncodableMap{{"id", id}, {"pageIndex", page}, {"width", width}, {"height", height}});
    }
};

TEST_F(PdfRenderPluginTest, OpensAndReportsPageCountAndSizes) {
    const CallResult opened = pdf("open", EncodableMap{{"data", twoPagePdf()}});
    ASSERT_TRUE(opened.ok());
    EXPECT_EQ(opened.value.find("pageCount")->asInteger(), 2);
    const int64_t id = opened.value.find("id")->asInteger().value();

    const CallResult sizes = pdf("pageSizes", EncodableMap{{"id", id}});
    ASSERT_TRUE(sizes.ok());
    const auto* list = sizes.value.getIf<EncodableList>();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->size(), 2u);
    const double expected[2][2] = {{200, 100}, {300, 400}};
    for (size_t page = 0; page < 2; ++page) {
        SCOPED_TRACE(page);
        // A tolerance of half a point allows for rounding in the reported sizes.
        EXPECT_NEAR(*(*list)[page].find("width")->getIf<double>(), expected[page][0], 0.5);
        EXPECT_NEAR(*(*list)[page].find("height")->getIf<double>(), expected[page][1], 0.5);
    }

    // A second document gets its own id.
    EXPECT_NE(openTwoPages(), id);
}

TEST_F(PdfRenderPluginTest, RendersAPageAtTheAskedSizeWithTheDrawing) {
    const int64_t id = openTwoPages();

    // 400 x 200 is twice the 200 x 100 page, so the block covers pixels (0,0) to (200,100):
    // (190,90) lies just inside it, (210,20) is to its right and (20,110) is below it.
    const CallResult first = render(id, 0, 400, 200);
    ASSERT_TRUE(first.ok());
    const Image page0 = imageOf(first);
    ASSERT_EQ(page0.width, 400);
    ASSERT_EQ(page0.height, 200);
    ASSERT_EQ(page0.pixels.size(), 400u * 200u * 4u);
    EXPECT_TRUE(page0.isDark(20, 20));  // inside the block, scaled by 2
    EXPECT_TRUE(page0.isDark(190, 90));
    EXPECT_TRUE(page0.isWhite(210, 20));  // right of it
    EXPECT_TRUE(page0.isWhite(20, 110));  // below it
    EXPECT_TRUE(page0.isWhite(390, 190));

    // Page 1 drawn at 150 x 200 is half scale, so its block moves to (100,150)-(150,200):
    // (140,190) lies inside it, and (90,140) lies outside it on both axes.
    const Image page1 = imageOf(render(id, 1, 150, 200));
    ASSERT_EQ(page1.width, 150);
    ASSERT_EQ(page1.height, 200);
    EXPECT_TRUE(page1.isDark(140, 190));
    EXPECT_TRUE(page1.isWhite(10, 10));
    EXPECT_TRUE(page1.isWhite(90, 140));
}

TEST_F(PdfRenderPluginTest, TileMatchesThatPartOfTheWholePage) {
    const int64_t id = openTwoPages();
    const Image whole = imageOf(render(id, 0, 400, 200));

    // A tile across the block's right edge and lower edge.
    const int x = 150, y = 50, width = 100, height = 100;
    const CallResult tiled = pdf("render", EncodableMap{{"id", id},
                                                        {"pageIndex", 0},
                                                        {"width", width},
                                                        {"height", height},
                                                        {"fullWidth", 400},
                                                        {"fullHeight", 200},
                                                        {"x", x},
                                                        {"y", y}});
    ASSERT_TRUE(tiled.ok()) << tiled.error->message;
    const Image tile = imageOf(tiled);
    ASSERT_EQ(tile.width, width);
    ASSERT_EQ(tile.height, height);
    EXPECT_TRUE(tile.isDark(10, 10));
    EXPECT_TRUE(tile.isWhite(90, 10));
    EXPECT_TRUE(tile.isWhite(10, 90));

    int differing = 0;
    for (int ty = 0; ty < height; ++ty) {
        for (int tx = 0; tx < width; ++tx) {
            for (int c = 0; c < 4; ++c) {
                // A difference of up to 8 per channel is allowed for slight antialiasing
                // differences between drawing a tile and drawing the whole page.
                if (std::abs(int(tile.at(tx, ty)[c]) - int(whole.at(x + tx, y + ty)[c])) > 8) {
                    ++differing;
                }
            }
        }
    }
    EXPECT_EQ(differing, 0);

    // The same tile of the other page at the same layout shows that page, not the last one.
    const CallResult other = pdf("render", EncodableMap{{"id", id},
                                                        {"pageIndex", 1},
                                                        {"width", width},
                                                        {"height", height},
                                                        {"fullWidth", 400},
                                                        {"fullHeight", 200},
                                                        {"x", x},
                                                        {"y", y}});
    ASSERT_TRUE(other.ok());
    // In page 1 laid out at 400 x 200, the block starts at about x 267 and y 150, so layout point
    // (160,60) is white.
    EXPECT_TRUE(imageOf(other).isWhite(10, 10));
}

// Asked for compact pixels, a page without colour comes as one byte of grey a pixel, a page in
// few colours as one byte a pixel through a palette and a page in many as 16 bits a pixel, each
// showing what the full rendering shows; the palette's colours are exactly the 16-bit ones.
TEST_F(PdfRenderPluginTest, CompactPixelsAreGreyIndexedOrSixteenBitAndMatchTheFullRendering) {
    // Page 0 has only greys, page 1 has a few flat colours plus an antialiased ellipse, and page 2
    // is a gradient with many colours.
    const Bytes document = pagesPdf(3, [](QPainter& painter, int page) {
        painter.setRenderHint(QPainter::Antialiasing);
        if (page == 0) {
            painter.fillRect(QRectF(10, 10, 60, 40), QColor(128, 128, 128));
            painter.setBrush(Qt::black);
            painter.drawEllipse(QRectF(100, 20, 50, 50));  // soft edges in many greys
        } else if (page == 1) {
            painter.fillRect(QRectF(0, 0, 200, 30), QColor(0x45, 0x5A, 0x64));
            painter.fillRect(QRectF(20, 40, 120, 10), QColor(0xB0, 0xBE, 0xC5));
            painter.setBrush(QColor(200, 30, 40));
            painter.drawEllipse(QRectF(150, 50, 40, 40));
        } else {
            // Red across, green down: far more than 256 colours.
            for (int y = 0; y < 100; ++y) {
                for (int x = 0; x < 200; x += 4) {
                    // Red steps across 50 columns of 4 px and green across 100 rows, which gives
                    // thousands of distinct colours.
                    painter.fillRect(QRectF(x, y, 4, 1), QColor(x * 255 / 199, y * 255 / 99, 90));
                }
            }
        }
    });
    const CallResult opened = pdf("open", EncodableMap{{"data", document}});
    ASSERT_TRUE(opened.ok());
    const int64_t id = opened.value.find("id")->asInteger().value();
    const auto renderAs = [&](int page, bool compact) {
        // Both renders are 200 x 100, and compact is added only when it is asked for, so the full
        // rendering uses the default format.
        EncodableMap arguments{{"id", id}, {"pageIndex", page}, {"width", 200}, {"height", 100}};
        if (compact) {
            arguments.emplace("compact", true);
        }
        return pdf("render", arguments);
    };
    const auto widened = [](int word) {
        // Splits a 5-6-5 word and widens each field to 8 bits by repeating its top bits, e.g. red
        // 31 becomes 248 | 7 = 255 and green 32 becomes 128 | 2 = 130.
        const int r = word >> 11, g = (word >> 5) & 63, b = word & 31;
        return std::array<int, 3>{r << 3 | r >> 2, g << 2 | g >> 4, b << 3 | b >> 2};
    };

    const struct {
        int page;
        const char* format;
        size_t bytesPerPixel;
        int tolerance;  // per channel, from the fewer levels of 16-bit colour
    } cases[] = {{0, "gray8", 1, 0}, {1, "indexed8", 1, 5}, {2, "rgb565", 2, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        const CallResult fullResult = renderAs(c.page, false);
        ASSERT_TRUE(fullResult.ok());
        EXPECT_EQ(fullResult.value.find("format")->asString(), "rgba8888");
        const Image full = imageOf(fullResult);
        const CallResult compact = renderAs(c.page, true);
        ASSERT_TRUE(compact.ok());
        EXPECT_EQ(compact.value.find("format")->asString(), c.format);
        const Bytes& pixels = *compact.value.find("pixels")->getIf<Bytes>();
        ASSERT_EQ(pixels.size(), 200u * 100u * c.bytesPerPixel);
        const EncodableValue* paletteValue = compact.value.find("palette");
        const auto* palette =
            paletteValue == nullptr ? nullptr : paletteValue->getIf<std::vector<int32_t>>();
        // A palette is present only for the indexed page.
        ASSERT_EQ(palette != nullptr, c.page == 1);

        int worst = 0;
        for (int y = 0; y < 100; ++y) {
            for (int x = 0; x < 200; ++x) {
                const size_t at = (size_t(y) * 200 + x) * c.bytesPerPixel;
                // Starts as the grey byte repeated in all three channels, then is replaced for
                // palette and 16-bit pixels.
                std::array<int, 3> rgb{pixels[at], pixels[at], pixels[at]};
                if (palette != nullptr) {
                    // Every index must fall inside the palette.
                    ASSERT_LT(pixels[at], palette->size());
                    const int32_t colour = (*palette)[pixels[at]];
                    // Palette entries pack the colour as 0xRRGGBB in the low 24 bits, read with
                    // shifts and masks.
                    rgb = {colour >> 16 & 0xFF, colour >> 8 & 0xFF, colour & 0xFF};
                    // Exactly a 16-bit colour widened, as the 16-bit format would draw it.
                    const int word = (rgb[0] >> 3) << 11 | (rgb[1] >> 2) << 5 | rgb[2] >> 3;
                    ASSERT_EQ(widened(word), rgb);
                } else if (c.bytesPerPixel == 2) {
                    // 16-bit pixels are read low byte first.
                    rgb = widened(pixels[at] | pixels[at + 1] << 8);
                }
                for (int channel = 0; channel < 3; ++channel) {
                    // worst is the largest difference in any channel of any pixel, and it is then
                    // compared with the case's tolerance.
                    worst = std::max(worst, std::abs(rgb[channel] - int(full.at(x, y)[channel])));
                }
            }
        }
        EXPECT_LE(worst, c.tolerance);
    }
}

// Each page of a long document shows its own drawing, read in either direction, after its sizes
// were read and however often the plugin has loaded the document afresh in between.
TEST_F(PdfRenderPluginTest, EveryPageOfALongDocumentRendersItsOwnDrawing) {
    constexpr int kPages = 80;
    const CallResult opened =
        pdf("open", EncodableMap{{"data", pagesPdf(kPages, [](QPainter& p, int page) {
                                      // Each page has a 2 px black bar at x = page * 2, so the 80
                                      // bars fit in 160 px and every page's bar is in a different
                                      // place.
                                      p.fillRect(QRect(page * 2, 0, 2, 100), Qt::black);
                                  })}});
    ASSERT_TRUE(opened.ok());
    const int64_t id = opened.value.find("id")->asInteger().value();
    ASSERT_TRUE(pdf("pageSizes", EncodableMap{{"id", id}}).ok());
    std::vector<int> order;
    for (int page = 0; page < kPages; ++page) {
        order.push_back(page);
    }
    // After every page in forward order, every third page is visited backwards: 79, 76, and so on
    // down to 1.
    for (int page = kPages - 1; page >= 0; page -= 3) {
        order.push_back(page);
    }
    for (const int page : order) {
        SCOPED_TRACE(page);
        const CallResult result = render(id, page, 200, 100);
        ASSERT_TRUE(result.ok()) << result.error->message;
        const Image image = imageOf(result);
        EXPECT_TRUE(image.isDark(page * 2, 50));
        // The pixel just left of the bar must be white; page 0 has nothing to its left, so the
        // far-right pixel 199 is checked instead.
        EXPECT_TRUE(image.isWhite(page == 0 ? 199 : page * 2 - 1, 50));
    }
}

TEST_F(PdfRenderPluginTest, BadBytesAreRefused) {
    Bytes truncated = twoPagePdf();
    // Cutting the file to a third keeps its start but loses the rest of the document.
    truncated.resize(truncated.size() / 3);
    const std::pair<const char*, Bytes> cases[] = {
        {"empty", {}},
        {"not a PDF", Bytes{'h', 'e', 'l', 'l', 'o'}},
        {"truncated", truncated},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(errorCode(pdf("open", EncodableMap{{"data", bytes}})),
                  plugins::kPdfBadDocumentError);
    }
}

TEST_F(PdfRenderPluginTest, UnknownAndClosedIdsAreRefused) {
    const int64_t id = openTwoPages();
    // No document has been opened with this id in the test, so it must be unknown.
    const int64_t unknown = id + 1000;
    EXPECT_EQ(errorCode(pdf("pageSizes", EncodableMap{{"id", unknown}})),
              plugins::kPdfUnknownDocumentError);
    EXPECT_EQ(errorCode(render(unknown, 0, 10, 10)), plugins::kPdfUnknownDocumentError);
    EXPECT_EQ(errorCode(pdf("close", EncodableMap{{"id", unknown}})),
              plugins::kPdfUnknownDocumentError);

    // After close, every call with the id is refused, including a second close.
    const CallResult closed = pdf("close", EncodableMap{{"id", id}});
    EXPECT_TRUE(closed.ok());
    EXPECT_EQ(errorCode(render(id, 0, 10, 10)), plugins::kPdfUnknownDocumentError);
    EXPECT_EQ(errorCode(pdf("pageSizes", EncodableMap{{"id", id}})),
              plugins::kPdfUnknownDocumentError);
    EXPECT_EQ(errorCode(pdf("close", EncodableMap{{"id", id}})), plugins::kPdfUnknownDocumentError);
}

TEST_F(PdfRenderPluginTest, MalformedRequestsAreRefused) {
    const int64_t id = openTwoPages();
    struct Case {
        const char* name;
        const char* method;
        EncodableValue arguments;
        const char* code;
    };
    // The cases cover missing or wrongly typed arguments, page indexes outside 0 to 1, a zero
    // size, images that are too large, a 16000 x 16000 layout, a tile reaching 350 + 100 past the
    // 400 px layout width, a tile without a layout, and an unknown method.
    const Case cases[] = {
        {"open without data", "open", EncodableMap{}, plugins::kPdfArgumentError},
        {"open with text", "open", EncodableMap{{"data", "%PDF-1.4"}}, plugins::kPdfArgumentError},
        {"close without id", "close", EncodableMap{}, plugins::kPdfArgumentError},
        {"page past the end", "render",
         EncodableMap{{"id", id}, {"pageIndex", 2}, {"width", 10}, {"height", 10}},
         plugins::kPdfBadPageError},
        {"negative page", "render",
         EncodableMap{{"id", id}, {"pageIndex", -1}, {"width", 10}, {"height", 10}},
         plugins::kPdfBadPageError},
        {"zero width", "render",
         EncodableMap{{"id", id}, {"pageIndex", 0}, {"width", 0}, {"height", 10}},
         plugins::kPdfArgumentError},
        {"huge image", "render",
         EncodableMap{{"id", id}, {"pageIndex", 0}, {"width", 100000}, {"height", 100000}},
         plugins::kPdfArgumentError},
        {"image over the pixel budget", "render",
         EncodableMap{{"id", id}, {"pageIndex", 0}, {"width", 16000}, {"height", 16000}},
         plugins::kPdfArgumentError},
        {"tile layout over the pixel budget", "render",
         EncodableMap{{"id", id},
                      {"pageIndex", 0},
                      {"width", 10},
                      {"height", 10},
                      {"fullWidth", 16000},
                      {"fullHeight", 16000},
                      {"x", 0},
                      {"y", 0}},
         plugins::kPdfArgumentError},
        {"tile outside the layout", "render",
         EncodableMap{{"id", id},
                      {"pageIndex", 0},
                      {"width", 100},
                      {"height", 100},
                      {"fullWidth", 400},
                      {"fullHeight", 200},
                      {"x", 350},
                      {"y", 0}},
         plugins::kPdfArgumentError},
        {"tile without layout", "render",
         EncodableMap{
             {"id", id}, {"pageIndex", 0}, {"width", 10}, {"height", 10}, {"x", 0}, {"y", 0}},
         plugins::kPdfArgumentError},
        {"unknown method", "print", EncodableMap{{"id", id}}, plugins::kPdfNotImplementedError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each call must fail with exactly the expected error code.
        EXPECT_EQ(errorCode(pdf(c.method, c.arguments)), c.code);
    }
    // The document is still usable after refused calls.
    EXPECT_TRUE(render(id, 0, 20, 10).ok());
}

}  // namespace
}  // namespace plugins_test
