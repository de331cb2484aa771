// The topics of one General Studies paper, in the list's order; a topic opens its questions.
// (Not the topic browser of the question bank, which has a class of the same name elsewhere.)
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include <vector>

namespace lumi {
class CardRow;
}

namespace lumi::mains {

class TopicScreen : public QWidget {
    Q_OBJECT
  public:
    TopicScreen(QString title, QStringList topics, QWidget* parent = nullptr);

    const QString& title() const { return title_; }
    const QStringList& topics() const { return topics_; }
    const std::vector<CardRow*>& topicCards() const { return cards_; }

  private:
    QString title_;
    QStringList topics_;
    std::vector<CardRow*> cards_;
};

}  // namespace lumi::mains
