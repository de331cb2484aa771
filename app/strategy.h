// "Strategy": the list of successful candidates' blogs opened by the home tile "Topper Blogs".
// A tap hands the blog's address to the system's browser; nothing is shown inside the program.
#pragma once

#include <QWidget>

#include <array>
#include <vector>

namespace lumi {

class AppRegistry;
class MenuRow;
class SettingsView;
struct ThemeData;

struct BlogEntry {
    const char* title;  // "<name>, AIR <rank> <year>"
    const char* url;
};

// Sample entries on example.org addresses, best rank first; the publisher puts in the real
// candidates and their blogs.
inline constexpr std::array<BlogEntry, 20> kBlogEntries = {{
    {"Sample Topper A, AIR 1 2020", "https://sample-topper-a.example.org/"},
    {"Sample Topper B, AIR 3 2019", "https://sample-topper-b.example.org/"},
    {"Sample Topper C, AIR 7 2021", "https://sample-topper-c.example.org/"},
    {"Sample Topper D, AIR 12 2018", "https://sample-topper-d.example.org/"},
    {"Sample Topper E, AIR 18 2017", "https://sample-topper-e.example.org/"},
    {"Sample Topper F, AIR 25 2020", "https://sample-topper-f.example.org/"},
    {"Sample Topper G, AIR 33 2019", "https://sample-topper-g.example.org/"},
    {"Sample Topper H, AIR 44 2021", "https://sample-topper-h.example.org/"},
    {"Sample Topper I, AIR 57 2018", "https://sample-topper-i.example.org/"},
    {"Sample Topper J, AIR 71 2017", "https://sample-topper-j.example.org/"},
    {"Sample Topper K, AIR 88 2020", "https://publishing.example.org/@sample-topper-k"},
    {"Sample Topper L, AIR 105 2019", "https://sample-topper-l.example.org/"},
    {"Sample Topper M, AIR 127 2021", "https://sample-topper-m.example.org/"},
    {"Sample Topper N, AIR 152 2018", "https://sample-topper-n.example.org/"},
    {"Sample Topper O, AIR 190 2017", "https://sample-topper-o.example.org/"},
    {"Sample Topper P, AIR 236 2020", "https://sample-topper-p.example.org/"},
    {"Sample Topper Q, AIR 301 2019", "https://sample-topper-q.example.org/"},
    {"Sample Topper R, AIR 389 2021", "https://sample-topper-r.example.org/"},
    {"Sample Topper S, AIR 482 2018", "https://sample-topper-s.example.org/"},
    {"Sample Topper T, AIR 637 2017", "https://sample-topper-t.example.org/"},
}};

class Strategy : public QWidget {
    Q_OBJECT
  public:
    explicit Strategy(QWidget* parent = nullptr);

    SettingsView* settingsView() const { return view_; }
    // The rows on display; empty until the settings store is open.
    std::vector<MenuRow*> rows() const;

    // Starts opening the entry's address without waiting; a failure reaches only the console.
    void open(const BlogEntry& entry);

  private:
    QWidget* build(const ThemeData& theme);

    SettingsView* view_ = nullptr;
};

void installStrategy(AppRegistry& registry);

}  // namespace lumi
