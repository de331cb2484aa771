#include "pdf_documents.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QPdfDocument>
#include <string>

#include "pdf_render_plugin.h"

namespace plugins {

struct PdfDocuments::Document {
    QByteArray bytes;
    QBuffer buffer;
    QPdfDocument pdf;
    // The last page layout that tiles were cut from: a viewer asks for several tiles of one
    // page at one zoom in a row.
    int tiledPage = -1;
    QImage tiledLayout;
};

PdfDocuments::PdfDocuments() = default;
PdfDocuments::~PdfDocuments() = default;

namespace {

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

engine::CallResult PdfDocuments::open(QByteArray bytes) {
    auto document = std::make_unique<Document>();
    document->bytes = std::move(bytes);
    document->buffer.setBuffer(&document->bytes);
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

    std::vector<uint8_t> pixels;
    pixels.reserve(static_cast<size_t>(image.width()) * image.height() * 4);
    for (int y = 0; y < image.height(); ++y) {
        const uchar* row = image.constScanLine(y);
        pixels.insert(pixels.end(), row, row + static_cast<size_t>(image.width()) * 4);
    }
    return engine::CallResult::success(engine::EncodableMap{
        {"width", static_cast<int32_t>(image.width())},
        {"height", static_cast<int32_t>(image.height())},
        {"pixels", std::move(pixels)},
    });
}

QImage PdfDocuments::renderLayout(Document& document, int pageIndex, QSize layout) {
    QPdfDocumentRenderOptions options;
    options.setRenderFlags(QPdfDocumentRenderOptions::RenderFlag::Annotations);
    const QImage rendered = document.pdf.render(pageIndex, layout, options);
    if (rendered.isNull()) {
        return {};
    }
    // Pages are drawn on paper: transparent areas of the page come out white.
    QImage image(layout, QImage::Format_RGBA8888);
    if (image.isNull()) {
        return {};
    }
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.drawImage(0, 0, rendered);
    return image;
}

engine::CallResult PdfDocuments::close(int64_t id) {
    if (documents_.erase(id) == 0) {
        return unknownDocument(id);
    }
    return engine::CallResult::success({});
}

}  // namespace plugins
