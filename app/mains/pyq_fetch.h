// The two requests of the Mains answers and their rules for writing into the Mains store: one
// topic at a time ("/PYQ.php", when a topic is opened) and many topics at once ("/PYQmore.php",
// the search's bulk download).
#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <stdexcept>
#include <vector>

#include <QCoro/QCoroTask>

#include "mains/pyq.h"

namespace lumi::store {
class Box;
}

namespace lumi::mains {

using PyqList = std::vector<std::shared_ptr<const PYQModel>>;

// An answer that is not a list of well-formed Mains answers.
class PyqFormatError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// "Paper 1" .. "Paper 3" by membership of the first three lists, "Paper 4" for anything else:
// every record of one per-topic answer gets the paper of the topic that was asked for.
QString paperTypeOfRequestedTopic(const QString& topic);
// "Paper 1" .. "Paper 4" by membership of the four lists, else "Unknown": a bulk answer's records
// get the paper of their own topic.
QString paperTypeOfTopic(const QString& topic);

// Converts a whole answer before anything is stored: a list of objects with "Topic" (text),
// "Year" (integer), "Question" (text) and "Explanation" (text or null). Any other form fails the
// whole answer with PyqFormatError. The id comes from each record's own topic. requestedTopic set:
// the per-topic paper rule; unset: the bulk rule.
PyqList convertAnswer(const QString& text, const std::optional<QString>& requestedTopic);

// GET "/PYQ.php" for the topic; on 200 replaces the topic's stored records by the answer's
// (deleting first, then putting all in one batch; records of other topics are kept, and an
// answer's record of another topic is stored all the same). False on any failure, which never
// throws: no connection, a status other than 200 or an answer that does not convert leave the
// store as it was; a failed store write may leave the topic without records.
QCoro::Task<bool> fetchTopic(store::Box& box, QString topic);

// POST "/PYQmore.php" for the topics and converts the answer; none on any failure, which goes
// to the console ("Failed to fetch data. Status code: ..." with the body, or "Error fetching
// data: ..."). Never throws. Stores nothing.
QCoro::Task<std::optional<PyqList>> downloadTopics(QStringList topics);

// downloadTopics, then puts every record under its id in one batch (adding and overwriting,
// never deleting) and pauses 100 ms. True when the answer came and was stored; never throws.
QCoro::Task<bool> fetchTopics(store::Box& box, QStringList topics);

// Puts records under their ids in one batch; of records sharing an id the last one stays.
QCoro::Task<void> putRecords(store::Box& box, const PyqList& records);

// The stored records, in store order.
PyqList storedRecords(const store::Box& box);
// The stored records of one topic, newest year first.
PyqList storedRecordsOf(const store::Box& box, const QString& topic);

// Sorts newest year first; records of one year keep their order.
void sortNewestFirst(PyqList& records);

}  // namespace lumi::mains
