// The question record: its JSON form, its two codecs with their bytes, and the tests index.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "lumi/store/binary_io.h"
#include "lumi/store/cipher.h"
#include "lumi/store/errors.h"
#include "lumi/store/frames.h"
#include "lumi/store/registry.h"
#include "tests_repository.h"

namespace {

using Question = lumi::Test;  // "Test" is GoogleTest's own inside a test
using lumi::TestAdapter;
using lumi::TestFormatError;
using lumi::TestSeriesAdapter;
using lumi::store::BinaryReader;
using lumi::store::BinaryWriter;
using lumi::store::TypeRegistry;
using lumi::store::Value;
using Bytes = std::vector<std::uint8_t>;

// Invalid or non-object JSON gives an empty object.
QJsonObject json(const char* text) {
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// Turns the hex constants into bytes for comparison with writer output.
Bytes fromHex(const char* hex) {
    const QByteArray bytes = QByteArray::fromHex(QByteArray(hex));
    return Bytes(bytes.begin(), bytes.end());
}

// Holds exactly one adapter, so a test chooses the strict or the lenient codec by which one it
// passes.
TypeRegistry registryWith(std::shared_ptr<const lumi::store::RecordAdapter> adapter) {
    TypeRegistry registry;
    registry.registerAdapter(std::move(adapter));
    return registry;
}

// The reference question, with an empty explanation; later tests compare read records against it
// field by field.
Question sample() {
    return Question("PYQ", "Geography", "Rivers", "T1", "Q?", "7", "A", "B", "C", "D", "B", "",
                    "2019");
}

// --- JSON

TEST(TestFromJson, FieldsFromTheServerObject) {
    struct Case {
        const char* name;
        const char* json;
        const char* explanation;
        const char* year;
        const char* questionNumber;
    };
    // Year takes any scalar as text: a whole double prints without .0, a fraction keeps it, and a
    // boolean becomes true. Null or missing gives empty text.
    const Case cases[] = {
        {"all texts", R"({"Qno":"12","Exp":"Because.","Year":"2019"})", "Because.", "2019", "12"},
        {"no Exp", R"({"Qno":"12","Year":"2019"})", "", "2019", "12"},
        {"null Exp and Year", R"({"Qno":"12","Exp":null,"Year":null})", "", "", "12"},
        {"Year as a number", R"({"Qno":"12","Year":2019})", "", "2019", "12"},
        {"Year as a whole double", R"({"Qno":"12","Year":2019.0})", "", "2019", "12"},
        {"Year as a fraction", R"({"Qno":"12","Year":2019.5})", "", "2019.5", "12"},
        {"Year as a boolean", R"({"Qno":"12","Year":true})", "", "true", "12"},
        {"empty object", R"({})", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Question test = Question::fromJson(json(c.json));
        EXPECT_EQ(test.explanation, QString::fromUtf8(c.explanation));
        EXPECT_EQ(test.year, QString::fromUtf8(c.year));
        EXPECT_EQ(test.questionNumber, QString::fromUtf8(c.questionNumber));
        // type stays empty because no case sets Type.
        EXPECT_EQ(test.type, QString());
    }
}

TEST(TestFromJson, EveryKeyLandsInItsField) {
    const Question test = Question::fromJson(json(R"({
        "Type":"PYQ","Sub":"Geography","Topic":"Rivers","Test":"T1","Q":"Q?","Qno":"7",
        "O1":"A","O2":"B","O3":"C","O4":"D","CO":"B","Exp":"","Year":2019,"Extra":5})"));
    // The unknown key Extra is ignored, and the numeric Year reads as the same text sample holds.
    EXPECT_TRUE(test.sameFields(sample()));
}

// Unlike Year, these fields must be strings; one wrong field throws for the whole object, even
// when the others are fine.
TEST(TestFromJson, ANonTextFieldFailsTheWholeObject) {
    const char* const cases[] = {
        R"({"Qno":7})",   R"({"Type":["PYQ"]})", R"({"CO":{"text":"A"}})",
        R"({"O1":true})", R"({"Exp":1.5})",      R"({"Sub":"Polity","Test":3})",
    };
    for (const char* c : cases) {
        EXPECT_THROW(Question::fromJson(json(c)), TestFormatError) << c;
    }
}

TEST(TestFromJson, TextsKeepEveryCharacter) {
    const Question test = Question::fromJson(json(
        R"({"Q":"Which letter does the ₹ sign take from Devanagari — “र” or ‘ल’?","O1":"र"})"));
    EXPECT_EQ(test.question,
              QString::fromUtf8("Which letter does the ₹ sign take from Devanagari — “र” or ‘ल’?"));
    EXPECT_EQ(test.option1, QString::fromUtf8("र"));
}

// --- copies and boxes

TEST(TestRecord, CopiesAreNotTiedToABox) {
    // Copy construction and assignment keep every field but not the link to a box.
    const Question original = sample();
    const Question copy = original;
    EXPECT_FALSE(copy.isInBox());
    EXPECT_TRUE(copy.sameFields(original));
    Question assigned;
    assigned = original;
    EXPECT_TRUE(assigned.sameFields(original));
}

// --- the codecs

// A Question under the integer key 0: type byte 32 + 5, 13 fields, each index, 4 and its UTF-8.
const char* const kPlainRecord =
    "250d00040300000050595101040900000047656f6772617068790204060000005269766572730304020000005431"
    "040402000000513f05040100000037060401000000410704010000004208040100000043090401000000440a0401"
    "000000420b04000000000c040400000032303139";
// The bytes of kPlainRecord between a nine-byte header and a four-byte checksum, the layout
// recordFrame builds.
const char* const kPlainFrame =
    "7d0000000000000000"
    "250d00040300000050595101040900000047656f6772617068790204060000005269766572730304020000005431"
    "040402000000513f05040100000037060401000000410704010000004208040100000043090401000000440a0401"
    "000000420b04000000000c040400000032303139"
    "eeeef6bc";
// The same record under the key 00 01 .. 1f with the IV 40 41 .. 4f.
const char* const kEncryptedFrame =
    "9d0000000000000000404142434445464748494a4b4c4d4e4f735d643dda57f0537da4cc223c506953284d9e337b"
    "5b913bf6a0066b0db95949fa9423c364ef4db56068fe39f1b38c92c7a9847a1c17ca0d22d4c748f13963ee0301e5"
    "1fc40076ef57ffccbbb0cf13d8c8c9353fca4dc96b3c4aae8bb8ef5c9a5f063906a205a5c20cf32fd8a9b49a4288"
    "3e959dd5913894614c2fabc8e07860002500fe";

// Builds the key described above, one byte per index.
Bytes knownKey() {
    Bytes key(32);
    for (std::size_t i = 0; i < key.size(); ++i) {
        key[i] = static_cast<std::uint8_t>(i);
    }
    return key;
}

// Writes one frame under key 0, through the cipher when one is given, with whichever codec the
// registry holds.
Bytes encodeFrame(const Question& test, const lumi::store::AesCipher* cipher,
                  const TypeRegistry& registry) {
    const Value value(std::make_shared<Question>(test));
    BinaryWriter out;
    lumi::store::writeFrame(out, lumi::store::Key(0), &value, cipher, registry);
    return Bytes(out.bytes().begin(), out.bytes().end());
}

// Parses a whole file and keeps the last frame's value as a Question. An early stop fails the test
// through EXPECT, and null comes back if no frame was delivered.
std::shared_ptr<Question> loadOne(const Bytes& file, const lumi::store::AesCipher* cipher,
                                  const TypeRegistry& registry) {
    std::shared_ptr<Question> loaded;
    const auto result = lumi::store::parseFrames(
        file, cipher, registry,
        [&](lumi::store::LoadedFrame&& frame) { loaded = frame.value->toRecordAs<Question>(); });
    EXPECT_FALSE(result.stoppedEarly());
    return loaded;
}

TEST(TestCodecs, PlainFrameIsByteExactWithEitherCodec) {
    // For an intact record, both codecs must write the same bytes and read them back.
    for (const bool strict : {true, false}) {
        SCOPED_TRACE(strict ? "TestAdapter" : "TestSeriesAdapter");
        const TypeRegistry registry = strict ? registryWith(std::make_shared<TestAdapter>())
                                             : registryWith(std::make_shared<TestSeriesAdapter>());
        EXPECT_EQ(encodeFrame(sample(), nullptr, registry), fromHex(kPlainFrame));
        const auto loaded = loadOne(fromHex(kPlainFrame), nullptr, registry);
        ASSERT_TRUE(loaded);
        EXPECT_TRUE(loaded->sameFields(sample()));
    }
}

TEST(TestCodecs, EncryptedFrameUnderAKnownKeyAndIv) {
    const TypeRegistry registry = registryWith(std::make_shared<TestAdapter>());
    const lumi::store::AesCipher cipher(knownKey());

    // Reading first proves decryption against fixed bytes, which do not depend on the random IV of
    // writing.
    const auto loaded = loadOne(fromHex(kEncryptedFrame), &cipher, registry);
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->sameFields(sample()));

    // Written frames draw a fresh IV; what it encrypts is the plain record, byte for byte.
    const Bytes written = encodeFrame(sample(), &cipher, registry);
    // Four length bytes plus five more make the nine-byte header; the subspan also drops the
    // four-byte checksum at the end, and the rest goes to decrypt.
    const std::size_t valueAt = 4 + 5;
    // A fresh IV changes the bytes but not the length.
    ASSERT_EQ(written.size(), fromHex(kEncryptedFrame).size());
    std::vector<std::uint8_t> plain;
    cipher.decrypt(std::span(written).subspan(valueAt, written.size() - valueAt - 4), plain);
    EXPECT_EQ(plain, fromHex(kPlainRecord));
    // The written frame must also load back under the same key.
    EXPECT_FALSE(loadOne(written, &cipher, registry) == nullptr);
}

// A type-5 record in a plain frame, from its fields as (index, value or none).
Bytes recordFrame(const std::vector<std::pair<int, Value>>& fields) {
    // Every field is a plain value, so no adapter is needed to write it.
    const TypeRegistry none;
    BinaryWriter record;
    record.writeU8(32 + lumi::kTestTypeId);  // an application record of type 5
    // The count is the number of pairs given, so erasing or resizing the list changes what the
    // reader sees; the cast limits it to 255.
    record.writeU8(static_cast<std::uint8_t>(fields.size()));
    for (const auto& [index, value] : fields) {
        record.writeU8(static_cast<std::uint8_t>(index));
        lumi::store::writeValue(record, value, none);
    }
    BinaryWriter frame;
    const std::size_t start = frame.size();
    // The length is reserved as zero, followed by a zero byte and a zero word.
    frame.writeU32(0);
    frame.writeU8(0);
    frame.writeU32(0);
    frame.writeBytes(record.data(), record.size());
    // The length counts the four checksum bytes not yet written; a frame of 100 bytes so far
    // records 104.
    frame.setU32At(start, static_cast<std::uint32_t>(frame.size() + 4));
    // The checksum covers everything written so far, the length included.
    frame.writeU32(lumi::store::crc32(frame.bytes()));
    return Bytes(frame.bytes().begin(), frame.bytes().end());
}

// All 13 texts of sample in index order: the intact record that each damage case edits.
std::vector<std::pair<int, Value>> fullFields() {
    std::vector<std::pair<int, Value>> fields;
    const auto texts = sample().fields();
    for (int i = 0; i < 13; ++i) {
        fields.emplace_back(i, Value(*texts[static_cast<std::size_t>(i)]));
    }
    return fields;
}

TEST(TestCodecs, ReadTextsAreWholeStringsOfTheirOwn) {
    // The texts of a read question share memory; each must still behave as a string of its own.
    const Question written("PYQ", "", QChar(0xFEFF) + QStringLiteral("A byte-order mark first"),
                           QString::fromUtf8("“Curly” ‘quotes’"),
                           QString::fromUtf8("₹ 500 crore for the गंगा basin — 2 × 3?"), "7",
                           QString::fromUtf8("𝔸 needs a surrogate pair"), QString(1000, u'x'), "C",
                           "D", "C", "", "2019");
    // The strict codec is used here; it reads texts into shared memory.
    const TypeRegistry registry = registryWith(std::make_shared<TestAdapter>());
    const auto read = loadOne(encodeFrame(written, nullptr, registry), nullptr, registry);
    ASSERT_TRUE(read);
    const auto fields = read->fields();
    const auto expected = written.fields();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(*fields[i], *expected[i]);
        // A read empty text, like the explanation, must be an empty string, not a null one.
        EXPECT_FALSE(fields[i]->isNull());
        // Code that hands the text on as a C string relies on the null after it.
        EXPECT_EQ(fields[i]->utf16()[fields[i]->size()], 0);
    }
    // A change to one text, in place or by appending, leaves the others as they were.
    Question changed = *read;
    // Writing through operator[] on the copy must detach it, or the record read would change too.
    changed.topic[0] = u'Z';
    changed.question.append(QString(5000, u'y'));
    changed.subject += QStringLiteral("Geography");
    EXPECT_TRUE(read->sameFields(written));
    // The subject in written is empty, so the result is exactly the appended text.
    EXPECT_EQ(changed.subject, QStringLiteral("Geography"));
    EXPECT_EQ(changed.option1, written.option1);
    // The last text left of a question grows into the room its neighbours had.
    QString last;
    {
        const auto again = loadOne(encodeFrame(written, nullptr, registry), nullptr, registry);
        ASSERT_TRUE(again);
        // again goes out of scope at the brace, so last becomes the only owner of that memory.
        last = again->subject;
    }
    last += QStringLiteral("Indian Polity");
    EXPECT_EQ(last, QStringLiteral("Indian Polity"));
    // Prepending tests growth at the front as well as at the back.
    last.prepend(QStringLiteral("GS2: "));
    EXPECT_EQ(last, QStringLiteral("GS2: Indian Polity"));
}

// On reading, the answer may point at the same characters as an equal option. A prefix or a
// mismatch must not share. With two equal options, the first one, index 1, is the one shared, and
// an empty answer shares with the empty option.
TEST(TestCodecs, AnAnswerThatIsAnOptionSharesItsText) {
    struct Case {
        const char* name;
        std::array<QString, 4> options;
        QString answer;
        int sharedWith;  // the option's index, or -1
    };
    const QString rupee = QString::fromUtf8("₹ 500 crore");
    const Case cases[] = {
        {"the first option", {"Lok Sabha", "Rajya Sabha", "Both", "Neither"}, "Lok Sabha", 0},
        {"the last option", {"1950", "1952", "1957", "1962"}, "1962", 3},
        {"with characters beyond ASCII", {"₹ 50 crore", rupee, "none", "all"}, rupee, 1},
        {"two equal options", {"A", "B", "B", "C"}, "B", 1},
        {"a prefix of an option",
         {"Article 32", "Article 21", "Article 14", "Article 19"},
         "Article 3",
         -1},
        {"no option", {"Ganga", "Yamuna", "Godavari", "Kaveri"}, "Krishna", -1},
        {"an empty answer", {"x", "", "y", "z"}, "", 1},
    };
    const TypeRegistry registry = registryWith(std::make_shared<TestAdapter>());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Question written("PYQ", "Polity", "Parliament", "T1", "Which?", "1", c.options[0],
                               c.options[1], c.options[2], c.options[3], c.answer, "", "2019");
        const auto read = loadOne(encodeFrame(written, nullptr, registry), nullptr, registry);
        ASSERT_TRUE(read);
        EXPECT_TRUE(read->sameFields(written));
        const std::array<const QString*, 4> options = {&read->option1, &read->option2,
                                                       &read->option3, &read->option4};
        for (int k = 0; k < 4; ++k) {
            // Compares data pointers, not contents, so it is true for the expected option alone.
            EXPECT_EQ(read->answer.constData() == options[k]->constData(), k == c.sharedWith)
                << "option " << k + 1;
        }
        // Shared or not, a change to the answer leaves the options as they were, in the copy
        // changed and in the record read.
        Question changed = *read;
        // Appending to a shared answer must detach it and leave the option text intact.
        changed.answer += QStringLiteral(" (corrected)");
        EXPECT_TRUE(read->sameFields(written));
        EXPECT_EQ(changed.answer, c.answer + QStringLiteral(" (corrected)"));
        EXPECT_TRUE(changed.option1 == c.options[0] && changed.option2 == c.options[1] &&
                    changed.option3 == c.options[2] && changed.option4 == c.options[3]);
    }
}

