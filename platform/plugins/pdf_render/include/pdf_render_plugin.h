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
//               it is rendered; with {"compact": true} the pixels come in fewer bytes: as grey
//               for a page without colour, else in 16-bit colour, as indexes when it has few.
//               -> {"width": int, "height": int, "format": text, "pixels": bytes} over a white
//               background, rows top to bottom without padding, the format one of
//                 "rgba8888" 8 bits per channel (the format when compact is not asked for),
//                 "gray8"    one byte of grey a pixel (compact, for a page without colour),
//                 "indexed8" one byte a pixel, an index into "palette": int32 list of 0xRRGGBB,
//                            at most 256 (compact, for a page in colour of at most 256
//                            16-bit colours; the palette holds them widened as below)
//                 "rgb565"   a 16-bit little-endian word a pixel, 5 bits red (the top ones),
//                            6 green, 5 blue, widened by repeating their top bits (compact, for
//                            a page in more colours)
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
