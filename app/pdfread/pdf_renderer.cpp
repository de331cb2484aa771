/*
 * Talks to the rendering plugin over one method channel. open sends a document's bytes and gets
 * back an id and a page count; pageSizes and render take that id, and close releases it without
 * waiting. Each call builds its own channel on the stored messenger and awaits the reply. A failed
 * reply, or any missing or mistyped field, becomes a PdfRenderError, so callers get either a
 * complete value or an exception. render rebuilds the reply's raw pixels as a QImage in the format
 * the plugin named, copying them into a buffer the image owns.
 */
#include "pdfread/pdf_renderer.h"

#include <bit>
#include <memory>
#include <utility>

#include "engine/binding.h"
#include "engine/channel_tasks.h"
#include "engine/channels.h"

namespace lumi {
namespace {

using engine::CallResult;
using engine::EncodableMap;
using engine::EncodableValue;

void throwIfFailed(const CallResult& result) {
    // A failed reply carries an error whose code and message become the exception's.
    if (!result.ok()) {
        throw PdfRenderError(result.error->code, result.error->message);
    }
}

std::int64_t integer(const CallResult& result, const char* key) {
    // A missing key and a value of another type are both reported as malformed-reply, naming the
    // key.
    const EncodableValue* value = result.value.find(key);
    const auto number = value == nullptr ? std::nullopt : value->asInteger();
    if (!number) {
        throw PdfRenderError("malformed-reply", std::string("the reply has no \"") + key + "\"");
    }
    return *number;
}

}  // namespace

PdfRenderer::PdfRenderer(engine::BinaryMessenger* messenger)
    : messenger_(messenger != nullptr ? messenger
                                      : &engine::Binding::ensureInitialized().messenger()) {}

QCoro::Task<PdfDocumentInfo> PdfRenderer::open(std::vector<std::uint8_t> bytes) const {
    const engine::MethodChannel channel(messenger_, kPdfRenderChannel);
    CallResult result;
    {
        // Put in place rather than listed (a map made from a list copies what the list holds);
        // the arguments go as soon as they are encoded, so the bytes are not held twice here.
        EncodableMap map;
        map.emplace("data", std::move(bytes));
        EncodableValue arguments(std::move(map));
        auto call = engine::invokeMethodAsync(channel, "open", std::move(arguments));
        result = co_await std::move(call);
    }
    throwIfFailed(result);
    // Both fields must be integers; the page count arrives as 64 bits and is narrowed to int.
    co_return PdfDocumentInfo{integer(result, "id"), int(integer(result, "pageCount"))};
}

QCoro::Task<QList<QSizeF>> PdfRenderer::pageSizes(std::int64_t id) const {
    const engine::MethodChannel channel(messenger_, kPdfRenderChannel);
    EncodableValue arguments = EncodableMap{{"id", id}};
    auto call = engine::invokeMethodAsync(channel, "pageSizes", std::move(arguments));
    const CallResult result = co_await std::move(call);
    throwIfFailed(result);
    // The reply must be a list of maps with double width and height; one bad entry fails the whole
    // call instead of leaving a hole in the page order.
    const auto* list = result.value.getIf<engine::EncodableList>();
    if (list == nullptr) {
        throw PdfRenderError("malformed-reply", "the page sizes are not a list");
    }
    QList<QSizeF> sizes;
    sizes.reserve(qsizetype(list->size()));
    for (const EncodableValue& entry : *list) {
        const EncodableValue* width = entry.find("width");
        const EncodableValue* height = entry.find("height");
        const double* w = width == nullptr ? nullptr : width->getIf<double>();
        const double* h = height == nullptr ? nullptr : height->getIf<double>();
        if (w == nullptr || h == nullptr) {
            throw PdfRenderError("malformed-reply", "a page size is not a width and a height");
        }
        sizes.append(QSizeF(*w, *h));
    }
    co_return sizes;
}

QCoro::Task<QImage> PdfRenderer::render(std::int64_t id, int pageIndex, QSize layout,
                                        QRect part) const {
    const engine::MethodChannel channel(messenger_, kPdfRenderChannel);
    // layout is the whole page's size in pixels and part the rectangle of it to draw, e.g. a
    // 1000×1400 page drawn in strips of 1000×350 at y 0, 350, 700 and 1050.
    EncodableValue arguments = EncodableMap{{"id", id},
                                            {"pageIndex", std::int64_t{pageIndex}},
                                            {"fullWidth", std::int64_t{layout.width()}},
                                            {"fullHeight", std::int64_t{layout.height()}},
                                            {"x", std::int64_t{part.x()}},
                                            {"y", std::int64_t{part.y()}},
                                            {"width", std::int64_t{part.width()}},
                                            {"height", std::int64_t{part.height()}},
                                            {"compact", true}};
    auto call = engine::invokeMethodAsync(channel, "render", std::move(arguments));
    CallResult result = co_await std::move(call);
    throwIfFailed(result);
    const int width = int(integer(result, "width"));
    const int height = int(integer(result, "height"));
    const EncodableValue* formatName = result.value.find("format");
    // A missing or non-string format becomes empty, which matches no name below, ends as
    // Format_Invalid with 0 bytes per pixel, and is then refused by the size check.
    const std::string format = formatName == nullptr ? "" : formatName->asString().value_or("");
    // The plugin's 16-bit words are little-endian, as RGB16 is on every machine this runs on.
    static_assert(std::endian::native == std::endian::little);
    // Each format name gives its QImage format and bytes per pixel, used both for the size check
    // and for the row stride.
    const auto [imageFormat, bytesPerPixel] =
        format == "gray8"      ? std::pair(QImage::Format_Grayscale8, 1)
        : format == "indexed8" ? std::pair(QImage::Format_Indexed8, 1)
        : format == "rgb565"   ? std::pair(QImage::Format_RGB16, 2)
        : format == "rgba8888" ? std::pair(QImage::Format_RGBA8888, 4)
                               : std::pair(QImage::Format_Invalid, 0);
    QList<QRgb> colours;
    if (imageFormat == QImage::Format_Indexed8) {
        const EncodableValue* palette = result.value.find("palette");
        const auto* list = palette == nullptr ? nullptr : palette->getIf<std::vector<int32_t>>();
        if (list == nullptr || list->empty() || list->size() > 256) {
            throw PdfRenderError("malformed-reply", "the palette is not a list of colours");
        }
        for (const std::int32_t colour : *list) {
            // Each palette entry holds red, green and blue in its low three bytes; the top byte is
            // ignored and every colour comes out opaque.
            colours.append(qRgb((colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF));
        }
        colours.resize(256, qRgb(0, 0, 0));  // every index a byte can hold is a colour
    }
    const EncodableValue* pixels = result.value.find("pixels");
    const auto* bytes = pixels == nullptr ? nullptr : pixels->getIf<std::vector<std::uint8_t>>();
    // A 100×50 rgb565 image must bring exactly 100·50·2 = 10000 bytes; any other count is refused
    // before an image is made over the buffer.
    if (bytes == nullptr || width <= 0 || height <= 0 || bytesPerPixel == 0 ||
        bytes->size() != size_t(width) * size_t(height) * size_t(bytesPerPixel)) {
        throw PdfRenderError("malformed-reply", "the pixels do not match the image's size");
    }
    // Copied into memory of this thread, which keeps them. The reply's buffer was made on the
    // rendering thread, whose heap is then left with only what it reuses from page to page (the
    // page-sized rendering buffer above all); a long-lived image there splits that room, and
    // the next page's buffer is then taken from the system anew.
    auto* kept = new std::vector<std::uint8_t>(bytes->begin(), bytes->end());
    // Rows are packed tightly (stride = width × bytes per pixel), and the cleanup function deletes
    // the vector once the last image sharing this data is gone.
    QImage image(
        kept->data(), width, height, qsizetype(width) * bytesPerPixel, imageFormat,
        [](void* data) { delete static_cast<std::vector<std::uint8_t>*>(data); }, kept);
    if (!colours.isEmpty()) {
        image.setColorTable(colours);
    }
    co_return image;
}

void PdfRenderer::close(std::int64_t id) const {
    const engine::MethodChannel channel(messenger_, kPdfRenderChannel);
    // The empty callback drops the answer, so a failed close is never reported.
    channel.invokeMethod("close", EncodableMap{{"id", id}}, [](const CallResult&) {});
}

}  // namespace lumi