TEST(TestCodecs, ManyQuestionsReadTogetherStayWholeWhateverOrderTheyGoIn) {
    // Questions read one after another share large blocks of memory: a bank of several blocks,
    // with one question larger than a block, is read on one thread and on several; then the
    // questions go in an order unlike the one they were read in, while copies of a few texts
    // outlive their questions and are changed. Under a memory checker this also shows that no
    // block goes before the last text or question in it.
    const TypeRegistry registry = registryWith(std::make_shared<TestAdapter>());
    auto written = [](int i) {
        // Question 700 carries 4 << 20 = 4194304 characters, more than a block. The others run
        // from 1500 to 2199 characters, and their letter depends on i.
        const QString big =
            i == 700 ? QString(4 << 20, u'g')
                     : QString(1500 + i % 700, QChar(static_cast<char16_t>(u'a' + i % 26)));
        // The test name changes every 50 questions, and each question text ends in i, so no two
        // are alike.
        return Question("PYQ", "Geography", "Rivers", QStringLiteral("T%1").arg(i / 50),
                        big + QString::number(i), QString::number(i), "A", "B", "C", "D", "B",
                        QString::fromUtf8("व्याख्या ") + QString::number(i), "2019");
    };
    constexpr int kQuestions = 6000;
    Bytes file;
    for (int i = 0; i < kQuestions; ++i) {
        BinaryWriter out;
        const Question q = written(i);
        const Value value(std::make_shared<Question>(q));
        // Each frame gets its own key i and is appended to one file, as a store holds them.
        lumi::store::writeFrame(out, lumi::store::Key(i), &value, nullptr, registry);
        file.insert(file.end(), out.bytes().begin(), out.bytes().end());
    }
    // The same file is read on one thread and on four.
    for (const unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(threads);
        std::vector<std::shared_ptr<Question>> read;
        const auto result = lumi::store::parseFrames(
            file, nullptr, registry,
            [&](lumi::store::LoadedFrame&& frame) {
                read.push_back(frame.value->toRecordAs<Question>());
            },
            threads);
        ASSERT_FALSE(result.stoppedEarly());
        // Frames must come back in file order, because the later checks treat read[i] as question
        // i.
        ASSERT_EQ(read.size(), std::size_t{kQuestions});
        std::vector<QString> kept;
        // Keeps texts 0, 997, 1994 and so on up to 5982: seven copies that outlive their
        // questions.
        for (int i = 0; i < kQuestions; i += 997) {
            kept.push_back(read[static_cast<std::size_t>(i)]->question);
        }
        // Every seventh first, then the rest from the back.
        for (std::size_t step : {std::size_t{7}, std::size_t{1}}) {
            // k-- > 0 counts from size minus one down to 0 without unsigned wrap-around.
            for (std::size_t k = read.size(); k-- > 0;) {
                // Pass one frees the indices divisible by 7, from the back. Pass two frees the
                // rest, skipping slots already reset.
                if (read[k] && k % step == 0) {
                    ASSERT_TRUE(read[k]->sameFields(written(static_cast<int>(k)))) << k;
                    read[k].reset();
                }
            }
        }
        for (std::size_t k = 0; k < kept.size(); ++k) {
            const int i = static_cast<int>(k) * 997;
            EXPECT_EQ(kept[k], written(i).question);
            // Appending after every question is gone must work on the kept text's own memory.
            kept[k].append(QStringLiteral(" (seen)"));
            EXPECT_TRUE(kept[k].endsWith(QString::number(i) + QStringLiteral(" (seen)")));
        }
    }
}

