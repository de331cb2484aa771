// The rules of the sample question bank as functions over a loaded bank, so that the real bank
// and the small fixture that shows each rule passing and failing go through the same checks.
// Every function returns its problems, one line each, naming the file and the question number.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <map>
#include <vector>

namespace bank_rules {

// Reads a JSON array; faults of reading or shape go to problems and give an empty array.
QJsonArray readArray(const QString& path, QStringList& problems);

struct Question {
    QString file;  // the file's name, "pyq-geography.json"
    QJsonObject json;
    QString qno() const { return json.value("Qno").toVariant().toString(); }
    QString text(const QString& key) const { return json.value(key).toString(); }
    QString where() const { return QStringLiteral("%1: Qno %2").arg(file, qno()); }
};

struct Bank {
    QStringList files;  // in name order
    std::vector<Question> questions;
};

// Every "*.json" of dir, in name order.
Bank loadBank(const QString& dir, QStringList& problems);

// The year as the app reads it; 0 when the value is not a whole number in either form.
int yearOf(const QJsonValue& year);

struct CatalogueSpec {
    QString asset;  // relative to the root the catalogue is read from
    QString type;
    QStringList subjects;  // the browser's list, in its order
};

struct Placement {
    QString subject;
    QString topic;
};

// One catalogue read loosely: shape faults go to problems, everything readable is kept.
struct Catalogue {
    CatalogueSpec spec;
    QStringList subjects;
    std::map<QString, Placement> tests;  // test name -> where the catalogue lists it
    QStringList testOrder;
};

Catalogue loadCatalogue(const QString& root, const CatalogueSpec& spec, QStringList& problems);

// A Mains record as the content server hands it out.
struct MainsRecord {
    QString where;  // "gs2.json[5]"
    QJsonObject json;
};

// A datable event: any item that names it must carry its year or a later one.
struct Event {
    QRegularExpression pattern;
    int year = 0;
    QString what;
};

std::vector<Event> loadEvents(const QString& path, QStringList& problems);

// Every question carries the server's fields as texts the app accepts, a known type and a
// subject the bulk download asks for.
QStringList fieldProblems(const Bank& bank);

// The number alone finds a question when it is scored, so no two share one.
QStringList questionNumberProblems(const Bank& bank);

// Four distinct options, the key one of them.
QStringList optionProblems(const Bank& bank);

// Previous-year items carry a year of the papers (1995 on, CSAT 2011 on, up to 2024); test-series
// items none.
constexpr int kFirstYear = 1995;
constexpr int kFirstCsatYear = 2011;
constexpr int kLastYear = 2024;
QStringList yearProblems(const Bank& bank);

// Reworded previous-year items ask "How many of the above ..." with count answers.
QStringList rewordedFormProblems(const Bank& bank);

// Every test (type and name) holds enough questions to be a sectional test.
constexpr int kMinimumTestLength = 20;
QStringList testLengthProblems(const Bank& bank);

// Every question's test is in its type's catalogue under the question's own subject and topic.
QStringList placementProblems(const Bank& bank, const std::vector<Catalogue>& catalogues);

// Every catalogue test has questions of its type.
QStringList catalogueCoverageProblems(const Bank& bank, const std::vector<Catalogue>& catalogues);

// In every file each option position is the key in 18-32% of the items.
QStringList keyPositionProblems(const Bank& bank);

// In every file the key is the strictly longest option in at most 30% of the items.
QStringList longestOptionProblems(const Bank& bank);

// The statement forms of the papers: at least half of every general-studies file, the
// "how many" form in previous-year items from 2022 only, Statement-I/II from 2023 only and with
// its four options, statements numbered 1..n.
QStringList formProblems(const Bank& bank);

// Every numbered statement or pair gets one verdict in the explanation, and the key is the one
// the verdicts give.
QStringList verdictProblems(const Bank& bank);

// Which statements are true is spread: 30-70% per position in a file, 40-60% over the bank, and
// no count answer keys more than half of a file's "how many" items.
QStringList truthSpreadProblems(const Bank& bank);

// Previous-year items and Mains records name no event later than their year.
QStringList eventYearProblems(const std::vector<Event>& events, const Bank& bank);
QStringList eventYearProblems(const std::vector<Event>& events,
                              const std::vector<MainsRecord>& records);

// At most the first 40 problems, for a failure message.
std::string joined(const QStringList& problems);

}  // namespace bank_rules
