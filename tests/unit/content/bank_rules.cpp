/*
 * Loads a question bank, its test catalogues and a list of dated events from JSON, then checks
 * them against content rules; each check returns readable problem lines instead of stopping at the
 * first one. The loaders readArray, loadBank, loadCatalogue and loadEvents add anything they
 * cannot read to a shared problems list and skip that item. The checks then read the loaded Bank,
 * Catalogues and Events for fields, numbering, options, years, test lengths, placement, key
 * balance, statement forms and whether keys follow the explanation's verdicts. Per-file checks
 * group questions through byFile, statement questions are judged through numberedLines, verdictsOf
 * and judged, and joined caps the combined report.
 */
#include "bank_rules.h"

#include "mcqs/playable_question.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <optional>

namespace bank_rules {

namespace {

// The four option fields, in the order used to find and tally a key's position.
const QStringList kOptionKeys = {"O1", "O2", "O3", "O4"};

// Count answers and the number of true statements or matched pairs each one claims.
const QHash<QString, int> kCountAnswers = {
    {"None", 0},           {"Only one", 1},          {"Only two", 2},        {"Only three", 3},
    {"None of the pairs", 0}, {"Only one pair", 1},  {"Only two pairs", 2},  {"Only three pairs", 3},
};
// The "all" answers also claim how many statements there are.
const QHash<QString, int> kAllAnswers = {
    {"All three", 3}, {"All four", 4}, {"All three pairs", 3}, {"All four pairs", 4}};

const QStringList kStatementPairOptions = {
    "Both Statement-I and Statement-II are correct and Statement-II is the correct explanation for "
    "Statement-I",
    "Both Statement-I and Statement-II are correct and Statement-II is not the correct explanation "
    "for Statement-I",
    "Statement-I is correct but Statement-II is incorrect",
    "Statement-I is incorrect but Statement-II is correct",
};

// Previous-year items dated before these years may not use the count form or the Statement-I/II
// form; formProblems reports any that do.
constexpr int kFirstCountFormYear = 2022;
constexpr int kFirstStatementPairYear = 2023;

// Digits, word boundaries and case as a Python regular expression over text reads them.
QRegularExpression rx(const QString& pattern,
                      QRegularExpression::PatternOptions extra = QRegularExpression::NoPatternOption)
{
    // Every pattern in this file is built here so all of them share this option; extra adds flags
    // such as multiline or case-insensitive.
    return QRegularExpression(pattern, QRegularExpression::UseUnicodePropertiesOption | extra);
}

bool fullMatch(const QRegularExpression& re, const QString& text)
{
    // Builds an anchored copy that keeps the original options, so the whole text must match; the
    // copy is recompiled on each call.
    return QRegularExpression(QRegularExpression::anchoredPattern(re.pattern()), re.patternOptions())
        .match(text)
        .hasMatch();
}

// Rounds to a whole percent: 0.25 gives "25%" and 2/3 gives "67%".
QString percent(double share) { return QString::number(std::lround(share * 100)) + '%'; }

// Lengths in characters, not UTF-16 units.
qsizetype characters(const QString& s) { return s.toUcs4().size(); }

// CSAT files are exempt from the rule in formProblems that at least half of a file's items be
// multi-statement.
bool isCsatFile(const QString& file) { return file.startsWith(QLatin1String("pyq-csat")); }

// The questions of each file, in the bank's file order.
std::vector<std::pair<QString, std::vector<const Question*>>> byFile(const Bank& bank)
{
    std::vector<std::pair<QString, std::vector<const Question*>>> files;
    QHash<QString, size_t> index;
    // Files listed in bank.files come first, in that order. A question naming an unlisted file
    // adds that file at the end, in the order such questions appear.
    for (const QString& name : bank.files) {
        index.insert(name, files.size());
        files.push_back({name, {}});
    }
    for (const Question& q : bank.questions) {
        if (!index.contains(q.file)) {
            index.insert(q.file, files.size());
            files.push_back({q.file, {}});
        }
        files[index.value(q.file)].second.push_back(&q);
    }
    // Files left with no questions are dropped, so callers may divide by a file's question count.
    files.erase(std::remove_if(files.begin(), files.end(),
                               [](const auto& f) { return f.second.empty(); }),
                files.end());
    return files;
}

// The numbers of the lines "N. ..." of a question, in their order.
QList<int> numberedLines(const QString& question)
{
    // Only a line that starts with one digit, a period and a space counts, so numbers run from 0
    // to 9 and "10. " is not matched; MultilineOption lets ^ match at the start of each line.
    static const QRegularExpression line = rx(QStringLiteral("^(\\d)\\. "),
                                              QRegularExpression::MultilineOption);
    QList<int> numbers;
    for (auto it = line.globalMatch(question); it.hasNext();)
        numbers << it.next().captured(1).at(0).digitValue();
    return numbers;
}

// Any question containing "Statement-I" counts, and that includes one that names only
// Statement-II.
bool isStatementPair(const Question& q) { return q.text("Q").contains(QLatin1String("Statement-I")); }

bool isPairsQuestion(const QString& question)
{
    // A question counts as a pairs question when its first line mentions pairs in any case, or
    // when its text anywhere says "correctly matched".
    return question.section('\n', 0, 0).toLower().contains(QLatin1String("pairs")) ||
           question.contains(QLatin1String("correctly matched"));
}

// The verdicts the explanation gives, by number; nullopt when a number is judged twice.
std::optional<std::map<int, bool>> verdictsOf(const QString& explanation, bool pairs)
{
    // The trailing \b keeps "correct" from matching the start of a longer word. A capture that
    // starts with "correct" means true, so "incorrect" and "incorrectly" give false.
    static const QRegularExpression statement =
        rx(QStringLiteral("Statement (\\d) is (correct|incorrect)\\b"));
    static const QRegularExpression pair =
        rx(QStringLiteral("Pair (\\d) is (correctly|incorrectly) matched\\b"));
    std::map<int, bool> verdicts;
    bool twice = false;
    for (auto it = (pairs ? pair : statement).globalMatch(explanation); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const int n = m.captured(1).at(0).digitValue();
        // A repeated number makes the result nullopt even when both verdicts agree; the loop still
        // runs to the end.
        if (verdicts.count(n))
            twice = true;
        verdicts[n] = m.captured(2).startsWith(QLatin1String("correct"));
    }
    if (twice)
        return std::nullopt;
    return verdicts;
}

// The numbers a code answer names: "1 and 3 only" -> {1, 3}, "Neither 1 nor 2" -> {}; nullopt
// when the text is no code.
std::optional<QSet<int>> codeNumbers(const QString& answer)
{
    // In "1 and 3 only" the lazy group takes "1" and the optional group takes "3". The digits are
    // then collected from the whole text, so the groups only decide whether it is a code at all.
    static const QRegularExpression neither = rx(QStringLiteral("Neither \\d nor \\d"));
    static const QRegularExpression code =
        rx(QStringLiteral("(?:Both )?([\\d ,]+?)(?: and (\\d))?(?: only)?"));
    static const QRegularExpression digit = rx(QStringLiteral("\\d"));
    const QString c = answer.trimmed();
    // "Neither N nor M" and "None of the above" name no numbers and give an empty set, which is
    // distinct from the nullopt returned for text that is no code.
    if (fullMatch(neither, c) || c == QLatin1String("None of the above"))
        return QSet<int>{};
    if (!fullMatch(code, c))
        return std::nullopt;
    QSet<int> numbers;
    for (auto it = digit.globalMatch(c); it.hasNext();)
        numbers.insert(it.next().captured(0).at(0).digitValue());
    return numbers;
}

// A question with numbered statements or pairs whose explanation judges each exactly once.
struct Judged {
    QList<int> numbers;
    std::map<int, bool> verdicts;
    // The numbers judged correct; verdicts {1: true, 2: false, 3: true} give {1, 3}.
    QSet<int> correct() const
    {
        QSet<int> out;
        for (const auto& [n, ok] : verdicts)
            if (ok)
                out.insert(n);
        return out;
    }
};

std::optional<Judged> judged(const Question& q)
{
    if (isStatementPair(q))
        return std::nullopt;
    const QList<int> numbers = numberedLines(q.text("Q"));
    if (numbers.size() < 2)
        return std::nullopt;
    const auto verdicts = verdictsOf(q.text("Exp"), isPairsQuestion(q.text("Q")));
    if (!verdicts)
        return std::nullopt;
    QSet<int> judgedNumbers;
    for (const auto& [n, ok] : *verdicts)
        judgedNumbers.insert(n);
    // The sets are compared both ways, so a verdict for a number the question lacks also fails.
    if (judgedNumbers != QSet<int>(numbers.begin(), numbers.end()))
        return std::nullopt;
    return Judged{numbers, *verdicts};
}

// True for a count answer or an "All ..." answer, whichever table holds it.
bool isCountAnswer(const QString& answer)
{
    return kCountAnswers.contains(answer) || kAllAnswers.contains(answer);
}

// The list is taken by value so a copy can be sorted: {3, 1} gives "[1, 3]".
QString numberList(QList<int> numbers)
{
    std::sort(numbers.begin(), numbers.end());
    QStringList parts;
    for (int n : numbers)
        parts << QString::number(n);
    return '[' + parts.join(", ") + ']';
}

// A QSet has no order, so it is copied into a list and sorted by the overload above.
QString numberList(const QSet<int>& numbers) { return numberList(QList<int>(numbers.begin(), numbers.end())); }

}  // namespace

// Each failure adds one problem naming the path and returns an empty array, so callers simply loop
// zero times.
QJsonArray readArray(const QString& path, QStringList& problems)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        problems << path + ": cannot be read";
        return {};
    }
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError) {
        problems << QStringLiteral("%1: not JSON at offset %2: %3")
                        .arg(path)
                        .arg(error.offset)
                        .arg(error.errorString());
        return {};
    }
    if (!doc.isArray()) {
        problems << path + ": not a JSON array";
        return {};
    }
    return doc.array();
}

