/*
 * Shows a subject's topics from a TopicListSpec. The constructor copies the spec's topics into
 * QStrings, and a SettingsView calls build with a theme to make one row per topic on a page titled
 * with the spec's title. A tapped row calls openTopic, which fetches the subject's map through the
 * content function and pushes a TopicContentScreen for that topic.
 */
#include "notes/topic_list_screen.h"

#include <QVBoxLayout>

#include "engine/navigator.h"
#include "notes/topic_content_screen.h"
#include "settings_store.h"
#include "theme_provider.h"
#include "widgets/menu_page.h"
#include "widgets/menu_row.h"

namespace lumi::notes {

TopicListScreen::TopicListScreen(const TopicListSpec& spec, const ContentMap& (*contents)(),
                                 QWidget* parent)
    : QWidget(parent), spec_(spec), contents_(contents) {
    setObjectName(QStringLiteral("TopicListScreen"));
    // Copied once, so each row's lambda can capture its own QString.
    for (const char* topic : spec_.topics) {
        topics_ << QString::fromUtf8(topic);
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = new SettingsView([this](store::Box&, const ThemeData& theme) { return build(theme); },
                             this);
    layout->addWidget(view_);
}

QString TopicListScreen::title() const {
    return QString::fromUtf8(spec_.title);
}

std::vector<MenuRow*> TopicListScreen::rows() const {
    return menuRowsIn(view_->content());
}

QWidget* TopicListScreen::build(const ThemeData& theme) {
    std::vector<MenuRow*> rows;
    for (const QString& topic : topics_) {
        auto* row = new MenuRow(QString::fromUtf8(spec_.rowIcon), topic, kTopicRowTitleSize, theme);
        // Captures the topic by value, so the row needs nothing else from this screen when tapped.
        connect(row, &MenuRow::tapped, this, [this, topic] { openTopic(topic); });
        rows.push_back(row);
    }
    return makeMenuPage(title(), theme, rows);
}

void TopicListScreen::openTopic(const QString& topic) {
    if (engine::Navigator* navigator = engine::Navigator::of(this)) {
        // The accessor is called at each opening, and the reader keeps a reference to the map it
        // returns.
        navigator->push(new TopicContentScreen(topic, contents_()));
    }
}

}  // namespace lumi::notes
