#include "pdf_documents.h"

#include <QBuffer>
#include <QImage>
#include <QPdfDocument>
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
    // The last page layout that tiles were cut from: a viewer asks for several tiles of one
    // page at one zoom in a row.
    int tiledPage = -1;
    QImage tiledLayout;
};

PdfDocuments::PdfDocuments() = default;
PdfDocuments::~PdfDocuments() = default;

namespace {

// Qt PDF keeps every object of the file it has parsed until the document is closed, which on a
// long document grows page by page to more than the file itself. Once this many pages have been
// parsed the document is loaded afresh from its bytes (a few milliseconds), which drops the
// objects of pages long out of view.
constexpr size_t kParsedPagesBeforeReload = 32;

enum class PixelFormat { Rgba8888, Rgb565, Grey8 };

const char* formatName(PixelFormat format) {
    switch (format) {
        case PixelFormat::Rgb565:
            return "rgb565";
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

// The pixels of an opaque RGB32 image, rows top to bottom without padding.
std::vector<uint8_t> pixelsOf(const QImage& opaque, PixelFormat format) {
    const size_t bytesPerPixel = format == PixelFormat::Grey8    ? 1
                                 : format == PixelFormat::Rgb565 ? 2
                                                                 : 4;
    std::vector<uint8_t> pixels(size_t(opaque.width()) * size_t(opaque.height()) * bytesPerPixel);
    uint8_t* out = pixels.data();
    for (int y = 0; y < opaque.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(opaque.constScanLine(y));
        for (int x = 0; x < opaque.width(); ++x) {
            const QRgb pixel = line[x];
            switch (format) {
                case PixelFormat::Grey8:
                    *out++ = static_cast<uint8_t>(qRed(pixel));
                    break;
                case PixelFormat::Rgb565: {
                    // Rounded to the nearest level, not cut off: a mid grey stays neutral.
                    const unsigned word = unsigned(scaled(qRed(pixel), 31)) << 11 |
                                          unsigned(scaled(qGreen(pixel), 63)) << 5 |
                                          scaled(qBlue(pixel), 31);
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

    // Tiles are cut from the whole layout: Qt PDF's clipped rendering places the clip a pixel
    // or two off, which would show as seams between neighbouring tiles.
    QImage image;
    const bool wholePage = request.tile == QRect(QPoint(0, 0), request.layout);
    if (wholePage) {
        image = renderLayout(*document, request.pageIndex, request.layout);
    } else {
        if (document->tiledPage != request.pageIndex ||
            document->tiledLayout.size() != request.layout) {
            document->tiledLayout = renderLayout(*document, request.pageIndex, request.layout);
            document->tiledPage = document->tiledLayout.isNull() ? -1 : request.pageIndex;
        }
        if (!document->tiledLayout.isNull()) {
            image = document->tiledLayout.copy(request.tile);
        }
    }
    if (image.isNull()) {
        return engine::CallResult::failure(kPdfRenderError, "The page could not be rendered");
    }

    const PixelFormat format = !request.compact   ? PixelFormat::Rgba8888
                               : hasColour(image) ? PixelFormat::Rgb565
                                                  : PixelFormat::Grey8;
    std::vector<uint8_t> pixels = pixelsOf(image, format);
    const QSize size = image.size();
    image = QImage();  // before the reply is encoded
    engine::EncodableMap reply{
        {"width", static_cast<int32_t>(size.width())},
        {"height", static_cast<int32_t>(size.height())},
        {"format", formatName(format)},
    };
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