Bank loadBank(const QString& dir, QStringList& problems)
{
    Bank bank;
    // Only *.json files are read, sorted by name, and this is the order byFile reproduces.
    bank.files = QDir(dir).entryList({"*.json"}, QDir::Files, QDir::Name);
    if (bank.files.isEmpty())
        problems << dir + ": holds no question files";
    for (const QString& name : bank.files) {
        const QJsonArray items = readArray(QDir(dir).filePath(name), problems);
        for (int i = 0; i < items.size(); ++i) {
            // Elements that are not objects are reported with their 1-based position and skipped;
            // the rest keep their order.
            if (!items[i].isObject()) {
                problems << QStringLiteral("%1: element #%2 is not an object").arg(name).arg(i + 1);
                continue;
            }
            // Each question keeps its file name, which byFile and questionNumberProblems rely on.
            bank.questions.push_back({name, items[i].toObject()});
        }
    }
    return bank;
}

// Accepts a whole number or text of exactly four digits. A fraction such as 2021.5, any other
// text, null or a missing value all give 0.
int yearOf(const QJsonValue& year)
{
    if (year.isDouble()) {
        const double d = year.toDouble();
        return d == std::floor(d) ? static_cast<int>(d) : 0;
    }
    static const QRegularExpression fourDigits(QStringLiteral("^\\d{4}$"));
    if (year.isString() && fourDigits.match(year.toString()).hasMatch())
        return year.toString().toInt();
    return 0;
}

