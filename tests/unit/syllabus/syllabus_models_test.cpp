/*
 * Tests parseSyllabus, which turns JSON text into a SyllabusCollection of subjects, their chapters
 * (topics) and their sections (subTopics), kept in file order. One test reads a full tree and
 * checks each level, along with find by subject code. The other feeds a table of broken inputs,
 * and each must throw a SyllabusFormatError whose message contains the part named by the case. The
 * tree helper builds the smallest valid document and lets a case swap the keys of one level, so
 * each broken input differs from a valid one in a single place.
 */
#include "syllabu/syllabus_models.h"

#include <gtest/gtest.h>

#include <QByteArray>

namespace {

using lumi::syllabus::parseSyllabus;
using lumi::syllabus::SyllabusCollection;
using lumi::syllabus::SyllabusFormatError;

// One subject with one chapter holding one section; each case replaces one piece of it.
QByteArray tree(const char* subject = R"("subject": "Polity", "subjectCode": "IP")",
                const char* chapter = R"("heading": "Constitution", "topicCode": "IP1")",
                const char* section = R"("name": "Preamble", "code": "IP1-1")") {
    // Each argument is pasted in raw ahead of a comma and the next level, so it must be key/value
    // pairs with no trailing comma; the defaults give {"subjects": [{"subject": "Polity",
    // "subjectCode": "IP", "topics": [{"heading": "Constitution", "topicCode": "IP1", "subTopics":
    // [{"name": "Preamble", "code": "IP1-1"}]}]}]}.
    return QByteArray(R"({"subjects": [{)") + subject + R"(, "topics": [{)" + chapter +
           R"(, "subTopics": [{)" + section + "}]}]}]}";
}

// The input carries unknown keys at the top, subject and section levels, and an empty topics list
// and an empty subTopics list, all of which must load.
TEST(SyllabusTree, ReadsEveryLevelInFileOrderAndIgnoresOtherKeys) {
    const SyllabusCollection collection = parseSyllabus(R"({
        "version": 3,
        "subjects": [
          {"subject": "Polity", "subjectCode": "IP", "extra": true, "topics": [
            {"heading": "Constitution", "topicCode": "IP1", "subTopics": [
              {"name": "Preamble", "code": "IP1-1", "note": "x"},
              {"name": "Fundamental Rights", "code": "IP1-2"}]},
            {"heading": "Parliament", "topicCode": "IP2", "subTopics": []}]},
          {"subject": "Economy", "subjectCode": "IE", "topics": []}]})");

    ASSERT_EQ(collection.subjects.size(), 2u);
    const auto& polity = collection.subjects[0];
    EXPECT_EQ(polity.subjectCode, "IP");
    ASSERT_EQ(polity.topics.size(), 2u);
    EXPECT_EQ(polity.topics[0].heading, "Constitution");
    ASSERT_EQ(polity.topics[0].subTopics.size(), 2u);
    EXPECT_EQ(polity.topics[0].subTopics[1].name, "Fundamental Rights");
    EXPECT_EQ(polity.topics[0].subTopics[1].code, "IP1-2");
    EXPECT_TRUE(polity.topics[1].subTopics.empty());
    // find gives a pointer into subjects for a known code and null for one the tree lacks.
    EXPECT_EQ(collection.find("IE"), &collection.subjects[1]);
    EXPECT_EQ(collection.find("AH"), nullptr);
}

TEST(SyllabusTree, AnyMissingKeyOrValueOfAnotherKindFailsTheWholeTree) {
    struct Case {
        const char* what;
        QByteArray json;
        const char* place;  // what the message names
    };
    // Each place is a fragment of the expected message, often the path to the bad node such as
    // subjects[0].topics[0] followed by the rule broken; the "topics not a list" case is written
    // out by hand because tree() always adds a topics list.
    const Case cases[] = {
        {"not JSON", "{\"subjects\": [", "not JSON"},
        {"a list at the top", "[]", "top level"},
        {"no subjects", "{}", "\"subjects\" must be a list"},
        {"subjects not a list", R"({"subjects": {}})", "\"subjects\" must be a list"},
        {"a subject not an object", R"({"subjects": [3]})", "subjects[0]: must be an object"},
        {"subject name missing", tree(R"("subjectCode": "IP")"), "\"subject\" must be text"},
        {"subject name a number", tree(R"("subject": 1, "subjectCode": "IP")"), "\"subject\""},
        {"subject code missing", tree(R"("subject": "Polity")"), "\"subjectCode\" must be text"},
        {"topics not a list",
         R"({"subjects": [{"subject": "P", "subjectCode": "IP", "topics": null}]})",
         "subjects[0]: \"topics\" must be a list"},
        {"heading missing", tree(R"("subject": "P", "subjectCode": "IP")", R"("topicCode": "1")"),
         "subjects[0].topics[0]: \"heading\" must be text"},
        {"topic code a number",
         tree(R"("subject": "P", "subjectCode": "IP")", R"("heading": "H", "topicCode": 1)"),
         "\"topicCode\" must be text"},
        {"section code missing",
         tree(R"("subject": "P", "subjectCode": "IP")", R"("heading": "H", "topicCode": "1")",
              R"("name": "N")"),
         "subjects[0].topics[0].subTopics[0]: \"code\" must be text"},
        {"section name a list",
         tree(R"("subject": "P", "subjectCode": "IP")", R"("heading": "H", "topicCode": "1")",
              R"("name": [], "code": "C")"),
         "\"name\" must be text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // If the parse returns, the case fails; any exception of another type escapes the catch
        // and fails the test as well.
        try {
            parseSyllabus(c.json);
            ADD_FAILURE() << "the tree loaded";
        } catch (const SyllabusFormatError& e) {
            EXPECT_NE(std::string(e.what()).find(c.place), std::string::npos) << e.what();
        }
    }
}

}  // namespace
