// The reading lists' common screen: an app bar with the title and a scrolling list of cards,
// one per entry, drawn in the theme "isDarkMode" chooses once the settings store is open (a
// spinner before, "Error: " and the error if it fails). Choosing an entry pushes the group page
// of its code, or the screen the entry opens.
#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

#include <QCoro/QCoroTask>

namespace engine {
class AppBar;
}

namespace lumi::store {
class Box;
}

namespace lumi {

class CardRow;
class SettingsView;
struct ThemeData;

struct ReadingListEntry {
    QString title;
    QString code;  // the catalogue group, looked up exactly as written
    QString icon;  // empty: the list's own icon
    // Set for an entry that opens another list instead of a group page.
    std::function<QWidget*()> screen;
    double titleSize = 0;  // 0: the list's own size
};

// The entries' look: rows (elevation 1) or the larger cards of the CSAT notes (elevation 4).
struct ReadingListStyle {
    QString icon = QStringLiteral("book");  // for entries without one
    double titleSize = 19;
    bool largeCards = false;
};

// A settings opener that is already done: for a list opened from a list whose opener finished.
QCoro::Task<store::Box*> openedSettings(store::Box* box);

class ReadingListScreen : public QWidget {
    Q_OBJECT
  public:
    ReadingListScreen(QString title, QList<ReadingListEntry> entries, ReadingListStyle style = {},
                      QWidget* parent = nullptr);
    // With the pending settings opener of the caller.
    ReadingListScreen(QString title, QList<ReadingListEntry> entries,
                      QCoro::Task<store::Box*> settingsBoxFuture, ReadingListStyle style = {},
                      QWidget* parent = nullptr);

    QString title() const { return title_; }
    const QList<ReadingListEntry>& entries() const { return entries_; }
    // The rows on display, in order; empty while the settings store is not ready.
    QList<CardRow*> rows() const;
    engine::AppBar* appBar() const;
    SettingsView* settingsView() const { return view_; }
    // The settings box once the opener is done, else null.
    store::Box* settingsBox() const;

    // Opens the entry at index as a tap on its row does.
    void open(int index);

  protected:
    // Replaces the title and the entries and draws them (for lists with more than one view).
    void showEntries(QString title, QList<ReadingListEntry> entries, ReadingListStyle style);
    virtual void openEntry(int index, const ReadingListEntry& entry);
    // Gives the back action (the app-bar arrow, Esc, Alt+Left) to handler first; when it returns
    // true it took it and the screen stays.
    void setBackHandler(std::function<bool()> handler) { backHandler_ = std::move(handler); }

    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    QWidget* build(const ThemeData& theme);
    void back();

    QString title_;
    QList<ReadingListEntry> entries_;
    ReadingListStyle style_;
    std::function<bool()> backHandler_;
    SettingsView* view_;
};

}  // namespace lumi