Catalogue loadCatalogue(const QString& root, const CatalogueSpec& spec, QStringList& problems)
{
    Catalogue cat{spec, {}, {}, {}};
    // A missing or broken asset yields an empty array, so the catalogue comes back empty with the
    // reason already in problems.
    const QJsonArray subjects = readArray(QDir(root).filePath(spec.asset), problems);
    for (int s = 0; s < subjects.size(); ++s) {
        const QString where = QStringLiteral("%1: subject #%2").arg(spec.asset).arg(s + 1);
        if (!subjects[s].isObject()) {
            problems << where + ": not an object";
            continue;
        }
        const QJsonObject subject = subjects[s].toObject();
        // A subject without a text name or a topics array is skipped whole, so none of its tests
        // enter the catalogue.
        if (!subject.value("subject").isString() || !subject.value("topics").isArray()) {
            problems << where + ": needs a text \"subject\" and an array \"topics\"";
            continue;
        }
        const QString name = subject.value("subject").toString();
        cat.subjects << name;
        const QJsonArray topics = subject.value("topics").toArray();
        // An empty topics list is reported, but the subject name stays listed.
        if (topics.isEmpty())
            problems << QStringLiteral("%1: subject %2 has no topics").arg(spec.asset, name);
        QSet<QString> topicNames;
        for (const QJsonValue& t : topics) {
            const QJsonObject topic = t.toObject();
            if (!t.isObject() || !topic.value("name").isString() || !topic.value("tests").isArray()) {
                problems << QStringLiteral("%1: subject %2: a topic needs a text \"name\" and an array \"tests\"")
                                .arg(spec.asset, name);
                continue;
            }
            const QString topicName = topic.value("name").toString();
            // Blank, padded or repeated topic names are reported but still loaded, unlike
            // malformed tests below, which are skipped.
            if (topicName.trimmed().isEmpty() || topicName != topicName.trimmed())
                problems << QStringLiteral("%1: subject %2: topic name \"%3\" is blank or padded")
                                .arg(spec.asset, name, topicName);
            if (topicNames.contains(topicName))
                problems << QStringLiteral("%1: subject %2: topic \"%3\" twice").arg(spec.asset, name, topicName);
            topicNames.insert(topicName);
            const QJsonArray tests = topic.value("tests").toArray();
            if (tests.isEmpty())
                problems << QStringLiteral("%1: topic \"%2\" has no tests").arg(spec.asset, topicName);
            for (const QJsonValue& testValue : tests) {
                const QString test = testValue.toString();
                // A test must be text with no leading or trailing whitespace. A value that is not
                // text reads as empty here and fails as well.
                if (!testValue.isString() || test.trimmed().isEmpty() || test != test.trimmed()) {
                    problems << QStringLiteral("%1: topic \"%2\": a test name is not a clean text")
                                    .arg(spec.asset, topicName);
                    continue;
                }
                // The store knows a test by name and type only, so a name listed twice in one
                // catalogue would merge two tests' questions.
                if (cat.tests.count(test)) {
                    problems << QStringLiteral("%1: test \"%2\" listed twice").arg(spec.asset, test);
                    continue;
                }
                // tests maps each name to its subject and topic for placementProblems, while
                // testOrder keeps the listing order for catalogueCoverageProblems.
                cat.tests[test] = {name, topicName};
                cat.testOrder << test;
            }
        }
    }
    return cat;
}

