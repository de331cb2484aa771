/*
 * Builds the first-launch onboarding: a welcome page, a features page and the sign-in page placed
 * in a PageView that slides between them, with back and forward arrows below. PageView keeps one
 * fractional position_ and lays each page out at an x offset of (index − position) × width, so
 * drags, touchpad wheel steps and a QVariantAnimation all move the pages by changing that one
 * number. The start pictures are decoded ahead on the global thread pool by preparePictures and
 * kept in a list only the UI thread reads. assetPixmap takes a matching image from that list or
 * decodes on the spot. OnboardingScreen follows pageChanged to show or hide its arrows.
 */
#include "onboarding_screen.h"

#include <QEasingCurve>
#include <QFuture>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPromise>
#include <QScrollArea>
#include <QThreadPool>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "engine/binding.h"
#include "icons.h"
#include "login_page.h"
#include "theme_provider.h"
#include "widgets/scroll_column.h"

namespace lumi {

namespace {

// Every onboarding text shares the one family; only size, weight and italic come from the style.
QFont pageFont(const OnboardingPage::TextStyle& style) {
    return themeFont(QString::fromLatin1(kFontFamily), style.size, style.weight, style.italic);
}

// Makes a centred, word-wrapped label with the onboarding text role; name becomes its object name.
// The label has no parent until a layout takes it.
QLabel* centredText(const QString& text, const OnboardingPage::TextStyle& style,
                    const QString& name) {
    auto* label = new QLabel(text);
    label->setObjectName(name);
    label->setFont(pageFont(style));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    setRole(label, role::onboardingText);
    return label;
}

// Drags shorter than this (in pixels) are taps, not swipes.
constexpr int kDragThreshold = 8;

}  // namespace

// Read from onboardingLook(), which also supplies the icon and text colours used for the feature
// icons and arrows.
QColor onboardingBackground() {
    return onboardingLook().background;
}

namespace {

qreal pictureRatio() {
    // Without a QGuiApplication the ratio falls back to 1, so pictures are made at their logical
    // size. On a 2× screen a 200-pixel side becomes 400 device pixels.
    return qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
}

// A picture's bytes decoded and scaled to fit `pixels`, in the format a picture on the screen
// has, so that it is the same wherever it was decoded.
QImage decodePicture(const QByteArray& bytes, const QSize& pixels) {
    QImage image = QImage::fromData(bytes);
    // Bytes that are not a readable image give a null QImage, which assetPixmap turns into an
    // empty pixmap.
    if (image.isNull()) {
        return {};
    }
    // Converting before scaling gives a picture decoded on a worker and one decoded on the UI
    // thread the same pixel format.
    image.convertTo(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                            : QImage::Format_RGB32);
    // KeepAspectRatio fits the image inside pixels: a 400×200 image asked into 200×200 comes out
    // 200×100.
    return image.scaled(pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// One decode started ahead. A later request uses it only when both key and device-pixel size
// match; image becomes ready when the worker finishes.
struct PreparedPicture {
    QString key;
    QSize pixels;
    QFuture<QImage> image;
};

// Pictures being decoded or decoded ahead, each taken by the first page that shows it. Only
// the UI thread touches the list.
std::vector<PreparedPicture>& preparedPictures() {
    // A function-local static built on first use. Entries are removed when taken, so one early
    // decode serves one request.
    static std::vector<PreparedPicture> pictures;
    return pictures;
}

}  // namespace

void preparePictures() {
    // The ratio is read now. If it differs when a page asks, the sizes no longer match and
    // assetPixmap decodes again.
    const qreal ratio = pictureRatio();
    for (const StartPicture& picture : kStartPictures) {
        const QString key = QString::fromLatin1(picture.key);
        // A missing asset is skipped here; a page asking for it later also finds no bytes and gets
        // an empty pixmap.
        std::optional<QByteArray> bytes = engine::Binding::ensureInitialized().readAsset(key);
        if (!bytes) {
            continue;
        }
        // For example the concept picture, side 250, at ratio 1.5 gives 375×375 device pixels.
        const QSize pixels = QSize(picture.side, picture.side) * ratio;
        // The promise is shared so the worker's lambda keeps it alive after this function returns;
        // start, addResult and finish make the future ready with exactly one image.
        auto promise = std::make_shared<QPromise<QImage>>();
        QFuture<QImage> image = promise->future();
        promise->start();
        // The bytes are moved into the task, so the worker works on its own copy.
        QThreadPool::globalInstance()->start([promise, bytes = std::move(*bytes), pixels] {
            promise->addResult(decodePicture(bytes, pixels));
            promise->finish();
        });
        // Only the UI thread appends here; the worker touches the promise alone, never the list.
        preparedPictures().push_back({key, pixels, std::move(image)});
    }
}

QPixmap assetPixmap(const QString& key, const QSize& size) {
    const qreal ratio = pictureRatio();
    const QSize pixels = size * ratio;
    QImage image;
    auto& prepared = preparedPictures();
    // A match needs both the key and the device-pixel size; a request at another size decodes
    // afresh and leaves the prepared entry in the list.
    const auto found = std::find_if(prepared.begin(), prepared.end(), [&](const auto& p) {
        return p.key == key && p.pixels == pixels;
    });
    if (found != prepared.end()) {
        image = found->image.result();  // started well before: done, or nearly
        // Erasing means a second request for the same picture decodes synchronously on this
        // thread.
        prepared.erase(found);
    } else if (const auto bytes = engine::Binding::ensureInitialized().readAsset(key)) {
        image = decodePicture(*bytes, pixels);
    }
    if (image.isNull()) {
        return {};
    }
    QPixmap picture = QPixmap::fromImage(std::move(image));
    // With the ratio set, a 400-pixel image draws as 200 logical pixels on a 2× screen.
    picture.setDevicePixelRatio(ratio);
    return picture;
}

// ---- PageView

PageView::PageView(QWidget* parent) : QWidget(parent), animation_(new QVariantAnimation(this)) {
    setObjectName("pageView");
    animation_->setDuration(kAnimationMs);
    animation_->setEasingCurve(QEasingCurve::InOutCubic);
    // Every animation step goes through setPosition, so a slide places pages and emits pageChanged
    // exactly as a drag does.
    connect(animation_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { setPosition(value.toDouble()); });
}

void PageView::addPage(QWidget* page) {
    // Reparenting makes the view own the page; place() gives it its slot before it is shown.
    page->setParent(this);
    pages_.push_back(page);
    place();
    page->show();
}

bool PageView::isAnimating() const {
    return animation_->state() == QAbstractAnimation::Running;
}

void PageView::animateToPage(int index) {
    if (pages_.empty()) {
        return;
    }
    // Requests past either end are clamped, so the arrows and wheel may ask for one too many: page
    // 5 of three pages slides to index 2.
    index = std::clamp(index, 0, count() - 1);
    // Stopping first makes the slide start from the current, possibly fractional, position, so a
    // click during a slide continues from where the pages are.
    animation_->stop();
    animation_->setStartValue(position_);
    animation_->setEndValue(double(index));
    animation_->start();
}

void PageView::setPosition(double position) {
    // Clamped to 0..count−1, or to 0 with no pages. current_ follows the rounded position: 1.4
    // stays on page 1, 1.6 makes page 2 current and emits pageChanged(2) mid-slide.
    position_ = std::clamp(position, 0.0, std::max(0, count() - 1) * 1.0);
    place();
    const int nearest = static_cast<int>(std::lround(position_));
    if (nearest != current_) {
        current_ = nearest;
        emit pageChanged(current_);
    }
}

void PageView::place() {
    const int w = width();
    for (size_t i = 0; i < pages_.size(); ++i) {
        // Page i sits at (i − position_) × width: with width 400 and position 0.25, page 0 is at
        // −100 and page 1 at 300. Every page keeps the full view size.
        const int x = static_cast<int>(std::lround((double(i) - position_) * w));
        pages_[i]->setGeometry(x, 0, w, height());
    }
}

void PageView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Offsets are in widths, so a new width moves every page.
    place();
}

void PageView::mousePressEvent(QMouseEvent* event) {
    // Only a left press starts a drag: it stops any slide and records the start both in pixels and
    // in pages, which moves and the release measure from.
    if (event->button() == Qt::LeftButton) {
        animation_->stop();
        dragStart_ = event->position();
        dragStartPosition_ = position_;
    }
}

void PageView::mouseMoveEvent(QMouseEvent* event) {
    // Moves without a left press, or with no width to divide by, do nothing.
    if (!dragStart_ || width() <= 0) {
        return;
    }
    const double dx = event->position().x() - dragStart_->x();
    // Below kDragThreshold pixels the pages stay put, so a tap on a control inside a page does not
    // nudge them.
    if (std::abs(dx) >= kDragThreshold) {
        // A drag is measured in widths: width 400, dx −100 from position 0 gives position 0.25.
        setPosition(dragStartPosition_ - dx / width());
    }
}

void PageView::mouseReleaseEvent(QMouseEvent* event) {
    // Only a left release ends a drag; the start is cleared before any early return, so the next
    // press starts fresh.
    if (!dragStart_ || event->button() != Qt::LeftButton) {
        return;
    }
    const double dx = event->position().x() - dragStart_->x();
    dragStart_.reset();
    if (std::abs(dx) < kDragThreshold || width() <= 0) {
        return;
    }
    // A quarter of the width is enough to turn the page in the drag's direction.
    int target = static_cast<int>(std::lround(dragStartPosition_));
    // moved is in pages and positive for a leftward drag: dx −120 on width 400 gives 0.3, so the
    // target is the start page plus one; 0.2 would slide back to the start page.
    const double moved = -dx / width();
    if (moved > 0.25) {
        target += 1;
    } else if (moved < -0.25) {
        target -= 1;
    }
    animateToPage(target);
}

void PageView::wheelEvent(QWheelEvent* event) {
    // Horizontal swipes on a touchpad arrive as horizontal wheel steps.
    const int dx = event->angleDelta().x();
    // Vertical-only wheel events are ignored so they pass on to the parent widget.
    if (dx == 0) {
        event->ignore();
        return;
    }
    // Steps add up to 120, one standard wheel notch; negative deltas page forward. Steps arriving
    // during a slide still add up, so the first step after it ends may turn the page at once.
    wheelAccumulated_ += dx;
    if (!isAnimating() && std::abs(wheelAccumulated_) >= 120) {
        animateToPage(current_ + (wheelAccumulated_ < 0 ? 1 : -1));
        wheelAccumulated_ = 0;
    }
    event->accept();
}

// ---- OnboardingPage

OnboardingPage::OnboardingPage(const QString& title, TextStyle titleStyle,
                               const std::optional<QString>& subtitle, TextStyle subtitleStyle,
                               QWidget* content, QWidget* footer,
                               const std::optional<QPixmap>& image,
                               std::optional<QColor> background, QWidget* parent)
    : QWidget(parent) {
    // Only a page given a background fills itself; the others show whatever is behind them.
    if (background) {
        setAutoFillBackground(true);
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, *background);
        setPalette(palette);
    }
    // Everything goes into one column inside a ScrollColumn, so a short window scrolls the page
    // rather than squeezing it.
    auto* column = new QWidget;
    column->setObjectName("onboardingColumn");
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(32, 32, 32, 32);
    layout->setSpacing(16);
    // This stretch and the one at the end centre the contents vertically when there is room.
    layout->addStretch();
    if (image) {
        auto* picture = new QLabel;
        picture->setObjectName("onboardingImage");
        // A fixed 200×200 box, the side kLogoPicture is decoded for.
        picture->setFixedSize(200, 200);
        picture->setPixmap(*image);
        layout->addWidget(picture, 0, Qt::AlignHCenter);
    }
    layout->addWidget(centredText(title, titleStyle, "onboardingTitle"));
    if (subtitle) {
        layout->addWidget(centredText(*subtitle, subtitleStyle, "onboardingSubtitle"));
    }
    if (content) {
        // Centred, as wide as it may be: wrapped rows need the width to find their height.
        content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        // Stretches of 1, 100 and 1 give the content nearly all the width; a content with a
        // maximum width, like the feature list, leaves the rest to the side stretches.
        auto* centre = new QHBoxLayout;
        centre->addStretch(1);
        centre->addWidget(content, 100);
        centre->addStretch(1);
        layout->addSpacing(8);
        layout->addLayout(centre);
    }
    if (footer) {
        layout->addSpacing(8);
        layout->addWidget(footer);
    }
    layout->addStretch();

