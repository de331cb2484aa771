/*
 * Builds the "How to Use" guide. featureExplanations() holds the card data once for the whole
 * program. HowToUsePage hands build() to a SettingsView, which calls it with a theme to make the
 * content: the app bar, a rounded header and one FeatureCard per entry. Each FeatureCard chooses
 * its accent for the theme. An event filter on its title row calls setExpanded, which shows or
 * hides the body, swaps the chevron and emits expandedChanged. cards() looks up whatever cards the
 * current content holds.
 */
#include "howtouse.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "engine/navigator.h"
#include "icons.h"
#include "settings_store.h"
#include "theme_provider.h"
#include "widgets/scroll_column.h"

namespace lumi {

namespace {

// The value is read as 0xAARRGGBB, with alpha in the top byte.
QColor accent(quint32 argb) {
    return QColor::fromRgba(argb);
}

// Writes all four channels as 0–255 integers, so a colour's alpha carries over into the style
// sheet.
QString cssColour(const QColor& c) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue())
        .arg(c.alpha());
}

// The fixed size equals the pixmap's logical size, so a layout never stretches the icon.
QLabel* iconLabel(const QString& name, const QColor& colour, int size) {
    auto* label = new QLabel;
    label->setPixmap(icons::pixmap(name, colour, size));
    label->setFixedSize(size, size);
    return label;
}

// The transparent background lets the card or header colour show through. Word wrap lets long
// points break in narrow windows. The label has no parent until a layout adopts it.
QLabel* textLabel(const QString& text, const QFont& font, const QColor& colour) {
    auto* label = new QLabel(text);
    label->setFont(font);
    label->setWordWrap(true);
    label->setStyleSheet(
        QStringLiteral("color: %1; background: transparent;").arg(cssColour(colour)));
    return label;
}

}  // namespace

// The function-local static is built once, on the first call, and every caller shares it by
// reference.
const std::vector<FeatureExplanation>& featureExplanations() {
    // Each card's hue in a dark shade for the white card and a light one for the dark card: its
    // bold title reads at 3:1 and more on either (most at 4.5:1).
    static const std::vector<FeatureExplanation> features = {
        {"Syllabus Tracker",
         "list",
         "Efficiently manage your UPSC syllabus:",
         {"Syllabus decoded into 1100+ micro topics", "Mark progress and track your study",
          "View subject-wise progress"},
         accent(0xFF1565C0), accent(0xFF64B5F6)},
        {"Prelims PYQ Offline",
         "quiz",
         "Practice with previous years' questions:",
         {"Access last 25 years' GS and 14 years' CSAT questions", "Over 4000 questions available",
          "Create custom tests for focused practice", "Review solutions and retake tests",
          "Search PYQs and study their solutions"},
         accent(0xFF2E7D32), accent(0xFF81C784)},
        {"Test Series",
         "assignment",
         "Evaluate your preparation with mock tests:",
         {"Topic-wise tests for each subject", "Over 3000 questions available"},
         accent(0xFFE65100), accent(0xFFFFB74D)},
        {"Mains Answers",
         "question_answer",
         "Study and practice Mains answer writing:",
         {"Available from 2013 to 2023", "Offline access", "Adjustable font size for easy reading"},
         accent(0xFF8E24AA), accent(0xFFCE93D8)},
        {"NCERT Books",
         "book",
         "Access NCERT books for UPSC preparation:",
         {"Access NCERT books from classes 6 to 12", "Download all chapters with one click",
          "Compatible with laptops for extended reading"},
         accent(0xFFC62828), accent(0xFFEF9A9A)},
        {"PYQ Modified",
         "help_outline",
         "Practice with updated previous year questions:",
         {"Previous year questions modified to fit UPSC's new option format (introduced in 2022)",
          "Over 1500 questions available"},
         accent(0xFF00796B), accent(0xFF4DB6AC)},
        {"Quotes",
         "format_quote",
         "Access relevant quotes for your essays:",
         {"More than 500 quotes for essay writing", "Organized by personality and topic",
          "Includes meaning and usage of quotes in essays"},
         accent(0xFF3949AB), accent(0xFF9FA8DA)},
        {"Past Papers",
         "picture_as_pdf",
         "Access previous years' question papers:",
         {"Original PDFs of previous year papers", "Includes Prelims, Mains, and Optional papers"},
         accent(0xFFBF360C), accent(0xFFFF8A65)},
        {"Answer Sheets",
         "assignment_turned_in",
         "Learn from model answer sheets:",
         {"Study toppers' answer sheets to learn effective answer writing",
          "Available by subject and candidate name"},
         accent(0xFF00838F), accent(0xFF4DD0E1)},
        {"CSAT Notes",
         "calculate",
         "Prepare for CSAT with comprehensive notes:",
         {"Concise notes for CSAT preparation", "Quick reference for concept clarity"},
         accent(0xFF6D4C41), accent(0xFFBCAAA4)},
        {"Interview",
         "record_voice_over",
         "Prepare for the UPSC interview:",
         {"Read past toppers' interview experiences", "Learn from their insights and strategies"},
         accent(0xFFAD1457), accent(0xFFF48FB1)},
        {"Topper Notes",
         "star",
         "Learn from UPSC toppers:",
         {"Access toppers' handwritten notes",
          "Study quick revision techniques used by successful candidates"},
         accent(0xFFA15C00), accent(0xFFFFCA28)},
        {"Topper Blogs",
         "rss_feed",
         "Read blogs from UPSC toppers:",
         {"Read personal blogs of UPSC toppers",
          "Gain insights on book lists, self study experiences, and more"},
         accent(0xFF33691E), accent(0xFFAED581)},
    };
    return features;
}

