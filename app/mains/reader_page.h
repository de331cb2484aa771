// The reader's page: paragraphs of plain text at one size, drawn in the page's own ink on its
// own paper. Drawn by hand so the colours hold under the theme's style sheet, which resets the
// palettes of the widgets below it.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

#include <memory>
#include <vector>

class QTextLayout;

namespace lumi::mains {

class ReaderPage : public QWidget {
    Q_OBJECT
  public:
    struct Paragraph {
        QString text;
        bool bold = false;
    };

    ReaderPage(std::vector<Paragraph> paragraphs, QString family, QColor ink, QColor paper,
               QWidget* parent = nullptr);

    void setFontSize(double pixelSize);
    double fontSize() const { return size_; }
    const std::vector<Paragraph>& paragraphs() const { return paragraphs_; }
    QColor ink() const { return ink_; }
    QColor paper() const { return paper_; }
    QFont fontOf(const Paragraph& paragraph) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    struct Placed {
        std::unique_ptr<QTextLayout> layout;
        QPointF at;
    };
    // Every paragraph laid out to the width, and the page's height.
    std::vector<Placed> layOut(int width, int* height) const;
    void relayout();

    std::vector<Paragraph> paragraphs_;
    QString family_;
    QColor ink_;
    QColor paper_;
    double size_ = 16.0;
    std::vector<Placed> placed_;
};

}  // namespace lumi::mains