    auto* scroll = new ScrollColumn;
    scroll->setColumn(column);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);
}

// ---- FeatureItem

FeatureItem::FeatureItem(const QString& iconName, const QString& text, QWidget* parent)
    : QWidget(parent) {
    // The object name carries the text, so each row can be found by its label.
    setObjectName("feature:" + text);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 6, 0, 6);
    row->setSpacing(16);
    auto* icon = new QLabel;
    icon->setObjectName("featureIcon");
    icon->setProperty("iconName", iconName);
    // The icon is drawn at 28 pixels in the look's icon colour; its name is kept as the iconName
    // property.
    icon->setPixmap(icons::pixmap(iconName, onboardingLook().icon, 28));
    icon->setFixedSize(28, 28);
    auto* label = new QLabel(text);
    label->setObjectName("featureText");
    label->setWordWrap(true);
    label->setFont(themeFont(QString::fromLatin1(kFontFamily), 17));
    setRole(label, role::onboardingText);
    // AlignTop keeps the icon beside the first line when the text wraps.
    row->addWidget(icon, 0, Qt::AlignTop);
    row->addWidget(label, 1);
}

// ---- The two pages

WelcomeScreen::WelcomeScreen(QWidget* parent)
    : OnboardingPage("Welcome to Lumiprep", {32, 700}, QString("Path to Success"), {20, 400},
                     nullptr,
                     centredText("Crafted by an experienced UPSC aspirant, with everything I "
                                 "wished I had during my preparation",
                                 {16, 400}, "onboardingFooter"),
                     assetPixmap(kLogoPicture), std::nullopt, parent) {
    setObjectName("WelcomeScreen");
}

