// "Revision Notes": the six subjects; each row opens its subject's topic list.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

namespace lumi {
class MenuRow;
class SettingsView;
struct ThemeData;
}  // namespace lumi

namespace lumi::notes {

class NotesSubjectScreen : public QWidget {
    Q_OBJECT
  public:
    // One subject row. A popped screen is deleted, so each opening makes its topic list anew.
    struct Entry {
        QString title;
        QString icon;  // name in the bundled icon set
        std::function<QWidget*()> screen;
    };

    explicit NotesSubjectScreen(QWidget* parent = nullptr);

    // The six entries in row order, made with the screen.
    const std::vector<Entry>& entries() const { return entries_; }
    SettingsView* settingsView() const { return view_; }
    std::vector<MenuRow*> rows() const;

    void open(const Entry& entry);

  private:
    QWidget* build(const ThemeData& theme);

    std::vector<Entry> entries_;
    SettingsView* view_ = nullptr;
};

}  // namespace lumi::notes
