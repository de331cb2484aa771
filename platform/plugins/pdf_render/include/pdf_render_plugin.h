// Renders the pages of PDF documents given as bytes.
#pragma once

#include <cstdint>

#if defined(_WIN32)
#if defined(PDF_RENDER_PLUGIN_BUILDING)
#define PDF_RENDER_PLUGIN_EXPORT __declspec(dllexport)
#else
#define PDF_RENDER_PLUGIN_EXPORT __declspec(dllimport)
#endif
#else
#define PDF_RENDER_PLUGIN_EXPORT __attribute__((visibility("default")))
#endif

namespace engine {
class PluginRegistrar;
}

namespace plugins {

inline constexpr const char* kPdfRenderRegistrarKey = "PdfRenderPlugin";

// Method channel. Arguments are maps with text keys; page indices start at 0; sizes of pages
// are in points (1/72 inch), sizes of images in pixels.
//   "open"      {"data": bytes}            -> {"id": int, "pageCount": int}
//   "pageSizes" {"id"}                     -> list of {"width": double, "height": double}
//   "render"    {"id", "pageIndex", "width", "height"}
//               and for a tile also {"fullWidth", "fullHeight", "x", "y"}: the page is laid out
//               at fullWidth x fullHeight pixels and the width x height rectangle at (x, y) of
//               it is rendered.
//               -> {"width": int, "height": int, "pixels": bytes}, pixels as RGBA (8 bits per
//               channel, rows top to bottom, no padding) over a white background
//   "close"     {"id"}                     -> null
// Errors: see the codes below.
inline constexpr const char* kPdfRenderChannel = "lumiprep.pdf_render";

inline constexpr const char* kPdfArgumentError = "argument-error";
inline constexpr const char* kPdfBadDocumentError = "bad-document";
inline constexpr const char* kPdfUnknownDocumentError = "unknown-document";
inline constexpr const char* kPdfBadPageError = "bad-page";
inline constexpr const char* kPdfRenderError = "render-failed";
inline constexpr const char* kPdfNotImplementedError = "not-implemented";

// Limits of a rendered image and of a tile's page layout, in pixels: each side at most
// kPdfMaxRenderSide, the area at most kPdfMaxRenderPixels; larger requests are refused.
inline constexpr int kPdfMaxRenderSide = 16384;
inline constexpr int64_t kPdfMaxRenderPixels = int64_t{8192} * 8192;

PDF_RENDER_PLUGIN_EXPORT void registerPdfRenderPlugin(engine::PluginRegistrar* registrar);

}  // namespace plugins
