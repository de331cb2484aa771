// The onboarding pages of a first launch: a welcome page, a features page and the sign-in page,
// side by side in a paged view with back and forward arrows.
#pragma once

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

class QToolButton;
class QVariantAnimation;

namespace lumi {

class AppContext;
class LoginPage;

// The dark background of the onboarding and sign-in pages.
QColor onboardingBackground();

// An asset picture scaled to fit size; an empty picture when the asset is missing.
QPixmap assetPixmap(const QString& key, const QSize& size);

// The pictures of the pages a start shows first: the welcome page's logo and the sign-in page's
// picture, each in a square of `side` pixels.
struct StartPicture {
    const char* key;
    int side;
};
inline constexpr StartPicture kLogoPicture{"assets/logo.png", 200};
inline constexpr StartPicture kConceptPicture{"assets/concept.png", 250};
inline constexpr StartPicture kStartPictures[] = {kLogoPicture, kConceptPicture};
inline QPixmap assetPixmap(const StartPicture& picture) {
    return assetPixmap(QString::fromLatin1(picture.key), QSize(picture.side, picture.side));
}

// Starts decoding the start pictures on a worker, so that the pages take them ready; the
// start-up calls it before it waits. A page made before they are done waits for its own.
void preparePictures();

// Pages laid side by side, one filling the view. A horizontal drag pages through them;
// animateToPage slides to a page. pageChanged fires as soon as another page is nearer the view
// than the current one, during a drag or a slide.
class PageView : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kAnimationMs = 300;

    explicit PageView(QWidget* parent = nullptr);

    void addPage(QWidget* page);
    int count() const { return static_cast<int>(pages_.size()); }
    QWidget* page(int index) const { return pages_.at(index); }
    int currentIndex() const { return current_; }
    // The page offset now shown: 1.5 is half way between the second and the third page.
    double position() const { return position_; }

    // Slides to index over 300 ms, easing in and out.
    void animateToPage(int index);
    bool isAnimating() const;

  signals:
    void pageChanged(int index);

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

  private:
    void setPosition(double position);
    void place();

    std::vector<QWidget*> pages_;
    int current_ = 0;
    double position_ = 0;
    QVariantAnimation* animation_;
    std::optional<QPointF> dragStart_;
    double dragStartPosition_ = 0;
    double wheelAccumulated_ = 0;
};

// The layout of the first two pages, top to bottom and centred: image, title, subtitle, content
// and footer, scrolling when taller than the window.
class OnboardingPage : public QWidget {
    Q_OBJECT
  public:
    struct TextStyle {
        double size = 16;
        int weight = 400;
        bool italic = false;
    };

    OnboardingPage(const QString& title, TextStyle titleStyle,
                   const std::optional<QString>& subtitle, TextStyle subtitleStyle,
                   QWidget* content, QWidget* footer, const std::optional<QPixmap>& image,
                   std::optional<QColor> background, QWidget* parent = nullptr);
};

// A features-page row: icon on the left, wrapping text beside it.
class FeatureItem : public QWidget {
    Q_OBJECT
  public:
    FeatureItem(const QString& iconName, const QString& text, QWidget* parent = nullptr);
};

class WelcomeScreen : public OnboardingPage {
    Q_OBJECT
  public:
    explicit WelcomeScreen(QWidget* parent = nullptr);
};

class FeaturesScreen : public OnboardingPage {
    Q_OBJECT
  public:
    explicit FeaturesScreen(QWidget* parent = nullptr);
};

class OnboardingScreen : public QWidget {
    Q_OBJECT
  public:
    // The context must outlive the screen; its sign-in page is made with it.
    explicit OnboardingScreen(AppContext& context, QWidget* parent = nullptr);

    int currentPage() const { return currentPage_; }
    PageView* pageView() const { return pageController_; }
    QToolButton* backArrow() const { return back_; }
    QToolButton* forwardArrow() const { return forward_; }

  private:
    void setCurrentPage(int index);

    PageView* pageController_;
    int currentPage_ = 0;
    QToolButton* back_;
    QToolButton* forward_;
};

}  // namespace lumi
