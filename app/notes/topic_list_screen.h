// A subject's topic list: one card per topic, in list order; a tap opens the notes reader on that
// topic with the subject's own content map. The six subjects' lists are thin subclasses.
#pragma once

#include <QStringList>
#include <QWidget>

#include <vector>

#include "notes/notes_content.h"
#include "notes/notes_texts.h"

namespace lumi {
class MenuRow;
class SettingsView;
struct ThemeData;
}  // namespace lumi

namespace lumi::notes {

class TopicListScreen : public QWidget {
    Q_OBJECT
  public:
    // contents gives the subject's map when a topic is opened; it must outlive the screen.
    TopicListScreen(const TopicListSpec& spec, const ContentMap& (*contents)(),
                    QWidget* parent = nullptr);

    QString title() const;
    // The topics in row order, made with the screen and never changed.
    const QStringList& topics() const { return topics_; }
    const ContentMap& contents() const { return contents_(); }

    SettingsView* settingsView() const { return view_; }
    // The rows on display; empty until the settings store is open.
    std::vector<MenuRow*> rows() const;

    // Pushes the reader on the topic.
    void openTopic(const QString& topic);

  private:
    QWidget* build(const ThemeData& theme);

    const TopicListSpec& spec_;
    const ContentMap& (*contents_)();
    QStringList topics_;
    SettingsView* view_ = nullptr;
    QWidget* list_ = nullptr;
};

}  // namespace lumi::notes
