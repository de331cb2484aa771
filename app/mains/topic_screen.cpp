/*
 * Builds the screen for one paper: an app bar with the title over a scrolling column of tap cards,
 * one for each topic, in the order of the list. Tapping a card pushes a question screen for that
 * topic onto the nearest navigator.
 */
#include "mains/topic_screen.h"

#include <QScrollArea>
#include <QVBoxLayout>

#include "engine/navigator.h"
#include "mains/mains_parts.h"
#include "mains/pyq_screen.h"
#include "theme_provider.h"
#include "widgets/app_bar.h"
#include "widgets/card_row.h"

namespace lumi::mains {

TopicScreen::TopicScreen(QString title, QStringList topics, QWidget* parent)
    : QWidget(parent), title_(std::move(title)), topics_(std::move(topics)) {
    setObjectName(QStringLiteral("mainsTopics"));
    const ThemeData& theme = themeFor(isDarkModeNow());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(makeAppBar(title_, theme));

    QVBoxLayout* column = nullptr;
    QScrollArea* scroll = makeScrollColumn(&column);
    column->setSpacing(10);
    // Each card is also kept in cards_ in list order, so the card at position i belongs to
    // topics_[i].
    for (const QString& topic : topics_) {
        CardRow* card = makeTapCard(topic, QString(), theme);
        // The topic is captured by value, so each card opens its own topic. With no navigator
        // above this screen, the tap does nothing.
        connect(card, &CardRow::tapped, this, [this, topic] {
            if (auto* navigator = engine::Navigator::of(this)) {
                navigator->push(new PYQScreen(topic));
            }
        });
        cards_.push_back(card);
        column->addWidget(card);
    }
    column->addStretch();
    layout->addWidget(scroll, 1);
    applyTheme(this, theme);
}

}  // namespace lumi::mains