std::vector<Event> loadEvents(const QString& path, QStringList& problems)
{
    std::vector<Event> events;
    const QJsonArray array = readArray(path, problems);
    for (int i = 0; i < array.size(); ++i) {
        const QJsonObject o = array[i].toObject();
        // Each event is named by the file's last path component and its 1-based index.
        const QString where = QStringLiteral("%1: event #%2").arg(QDir(path).dirName()).arg(i + 1);
        const QJsonValue year = o.value("year");
        // The year must be a whole JSON number here; unlike yearOf, text years are not accepted.
        if (!o.value("pattern").isString() || !year.isDouble() || year.toDouble() != std::floor(year.toDouble()) ||
            !o.value("what").isString() || o.value("what").toString().trimmed().isEmpty()) {
            problems << where + ": needs a text \"pattern\", a whole \"year\" and a text \"what\"";
            continue;
        }
        // Patterns are case-insensitive and share the Unicode options of the file's own patterns.
        Event e{rx(o.value("pattern").toString(), QRegularExpression::CaseInsensitiveOption),
                year.toInt(), o.value("what").toString()};
        if (!e.pattern.isValid()) {
            problems << QStringLiteral("%1 (%2): the pattern is not a regular expression: %3")
                            .arg(where, e.what, e.pattern.errorString());
            continue;
        }
        // A pattern that matches empty text would match every question, so it is refused.
        if (e.pattern.match(QString()).hasMatch()) {
            problems << QStringLiteral("%1 (%2): the pattern matches an empty text").arg(where, e.what);
            continue;
        }
        events.push_back(std::move(e));
    }
    return events;
}

QStringList fieldProblems(const Bank& bank)
{
    // Every key a question may carry; any other key is reported. Exp and Year are optional and are
    // checked separately below.
    static const QSet<QString> known = {"Type", "Sub", "Topic", "Test", "Q",  "Qno", "O1",
                                        "O2",   "O3",  "O4",    "CO",   "Exp", "Year"};
    static const QStringList textKeys = {"Type", "Sub", "Topic", "Test", "Q", "Qno",
                                         "O1",   "O2",  "O3",    "O4",   "CO"};
    // The subjects the bulk download asks the server for; every question must come back under one.
    static const QStringList bulkSubjects = {
        "Ancient India",          "Medieval India",           "Modern India",
        "Indian Polity",          "Indian Economy",           "Geography",
        "Ecology and Environment", "Science and Technology",  "CSAT Maths and Reasoning",
        "CSAT Passages",          "Ancient Medieval"};
    QStringList problems;
    for (const Question& q : bank.questions) {
        for (const QString& key : q.json.keys())
            if (!known.contains(key))
                problems << q.where() + ": unknown key " + key;
        // The app fails a whole download on a non-text field, so the sample bank never has one.
        for (const QString& key : textKeys) {
            const QJsonValue v = q.json.value(key);
            if (!v.isString() || v.toString().trimmed().isEmpty())
                problems << q.where() + ": \"" + key + "\" must be a non-empty text";
        }
        // Exp may be absent, but when it is present it must be non-empty text.
        if (q.json.contains("Exp")) {
            const QJsonValue exp = q.json.value("Exp");
            if (!exp.isString() || exp.toString().trimmed().isEmpty())
                problems << q.where() + ": \"Exp\" present but not a non-empty text";
        }
        const QJsonValue year = q.json.value("Year");
        if (!(year.isUndefined() || year.isNull() || year.isString() || year.isDouble()))
            problems << q.where() + ": \"Year\" is neither text, number nor null";
        if (!QStringList{"PYQ", "Modified PYQ", "Test Series"}.contains(q.text("Type")))
            problems << q.where() + ": unknown type " + q.text("Type");
        if (!bulkSubjects.contains(q.text("Sub")))
            problems << q.where() + ": subject " + q.text("Sub") + " is not downloaded by the app";
    }
    return problems;
}

QStringList questionNumberProblems(const Bank& bank)
{
    // Numbers must be unique across the whole bank, not just within one file, and later reports
    // name the first file that used the number.
    QHash<QString, QString> firstSeen;
    QStringList problems;
    for (const Question& q : bank.questions) {
        const QString qno = q.qno();
        if (firstSeen.contains(qno))
            problems << q.where() + ": number already used in " + firstSeen.value(qno);
        else
            firstSeen.insert(qno, q.file);
    }
    return problems;
}

