// The bank rules on a small bank that obeys them all (tests/fixtures/content-bank): the whole
// fixture passes every rule, and each case below breaks it in one small way and expects the one
// rule it breaks to name the file and the question, or shows where a rule's limit lies.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include "bank_rules.h"

namespace {

using namespace bank_rules;

// The fixture's root is glued to the build's fixtures directory by string-literal concatenation at
// compile time, so the tests read the checked-in bank and not a copy.
const QString kFixture = QStringLiteral(LUMI_FIXTURES_DIR "/content-bank");
const QString kFile = QStringLiteral("pyq-indian-polity.json");

// Everything any rule reads. Each case works on its own copy, so a change made for one case never
// reaches the next.
struct Fixture {
    Bank bank;
    std::vector<Catalogue> catalogues;
    std::vector<Event> events;
    std::vector<MainsRecord> mains;
};

// The fixture is loaded only once, on the first call, and shared after that. Problems found while
// loading are reported as a non-fatal failure of whichever test calls first, and the partly loaded
// fixture is still returned.
const Fixture& fixture()
{
    static const Fixture loaded = [] {
        QStringList problems;
        Fixture f;
        f.bank = loadBank(kFixture + "/questions", problems);
        // The catalogues are kept in this order: test series, PYQ, then Modified PYQ. The coverage
        // case relies on this when it edits catalogues[1] as the PYQ catalogue. The subject lists
        // are left empty here.
        for (const CatalogueSpec& spec : std::vector<CatalogueSpec>{{"assets/test.json", "Test Series", {}},
                                                                   {"assets/pyq.json", "PYQ", {}},
                                                                   {"assets/pyqmo.json", "Modified PYQ", {}}})
            f.catalogues.push_back(loadCatalogue(kFixture, spec, problems));
        f.events = loadEvents(kFixture + "/event_years.json", problems);
        // Each Mains record is named "gs3.json[i]" after its index. That name is the prefix the
        // Mains event-year problem must show, as in "gs3.json[0] (year 2012, ...".
        const QJsonArray mains = readArray(kFixture + "/mains/gs3.json", problems);
        for (int i = 0; i < mains.size(); ++i)
            f.mains.push_back({QStringLiteral("gs3.json[%1]").arg(i), mains[i].toObject()});
        // EXPECT rather than ASSERT, because gtest's ASSERT macros can only return from a void
        // function, and this lambda returns the fixture.
        EXPECT_TRUE(problems.isEmpty()) << joined(problems);
        return f;
    }();
    return loaded;
}

using Rule = std::function<QStringList(const Fixture&)>;

// Each rule is paired with the name that cases use to pick it. TheFixtureObeysEveryRule runs them
// all in this order.
const std::vector<std::pair<const char*, Rule>>& rules()
{
    static const std::vector<std::pair<const char*, Rule>> all = {
        {"fields", [](const Fixture& f) { return fieldProblems(f.bank); }},
        {"numbers", [](const Fixture& f) { return questionNumberProblems(f.bank); }},
        {"options", [](const Fixture& f) { return optionProblems(f.bank); }},
        {"years", [](const Fixture& f) { return yearProblems(f.bank); }},
        {"reworded", [](const Fixture& f) { return rewordedFormProblems(f.bank); }},
        {"placement", [](const Fixture& f) { return placementProblems(f.bank, f.catalogues); }},
        {"coverage", [](const Fixture& f) { return catalogueCoverageProblems(f.bank, f.catalogues); }},
        {"test length", [](const Fixture& f) { return testLengthProblems(f.bank); }},
        {"key positions", [](const Fixture& f) { return keyPositionProblems(f.bank); }},
        {"longest option", [](const Fixture& f) { return longestOptionProblems(f.bank); }},
        {"forms", [](const Fixture& f) { return formProblems(f.bank); }},
        {"verdicts", [](const Fixture& f) { return verdictProblems(f.bank); }},
        {"truth spread", [](const Fixture& f) { return truthSpreadProblems(f.bank); }},
        {"event years", [](const Fixture& f) { return eventYearProblems(f.events, f.bank); }},
        {"Mains event years", [](const Fixture& f) { return eventYearProblems(f.events, f.mains); }},
    };
    return all;
}

// Finds a rule by a linear search on its name. An unknown name records a failure and returns a
// rule with no problems. The test still fails, but the loop goes on to the other cases.
Rule rule(const char* name)
{
    for (const auto& [n, r] : rules())
        if (QLatin1String(n) == QLatin1String(name))
            return r;
    ADD_FAILURE() << "no rule " << name;
    return [](const Fixture&) { return QStringList(); };
}

// Matches the Qno as text against the decimal form of qno and returns the first match. A missing
// number throws, and gtest reports the whole test as failed by an uncaught exception.
Question& item(Fixture& f, int qno)
{
    for (Question& q : f.bank.questions)
        if (q.qno() == QString::number(qno))
            return q;
    throw std::runtime_error("no question " + std::to_string(qno));
}

void set(Fixture& f, int qno, const char* key, const QJsonValue& value) { item(f, qno).json[key] = value; }

QString text(Fixture& f, int qno, const char* key) { return item(f, qno).text(key); }

// The search text must be present. Otherwise a fixture edit that drops the phrase would leave the
// item unchanged, and the case would test nothing. A failed ASSERT only leaves this helper, and
// QString::replace changes every occurrence, not just the first.
void replaceIn(Fixture& f, int qno, const char* key, const QString& from, const QString& to)
{
    QString value = text(f, qno, key);
    ASSERT_TRUE(value.contains(from)) << qno << " " << key << " lacks " << from.toStdString();
    set(f, qno, key, value.replace(from, to));
}

// Moves the key of a question to O1, the old O1 text taking the key's place.
void keyToFirst(Fixture& f, int qno)
{
    // The swap only happens when the key sits in O2 to O4. If the key is already in O1, the
    // question is left as it is.
    Question& q = item(f, qno);
    for (const char* key : {"O2", "O3", "O4"})
        if (q.text(key) == q.text("CO")) {
            const QString first = q.text("O1");
            q.json["O1"] = q.text("CO");
            q.json[key] = first;
        }
}

// Makes the key the strictly longest option.
void lengthenKey(Fixture& f, int qno)
{
    // Adds the 13 characters " (as amended)" to every option equal to the key and to CO, so the
    // key stays one of the options. It is meant to become the strictly longest.
    Question& q = item(f, qno);
    const QString longer = q.text("CO") + " (as amended)";
    for (const char* key : {"O1", "O2", "O3", "O4"})
        if (q.text(key) == q.text("CO"))
            q.json[key] = longer;
    q.json["CO"] = longer;
}

// A single sentence with no numbered statements, so the item no longer counts as a multi-statement
// form.
void makeOneLine(Fixture& f, int qno)
{
    set(f, qno, "Q", QStringLiteral("Which one of the following is true of this body?"));
}

// A case changes a copy of the fixture, then runs only the named rule and looks for expected as a
// substring of some problem.
struct Case {
    const char* name;
    std::function<void(Fixture&)> change;
    const char* rule;
    const char* expected;  // a part of one problem; nullptr when the rule still passes
};

// The counts below assume the 20-item fixture checked in TheFixtureObeysEveryRule. Each case moves
// one count just past, or exactly onto, the limit stated in bank_rules.h.
const Case kCases[] = {
    // Test length and the catalogue.
    {"a test of one question", [](Fixture& f) { set(f, 900020, "Test", "Other Set"); }, "test length",
     "PYQ test \"Other Set\" holds 1 questions, fewer than 20"},
    {"a test of 19 questions", [](Fixture& f) { f.bank.questions.pop_back(); }, "test length",
     "\"Constitutional Bodies PYQ Set 1\" holds 19 questions"},
    {"a question of a test the catalogue lacks", [](Fixture& f) { set(f, 900020, "Test", "Other Set"); },
     "placement", "pyq-indian-polity.json: Qno 900020: test \"Other Set\" is not in assets/pyq.json"},
    {"a catalogue test without questions",
     [](Fixture& f) {
         // Adds a test to the PYQ catalogue, in both its map and its order list, that no question
         // names.
         f.catalogues[1].tests["Empty Set"] = {"Indian Polity", "Constitutional Bodies"};
         f.catalogues[1].testOrder << "Empty Set";
     },
     "coverage", "assets/pyq.json: test \"Empty Set\" has no PYQ question"},
    // Key positions: five of twenty at each is 25%; seven is 35%, three 15%.
    {"the key at O1 in seven items",
     [](Fixture& f) {
         // Both items have their key at O2. O1 goes from 5 to 7 of 20 (35%, above 32%), and O2
         // drops to 3 (15%, below 18%), so the next case reuses the same change.
         keyToFirst(f, 900003);
         keyToFirst(f, 900008);
     },
     "key positions", "pyq-indian-polity.json: O1 is the key of 7 of 20 items (35%)"},
    {"the key at O2 in three items",
     [](Fixture& f) {
         // The same two moves as the case above, now checked for the O2 problem rather than O1.
         keyToFirst(f, 900003);
         keyToFirst(f, 900008);
     },
     "key positions", "pyq-indian-polity.json: O2 is the key of 3 of 20 items (15%)"},
    {"the key at O1 in six items, 30%", [](Fixture& f) { keyToFirst(f, 900003); }, "key positions", nullptr},
    // Longest option: two of twenty today.
    {"the key strictly longest in seven items",
     [](Fixture& f) {
         // Two items already have the key as the strictly longest option. Five more make 7 of 20
         // (35%), which is over 30%. With the next case's four, the count is 6 of 20, exactly 30%,
         // and passes.
         for (int qno : {900001, 900002, 900005, 900019, 900020})
             lengthenKey(f, qno);
     },
     "longest option", "pyq-indian-polity.json: the key is the strictly longest option in 7 of 20 items"},
    {"the key strictly longest in six items, 30%",
     [](Fixture& f) {
         for (int qno : {900001, 900002, 900005, 900019})
             lengthenKey(f, qno);
     },
     "longest option", nullptr},
    // Forms: eighteen of twenty today.
    {"nine multi-statement items of twenty",
     [](Fixture& f) {
         // Eighteen of twenty items are multi-statement today. Making nine one-line leaves 9 of 20
         // (45%), under half. Making eight one-line (the next case) leaves 10, exactly half, and
         // passes.
         for (int qno = 900001; qno <= 900009; ++qno)
             makeOneLine(f, qno);
     },
     "forms", "pyq-indian-polity.json: 9 of 20 items (45%) take a multi-statement form"},
    {"ten multi-statement items of twenty",
     [](Fixture& f) {
         for (int qno = 900001; qno <= 900008; ++qno)
             makeOneLine(f, qno);
     },
     "forms", nullptr},
    {"a CSAT file of one-line items",
     [](Fixture& f) {
         // Every item is moved to a CSAT file and given a one-line question, and the file list is
         // replaced to match. The forms rule still reports nothing, so the at-least-half
         // requirement does not reach this file.
         for (Question& q : f.bank.questions) {
             q.file = "pyq-csat-passages.json";
             q.json["Q"] = QStringLiteral("What does the passage imply?");
         }
         f.bank.files = QStringList{"pyq-csat-passages.json"};
     },
     "forms", nullptr},
    {"the how-many form in a previous-year item of 2021", [](Fixture& f) { set(f, 900013, "Year", 2021); },
     "forms", "Qno 900013: the \"how many\" form in a previous-year item of 2021, before 2022"},
    {"the how-many form in a reworded item of 2019",
     [](Fixture& f) {
         set(f, 900013, "Type", "Modified PYQ");
         set(f, 900013, "Year", 2019);
     },
     "forms", nullptr},
    {"Statement-I/II in a previous-year item of 2022", [](Fixture& f) { set(f, 900018, "Year", "2022"); },
     "forms", "Qno 900018: the Statement-I/II form in a previous-year item of 2022, before 2023"},
    {"Statement-I/II with an option of its own",
     [](Fixture& f) {
         // Replaces the fourth standard Statement-I/II option with a non-standard one, so the
         // option set no longer matches.
         Question& q = item(f, 900018);
         for (const char* key : {"O1", "O2", "O3", "O4"})
             if (q.text(key) == QLatin1String("Statement-I is incorrect but Statement-II is correct"))
                 q.json[key] = QStringLiteral("Neither statement is correct");
     },
     "forms", "Qno 900018: the Statement-I/II options are not the four standard ones"},
    {"statements numbered 1 and 3",
     [](Fixture& f) { replaceIn(f, 900002, "Q", "\n2. The CAG", "\n3. The CAG"); }, "forms",
     "Qno 900002: the statements are not numbered 1 to 2 in order"},
    // Verdicts and the key.
    {"a statement without a verdict",
     [](Fixture& f) { replaceIn(f, 900002, "Exp", "Statement 2 is incorrect", "The second is wrong"); },
     "verdicts", "Qno 900002: the explanation judges statements [1] but the question has [1, 2]"},
    {"a statement judged twice",
     [](Fixture& f) { replaceIn(f, 900002, "Exp", "Statement 2 is incorrect", "Statement 1 is incorrect"); },
     "verdicts", "Qno 900002: the explanation judges statements one number twice"},
    {"a code key the verdicts do not give",
     [](Fixture& f) { set(f, 900002, "CO", text(f, 900002, "O2")); }, "verdicts",
     "Qno 900002: the key \"2 only\" but the verdicts give [1]"},
    {"the not-correct polarity read as correct",
     [](Fixture& f) { replaceIn(f, 900006, "Q", "is/are not correct?", "is/are correct?"); }, "verdicts",
     "Qno 900006: the key \"1 only\" but the verdicts give [2]"},
    {"a count key the verdicts do not give",
     [](Fixture& f) { set(f, 900014, "CO", "Only one"); }, "verdicts",
     "Qno 900014: the key \"Only one\" but 2 statements or pairs are correct"},
    {"pairs judged as statements",
     [](Fixture& f) {
         replaceIn(f, 900017, "Exp", "Pair 1 is correctly matched", "Statement 1 is correct");
     },
     "verdicts", "Qno 900017: the explanation judges pairs [2, 3] but the question has [1, 2, 3]"},
    {"both statements correct without saying whether one explains the other",
     [](Fixture& f) { replaceIn(f, 900018, "Exp", "Statement-II is incorrect", "Statement-II is correct"); },
     "verdicts", "Qno 900018: both statements are correct but the explanation does not say"},
    {"a Statement-I/II key the verdicts do not give",
     [](Fixture& f) { replaceIn(f, 900018, "Exp", "Statement-I is correct", "Statement-I is incorrect"); },
     "verdicts", "Qno 900018: the key \"Statement-I is correct but Statement-II is incorrect\" does not follow"},
    // Truth spread: statement 1 is correct in 10 of 17 items today.
    {"statement 1 correct in every item",
     [](Fixture& f) {
         // Statement 1 is correct in 10 of 17 statement items. These seven flips make 17 of 17.
         // The next case flips one, giving 11 of 17, which rounds to 65%. That is inside a file's
         // 30-70% but outside the bank's 40-60%.
         for (int qno : {900003, 900004, 900006, 900007, 900009, 900012, 900015})
             replaceIn(f, qno, "Exp", "Statement 1 is incorrect", "Statement 1 is correct");
     },
     "truth spread", "pyq-indian-polity.json: statement 1 is correct in 17 of 17 items (100%)"},
    {"statement 1 correct in 11 of 17: inside a file's limits, outside the bank's",
     [](Fixture& f) { replaceIn(f, 900003, "Exp", "Statement 1 is incorrect", "Statement 1 is correct"); },
     "truth spread", "bank: statement 1 is correct in 11 of 17 items (65%); it must be in 40-60%"},
    {"one count answer keying three of four how-many items",
     [](Fixture& f) {
         set(f, 900014, "CO", "Only one");
         set(f, 900015, "CO", "Only one");
     },
     "truth spread", "pyq-indian-polity.json: \"Only one\" is the key of 3 of its 4 \"how many\" items"},
    // Event years.
    {"an item of 2015 naming the amendment of 2016", [](Fixture& f) { set(f, 900016, "Year", 2015); },
     "event years", "Qno 900016 (year 2015) mentions [Fixture] 101st Amendment (GST), of 2016"},
    {"an item of the event's own year", [](Fixture& f) { set(f, 900016, "Year", "2016"); }, "event years",
     nullptr},
    {"an event named in an option and matched whatever its case",
     [](Fixture& f) {
         set(f, 900019, "O4", "the one hundred and first amendment");
         set(f, 900019, "Year", 2015);
     },
     "event years", "Qno 900019 (year 2015) mentions [Fixture] 101st Amendment (GST)"},
    {"a test-series item, which has no year",
     [](Fixture& f) {
         set(f, 900016, "Type", "Test Series");
         set(f, 900016, "Year", QJsonValue());
     },
     "event years", nullptr},
    {"a Mains record of 2012 naming the Act of 2013",
     [](Fixture& f) { f.mains[0].json["Year"] = 2012; }, "Mains event years",
     "gs3.json[0] (year 2012, \"How has the Lokpal and Lokayuktas Act changed the ...\") mentions "
     "[Fixture] Lokpal and Lokayuktas Act, of 2013"},
};

// The percentages in kCases are worked out over exactly 20 items, so a changed fixture size stops
// the test before the rules run.
TEST(BankRules, TheFixtureObeysEveryRule)
{
    ASSERT_EQ(fixture().bank.questions.size(), 20u);
    for (const auto& [name, check] : rules()) {
        const QStringList problems = check(fixture());
        EXPECT_TRUE(problems.isEmpty()) << name << ":\n" << joined(problems);
    }
}

// SCOPED_TRACE puts the case's name on every failure inside the loop.
TEST(BankRules, EachBrokenCaseFailsItsRuleForItsReason)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Copies the shared fixture, so the change is discarded when the case ends.
        Fixture f = fixture();
        c.change(f);
        const QStringList problems = rule(c.rule)(f);
        // A case with no expected text marks a limit that must still pass, with no problems at
        // all.
        if (!c.expected) {
            EXPECT_TRUE(problems.isEmpty()) << joined(problems);
            continue;
        }
        const bool found = std::any_of(problems.begin(), problems.end(), [&](const QString& p) {
            return p.contains(QString::fromUtf8(c.expected));
        });
        EXPECT_TRUE(found) << "wanted: " << c.expected << "\ngot:\n" << joined(problems);
    }
}

