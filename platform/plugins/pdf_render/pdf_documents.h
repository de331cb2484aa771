#pragma once

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QSizeF>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "engine/codec.h"

namespace plugins {

// The open PDF documents, each read from its own copy of the bytes and held by an id until
// it is closed. Ids are never reused within one process.
class PdfDocuments {
  public:
    PdfDocuments();
    ~PdfDocuments();

    // The page is laid out at `layout` pixels and its `tile` rectangle is rendered; a whole
    // page is the tile that covers the layout. A compact rendering comes as 8-bit grey when the
    // page has no colour, else in 16-bit colour (as 8-bit indexes when the tile has at most 256
    // such colours), instead of 32 bits a pixel.
    struct RenderRequest {
        int pageIndex = 0;
        QSize layout;
        QRect tile;
        bool compact = false;
    };

    engine::CallResult open(std::vector<uint8_t> bytes);
    engine::CallResult pageSizes(int64_t id);
    engine::CallResult render(int64_t id, const RenderRequest& request);
    engine::CallResult close(int64_t id);

  private:
    struct Document;
    Document* find(int64_t id);
    static QImage renderLayout(Document& document, int pageIndex, QSize layout);
    static bool reload(Document& document);

    std::map<int64_t, std::unique_ptr<Document>> documents_;
    int64_t nextId_ = 1;
};

}  // namespace plugins