QStringList optionProblems(const Bank& bank)
{
    QStringList problems;
    for (const Question& q : bank.questions) {
        QSet<QString> options;
        // The texts go into a set, so two equal options shrink it below four; a missing option
        // reads as empty text.
        for (const QString& key : kOptionKeys)
            options.insert(q.json.value(key).toString());
        if (options.size() != 4)
            problems << q.where() + ": options are not four distinct texts";
        // The rule the player holds a fetched test to before it replaces the stored copy.
        if (!lumi::isPlayableQuestion(q.text("Q"), {q.text("O1"), q.text("O2"), q.text("O3"), q.text("O4")},
                                      q.text("CO")))
            problems << q.where() + ": cannot be played; \"CO\": " + q.text("CO");
    }
    return problems;
}

QStringList yearProblems(const Bank& bank)
{
    QStringList problems;
    for (const Question& q : bank.questions) {
        const QJsonValue year = q.json.value("Year");
        if (q.text("Type") == QLatin1String("Test Series")) {
            if (!(year.isUndefined() || year.isNull() || year.toString().isEmpty()) || year.isDouble())
                problems << q.where() + ": a test-series question carries a year";
            continue;
        }
        // CSAT subjects start at kFirstCsatYear and all others at kFirstYear, and both end at
        // kLastYear; a year yearOf cannot read counts as 0.
        const int first = q.text("Sub").startsWith(QLatin1String("CSAT")) ? kFirstCsatYear : kFirstYear;
        const int value = yearOf(year);
        if (value < first || value > kLastYear)
            problems << q.where() + QStringLiteral(": year %1 outside %2-%3")
                                        .arg(year.toVariant().toString())
                                        .arg(first)
                                        .arg(kLastYear);
    }
    return problems;
}

QStringList rewordedFormProblems(const Bank& bank)
{
    QStringList problems;
    for (const Question& q : bank.questions) {
        if (q.text("Type") != QLatin1String("Modified PYQ"))
            continue;
        // A Modified PYQ must use the count form, and each of its four options must be a count or
        // "All ..." answer.
        if (!q.text("Q").contains(QLatin1String("How many of the above")))
            problems << q.where() + ": does not ask \"How many of the above ...\"";
        for (const QString& key : kOptionKeys)
            if (!isCountAnswer(q.text(key)))
                problems << q.where() + ": option " + key + " is not a count answer: " + q.text(key);
    }
    return problems;
}

QStringList testLengthProblems(const Bank& bank)
{
    // Tests are keyed by type and name together, so the same name under two types is counted
    // separately.
    std::map<std::pair<QString, QString>, int> counts;  // (type, test) -> questions
    for (const Question& q : bank.questions)
        ++counts[{q.text("Type"), q.text("Test")}];
    QStringList problems;
    for (const auto& [test, count] : counts)
        if (count < kMinimumTestLength)
            problems << QStringLiteral("%1 test \"%2\" holds %3 questions, fewer than %4")
                            .arg(test.first, test.second)
                            .arg(count)
                            .arg(kMinimumTestLength);
    return problems;
}

QStringList placementProblems(const Bank& bank, const std::vector<Catalogue>& catalogues)
{
    QStringList problems;
    for (const Question& q : bank.questions) {
        // The first catalogue whose spec type equals the question's type is the one used.
        const auto cat = std::find_if(catalogues.begin(), catalogues.end(),
                                      [&](const Catalogue& c) { return c.spec.type == q.text("Type"); });
        if (cat == catalogues.end())
            continue;  // reported with the fields
        const auto it = cat->tests.find(q.text("Test"));
        if (it == cat->tests.end()) {
            problems << q.where() + ": test \"" + q.text("Test") + "\" is not in " + cat->spec.asset;
            continue;
        }
        // The test must sit under the same subject and topic the question itself states.
        if (it->second.subject != q.text("Sub") || it->second.topic != q.text("Topic"))
            problems << q.where() + QStringLiteral(": listed under %1 / %2 but the question says %3 / %4")
                                        .arg(it->second.subject, it->second.topic, q.text("Sub"), q.text("Topic"));
    }
    return problems;
}

QStringList catalogueCoverageProblems(const Bank& bank, const std::vector<Catalogue>& catalogues)
{
    QSet<QString> stored;  // test name + type, as the completeness check pairs them
    for (const Question& q : bank.questions)
        stored.insert(q.text("Test") + QChar(0) + q.text("Type"));
    QStringList problems;
    for (const Catalogue& c : catalogues)
        for (const QString& test : c.testOrder)
            if (!stored.contains(test + QChar(0) + c.spec.type))
                problems << QStringLiteral("%1: test \"%2\" has no %3 question in the bank")
                                .arg(c.spec.asset, test, c.spec.type);
    return problems;
}

