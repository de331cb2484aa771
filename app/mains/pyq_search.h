// What the Mains search finds and what it must download, without any screen.
#pragma once

#include <QString>
#include <QStringList>

#include "mains/pyq_fetch.h"

namespace lumi::mains {

// The records, taken in the given (store) order, whose year as decimal text contains the query
// as typed, or whose lower-cased id (which begins with the topic) or lower-cased question
// contains the lower-cased query; newest year first. An empty query matches every record.
PyqList searchRecords(const PyqList& records, const QString& query);

// The topics of all four papers, in list order, that no record has: the stored topics are
// gathered in one pass over the records first.
QStringList missingTopics(const PyqList& records);

// The topics of a paper's list, in that list's order, that are among the given topics.
QStringList requestListFor(const QStringList& paperTopics, const QStringList& topics);

}  // namespace lumi::mains
