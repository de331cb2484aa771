#include "pdf_render_plugin.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/channels.h"
#include "engine/plugin_registrar.h"
#include "pdf_documents.h"

namespace plugins {
namespace {

engine::CallResult argumentError(const std::string& message) {
    return engine::CallResult::failure(kPdfArgumentError, message);
}

std::optional<int64_t> integerArgument(const engine::EncodableValue& arguments,
                                       const std::string& key) {
    const engine::EncodableValue* value = arguments.find(key);
    return value == nullptr ? std::nullopt : value->asInteger();
}

// An image side or layout coordinate: from `minimum` up to the largest side we render.
std::optional<int> boundedArgument(const engine::EncodableValue& arguments, const std::string& key,
                                   int minimum) {
    const auto value = integerArgument(arguments, key);
    if (!value || *value < minimum || *value > kPdfMaxRenderSide) {
        return std::nullopt;
    }
    return static_cast<int>(*value);
}

bool tooManyPixels(int width, int height) {
    return int64_t{width} * height > kPdfMaxRenderPixels;
}

engine::CallResult renderCall(PdfDocuments& documents, const engine::EncodableValue& args) {
    const auto id = integerArgument(args, "id");
    const auto page = integerArgument(args, "pageIndex");
    const auto width = boundedArgument(args, "width", 1);
    const auto height = boundedArgument(args, "height", 1);
    if (!id || !page || !width || !height) {
        return argumentError(
            "\"render\" needs integer \"id\" and \"pageIndex\", and \"width\" and "
            "\"height\" from 1 to " +
            std::to_string(kPdfMaxRenderSide));
    }
    if (tooManyPixels(*width, *height)) {
        return argumentError("The image is too large");
    }
    PdfDocuments::RenderRequest request;
    request.pageIndex = *page < 0 || *page > INT32_MAX ? -1 : static_cast<int>(*page);
    const engine::EncodableValue* compact = args.find("compact");
    request.compact =
        compact != nullptr && compact->getIf<bool>() != nullptr && *compact->getIf<bool>();
    const bool isTile = args.find("fullWidth") != nullptr || args.find("fullHeight") != nullptr ||
                        args.find("x") != nullptr || args.find("y") != nullptr;
    if (!isTile) {
        request.layout = QSize(*width, *height);
        request.tile = QRect(0, 0, *width, *height);
        return documents.render(*id, request);
    }
    const auto fullWidth = boundedArgument(args, "fullWidth", 1);
    const auto fullHeight = boundedArgument(args, "fullHeight", 1);
    const auto x = boundedArgument(args, "x", 0);
    const auto y = boundedArgument(args, "y", 0);
    if (!fullWidth || !fullHeight || !x || !y) {
        return argumentError("A tile needs integer \"fullWidth\", \"fullHeight\", \"x\" and \"y\"");
    }
    if (tooManyPixels(*fullWidth, *fullHeight)) {
        return argumentError("The page layout is too large");
    }
    if (*x + *width > *fullWidth || *y + *height > *fullHeight) {
        return argumentError("The tile must lie inside the page's layout");
    }
    request.layout = QSize(*fullWidth, *fullHeight);
    request.tile = QRect(*x, *y, *width, *height);
    return documents.render(*id, request);
}

engine::CallResult handle(PdfDocuments& documents, const engine::MethodCall& call,
                          std::optional<std::vector<uint8_t>> documentBytes) {
    const engine::EncodableValue& args = call.arguments;
    if (call.method == "open") {
        if (!documentBytes) {
            return argumentError("\"open\" needs the document's bytes under \"data\"");
        }
        return documents.open(std::move(*documentBytes));
    }
    if (call.method == "render") {
        return renderCall(documents, args);
    }
    if (call.method == "pageSizes" || call.method == "close") {
        const auto id = integerArgument(args, "id");
        if (!id) {
            return argumentError("\"" + call.method + "\" needs an integer \"id\"");
        }
        return call.method == "close" ? documents.close(*id) : documents.pageSizes(*id);
    }
    return engine::CallResult::failure(kPdfNotImplementedError, "Unknown method: " + call.method);
}

// Opening and rendering take tens of milliseconds a page, so they run on a thread of the
// plugin's own, one call after another in the order they came; the answers go back through the
// messenger, which delivers them on the UI thread. The documents live and die on that thread.
class PdfWorker {
  public:
    PdfWorker() {
        thread_.setObjectName(QStringLiteral("pdf_render"));
        thread_.start();
        context_.moveToThread(&thread_);
    }

    ~PdfWorker() {
        // Calls already queued are answered first; then the documents go on their own thread.
        QMetaObject::invokeMethod(
            &context_,
            [this] {
                documents_.reset();
                context_.moveToThread(nullptr);
                QThread::currentThread()->quit();
            },
            Qt::QueuedConnection);
        thread_.wait();
    }

    void post(engine::MethodCall call, std::optional<std::vector<uint8_t>> documentBytes,
              engine::ReplySink reply) {
        QMetaObject::invokeMethod(
            &context_,
            [this, call = std::move(call), bytes = std::move(documentBytes), reply]() mutable {
                if (!documents_) {
                    documents_ = std::make_unique<PdfDocuments>();
                }
                reply.reply(handle(*documents_, call, std::move(bytes)));
            },
            Qt::QueuedConnection);
    }

  private:
    QThread thread_;
    QObject context_;
    std::unique_ptr<PdfDocuments> documents_;
};

class PdfRenderPlugin : public engine::Plugin {
  public:
    explicit PdfRenderPlugin(engine::BinaryMessenger* messenger)
        : channel_(messenger, kPdfRenderChannel), worker_(std::make_shared<PdfWorker>()) {
        channel_.setMethodCallHandler(
            [worker = worker_](engine::MethodCall call, engine::ReplySink reply) {
                // The bytes are moved out, not copied: the document keeps the very buffer the call
                // was decoded into, and the worker gets a call without them.
                std::optional<std::vector<uint8_t>> documentBytes;
                if (call.method == "open") {
                    if (auto* arguments = call.arguments.getIf<engine::EncodableMap>()) {
                        const auto data = arguments->find(engine::EncodableValue("data"));
                        auto* bytes = data == arguments->end()
                                          ? nullptr
                                          : data->second.getIf<std::vector<uint8_t>>();
                        if (bytes != nullptr) {
                            documentBytes.emplace(std::move(*bytes));
                        }
                    }
                    call.arguments = {};
                }
                worker->post(std::move(call), std::move(documentBytes), reply);
            });
    }

    // The engine shuts its messenger down before the plugins go, and the messenger outlives them.
    ~PdfRenderPlugin() override { channel_.setMethodCallHandler(nullptr); }

  private:
    engine::MethodChannel channel_;
    // Shared with the channel's handler, so a call that arrives late still finds it.
    std::shared_ptr<PdfWorker> worker_;
};

}  // namespace

void registerPdfRenderPlugin(engine::PluginRegistrar* registrar) {
    if (registrar == nullptr) {
        return;  // the engine is not running
    }
    registrar->addPlugin(std::make_unique<PdfRenderPlugin>(registrar->messenger()));
}

}  // namespace plugins