QStringList keyPositionProblems(const Bank& bank)
{
    QStringList problems;
    for (const auto& [file, questions] : byFile(bank)) {
        std::map<QString, int> keyAt;
        // A question counts toward the first option whose text equals its key; a key that matches
        // no option counts nowhere.
        for (const Question* q : questions)
            for (const QString& key : kOptionKeys)
                if (q->text(key) == q->text("CO")) {
                    ++keyAt[key];
                    break;
                }
        const double n = questions.size();
        for (const QString& key : kOptionKeys) {
            // keyAt[key] creates a zero entry for a position never used, so a file with no keys at
            // O4 scores 0% and is reported. Out of 50 items, 10 keys give 0.20 and pass, while 8
            // give 0.16 and fail.
            const double share = keyAt[key] / n;
            if (!(0.18 <= share && share <= 0.32))
                problems << QStringLiteral("%1: %2 is the key of %3 of %4 items (%5); each position "
                                           "must be the key of 18-32%")
                                .arg(file, key)
                                .arg(keyAt[key])
                                .arg(questions.size())
                                .arg(percent(share));
        }
    }
    return problems;
}

QStringList longestOptionProblems(const Bank& bank)
{
    QStringList problems;
    for (const auto& [file, questions] : byFile(bank)) {
        int longest = 0;
        QStringList which;
        for (const Question* q : questions) {
            const QString key = q->text("CO");
            // others stays -1 when every option equals the key, so such a question is never
            // counted.
            qsizetype others = -1;
            for (const QString& option : kOptionKeys)
                if (q->text(option) != key)
                    others = std::max(others, characters(q->text(option)));
            // Only a strictly longer key counts, and a tie does not; lengths are measured in code
            // points.
            if (others >= 0 && characters(key) > others) {
                ++longest;
                which << q->qno();
            }
        }
        const double share = double(longest) / questions.size();
        // For example, 4 of 10 items whose key is the longest option gives 40%, which is over the
        // limit, and their Qno values are listed.
        if (share > 0.30)
            problems << QStringLiteral("%1: the key is the strictly longest option in %2 of %3 items "
                                       "(%4; at most 30%): Qno %5")
                            .arg(file)
                            .arg(longest)
                            .arg(questions.size())
                            .arg(percent(share), which.join(", "));
    }
    return problems;
}

QStringList formProblems(const Bank& bank)
{
    QStringList problems;
    for (const auto& [file, questions] : byFile(bank)) {
        int multi = 0;
        for (const Question* q : questions) {
            const bool pyq = q->text("Type") == QLatin1String("PYQ");
            const int year = yearOf(q->json.value("Year"));
            // Statement-I/II items count as multi-statement, must use the four standard options in
            // any order, and skip the numbering checks below.
            if (isStatementPair(*q)) {
                ++multi;
                if (pyq && year < kFirstStatementPairYear)
                    problems << q->where() + QStringLiteral(": the Statement-I/II form in a "
                                                            "previous-year item of %1, before %2")
                                                 .arg(year)
                                                 .arg(kFirstStatementPairYear);
                QStringList options;
                for (const QString& key : kOptionKeys)
                    options << q->text(key);
                QStringList standard = kStatementPairOptions;
                // Both lists are sorted so that only the set of texts matters, not their
                // positions.
                options.sort();
                standard.sort();
                if (options != standard)
                    problems << q->where() + ": the Statement-I/II options are not the four standard ones";
                continue;
            }
            const QList<int> numbers = numberedLines(q->text("Q"));
            // Questions with fewer than two numbered lines are single-statement and do not count
            // toward the multi share.
            if (numbers.size() < 2)
                continue;
            ++multi;
            QList<int> inOrder;
            // Builds 1..n so the numbering must be 1, 2, 3 and onward with no gap, repeat or
            // reordering; "1, 3" fails.
            for (int n = 1; n <= numbers.size(); ++n)
                inOrder << n;
            if (numbers != inOrder)
                problems << q->where() + ": the statements are not numbered 1 to " +
                                QString::number(numbers.size()) + " in order";
            // Only a count-form key is limited here, so an earlier PYQ may still number its
            // statements as long as it uses a code key.
            if (pyq && isCountAnswer(q->text("CO")) && year < kFirstCountFormYear)
                problems << q->where() + QStringLiteral(": the \"how many\" form in a previous-year "
                                                        "item of %1, before %2")
                                             .arg(year)
                                             .arg(kFirstCountFormYear);
        }
        const double share = double(multi) / questions.size();
        // For example, 9 of 20 items (45%) in a non-CSAT file are reported.
        if (!isCsatFile(file) && share < 0.5)
            problems << QStringLiteral("%1: %2 of %3 items (%4) take a multi-statement form; at least "
                                       "half must")
                            .arg(file)
                            .arg(multi)
                            .arg(questions.size())
                            .arg(percent(share));
    }
    return problems;
}

