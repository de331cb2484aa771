// The client of the host's PDF-rendering plugin: documents are opened from their bytes and
// their pages rendered to images, all through the plugin's channel. The plugin does the work on
// a thread of its own; every call here completes later on the UI thread.
#pragma once

#include <QImage>
#include <QList>
#include <QRect>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <QCoro/QCoroTask>

namespace engine {
class BinaryMessenger;
}

namespace lumi {

inline constexpr const char* kPdfRenderChannel = "lumiprep.pdf_render";

// A refused or failed call; the code is the plugin's ("bad-document", "bad-page", ...).
class PdfRenderError : public std::runtime_error {
  public:
    PdfRenderError(std::string code, const std::string& message)
        : std::runtime_error(message), code_(std::move(code)) {}
    const std::string& code() const { return code_; }

  private:
    std::string code_;
};

struct PdfDocumentInfo {
    std::int64_t id = 0;
    int pageCount = 0;
};

class PdfRenderer {
  public:
    // The plugin's largest image side and area, in pixels.
    static constexpr int kMaxSide = 16384;
    static constexpr std::int64_t kMaxPixels = std::int64_t{8192} * 8192;

    // The running engine's messenger when none is given.
    explicit PdfRenderer(engine::BinaryMessenger* messenger = nullptr);

    // Hands the bytes over to the plugin, which keeps its own copy while the document is open.
    QCoro::Task<PdfDocumentInfo> open(std::vector<std::uint8_t> bytes) const;
    // Page sizes in points.
    QCoro::Task<QList<QSizeF>> pageSizes(std::int64_t id) const;
    // The part of the page drawn on white at layout pixels (within the plugin's limits), in a
    // compact format: Grayscale8 for a page without colour, else 16-bit colour, as Indexed8 when
    // the part has at most 256 such colours (a text page) and as RGB16 when it has more.
    QCoro::Task<QImage> render(std::int64_t id, int pageIndex, QSize layout, QRect part) const;
    // Closes the document without waiting for the answer.
    void close(std::int64_t id) const;

  private:
    engine::BinaryMessenger* messenger_;
};

}  // namespace lumi