// Each malformed event list must give no events and a problem containing the listed phrase. The
// cases are: a broken pattern, a pattern that matches the empty text, a year given as text, a
// missing "what", and a top-level object.
TEST(BankRules, AnEventListThatCannotBeReadIsReported)
{
    const struct {
        const char* json;
        const char* expected;
    } cases[] = {
        {R"([{"pattern": "(unclosed", "year": 2020, "what": "[X] bad"}])", "is not a regular expression"},
        {R"([{"pattern": "x?", "year": 2020, "what": "[X] everything"}])", "matches an empty text"},
        {R"([{"pattern": "GST", "year": "2017", "what": "[X] text year"}])", "a whole \"year\""},
        {R"([{"pattern": "GST", "year": 2017}])", "a text \"what\""},
        {R"({"pattern": "GST"})", "not a JSON array"},
    };
    // All cases write the same file inside one temporary directory, which is removed when the test
    // ends.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        QFile file(dir.filePath("events.json"));
        // Truncate keeps a shorter JSON text from leaving the tail of the previous case in the
        // file.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.json);
        // Closing flushes the written bytes before loadEvents opens the file by name.
        file.close();
        QStringList problems;
        const std::vector<Event> events = loadEvents(file.fileName(), problems);
        EXPECT_TRUE(events.empty());
        EXPECT_TRUE(std::any_of(problems.begin(), problems.end(),
                                [&](const QString& p) { return p.contains(QLatin1String(c.expected)); }))
            << joined(problems);
    }
}

}  // namespace
