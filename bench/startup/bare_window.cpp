// The yardstick for the program's start: a Qt Widgets window with a label and nothing else. It
// prints one line once its first frame is drawn, as the program does.
#include <QApplication>
#include <QLabel>

#include <cstdio>

namespace {

class Label : public QLabel {
  public:
    using QLabel::QLabel;

  protected:
    void paintEvent(QPaintEvent* event) override {
        QLabel::paintEvent(event);
        if (!drawn_) {
            drawn_ = true;
            std::fprintf(stderr, "bare_window: first frame drawn\n");
            std::fflush(stderr);
        }
    }

  private:
    bool drawn_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    Label label(QStringLiteral("Lumiprep"));
    label.setWindowTitle(QStringLiteral("Lumiprep"));
    label.resize(1280, 720);
    label.show();
    return app.exec();
}