TEST(TestCodecs, StrictAndLenientReadingOfADamagedRecord) {
    struct Case {
        const char* name;
        std::function<void(std::vector<std::pair<int, Value>>&)> damage;
        bool lenientReads;  // the strict codec never reads a damaged record
        const char* year;   // as the lenient codec reads it
    };
    // A missing or none field is read leniently as an empty text, while a field of the wrong type
    // fails both codecs.
    const Case cases[] = {
        {"explanation missing", [](auto& f) { f.erase(f.begin() + 11); }, true, "2019"},
        {"year holds none", [](auto& f) { f[12].second = Value(); }, true, ""},
        {"only the type", [](auto& f) { f.resize(1); }, true, ""},
        {"number as the question number", [](auto& f) { f[5].second = Value(7); }, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto fields = fullFields();
        c.damage(fields);
        const Bytes file = recordFrame(fields);

        // A record that cannot be read stops the load: the box does not open.
        const auto stopOf = [&file](const TypeRegistry& registry) {
            // .stop tells why parsing ended; the callback ignores every frame.
            return lumi::store::parseFrames(file, nullptr, registry, [](auto&&) {}).stop;
        };
        const TypeRegistry strict = registryWith(std::make_shared<TestAdapter>());
        // The strict codec refuses every damage case.
        EXPECT_EQ(stopOf(strict), lumi::store::LoadStop::UndecodableValue);

        const TypeRegistry lenient = registryWith(std::make_shared<TestSeriesAdapter>());
        if (!c.lenientReads) {
            EXPECT_EQ(stopOf(lenient), lumi::store::LoadStop::UndecodableValue);
            continue;
        }
        const auto loaded = loadOne(file, nullptr, lenient);
        ASSERT_TRUE(loaded);
        EXPECT_EQ(loaded->type, QStringLiteral("PYQ"));
        EXPECT_EQ(loaded->year, QString::fromUtf8(c.year));
        // The explanation reads empty in every lenient case, because it is either missing or empty
        // in sample itself.
        EXPECT_EQ(loaded->explanation, QString());
    }
}

// Codecs are equal only when they share a class, yet both hash alike, from the type id 5.
TEST(TestCodecs, EqualByClassHashedByTypeId) {
    const TestAdapter a, b;
    const TestSeriesAdapter lenient;
    EXPECT_TRUE(lumi::sameCodec(a, b));
    EXPECT_FALSE(lumi::sameCodec(a, lenient));
    EXPECT_EQ(lumi::codecHash(a), lumi::codecHash(lenient));
    EXPECT_EQ(lumi::codecHash(a), std::hash<int>{}(5));
}

// --- the index

TEST(TestsIndex, ListsAndQuestionNumbersPerTest) {
    // Varies only the test name, type and question number of sample.
    const auto question = [](const char* test, const char* type, const char* qno) {
        Question t = sample();
        t.testName = QString::fromUtf8(test);
        t.type = QString::fromUtf8(type);
        t.questionNumber = QString::fromUtf8(qno);
        return t;
    };
    const lumi::TestList tests = {
        std::make_shared<Question>(question("Rivers", "PYQ", "1")),
        // The same name under another type is another test.
        std::make_shared<Question>(question("Rivers", "Modified PYQ", "1")),
        std::make_shared<Question>(question("Rivers", "PYQ", "2")),
        // The number again: the later key wins.
        std::make_shared<Question>(question("Rivers", "PYQ", "1")),
    };
    // Keys pair with tests by position.
    const std::vector<std::uint32_t> keys = {0, 1, 2, 3};
    const Value index = lumi::buildTestsIndex(tests, keys);

    using lumi::store::findInMap;
    const auto& top = index.toMap();
    ASSERT_EQ(top.size(), 2u);
    const Value* byNameAndType = findInMap(top, Value("byNameAndType"));
    const Value* byQno = findInMap(top, Value("byQno"));
    ASSERT_TRUE(byNameAndType && byQno);

    ASSERT_EQ(byNameAndType->toMap().size(), 2u);
    // Name and type are joined by an underscore, and keys are listed in input order.
    EXPECT_EQ(findInMap(byNameAndType->toMap(), Value("Rivers_PYQ"))->toIntList(),
              (lumi::store::IntList{0, 2, 3}));
    EXPECT_EQ(findInMap(byNameAndType->toMap(), Value("Rivers_Modified PYQ"))->toIntList(),
              (lumi::store::IntList{1}));

    const auto& pyq = findInMap(byQno->toMap(), Value("Rivers_PYQ"))->toMap();
    ASSERT_EQ(pyq.size(), 2u);
    // Question number 1 appears under keys 0 and 3, and 3 is kept.
    EXPECT_EQ(findInMap(pyq, Value("1"))->toInt(), 3);
    EXPECT_EQ(findInMap(pyq, Value("2"))->toInt(), 2);

    // Integer lists and maps survive the store's encoding.
    const TypeRegistry registry;
    BinaryWriter out;
    lumi::store::writeValue(out, index, registry);
    BinaryReader in(out.bytes());
    EXPECT_EQ(lumi::store::readValue(in, registry), index);
}

TEST(TestsIndex, EncouragementAlternates) {
    // Even counts, zero included, get the first message and odd counts the second, checked from 0
    // through 11.
    for (int done = 0; done <= 11; ++done) {
        EXPECT_EQ(lumi::TestsRepository::_getEncouragementMessage(done),
                  done % 2 == 0 ? QStringLiteral("Almost there, keep going.")
                                : QStringLiteral("Patience is a virtue, especially in learning."))
            << done;
    }
}

}  // namespace