namespace {

// Builds the features list, at most 460 pixels wide, one FeatureItem per table row in table order.
QWidget* featureList() {
    struct Row {
        const char* icon;
        const char* text;
    };
    static constexpr Row kRows[] = {
        {"track_changes", "Syllabus Tracker"},       {"quiz", "2800+ Prelims GS PYQ MCQs"},
        {"calculate", "CSAT PYQ from 2011 to 2024"}, {"assignment", "Test Series with 4000+ MCQs"},
        {"description", "Mains PYQ Model Answers"},  {"book", "CSAT Notes & NCERT Books"},
        {"history_edu", "All Past Papers"},          {"star", "Topper Notes & Answer Sheets"},
    };
    auto* list = new QWidget;
    list->setObjectName("featureList");
    list->setMaximumWidth(460);
    auto* layout = new QVBoxLayout(list);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    for (const Row& row : kRows) {
        layout->addWidget(
            new FeatureItem(QString::fromLatin1(row.icon), QString::fromUtf8(row.text)));
    }
    return list;
}

}  // namespace

// No subtitle, image or background; the footer line is italic through the style {16, 400, true}.
FeaturesScreen::FeaturesScreen(QWidget* parent)
    : OnboardingPage("Features", {32, 700}, std::nullopt, {}, featureList(),
                     centredText("Everything you need for UPSC CSE preparation in one place!",
                                 {16, 400, true}, "onboardingFooter"),
                     std::nullopt, std::nullopt, parent) {
    setObjectName("FeaturesScreen");
}

