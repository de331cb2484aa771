// Shows a centred progress indicator while a task is pending, the centred text
// "Error: <message>" when it failed, and otherwise the content built from its result.
#pragma once

#include <QCoroTask>
#include <QLabel>
#include <QPointer>
#include <QStackedLayout>
#include <QWidget>
#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <variant>

#include "engine/export.h"

namespace engine {

class ENGINE_EXPORT AsyncView : public QWidget {
    Q_OBJECT
  public:
    enum class State { Pending, Failed, Done };

    explicit AsyncView(QWidget* parent = nullptr);

    void showPending();
    void showError(const QString& message);
    void showContent(QWidget* content);

    State state() const { return state_; }
    QString errorText() const;
    QWidget* content() const;

    // Watches task: pending now; then build(result) becomes the content, or the error is shown.
    template <typename T, typename Build>
    void watch(QCoro::Task<T> task, Build build) {
        showPending();
        run(std::move(task), std::move(build), ++generation_);
    }

  private:
    template <typename T, typename Build>
    QCoro::Task<void> run(QCoro::Task<T> task, Build build, quint64 generation) {
        using Result = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
        QPointer<AsyncView> self(this);
        std::optional<Result> value;
        QString error;
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(task);
                value.emplace();
            } else {
                value.emplace(co_await std::move(task));
            }
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        } catch (...) {
            error = QStringLiteral("Unknown error");
        }
        if (!self || self->generation_ != generation) {
            co_return;
        }
        if (!value) {
            self->showError(error);
        } else if constexpr (std::is_void_v<T>) {
            self->showContent(build());
        } else {
            self->showContent(build(*value));
        }
    }

    QStackedLayout* stack_;
    QWidget* pending_;
    QLabel* error_;
    QPointer<QWidget> content_;
    State state_ = State::Pending;
    quint64 generation_ = 0;
};

}  // namespace engine