QStringList verdictProblems(const Bank& bank)
{
    // Each pattern is searched anywhere in the explanation, and its first match decides.
    static const QRegularExpression first = rx(QStringLiteral("Statement-I is (correct|incorrect)\\b"));
    static const QRegularExpression second = rx(QStringLiteral("Statement-II is (correct|incorrect)\\b"));
    static const QRegularExpression explains =
        rx(QStringLiteral("Statement-II (explains|does not explain) Statement-I"));
    static const QRegularExpression negative =
        rx(QStringLiteral("\\bnot correct|\\bincorrect\\b|\\bnot correctly"));
    QStringList problems;
    for (const Question& q : bank.questions) {
        const QString exp = q.text("Exp");
        const QString key = q.text("CO");
        if (isStatementPair(q)) {
            const QRegularExpressionMatch a = first.match(exp);
            const QRegularExpressionMatch b = second.match(exp);
            if (!a.hasMatch() || !b.hasMatch()) {
                problems << q.where() + ": the explanation lacks \"Statement-I is correct/incorrect\" "
                                        "or \"Statement-II is correct/incorrect\"";
                continue;
            }
            const bool firstTrue = a.captured(1) == QLatin1String("correct");
            const bool secondTrue = b.captured(1) == QLatin1String("correct");
            // With both statements incorrect none of the standard options applies, so want stays
            // empty.
            QString want;
            if (firstTrue && secondTrue) {
                const QRegularExpressionMatch e = explains.match(exp);
                if (!e.hasMatch()) {
                    problems << q.where() + ": both statements are correct but the explanation does not "
                                            "say \"Statement-II explains Statement-I\" or \"Statement-II "
                                            "does not explain Statement-I\"";
                    continue;
                }
                want = kStatementPairOptions[e.captured(1) == QLatin1String("explains") ? 0 : 1];
            } else if (firstTrue) {
                want = kStatementPairOptions[2];
            } else if (secondTrue) {
                want = kStatementPairOptions[3];
            }
            if (want != key)
                problems << q.where() + ": the key \"" + key + "\" does not follow the Statement-I/II verdicts";
            continue;
        }
        // Single-statement questions have no verdicts to check.
        const QList<int> numbers = numberedLines(q.text("Q"));
        if (numbers.size() < 2)
            continue;
        const std::optional<Judged> j = judged(q);
        // The report lists the numbers the explanation does judge, or says a number was judged
        // twice when verdictsOf refused.
        if (!j) {
            const bool pairs = isPairsQuestion(q.text("Q"));
            const auto given = verdictsOf(exp, pairs);
            QList<int> judgedNumbers;
            if (given)
                for (const auto& [n, ok] : *given)
                    judgedNumbers << n;
            problems << q.where() +
                            QStringLiteral(": the explanation judges %1 %2 but the question has %3; "
                                           "each needs one \"%4 N is %5\"")
                                .arg(pairs ? "pairs" : "statements",
                                     given ? numberList(judgedNumbers) : QStringLiteral("one number twice"),
                                     numberList(numbers), pairs ? "Pair" : "Statement",
                                     pairs ? "correctly/incorrectly matched" : "correct/incorrect");
            continue;
        }
        const QSet<int> correct = j->correct();
        // A count key must equal the number of correct verdicts, and an "All ..." key must also
        // equal the number of lines. "Only two" with verdicts true, false, true passes, while "All
        // three" on four lines fails the second test.
        if (isCountAnswer(key)) {
            const int claimed = kCountAnswers.contains(key) ? kCountAnswers.value(key) : kAllAnswers.value(key);
            if (claimed != correct.size())
                problems << q.where() + QStringLiteral(": the key \"%1\" but %2 statements or pairs are correct")
                                            .arg(key)
                                            .arg(correct.size());
            if (kAllAnswers.contains(key) && kAllAnswers.value(key) != numbers.size())
                problems << q.where() + QStringLiteral(": the key \"%1\" but there are %2 statements or pairs")
                                            .arg(key)
                                            .arg(numbers.size());
            continue;
        }
        const std::optional<QSet<int>> code = codeNumbers(key);
        if (!code) {
            problems << q.where() + ": the key \"" + key + "\" is neither a code nor a count answer";
            continue;
        }
        const QString last = q.text("Q").trimmed().split('\n').last();
        QSet<int> want = correct;
        if (negative.match(last).hasMatch())
            want = QSet<int>(numbers.begin(), numbers.end()) - correct;
        if (*code != want)
            problems << q.where() + QStringLiteral(": the key \"%1\" but the verdicts give %2")
                                        .arg(key, numberList(want));
    }
    return problems;
}

