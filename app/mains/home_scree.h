// The Mains home: the four General Studies papers as cards, and a search action that opens the
// Mains search. The home tile "Mains Answers" pushes it.
#pragma once

#include <QWidget>

#include <vector>

class QToolButton;

namespace lumi {
class CardRow;
struct ThemeData;
}  // namespace lumi

namespace lumi::mains {

// The class bears this name where the tile registry and the callers know it.
class HomeScree : public QWidget {
    Q_OBJECT
  public:
    explicit HomeScree(QWidget* parent = nullptr);

    const std::vector<CardRow*>& paperCards() const { return cards_; }
    QToolButton* searchAction() const { return search_; }

  private:
    // The card of paper `index` (0 to 3); a tap pushes that paper's topic list.
    CardRow* _buildGSPaperCard(int index, const ThemeData& theme);

    std::vector<CardRow*> cards_;
    QToolButton* search_ = nullptr;
};

}  // namespace lumi::mains