// ---- OnboardingScreen

OnboardingScreen::OnboardingScreen(AppContext& context, QWidget* parent)
    : QWidget(parent), pageController_(new PageView) {
    setObjectName("OnboardingScreen");
    applyOnboardingLook(this);
    setFont(themeFont(QString::fromLatin1(kFontFamily), 16));

    // Pages are indexed in the order added: 0 welcome, 1 features, 2 sign-in. The arrows step
    // through these indices.
    pageController_->addPage(new WelcomeScreen);
    pageController_->addPage(new FeaturesScreen);
    pageController_->addPage(new LoginPage(true, context));

    auto arrow = [](const char* name, const char* icon, const QString& tip) {
        auto* button = new QToolButton;
        button->setObjectName(name);
        button->setToolTip(tip);
        button->setAccessibleName(tip);
        button->setIcon(icons::icon(QString::fromLatin1(icon), onboardingLook().text, 28));
        button->setIconSize(QSize(28, 28));
        button->setAutoRaise(true);
        button->setCursor(Qt::PointingHandCursor);
        setRole(button, role::onboardingArrow);
        // A hidden arrow keeps its space so the other stays in place.
        QSizePolicy policy = button->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        button->setSizePolicy(policy);
        return button;
    };
    back_ = arrow("onboardingBack", "arrow_back", "Back");
    forward_ = arrow("onboardingForward", "arrow_forward", "Next");
    // Arrows step from currentPage_, which follows pageChanged, so a click mid-drag or mid-slide
    // moves from the page nearest the view; animateToPage clamps the result.
    connect(back_, &QToolButton::clicked, this,
            [this] { pageController_->animateToPage(currentPage_ - 1); });
    connect(forward_, &QToolButton::clicked, this,
            [this] { pageController_->animateToPage(currentPage_ + 1); });
    connect(pageController_, &PageView::pageChanged, this, &OnboardingScreen::setCurrentPage);

    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(16, 8, 16, 16);
    bottom->addWidget(back_);
    bottom->addStretch();
    bottom->addWidget(forward_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(pageController_, 1);
    layout->addLayout(bottom);
    // Sets the arrows for the first page now, since PageView emits pageChanged only when the
    // nearest page changes.
    setCurrentPage(0);
}

void OnboardingScreen::setCurrentPage(int index) {
    currentPage_ = index;
    // Back is hidden on the first page and Next on the last; with three pages, index 2 hides Next.
    back_->setVisible(index > 0);
    forward_->setVisible(index < pageController_->count() - 1);
}

}  // namespace lumi
