/*
 * Shows the entries of kBlogEntries as menu rows on a page built by a SettingsView whenever it
 * asks for content with a theme. Tapping a row opens that entry's address outside the program.
 */
#include "strategy.h"

#include <QVBoxLayout>

#include "app_registry.h"
#include "detached.h"
#include "settings_store.h"
#include "theme_provider.h"
#include "url_launcher.h"
#include "widgets/menu_page.h"
#include "widgets/menu_row.h"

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
    // The builder ignores the box and rebuilds every row from the given theme each time it is
    // called.
    view_ = new SettingsView([this](store::Box&, const ThemeData& theme) { return build(theme); },
                             this);
    layout->addWidget(view_);
}

std::vector<MenuRow*> Strategy::rows() const {
    return menuRowsIn(view_->content());
}

QWidget* Strategy::build(const ThemeData& theme) {
    std::vector<MenuRow*> rows;
    for (const BlogEntry& entry : kBlogEntries) {
        auto* row = new MenuRow(QString::fromLatin1(kRowIcon), QString::fromUtf8(entry.title),
                                kRowTitleSize, theme);
        // Capturing the entry by reference stays valid because it refers into the static
        // kBlogEntries array, not into a copy.
        connect(row, &MenuRow::tapped, this, [this, &entry] { open(entry); });
        rows.push_back(row);
    }
    return makeMenuPage(QString::fromUtf8(kTitle), theme, rows);
}

void Strategy::open(const BlogEntry& entry) {
    startDetached(_launchURL(QString::fromUtf8(entry.url)), "Opening a strategy blog");
}

void installStrategy(AppRegistry& registry) {
    // The factory returns a new Strategy with no parent each time it is called.
    registry.addTile(QStringLiteral("Topper Blogs"), [] { return new Strategy; });
}

}  // namespace lumi
