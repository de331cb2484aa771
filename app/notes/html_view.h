// Draws a notes chunk as text blocks inside the reader's own scroll area, so chunks can be
// appended one after another. Chunks may be cut mid-tag; they are shown as parsed, not rejected.
#pragma once

#include <QColor>
#include <QString>
#include <QTextDocument>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace lumi::notes {

// CSS declarations of one element, property name to value, in order.
using CssDeclarations = std::vector<std::pair<QString, QString>>;
// Declarations for an element named in lower case ("h1", "li"), or none.
using ElementStyle = std::function<std::optional<CssDeclarations>(const QString& element)>;

struct BaseTextStyle {
    QColor color;
    double fontSize = 14;  // logical pixels
    QString family;
};

// The element names of a fragment's opening tags, lower-cased, each once, in order of appearance.
QStringList elementNames(const QString& fragment);

// The style sheet the renderer hands the layout: one rule per element of the fragment that the
// callback styles, with sizes in whole pixels (the layout takes no fractional pixel sizes).
QString styleSheetFor(const QString& fragment, const ElementStyle& style);

class HtmlView : public QWidget {
    Q_OBJECT
  public:
    HtmlView(QString fragment, BaseTextStyle base, ElementStyle style, QWidget* parent = nullptr);

    // Renders the fragment again in the new style.
    void setStyle(BaseTextStyle base, ElementStyle style);

    const QString& fragment() const { return fragment_; }
    const BaseTextStyle& baseStyle() const { return base_; }
    // The laid-out text, for reading what is shown.
    const QTextDocument& document() const { return document_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void render();
    // Lays the text out at width; the document keeps the last width asked for.
    void layOut(int width) const;

    QString fragment_;
    BaseTextStyle base_;
    ElementStyle style_;
    mutable QTextDocument document_;
    mutable int laidOutWidth_ = -1;
};

}  // namespace lumi::notes
