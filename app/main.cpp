#include "main.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include "engine/binding.h"

namespace lumiprep {

QCoro::Task<void> main() {
    engine::Binding& binding = engine::Binding::ensureInitialized();

    auto* root = new QWidget();
    root->setObjectName(QStringLiteral("root"));
    root->setWindowTitle(QStringLiteral("Lumiprep"));
    auto* layout = new QVBoxLayout(root);
    auto* title = new QLabel(QStringLiteral("Lumiprep"), root);
    title->setAlignment(Qt::AlignCenter);
    QFont font = title->font();
    font.setPointSizeF(font.pointSizeF() * 2);
    title->setFont(font);
    layout->addWidget(title);
    binding.runApp(root);
    co_return;
}

}  // namespace lumiprep
