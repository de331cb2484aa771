#include "pdf_documents.h"

#include <QBuffer>
#include <QImage>
#include <QPdfDocument>
#include <array>
#include <optional>
#include <set>
#include <string>

#include "pdf_render_plugin.h"

namespace plugins {

struct PdfDocuments::Document {
    std::vector<uint8_t> bytes;
    QByteArray data;  // reads the bytes in place
    QBuffer buffer;
    QPdfDocument pdf;
    // Pages parsed since the document was last loaded.
    std::set<int> parsedPages;
};

PdfDocuments::PdfDocuments() = default;
PdfDocuments::~PdfDocuments() = default;

namespace {

// Qt PDF keeps every object of the file it has parsed until the document is closed, which on a
// long document grows page by page to more than the file itself. Once this many pages have been
// parsed the document is loaded afresh from its bytes (a few milliseconds), which drops the
// objects of pages long out of view.
constexpr size_t kParsedPagesBeforeReload = 32;

enum class PixelFormat { Rgba8888, Rgb565, Indexed8, Grey8 };

const char* formatName(PixelFormat format) {
    switch (format) {
        case PixelFormat::Rgb565:
            return "rgb565";
        case PixelFormat::Indexed8:
            return "indexed8";
        case PixelFormat::Grey8:
            return "gray8";
        default:
            return "rgba8888";
    }
}

bool hasColour(const QImage& opaque) {
    for (int y = 0; y < opaque.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(opaque.constScanLine(y));
        for (int x = 0; x < opaque.width(); ++x) {
            const QRgb pixel = line[x];
            if (qRed(pixel) != qGreen(pixel) || qGreen(pixel) != qBlue(pixel)) {
                return true;
            }
        }
    }
    return false;
}

uint8_t scaled(int channel, int top) {
    return static_cast<uint8_t>((channel * top + 127) / 255);
}

// Rounded to the nearest level, not cut off: a mid grey stays neutral.
unsigned rgb565(QRgb pixel) {
    return unsigned(scaled(qRed(pixel), 31)) << 11 | unsigned(scaled(qGreen(pixel), 63)) << 5 |
           scaled(qBlue(pixel), 31);
}

// The 16-bit colours of a part, each with its index, when there are at most 256 of them. A text
// page has a few dozen: it then takes a byte a pixel and still shows what 16-bit colour shows.
class Palette {
  public:
    static constexpr size_t kMaxColours = 256;

    // The colour's index, given to it when it is new; -1 when it would be one too many.
    int indexOf(unsigned word) {
        if (word == lastWord_) {
            return lastIndex_;  // neighbouring pixels mostly share their colour
        }
        size_t slot = (word * 40503u) % kSlots;
        while (slots_[slot].index >= 0 && slots_[slot].word != word) {
            slot = (slot + 1) % kSlots;
        }
        Slot& found = slots_[slot];
        if (found.index < 0) {
            if (colours.size() == kMaxColours) {
                return -1;
            }
            found = Slot{uint16_t(word), int16_t(colours.size())};
            const unsigned r = word >> 11, g = (word >> 5) & 63, b = word & 31;
            colours.push_back(
                int32_t((r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2)));
        }
        lastWord_ = word;
        lastIndex_ = found.index;
        return found.index;
    }

    std::vector<int32_t> colours;  // 0xRRGGBB, widened as 16-bit colour is drawn