// ---- FeatureCard

FeatureCard::FeatureCard(const FeatureExplanation& feature, const ThemeData& theme, QWidget* parent)
    : QWidget(parent),
      title_(feature.title),
      accent_(theme.isDark() ? feature.darkAccent : feature.accent),
      titleRow_(new QWidget(this)),
      chevron_(iconLabel(QStringLiteral("expand_less"), accent_, 24)),
      body_(new QWidget(this)) {
    // accent_ is declared before chevron_, so the initialiser list has already chosen the accent
    // when the chevron is drawn. The chevron starts as expand_less because expanded_ starts true.
    setObjectName(QStringLiteral("featureCard"));
    setRole(this, role::card);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    titleRow_->setObjectName(QStringLiteral("featureTitleRow"));
    titleRow_->setCursor(Qt::PointingHandCursor);
    // StrongFocus lets the row be reached by Tab or click, so the key branch of eventFilter can
    // fire.
    titleRow_->setFocusPolicy(Qt::StrongFocus);
    titleRow_->setAccessibleName(feature.title);
    // The card filters its own title row, so clicks and keys on the row are handled in eventFilter
    // without a row subclass.
    titleRow_->installEventFilter(this);
    auto* row = new QHBoxLayout(titleRow_);
    row->setContentsMargins(16, 14, 16, 14);
    row->setSpacing(16);
    row->addWidget(iconLabel(feature.icon, accent_, 28));
    auto* title = textLabel(feature.title, themeFont(theme.fontFamily, 18, 700), accent_);
    title->setObjectName(QStringLiteral("featureTitle"));
    // Stretch factor 1 gives the title all spare width and pins the chevron to the right edge.
    row->addWidget(title, 1);
    row->addWidget(chevron_);
    column->addWidget(titleRow_);

    body_->setObjectName(QStringLiteral("featureBody"));
    auto* points = new QVBoxLayout(body_);
    points->setContentsMargins(20, 0, 16, 16);
    points->setSpacing(10);
    auto* subtitle =
        textLabel(feature.subtitle, themeFont(theme.fontFamily, 16, 700), theme.bodyLarge.color);
    subtitle->setObjectName(QStringLiteral("featureSubtitle"));
    points->addWidget(subtitle);
    for (const QString& point : feature.points) {
        auto* line = new QHBoxLayout;
        line->setSpacing(12);
        // AlignTop keeps the tick beside the first line when a point wraps onto several.
        line->addWidget(iconLabel(QStringLiteral("check_circle"), accent_, 20), 0,
                        Qt::AlignTop);
        auto* text = textLabel(point, themeFont(theme.fontFamily, 15), theme.bodyLarge.color);
        text->setObjectName(QStringLiteral("featurePoint"));
        line->addWidget(text, 1);
        points->addLayout(line);
    }
    column->addWidget(body_);
}

void FeatureCard::setExpanded(bool expanded) {
    // Returning on an unchanged state avoids redrawing the chevron and emitting a duplicate
    // expandedChanged.
    if (expanded == expanded_) {
        return;
    }
    expanded_ = expanded;
    // Hiding the body lets the column layout shrink the card to the height of its title row.
    body_->setVisible(expanded);
    chevron_->setPixmap(icons::pixmap(
        expanded ? QStringLiteral("expand_less") : QStringLiteral("expand_more"), accent_, 24));
    emit expandedChanged(expanded);
}

bool FeatureCard::eventFilter(QObject* watched, QEvent* event) {
    if (watched == titleRow_) {
        if (event->type() == QEvent::MouseButtonRelease) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            // Only a left-button release inside the row toggles the card. Returning true stops the
            // event there, so the row does not also handle it.
            if (mouse->button() == Qt::LeftButton && titleRow_->rect().contains(mouse->pos())) {
                setExpanded(!expanded_);
                return true;
            }
        } else if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) {
                setExpanded(!expanded_);
                return true;
            }
        }
    }
    // Other events and other watched objects go on to the default handling.
    return QWidget::eventFilter(watched, event);
}

