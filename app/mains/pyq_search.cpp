#include "mains/pyq_search.h"

#include <QSet>

#include "mains/topics.h"

namespace lumi::mains {

PyqList searchRecords(const PyqList& records, const QString& query) {
    const QString lowered = query.toLower();
    PyqList found;
    for (const auto& record : records) {
        if (QString::number(record->year).contains(query) ||
            record->id.toLower().contains(lowered) ||
            record->question.toLower().contains(lowered)) {
            found.push_back(record);
        }
    }
    sortNewestFirst(found);
    return found;
}

QStringList missingTopics(const PyqList& records) {
    QSet<QString> stored;
    stored.reserve(allTopics().size());
    // The store's order keeps a topic's records together (their ids begin with it), so only a
    // change of topic needs the set.
    const QString* previous = nullptr;
    for (const auto& record : records) {
        if (previous && *previous == record->topic) {
            continue;
        }
        stored.insert(record->topic);
        previous = &record->topic;
    }
    QStringList missing;
    for (const QString& topic : allTopics()) {
        if (!stored.contains(topic)) {
            missing.append(topic);
        }
    }
    return missing;
}

QStringList requestListFor(const QStringList& paperTopics, const QStringList& topics) {
    const QSet<QString> wanted(topics.begin(), topics.end());
    QStringList list;
    for (const QString& topic : paperTopics) {
        if (wanted.contains(topic)) {
            list.append(topic);
        }
    }
    return list;
}

}  // namespace lumi::mains