  private:
    static constexpr size_t kSlots = 4 * kMaxColours;
    struct Slot {
        uint16_t word = 0;
        int16_t index = -1;
    };
    std::array<Slot, kSlots> slots_{};
    unsigned lastWord_ = 1u << 16;  // no 16-bit colour
    int lastIndex_ = -1;
};

std::optional<Palette> paletteOf(const QImage& opaque, const QRect& part) {
    Palette palette;
    for (int y = part.top(); y <= part.bottom(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(opaque.constScanLine(y));
        for (int x = part.left(); x <= part.right(); ++x) {
            if (palette.indexOf(rgb565(line[x])) < 0) {
                return std::nullopt;
            }
        }
    }
    return palette;
}

// The pixels of a part of an opaque RGB32 image, rows top to bottom without padding; indexed
// ones through the part's palette.
std::vector<uint8_t> pixelsOf(const QImage& opaque, const QRect& part, PixelFormat format,
                              Palette* palette = nullptr) {
    const size_t bytesPerPixel = format == PixelFormat::Rgb565     ? 2
                                 : format == PixelFormat::Rgba8888 ? 4
                                                                   : 1;
    const size_t size = size_t(part.width()) * size_t(part.height()) * bytesPerPixel;
    // With room for the rest of the reply, which is then built around the pixels.
    std::vector<uint8_t> pixels;
    pixels.reserve(size + engine::kMessageRoom);
    pixels.resize(size);
    uint8_t* out = pixels.data();
    for (int y = part.top(); y <= part.bottom(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(opaque.constScanLine(y));
        for (int x = part.left(); x <= part.right(); ++x) {
            const QRgb pixel = line[x];
            switch (format) {
                case PixelFormat::Grey8:
                    *out++ = static_cast<uint8_t>(qRed(pixel));
                    break;
                case PixelFormat::Indexed8:
                    *out++ = static_cast<uint8_t>(palette->indexOf(rgb565(pixel)));
                    break;
                case PixelFormat::Rgb565: {
                    const unsigned word = rgb565(pixel);
                    *out++ = static_cast<uint8_t>(word);
                    *out++ = static_cast<uint8_t>(word >> 8);
                    break;
                }
                default:
                    *out++ = static_cast<uint8_t>(qRed(pixel));
                    *out++ = static_cast<uint8_t>(qGreen(pixel));
                    *out++ = static_cast<uint8_t>(qBlue(pixel));
                    *out++ = 255;
                    break;
            }
        }
    }
    return pixels;
}

engine::CallResult unknownDocument(int64_t id) {
    return engine::CallResult::failure(kPdfUnknownDocumentError,
                                       "No open document with id " + std::to_string(id));
}

std::string loadErrorText(QPdfDocument::Error error) {
    switch (error) {
        case QPdfDocument::Error::DataNotYetAvailable:
            return "the data is incomplete";
        case QPdfDocument::Error::InvalidFileFormat:
            return "the data is not a PDF document";
        case QPdfDocument::Error::IncorrectPassword:
            return "the document is protected by a password";
        case QPdfDocument::Error::UnsupportedSecurityScheme:
            return "the document's security scheme is not supported";
        default:
            return "the document could not be read";
    }
}

}  // namespace

engine::CallResult PdfDocuments::open(std::vector<uint8_t> bytes) {
    auto document = std::make_unique<Document>();
    document->bytes = std::move(bytes);
    document->data = QByteArray::fromRawData(reinterpret_cast<const char*>(document->bytes.data()),
                                             qsizetype(document->bytes.size()));
    document->buffer.setBuffer(&document->data);
    document->buffer.open(QIODevice::ReadOnly);
    // A buffer is random-access with every byte present, so the load completes here.
    document->pdf.load(&document->buffer);
    if (document->pdf.status() != QPdfDocument::Status::Ready || document->pdf.pageCount() <= 0) {
        const QPdfDocument::Error error = document->pdf.error();
        return engine::CallResult::failure(
            kPdfBadDocumentError,
            "Cannot open the PDF document: " + (error == QPdfDocument::Error::None
                                                    ? std::string("it has no pages")
                                                    : loadErrorText(error)));
    }
    const int64_t id = nextId_++;
    const int pageCount = document->pdf.pageCount();
    documents_.emplace(id, std::move(document));
    return engine::CallResult::success(engine::EncodableMap{
        {"id", id},
        {"pageCount", static_cast<int32_t>(pageCount)},
    });
}

PdfDocuments::Document* PdfDocuments::find(int64_t id) {
    auto it = documents_.find(id);
    return it == documents_.end() ? nullptr : it->second.get();
}

engine::CallResult PdfDocuments::pageSizes(int64_t id) {
    Document* document = find(id);
    if (document == nullptr) {
        return unknownDocument(id);
    }
    engine::EncodableList sizes;
    for (int page = 0; page < document->pdf.pageCount(); ++page) {
        const QSizeF size = document->pdf.pagePointSize(page);
        sizes.emplace_back(
            engine::EncodableMap{{"width", size.width()}, {"height", size.height()}});
        document->parsedPages.insert(page);
    }
    return engine::CallResult::success(std::move(sizes));
}

engine::CallResult PdfDocuments::render(int64_t id, const RenderRequest& request) {
    Document* document = find(id);
    if (document == nullptr) {
        return unknownDocument(id);
    }
    if (request.pageIndex < 0 || request.pageIndex >= document->pdf.pageCount()) {
        return engine::CallResult::failure(
            kPdfBadPageError, "No page " + std::to_string(request.pageIndex) +
                                  " in a document of " + std::to_string(document->pdf.pageCount()) +
                                  " pages");
    }

    // A tile is cut from the whole layout, and its pixels taken straight from it: Qt PDF's
    // clipped rendering places the clip a pixel or two off, which would show as seams between
    // neighbouring tiles. Nothing is kept for the next tile: a layout is the size of a page.
    QImage layout = renderLayout(*document, request.pageIndex, request.layout);
    if (layout.isNull() || !layout.rect().contains(request.tile)) {
        return engine::CallResult::failure(kPdfRenderError, "The page could not be rendered");
    }
    const QRect& tile = request.tile;
    std::optional<Palette> palette;
    PixelFormat format = PixelFormat::Rgba8888;
    // Grey or colour is decided over the whole page, so that every part of it shows the same
    // greys (16-bit colour shows them a shade apart).
    if (request.compact && !hasColour(layout)) {
        format = PixelFormat::Grey8;
    } else if (request.compact) {
        palette = paletteOf(layout, tile);
        format = palette ? PixelFormat::Indexed8 : PixelFormat::Rgb565;
    }
    std::vector<uint8_t> pixels = pixelsOf(layout, tile, format, palette ? &*palette : nullptr);
    const QSize size = tile.size();
    layout = QImage();  // before the reply is encoded
    engine::EncodableMap reply{
        {"width", static_cast<int32_t>(size.width())},
        {"height", static_cast<int32_t>(size.height())},
        {"format", formatName(format)},
    };
    if (palette) {
        reply.emplace("palette", std::move(palette->colours));
    }
    // Put in place rather than listed: a map made from a list copies what the list holds.
    reply.emplace("pixels", std::move(pixels));
    return engine::CallResult::success(std::move(reply));
}

bool PdfDocuments::reload(Document& document) {
    const int pageCount = document.pdf.pageCount();
    document.pdf.close();
    document.parsedPages.clear();
    if (!document.buffer.isOpen()) {
        document.buffer.open(QIODevice::ReadOnly);
    }
    document.buffer.seek(0);
    document.pdf.load(&document.buffer);
    return document.pdf.status() == QPdfDocument::Status::Ready &&
           document.pdf.pageCount() == pageCount;
}

QImage PdfDocuments::renderLayout(Document& document, int pageIndex, QSize layout) {
    if (document.parsedPages.size() >= kParsedPagesBeforeReload && !reload(document)) {
        return {};
    }
    document.parsedPages.insert(pageIndex);
    QPdfDocumentRenderOptions options;
    options.setRenderFlags(QPdfDocumentRenderOptions::RenderFlag::Annotations);
    QImage image = document.pdf.render(pageIndex, layout, options);
    if (image.isNull()) {
        return {};
    }
    if (image.format() != QImage::Format_ARGB32 &&
        image.format() != QImage::Format_ARGB32_Premultiplied) {
        image.convertTo(QImage::Format_ARGB32);
    }
    // Pages are drawn on paper: transparent areas of the page come out white. Done in place, so
    // the page is not held twice.
    const bool premultiplied = image.format() == QImage::Format_ARGB32_Premultiplied;
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = line[x];
            const int alpha = qAlpha(pixel);
            const int paper = 255 * (255 - alpha);
            const auto onPaper = [&](int channel) {
                return premultiplied ? channel + 255 - alpha
                                     : (channel * alpha + paper + 127) / 255;
            };
            line[x] = qRgb(onPaper(qRed(pixel)), onPaper(qGreen(pixel)), onPaper(qBlue(pixel)));
        }
    }
    image.reinterpretAsFormat(QImage::Format_RGB32);
    return image;
}

engine::CallResult PdfDocuments::close(int64_t id) {
    if (documents_.erase(id) == 0) {
        return unknownDocument(id);
    }
    return engine::CallResult::success({});
}

}  // namespace plugins
