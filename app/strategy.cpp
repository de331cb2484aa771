#include "strategy.h"

#include <QVBoxLayout>

#include "app_registry.h"
#include "detached.h"
#include "notes/library_parts.h"
#include "settings_store.h"
#include "theme_provider.h"
#include "url_launcher.h"

namespace lumi {
namespace {
constexpr const char* kTitle = "Strategy";
constexpr const char* kRowIcon = "lightbulb_outline";
constexpr double kRowTitleSize = 19;
}  // namespace

Strategy::Strategy(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Strategy"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = new SettingsView([this](store::Box&, const ThemeData& theme) { return build(theme); },
                             this);
    layout->addWidget(view_);
}

std::vector<notes::MenuRow*> Strategy::rows() const {
    return notes::menuRowsIn(view_->content());
}

QWidget* Strategy::build(const ThemeData& theme) {
    std::vector<notes::MenuRow*> rows;
    for (const BlogEntry& entry : kBlogEntries) {
        auto* row = new notes::MenuRow(QString::fromLatin1(kRowIcon),
                                       QString::fromUtf8(entry.title), kRowTitleSize, theme);
        connect(row, &notes::MenuRow::tapped, this, [this, &entry] { open(entry); });
        rows.push_back(row);
    }
    return notes::makeMenuPage(QString::fromUtf8(kTitle), theme, rows);
}

void Strategy::open(const BlogEntry& entry) {
    startDetached(_launchURL(QString::fromUtf8(entry.url)), "Opening a strategy blog");
}

void installStrategy(AppRegistry& registry) {
    registry.addTile(QStringLiteral("Topper Blogs"), [] { return new Strategy; });
}

}  // namespace lumi