QStringList truthSpreadProblems(const Bank& bank)
{
    struct Tally {
        int correct = 0;
        int seen = 0;
    };
    QStringList problems;
    std::map<int, Tally> overall;
    for (const auto& [file, questions] : byFile(bank)) {
        std::map<int, Tally> positions;
        std::map<QString, int> countKeys;
        int countItems = 0;
        for (const Question* q : questions) {
            const std::optional<Judged> j = judged(*q);
            if (!j)
                continue;
            for (const auto& [n, ok] : j->verdicts) {
                // ok adds 1 when true and 0 when false.
                positions[n].correct += ok;
                ++positions[n].seen;
                overall[n].correct += ok;
                ++overall[n].seen;
            }
            if (isCountAnswer(q->text("CO"))) {
                ++countKeys[q->text("CO")];
                ++countItems;
            }
        }
        // Each statement number is judged per file only once it has 8 verdicts; 2 correct out of 8
        // is 25% and is reported.
        for (const auto& [n, t] : positions) {
            const double share = double(t.correct) / t.seen;
            if (t.seen >= 8 && !(0.30 <= share && share <= 0.70))
                problems << QStringLiteral("%1: statement %2 is correct in %3 of %4 items (%5); it must "
                                           "be in 30-70%")
                                .arg(file)
                                .arg(n)
                                .arg(t.correct)
                                .arg(t.seen)
                                .arg(percent(share));
        }
        // From 4 count items on, one answer keying more than half of them is reported: 3 of 5
        // fails, while 2 of 4 passes.
        for (const auto& [answer, count] : countKeys)
            if (countItems >= 4 && count > countItems / 2.0)
                problems << QStringLiteral("%1: \"%2\" is the key of %3 of its %4 \"how many\" items; at "
                                           "most half may share one")
                                .arg(file, answer)
                                .arg(count)
                                .arg(countItems);
    }
    // Across the whole bank the band narrows to 40-60%, with the same minimum of 8 verdicts.
    for (const auto& [n, t] : overall) {
        const double share = double(t.correct) / t.seen;
        if (t.seen >= 8 && !(0.40 <= share && share <= 0.60))
            problems << QStringLiteral("bank: statement %1 is correct in %2 of %3 items (%4); it must be "
                                       "in 40-60%")
                            .arg(n)
                            .arg(t.correct)
                            .arg(t.seen)
                            .arg(percent(share));
    }
    return problems;
}

QStringList eventYearProblems(const std::vector<Event>& events, const Bank& bank)
{
    QStringList problems;
    for (const Question& q : bank.questions) {
        if (q.text("Type") == QLatin1String("Test Series"))
            continue;
        // The question, its options and its explanation are searched together, one per line.
        const QString text = QStringList{q.text("Q"), q.text("O1"), q.text("O2"), q.text("O3"),
                                         q.text("O4"), q.text("Exp")}
                                 .join('\n');
        const int year = yearOf(q.json.value("Year"));
        // A question dated before an event's year must not mention the event; a year that cannot
        // be read counts as 0.
        for (const Event& e : events)
            if (year < e.year && e.pattern.match(text).hasMatch())
                problems << q.where() + QStringLiteral(" (year %1) mentions %2, of %3")
                                            .arg(year)
                                            .arg(e.what)
                                            .arg(e.year);
    }
    return problems;
}

QStringList eventYearProblems(const std::vector<Event>& events,
                              const std::vector<MainsRecord>& records)
{
    QStringList problems;
    for (const MainsRecord& r : records) {
        const QJsonValue year = r.json.value("Year");
        if (!year.isDouble())
            continue;  // the record's form is checked on its own
        // Only the Question and Explanation texts are searched, and the report quotes just the
        // first 50 characters of the question.
        const QString text =
            r.json.value("Question").toString() + '\n' + r.json.value("Explanation").toString();
        for (const Event& e : events)
            if (year.toInt() < e.year && e.pattern.match(text).hasMatch())
                problems << r.where + QStringLiteral(" (year %1, \"%2...\") mentions %3, of %4")
                                          .arg(year.toInt())
                                          .arg(r.json.value("Question").toString().left(50), e.what)
                                          .arg(e.year);
    }
    return problems;
}

std::string joined(const QStringList& problems)
{
    // At most 40 problems are shown; 55 problems give 40 lines plus "... and 15 more".
    constexpr int kShown = 40;
    QStringList head = problems.mid(0, kShown);
    if (problems.size() > kShown)
        head << QStringLiteral("... and %1 more").arg(problems.size() - kShown);
    return head.join('\n').toStdString();
}

}  // namespace bank_rules
