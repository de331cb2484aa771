/*
 * Shows the Mains home: one tap card per GS paper and a search action in the app bar. Each card's
 * tap pushes a TopicScreen, and the search action pushes a SearchScreen, onto the nearest
 * navigator. The theme is read once at construction from the stored dark-mode setting.
 */
#include "mains/home_scree.h"

#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "engine/navigator.h"
#include "mains/mains_parts.h"
#include "mains/mains_texts.h"
#include "mains/search_screen.h"
#include "mains/topic_screen.h"
#include "mains/topics.h"
#include "theme_provider.h"
#include "widgets/app_bar.h"
#include "widgets/card_row.h"

namespace lumi::mains {

HomeScree::HomeScree(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("mainsHome"));
    // The theme is taken once here; a later theme change does not restyle this screen.
    const ThemeData& theme = themeFor(isDarkModeNow());

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    engine::AppBar* bar = makeAppBar(QString::fromUtf8(texts::kHomeTitle), theme);
    search_ =
        makeAppBarAction(QStringLiteral("search"), QString::fromUtf8(texts::kSearchAction), theme);
    connect(search_, &QToolButton::clicked, this, [this] {
        // No navigator above the screen means a tap does nothing.
        if (auto* navigator = engine::Navigator::of(this)) {
            navigator->push(new SearchScreen);
        }
    });
    bar->addAction(search_);
    layout->addWidget(bar);

    QVBoxLayout* column = nullptr;
    QScrollArea* scroll = makeScrollColumn(&column);
    // The card count follows gsPapers(), and cards_ keeps them in the same order as the papers.
    for (int index = 0; index < static_cast<int>(gsPapers().size()); ++index) {
        CardRow* card = _buildGSPaperCard(index, theme);
        cards_.push_back(card);
        column->addWidget(card);
    }
    column->addStretch();
    layout->addWidget(scroll, 1);
    applyTheme(this, theme);
}

CardRow* HomeScree::_buildGSPaperCard(int index, const ThemeData& theme) {
    const GSPaper& paper = gsPapers()[static_cast<std::size_t>(index)];
    const QString title = QString::fromUtf8(paper.title);
    CardRow* card = makeTapCard(title, QString::fromLatin1(paper.icon), theme);
    // title and the paper's topics function are captured by value. list() is called on each tap,
    // so each push builds its topic list afresh.
    connect(card, &CardRow::tapped, this, [this, title, list = paper.topics] {
        if (auto* navigator = engine::Navigator::of(this)) {
            navigator->push(new TopicScreen(title, list()));
        }
    });
    return card;
}

}  // namespace lumi::mains
