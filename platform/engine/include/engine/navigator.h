// A stack of screens. The top screen is shown; popping deletes it (and so its timers).
#pragma once

#include <QCoroTask>
#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QToolButton>
#include <QVariant>

#include "engine/export.h"

namespace engine {

class ENGINE_EXPORT Navigator : public QStackedWidget {
    Q_OBJECT
  public:
    explicit Navigator(QWidget* parent = nullptr);
    ~Navigator() override;

    // The navigator that holds widget (searching its parents), or null.
    static Navigator* of(const QWidget* widget);

    void push(QWidget* screen);
    // Pushes screen and completes with the value it is popped with (an empty QVariant when it is
    // removed otherwise).
    QCoro::Task<QVariant> pushForResult(QWidget* screen);
    // Replaces the top screen (deleted) with screen; on an empty stack the same as push.
    void replace(QWidget* screen);
    // Removes every screen and shows screen alone.
    void replaceAll(QWidget* screen);
    // Pops the top screen unless it is the last one; false when nothing was popped.
    bool pop(QVariant result = {});
    bool canPop() const;
    QWidget* top() const;
    int depth() const;

    // The back action: Esc, Alt+Left and the app-bar arrow all come here.
    void back();

  signals:
    void stackChanged();

  private:
    void removeScreen(QWidget* screen, const QVariant& result);
    struct Waiter;
    std::vector<std::unique_ptr<Waiter>> waiters_;
};

// A screen's title row: a back arrow (shown when the navigator can pop) and the title.
class ENGINE_EXPORT AppBar : public QWidget {
    Q_OBJECT
  public:
    explicit AppBar(const QString& title, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    QString title() const;
    // Extra widgets at the right end.
    void addAction(QWidget* action);
    QWidget* backButton() const;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    QToolButton* back_;
    QLabel* title_;
    QHBoxLayout* layout_;
};

}  // namespace engine
