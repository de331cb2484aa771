/*
 * Answers the share method by opening a ShareDialog over the top-level window of the engine's
 * view, and replies success only once that dialog has gone away. Each call gets its own
 * self-deleting dialog, and the call stays unanswered while the dialog is shown.
 */
#include "share_plugin.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>

#include "engine/channels.h"
#include "engine/plugin_registrar.h"
#include "share_dialog.h"

namespace plugins {
namespace {

class SharePlugin : public engine::Plugin {
  public:
    SharePlugin(engine::BinaryMessenger* messenger, QWidget* view)
        : channel_(messenger, kShareChannel) {
        // The QPointer turns a view destroyed after registration into null, and the dialog then
        // opens with no parent.
        channel_.setMethodCallHandler([view = QPointer<QWidget>(view)](
                                          const engine::MethodCall& call, engine::ReplySink reply) {
            if (call.method != kShareMethod) {
                reply.error("not-implemented", "Unknown method: " + call.method);
                return;
            }
            const engine::EncodableValue* text = call.arguments.find(kShareTextKey);
            if (text == nullptr || !text->is<std::string>()) {
                reply.error("argument-error", "Expected {\"text\": text}");
                return;
            }
            auto* dialog = new ShareDialog(QString::fromStdString(*text->asString()),
                                           view.isNull() ? nullptr : view->window());
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            // The share counts as done when the candidate closes the dialog; a dialog taken
            // down with its parent must still answer, or the caller would wait for ever.
            auto answer = [reply, answered = std::make_shared<bool>(false)] {
                if (!*answered) {
                    *answered = true;
                    reply.success();
                }
            };
            // finished fires on a normal close, and destroyed follows when WA_DeleteOnClose
            // deletes the dialog; the shared flag lets only the first of them reply.
            QObject::connect(dialog, &QDialog::finished, answer);
            QObject::connect(dialog, &QObject::destroyed, answer);
            // open() shows the dialog window-modal and returns at once, so the handler returns
            // before the reply is sent.
            dialog->open();
        });
    }

  private:
    engine::MethodChannel channel_;
};

}  // namespace

void registerSharePlugin(engine::PluginRegistrar* registrar) {
    if (registrar == nullptr) {
        return;  // the engine is not running
    }
    registrar->addPlugin(std::make_unique<SharePlugin>(registrar->messenger(), registrar->view()));
}

}  // namespace plugins