// ---- HowToUsePage

HowToUsePage::HowToUsePage(QWidget* parent)
    : QWidget(parent),
      view_(new SettingsView([this](store::Box&, const ThemeData& theme) { return build(theme); },
                             this)) {
    // The view calls the lambda with the settings box and a theme. build() uses only the theme, so
    // the guide looks the same whatever the store holds.
    setObjectName(QStringLiteral("howToUsePage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
}

std::vector<FeatureCard*> HowToUsePage::cards() const {
    // content() is null until the view has built the page, and cards() then returns an empty list.
    QWidget* content = view_->content();
    if (!content) {
        return {};
    }
    // findChildren searches all descendants, so it reaches cards nested inside the scroll column
    // and its layouts.
    const auto found = content->findChildren<FeatureCard*>();
    return {found.begin(), found.end()};
}

// Each call builds a fresh tree from the theme. The page is returned without a parent, and the
// widget the caller places it in takes ownership.
QWidget* HowToUsePage::build(const ThemeData& theme) {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("howToUseContent"));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* appBar = new engine::AppBar(QStringLiteral("How to Use"));
    appBar->setObjectName(QStringLiteral("howToUseAppBar"));
    appBar->setFixedHeight(56);
    // The arrow in the icon set, like the home screen's own app-bar icons.
    if (auto* back = qobject_cast<QToolButton*>(appBar->backButton())) {
        back->setIcon(icons::icon(QStringLiteral("arrow_back"), theme.appBar.icon, 24));
        back->setIconSize(QSize(24, 24));
        back->setToolButtonStyle(Qt::ToolButtonIconOnly);
    }
    layout->addWidget(appBar);

    auto* scroll = new ScrollColumn;
    scroll->setObjectName(QStringLiteral("howToUseScroll"));
    auto* column = new QWidget;
    column->setObjectName(QStringLiteral("howToUseColumn"));
    auto* columnLayout = new QVBoxLayout(column);
    // The 24 px bottom margin keeps the last card off the bottom edge when scrolled to the end.
    columnLayout->setContentsMargins(0, 0, 0, 24);
    columnLayout->setSpacing(0);
    columnLayout->addWidget(_buildHeader(theme));
    auto* cards = new QVBoxLayout;
    cards->setContentsMargins(16, 20, 16, 0);
    cards->setSpacing(14);
    for (const FeatureExplanation& feature : featureExplanations()) {
        cards->addWidget(_buildFeatureExplanation(feature, theme));
    }
    columnLayout->addLayout(cards);
    // The stretch holds the cards at the top when they are shorter than the viewport.
    columnLayout->addStretch();
    scroll->setColumn(column);
    layout->addWidget(scroll, 1);
    return page;
}

QWidget* HowToUsePage::_buildHeader(const ThemeData& theme) {
    // An invalid (unset) app-bar colour falls back to the scheme's primary for the panel and to
    // white for the text.
    const QColor panel =
        theme.appBar.background.isValid() ? theme.appBar.background : theme.colorScheme.primary;
    const QColor text =
        theme.appBar.title.color.isValid() ? theme.appBar.title.color : QColor(Qt::white);
    QColor faded = text;
    // The tagline uses the header text colour at 70% opacity, so it reads as secondary to the
    // welcome line.
    faded.setAlphaF(0.7f);

    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("howToUseHeader"));
    // A plain QWidget paints a style-sheet background only with WA_StyledBackground. The #id
    // selector keeps the rounded background off the labels inside.
    header->setAttribute(Qt::WA_StyledBackground);
    header->setStyleSheet(QStringLiteral("#howToUseHeader { background-color: %1; "
                                         "border-bottom-left-radius: 28px; "
                                         "border-bottom-right-radius: 28px; }")
                              .arg(cssColour(panel)));
    auto* column = new QVBoxLayout(header);
    column->setContentsMargins(24, 20, 24, 32);
    column->setSpacing(10);
    auto* welcome = textLabel(QStringLiteral("Welcome to Lumiprep!"),
                              themeFont(theme.fontFamily, 26, 700), text);
    welcome->setObjectName(QStringLiteral("howToUseWelcome"));
    welcome->setAlignment(Qt::AlignCenter);
    auto* tagline = textLabel(
        QStringLiteral("Let's explore the amazing features to boost your UPSC preparation!"),
        themeFont(theme.fontFamily, 16), faded);
    tagline->setObjectName(QStringLiteral("howToUseTagline"));
    tagline->setAlignment(Qt::AlignCenter);
    column->addWidget(welcome);
    column->addWidget(tagline);
    return header;
}

FeatureCard* HowToUsePage::_buildFeatureExplanation(const FeatureExplanation& feature,
                                                    const ThemeData& theme) {
    // The card is created without a parent, and the layout in build() reparents it.
    return new FeatureCard(feature, theme);
}

}  // namespace lumi
