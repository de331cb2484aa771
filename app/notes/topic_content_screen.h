// The notes reader: one topic's HTML text in chunks of about 2,500 characters. The first chunk is
// shown at once and one more is appended, 50 ms later, whenever the candidate scrolls within 500
// pixels of the end, or while what is shown does not fill the view. The text size is the shared
// "fontSize" setting; the two app-bar buttons change it for every reader.
#pragma once

#include <QColor>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>
#include <vector>

#include <QCoro/QCoroTask>

#include "notes/html_view.h"
#include "notes/notes_content.h"

class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace lumi::store {
class Box;
}

namespace lumi {
class BusyRing;
struct ThemeData;
}  // namespace lumi

namespace lumi::notes {

inline constexpr int kLoadMoreDelayMs = 50;
// How close to the end of what is shown a scroll must come to append the next chunk.
inline constexpr int kNearEndPixels = 500;
inline constexpr int kChunkMargin = 12;

// A size as the reader writes it in its heading rules: the number with its decimal part and "px"
// ("22.0px", "22.5px").
QString cssPixels(double size);

// The reader's declarations for an element at a font size; none for elements it leaves alone.
std::optional<CssDeclarations> readerElementStyle(const QString& element, double fontSize,
                                                  const QColor& primary);

class _TopicContentScreenState;

// The reader's page under the chunks, in the surface colour of the theme (a palette would not
// survive the theme's style sheet being put on again).
class SurfaceColumn : public QWidget {
    Q_OBJECT
  public:
    explicit SurfaceColumn(const QColor& color, QWidget* parent = nullptr);
    void setColor(const QColor& color);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QColor color_;
};

// Pushed by a topic list with the topic's name, which is both the key looked up in contents and
// the title shown. contents must outlive the screen (the content classes' maps live for good).
class TopicContentScreen : public QWidget {
    Q_OBJECT
  public:
    TopicContentScreen(QString topic, const ContentMap& contents, QWidget* parent = nullptr);

    const QString& topic() const { return topic_; }
    _TopicContentScreenState* state() const { return state_; }

  private:
    QString topic_;
    _TopicContentScreenState* state_;
};

class _TopicContentScreenState : public QWidget {
    Q_OBJECT
  public:
    _TopicContentScreenState(QString topic, const ContentMap& contents, QWidget* parent = nullptr);

    // What the reader holds.
    const QStringList& chunks() const { return chunks_; }
    int shownChunkCount() const { return shownChunkCount_; }
    bool isLoading() const { return loading_; }
    bool isDarkMode() const { return darkMode_; }
    double fontSize() const { return fontSize_; }
    store::Box* settingsBox() const { return _settingsBox; }

    // The parts on display.
    QScrollArea* scrollArea() const { return scroll_; }
    std::vector<HtmlView*> chunkViews() const;
    QToolButton* enlargeButton() const { return enlarge_; }
    QToolButton* shrinkButton() const { return shrink_; }
    QWidget* spinnerRow() const { return spinner_; }

    void _increaseFontSize();
    void _decreaseFontSize();
    void _onScroll();
    void _loadMoreContent();

  signals:
    // The stored theme and size have been applied.
    void settingsApplied();
    // A further chunk is on display.
    void chunkAppended(int shownChunkCount);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QCoro::Task<void> _initBox();
    void _initContent();
    // The theme of the stored dark-mode flag, then restyleChunks().
    void applyLook();
    // Renders every shown chunk again at the current size.
    void restyleChunks();
    BaseTextStyle baseStyle() const;
    ElementStyle elementStyle() const;
    void appendChunkView(int index);
    // Appends the next chunk while what is shown leaves part of the view empty: without a scroll
    // bar no scroll can ever ask for it.
    void fillView();
    bool contentFillsView() const;
    void storeFontSize();

    QString topic_;
    const ContentMap& contents_;
    store::Box* _settingsBox = nullptr;
    bool darkMode_ = false;
    double fontSize_;
    QStringList chunks_;
    int shownChunkCount_ = 1;
    bool loading_ = false;

    QScrollArea* scroll_ = nullptr;
    SurfaceColumn* column_ = nullptr;
    QVBoxLayout* chunkLayout_ = nullptr;
    QWidget* spinner_ = nullptr;
    BusyRing* ring_ = nullptr;
    QToolButton* enlarge_ = nullptr;
    QToolButton* shrink_ = nullptr;
    std::vector<QPointer<HtmlView>> views_;
};

}  // namespace lumi::notes
