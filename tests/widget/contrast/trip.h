// The program as the candidate starts it, for the contrast tests: the real start-up over a store in
// a throw-away home, the local content server with its sample data behind every request, a
// signed-in user, and a root window per trip through the screens. A trip starts at the home
// screen, goes where a candidate goes by taps and keys, and ends when its window is measured.
#pragma once

#include <QPoint>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "auth/user.h"

namespace engine {
class Navigator;
}

namespace lumi {
class AppContext;
class HomeScreen;
class MyApp;
namespace store {
class Box;
class Store;
}  // namespace store
namespace test {
class TestServer;
}
}  // namespace lumi

namespace contrast_test {

// Made once per test program: the start-up has opened every box when it returns.
class Program {
  public:
    static Program& instance();

    lumi::store::Box& settings() const;
    lumi::store::Store& store() const;
    lumi::AppContext& context() const { return *context_; }
    lumi::test::TestServer& server() const { return *server_; }

  private:
    Program();
    std::unique_ptr<lumi::test::TestServer> server_;
    std::unique_ptr<lumi::AppContext> context_;
    std::optional<auth::User> user_;
};

// One root window in the given theme, at the home screen once it is made.
class Trip {
  public:
    explicit Trip(bool dark, QSize size = QSize(1280, 720));
    ~Trip();

    bool ok() const { return home_ != nullptr; }
    lumi::MyApp& root() const { return *root_; }
    engine::Navigator& navigator() const;
    lumi::HomeScreen& home() const { return *home_; }
    // The screen on top of the navigator.
    QWidget* top() const;

    // Taps the home tile of that title; true when a new screen came on top.
    bool tapTile(const QString& title);
    // Taps the first visible text of the windows shown that reads exactly text (a label, a
    // button, a field, an entry of a list); false when there is none within the limit.
    bool tapText(const QString& text, int limitMs = 10000);
    // Taps the n-th (from 0) thing that takes a tap in the top screen below its app bar, in
    // reading order: a widget with the pointing hand, or an entry of a list.
    bool tapNth(int n, int limitMs = 10000);
    // Taps the visible button whose tooltip or accessible name is name (an app-bar action).
    bool tapAction(const QString& name, int limitMs = 10000);
    void tap(QWidget* widget, std::optional<QPoint> at = std::nullopt);
    void key(int key);
    // Types into the first visible text field of the top screen.
    void type(const QString& text);
    // Runs the event loop until done() holds, false when the limit passes first.
    bool waitUntil(const std::function<bool()>& done, int limitMs = 10000);
    // True when some window shown holds a visible text that reads exactly text.
    bool shows(const QString& text) const;
    bool waitForText(const QString& text, int limitMs = 10000) {
        return waitUntil([&] { return shows(text); }, limitMs);
    }
    // A new screen came on top of the one there was before.
    bool waitForNewTop(QWidget* before, int limitMs = 10000);
    // Lets animations, fades and loading end: returns once the windows shown have stopped
    // changing, or when ms have passed (an endless animation), whichever comes first.
    void settle(int ms = 400);

  private:
    std::unique_ptr<lumi::MyApp> root_;
    lumi::HomeScreen* home_ = nullptr;
};

}  // namespace contrast_test
