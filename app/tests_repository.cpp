#include "tests_repository.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QStringDecoder>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <new>
#include <span>
#include <typeinfo>
#include <utility>

#include "background_worker.h"
#include "box_setup.h"
#include "lumi/store/box.h"
#include "lumi/store/errors.h"
#include "lumi/store/memory.h"
#include "lumi/store/store.h"
#include "tests_repository_state.h"

namespace lumi {

// --- the record

Test::Test(QString type, QString subject, QString topic, QString testName, QString question,
           QString questionNumber, QString option1, QString option2, QString option3,
           QString option4, QString answer, QString explanation, QString year)
    : type(std::move(type)),
      subject(std::move(subject)),
      topic(std::move(topic)),
      testName(std::move(testName)),
      question(std::move(question)),
      questionNumber(std::move(questionNumber)),
      option1(std::move(option1)),
      option2(std::move(option2)),
      option3(std::move(option3)),
      option4(std::move(option4)),
      answer(std::move(answer)),
      explanation(std::move(explanation)),
      year(std::move(year)) {}

// The base is made fresh on purpose: a copy must not claim the original's place in its box.
Test::Test(const Test& other)
    : store::BoxedRecord(),
      type(other.type),
      subject(other.subject),
      topic(other.topic),
      testName(other.testName),
      question(other.question),
      questionNumber(other.questionNumber),
      option1(other.option1),
      option2(other.option2),
      option3(other.option3),
      option4(other.option4),
      answer(other.answer),
      explanation(other.explanation),
      year(other.year) {}

Test::Test(Test&& other) noexcept
    : store::BoxedRecord(),
      type(std::move(other.type)),
      subject(std::move(other.subject)),
      topic(std::move(other.topic)),
      testName(std::move(other.testName)),
      question(std::move(other.question)),
      questionNumber(std::move(other.questionNumber)),
      option1(std::move(other.option1)),
      option2(std::move(other.option2)),
      option3(std::move(other.option3)),
      option4(std::move(other.option4)),
      answer(std::move(other.answer)),
      explanation(std::move(other.explanation)),
      year(std::move(other.year)) {}

Test& Test::operator=(const Test& other) {
    Test copy(other);
    return *this = std::move(copy);
}

Test& Test::operator=(Test&& other) noexcept {
    type = std::move(other.type);
    subject = std::move(other.subject);
    topic = std::move(other.topic);
    testName = std::move(other.testName);
    question = std::move(other.question);
    questionNumber = std::move(other.questionNumber);
    option1 = std::move(other.option1);
    option2 = std::move(other.option2);
    option3 = std::move(other.option3);
    option4 = std::move(other.option4);
    answer = std::move(other.answer);
    explanation = std::move(other.explanation);
    year = std::move(other.year);
    return *this;
}

std::array<const QString*, 13> Test::fields() const {
    return {&type,           &subject,     &topic,   &testName, &question,
            &questionNumber, &option1,     &option2, &option3,  &option4,
            &answer,         &explanation, &year};
}

bool Test::sameFields(const Test& other) const {
    const auto mine = fields();
    const auto theirs = other.fields();
    for (std::size_t i = 0; i < mine.size(); ++i) {
        if (*mine[i] != *theirs[i]) {
            return false;
        }
    }
    return true;
}

namespace {

// JSON keys in store field order, "Year" last.
constexpr std::array<const char*, 13> kJsonKeys = {
    "Type", "Sub", "Topic", "Test", "Q", "Qno", "O1", "O2", "O3", "O4", "CO", "Exp", "Year"};
constexpr std::size_t kYearField = 12;

QString kindName(const QJsonValue& value) {
    switch (value.type()) {
        case QJsonValue::Bool:
            return QStringLiteral("a boolean");
        case QJsonValue::Double:
            return QStringLiteral("a number");
        case QJsonValue::Array:
            return QStringLiteral("an array");
        case QJsonValue::Object:
            return QStringLiteral("an object");
        default:
            return QStringLiteral("not a text");
    }
}

// The text form of a JSON number: whole numbers without a fraction ("2019", not "2019.0").
QString numberText(double value) {
    if (std::isfinite(value) && value == std::trunc(value)) {
        if (std::fabs(value) < 9.0e15) {
            return QString::number(static_cast<qint64>(value));
        }
        return QString::number(value, 'f', 0);
    }
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

QString anyText(const QJsonValue& value) {
    switch (value.type()) {
        case QJsonValue::String:
            return value.toString();
        case QJsonValue::Double:
            return numberText(value.toDouble());
        case QJsonValue::Bool:
            return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        case QJsonValue::Array:
            return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
        case QJsonValue::Object:
            return QString::fromUtf8(
                QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
        default:
            return QString();
    }
}

}  // namespace

Test Test::fromJson(const QJsonObject& json) {
    std::array<QString, 13> values;
    for (std::size_t i = 0; i < kJsonKeys.size(); ++i) {
        const QJsonValue value = json.value(QLatin1String(kJsonKeys[i]));
        if (value.isUndefined() || value.isNull()) {
            continue;
        }
        if (i == kYearField) {
            values[i] = anyText(value);
        } else if (value.isString()) {
            values[i] = value.toString();
        } else {
            throw TestFormatError(QStringLiteral("\"%1\" is %2")
                                      .arg(QLatin1String(kJsonKeys[i]), kindName(value))
                                      .toStdString());
        }
    }
    return Test(std::move(values[0]), std::move(values[1]), std::move(values[2]),
                std::move(values[3]), std::move(values[4]), std::move(values[5]),
                std::move(values[6]), std::move(values[7]), std::move(values[8]),
                std::move(values[9]), std::move(values[10]), std::move(values[11]),
                std::move(values[12]));
}

// --- the codecs

namespace {

void writeTest(const store::RecordObject& record, store::FieldWriter& out) {
    const auto* test = dynamic_cast<const Test*>(&record);
    if (test == nullptr) {
        throw store::BoxError("Record of type 5 is not a question.");
    }
    const auto fields = test->fields();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const QByteArray utf8 = fields[i]->toUtf8();
        out.writeText(static_cast<std::uint8_t>(i),
                      std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
    }
}

enum class Reading { Strict, Lenient };

// Makes text the same string as last when their characters are equal; otherwise last becomes
// a copy of text of its own, so that it holds no question's block of memory.
void shareEqualText(QString& text, QString& last) {
    if (text == last) {
        text = last;
    } else {
        last = text.isNull() ? QString() : QString(text.constData(), text.size());
        text = last;
    }
}

// Questions read from the store are made, texts and record together, in blocks of memory that
// the reading thread fills in order, one question after another, instead of in one or two
// allocations per question. At a start with a large bank the blocks are fresh memory; large
// ones advised for huge pages cost a few hundred page faults where a page per 4 KiB of small
// allocations would cost tens of thousands. Every text and record made in a block holds a
// reference to it: the block goes with the last of them, and a change to one text copies it
// out first, as it would for any shared string.
using TextBlock = QTypedArrayData<char16_t>;

// A block's size with the allocator's header: 6 MiB, a whole number of huge pages, which the
// system maps from a huge-page boundary. Its header takes the start of the first; from the
// second on, the block is filled on huge pages (4 MiB of it).
constexpr qsizetype kBlockUnits = ((qsizetype{6} << 20) - 256) / qsizetype{sizeof(char16_t)};

void releaseBlock(TextBlock* block) noexcept {
    if (!block->deref()) {
        TextBlock::deallocate(block);
    }
}

// The block a thread is filling. It holds a reference of its own until the block is full or
// the thread ends.
class FillingBlock {
  public:
    FillingBlock() = default;
    FillingBlock(const FillingBlock&) = delete;
    FillingBlock& operator=(const FillingBlock&) = delete;
    ~FillingBlock() {
        if (block_ != nullptr) {
            releaseBlock(block_);
        }
    }

    // Makes room for `units` more units, in this block or in a new one.
    void makeRoom(qsizetype units) {
        if (block_ != nullptr && end_ - at_ >= units) {
            return;
        }
        auto [block, start] = TextBlock::allocate(std::max(units, kBlockUnits));
        if (block == nullptr) {
            throw std::bad_alloc();
        }
        const qsizetype capacity = block->allocatedCapacity();
        // The part huge pages back, when it holds what is asked for.
        const std::span<std::byte> part =
            store::hugePagePart(start, static_cast<std::size_t>(capacity) * sizeof(char16_t));
        const auto partUnits = static_cast<qsizetype>(part.size() / sizeof(char16_t));
        if (block_ != nullptr) {
            releaseBlock(block_);
        }
        block_ = block;
        if (partUnits >= units) {
            at_ = reinterpret_cast<char16_t*>(part.data());
            end_ = at_ + partUnits;
        } else {
            at_ = start;
            end_ = start + capacity;
        }
    }

    TextBlock* block() const { return block_; }
    char16_t* at() const { return at_; }
    // Takes the units up to `end`, which makeRoom made room for.
    void advanceTo(char16_t* end) { at_ = end; }
    // Takes `bytes` bytes aligned for any object; makeRoom made room for them and the alignment.
    void* takeBytes(std::size_t bytes) {
        constexpr auto align = static_cast<std::uintptr_t>(alignof(std::max_align_t));
        const auto start = (reinterpret_cast<std::uintptr_t>(at_) + align - 1) & ~(align - 1);
        const auto units =
            static_cast<qsizetype>((bytes + sizeof(char16_t) - 1) / sizeof(char16_t));
        char16_t* first = reinterpret_cast<char16_t*>(start);
        if (first + units > end_) {
            throw std::bad_alloc();  // makeRoom was asked for less
        }
        at_ = first + units;
        return first;
    }

  private:
    TextBlock* block_ = nullptr;
    char16_t* at_ = nullptr;
    char16_t* end_ = nullptr;
};

thread_local FillingBlock filling;

// Allocates a question's record, with its shared pointer's count, in the thread's filling block;
// the room is made before, so the block is known when the allocator is made.
template <typename T>
class InFillingBlock {
  public:
    using value_type = T;
    explicit InFillingBlock(TextBlock* block) : block_(block) {}
    template <typename U>
    InFillingBlock(const InFillingBlock<U>& other) : block_(other.block_) {}

    T* allocate(std::size_t n) {
        if (filling.block() != block_) {
            throw std::bad_alloc();  // room is made in the block this allocator was made for
        }
        void* p = filling.takeBytes(n * sizeof(T));
        block_->ref();
        return static_cast<T*>(p);
    }
    void deallocate(T*, std::size_t) noexcept { releaseBlock(block_); }

    template <typename U>
    bool operator==(const InFillingBlock<U>& other) const {
        return block_ == other.block_;
    }

  private:
    template <typename U>
    friend class InFillingBlock;
    TextBlock* block_;
};

// Room in units for a record and its shared pointer's count, with their alignment.
constexpr qsizetype kRecordUnits =
    static_cast<qsizetype>((sizeof(Test) + 128 + 2 * alignof(std::max_align_t)) / sizeof(char16_t));

// Where the options and the answer lie among the fields (see Test::fields()).
constexpr std::array<std::size_t, 4> kOptionFields = {6, 7, 8, 9};
constexpr std::size_t kAnswerField = 10;

store::RecordPtr readTest(store::RecordFields& fields, Reading reading) {
    std::array<std::string_view, 13> utf8;
    std::array<bool, 13> absent{};
    qsizetype units = kRecordUnits;
    for (std::uint8_t i = 0; i < utf8.size(); ++i) {
        if (const std::optional<std::string_view> text = fields.text(i)) {
            utf8[i] = *text;
            units += static_cast<qsizetype>(text->size()) + 1;  // no more units than bytes
            continue;
        }
        const store::Value* value = fields.find(i);
        if (value != nullptr && !value->isNone()) {
            throw store::BoxError("Question field " + std::to_string(i) + " is not a text.");
        }
        if (reading == Reading::Strict) {
            throw store::BoxError("Question field " + std::to_string(i) + " is missing.");
        }
        absent[i] = true;
    }
    filling.makeRoom(units);
    TextBlock* block = filling.block();

    std::array<QString, 13> values;
    // A byte-order mark is a character of the text here, as it is to QString::fromUtf8.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                     QStringDecoder::Flag::ConvertInitialBom);
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        if (absent[i]) {
            continue;
        }
        // The answer is the full text of one of the options: it shares that option's text
        // rather than taking the room again.
        if (i == kAnswerField) {
            const auto same =
                std::find_if(kOptionFields.begin(), kOptionFields.end(),
                             [&](std::size_t k) { return !absent[k] && utf8[k] == utf8[i]; });
            if (same != kOptionFields.end()) {
                values[i] = values[*same];
                continue;
            }
        }
        char16_t* at = filling.at();
        char16_t* end = reinterpret_cast<char16_t*>(decoder.appendToBuffer(
            reinterpret_cast<QChar*>(at),
            QByteArrayView(utf8[i].data(), static_cast<qsizetype>(utf8[i].size()))));
        *end = u'\0';  // code that hands a text on as a C string relies on it
        filling.advanceTo(end + 1);
        block->ref();
        values[i] = QString(QString::DataPointer(block, at, end - at));
    }
    // The questions of a test lie together: they share the text of its name and type, which
    // saves memory and lets the completeness check compare them without reading the text.
    thread_local QString lastType;
    thread_local QString lastName;
    shareEqualText(values[0], lastType);
    shareEqualText(values[3], lastName);
    return std::allocate_shared<Test>(
        InFillingBlock<Test>(block), std::move(values[0]), std::move(values[1]),
        std::move(values[2]), std::move(values[3]), std::move(values[4]), std::move(values[5]),
        std::move(values[6]), std::move(values[7]), std::move(values[8]), std::move(values[9]),
        std::move(values[10]), std::move(values[11]), std::move(values[12]));
}

}  // namespace

void TestAdapter::write(const store::RecordObject& record, store::FieldWriter& out) const {
    writeTest(record, out);
}

store::RecordPtr TestAdapter::read(store::RecordFields& fields) const {
    return readTest(fields, Reading::Strict);
}

void TestSeriesAdapter::write(const store::RecordObject& record, store::FieldWriter& out) const {
    writeTest(record, out);
}

store::RecordPtr TestSeriesAdapter::read(store::RecordFields& fields) const {
    return readTest(fields, Reading::Lenient);
}

bool sameCodec(const store::RecordAdapter& a, const store::RecordAdapter& b) {
    return typeid(a) == typeid(b);
}

std::size_t codecHash(const store::RecordAdapter& adapter) {
    return std::hash<int>{}(adapter.typeId());
}

// --- the index

QString tests_index::testKey(const Test& test) {
    return test.testName + QLatin1Char('_') + test.type;
}

store::Value buildTestsIndex(const TestList& tests, const std::vector<std::uint32_t>& keys) {
    // Each test's entries, in the order its first question was saved.
    struct Entry {
        store::IntList storeKeys;
        store::ValueMap byQno;
        QHash<QString, qsizetype> qnoAt;
    };
    std::vector<Entry> entries;
    std::vector<std::string> names;
    QHash<QString, std::size_t> entryOf;
    const Test* previous = nullptr;
    std::size_t previousEntry = 0;
    for (std::size_t i = 0; i < tests.size() && i < keys.size(); ++i) {
        const Test& test = *tests[i];
        // A test's questions mostly come one after another: those need no key and no lookup.
        if (previous == nullptr || previous->testName != test.testName ||
            previous->type != test.type) {
            const QString testKey = tests_index::testKey(test);
            auto found = entryOf.constFind(testKey);
            if (found == entryOf.constEnd()) {
                found = entryOf.insert(testKey, entries.size());
                entries.emplace_back();
                names.push_back(testKey.toStdString());
            }
            previousEntry = *found;
            previous = &test;
        }
        Entry& entry = entries[previousEntry];
        const std::int64_t key = keys[i];
        entry.storeKeys.push_back(key);
        // A question number met twice in one test keeps the later question's key.
        const QString& qno = test.questionNumber;
        if (auto at = entry.qnoAt.constFind(qno); at != entry.qnoAt.constEnd()) {
            entry.byQno[static_cast<std::size_t>(*at)].second = store::Value(key);
        } else {
            entry.qnoAt.insert(qno, static_cast<qsizetype>(entry.byQno.size()));
            entry.byQno.emplace_back(store::Value(qno.toStdString()), store::Value(key));
        }
    }
    store::ValueMap byNameAndType;
    store::ValueMap byQno;
    byNameAndType.reserve(entries.size());
    byQno.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        byNameAndType.emplace_back(store::Value(names[i]),
                                   store::Value(std::move(entries[i].storeKeys)));
        byQno.emplace_back(store::Value(names[i]), store::Value(std::move(entries[i].byQno)));
    }
    store::ValueMap index;
    index.emplace_back(store::Value(tests_index::kByNameAndType),
                       store::Value(std::move(byNameAndType)));
    index.emplace_back(store::Value(tests_index::kByQno), store::Value(std::move(byQno)));
    return store::Value(std::move(index));
}

// --- the repository

TestsRepository::TestsRepository() : TestsRepository(store::Store::instance()) {}

TestsRepository::TestsRepository(store::Store& store)
    : state_(std::make_shared<State>(store, std::nullopt)) {}

TestsRepository::TestsRepository(store::Store& store, SecureStorage keys)
    : state_(std::make_shared<State>(store, std::move(keys))) {}

namespace {

QCoro::Task<store::Box*> openTestsBoxOf(std::shared_ptr<TestsRepository::State> state) {
    if (state->testsBox != nullptr && state->store->isBoxOpen(box_name::tests)) {
        co_return state->testsBox;
    }
    const SecureStorage keys = state->keys ? *state->keys : SecureStorage::inApplicationSupport();
    const QString entry = QString::fromLatin1(kTestsKeyEntry);
    const std::vector<std::uint8_t> key = co_await EncryptionManager::getEncryptionKey(keys, entry);
    if (!state->store->isTaken(kTestTypeId)) {
        state->store->registerAdapter(std::make_shared<TestSeriesAdapter>());
    }
    store::OpenOptions options;
    options.recordType = kTestTypeId;
    options.cipher = store::Store::makeCipher(key);
    const std::string name = box_name::tests;
    store::Box* box = co_await state->store->openBox(name, options);
    state->testsBox = box;
    co_return box;
}

QCoro::Task<store::Box*> openIndexBoxOf(std::shared_ptr<TestsRepository::State> state) {
    if (state->indexBox != nullptr && state->store->isBoxOpen(box_name::testsIndex)) {
        co_return state->indexBox;
    }
    const std::string name = box_name::testsIndex;
    store::Box* box = co_await state->store->openBox(name);
    state->indexBox = box;
    co_return box;
}

}  // namespace

TestList testsOf(const store::Box& box) {
    const std::vector<store::Value> values = box.values();
    TestList tests;
    tests.reserve(values.size());
    for (const store::Value& value : values) {
        if (auto test = value.toRecordAs<const Test>()) {
            tests.push_back(std::move(test));
        }
    }
    return tests;
}

QCoro::Task<store::Box*> TestsRepository::openTestsBox() {
    return openTestsBoxOf(state_);
}

QCoro::Task<store::Box*> TestsRepository::openIndexBox() {
    return openIndexBoxOf(state_);
}

namespace {

QCoro::Task<TestList> getAllTestsOf(std::shared_ptr<TestsRepository::State> state) {
    auto opening = openTestsBoxOf(state);
    store::Box* box = co_await std::move(opening);
    co_return testsOf(*box);
}

// What a save hands to the box and to the index.
struct PreparedSave {
    TestList saved;
    std::vector<store::Value> values;
};

QCoro::Task<> saveRecordsOf(std::shared_ptr<TestsRepository::State> state,
                            std::vector<std::shared_ptr<Test>> records) {
    auto openingTests = openTestsBoxOf(state);
    store::Box* testsBox = co_await std::move(openingTests);
    auto openingIndex = openIndexBoxOf(state);
    store::Box* indexBox = co_await std::move(openingIndex);

    // Readied off the UI thread, before anything changes: until they are added, the records
    // are this call's own.
    auto preparing = runOnWorker(
        [](std::vector<std::shared_ptr<Test>> records) {
            auto prepared = std::make_shared<PreparedSave>();
            // Questions of one test share its name and type, as records read from the box do.
            QString lastType;
            QString lastName;
            for (const auto& record : records) {
                shareEqualText(record->type, lastType);
                shareEqualText(record->testName, lastName);
            }
            prepared->saved.assign(records.begin(), records.end());
            prepared->values.reserve(records.size());
            for (auto& record : records) {
                prepared->values.emplace_back(std::move(record));
            }
            return prepared;
        },
        std::move(records));
    const std::shared_ptr<PreparedSave> prepared = co_await std::move(preparing);

    co_await testsBox->clear();
    co_await indexBox->clear();

    const std::vector<std::uint32_t> keys = co_await testsBox->addAll(std::move(prepared->values));

    // Built off the UI thread too: at tens of thousands of questions it takes tens of
    // milliseconds. The saved list holds the records whatever happens to the box meanwhile.
    auto building = runOnWorker(
        [keys](TestList saved) {
            return std::make_shared<store::Value>(buildTestsIndex(saved, keys));
        },
        std::move(prepared->saved));
    const std::shared_ptr<store::Value> index = co_await std::move(building);
    const store::Key indexKey(tests_index::kIndexKey);
    co_await indexBox->put(indexKey, std::move(*index));
}

}  // namespace

QCoro::Task<TestList> TestsRepository::getAllTests() {
    return getAllTestsOf(state_);
}

QCoro::Task<> TestsRepository::saveTests(std::vector<Test> tests) {
    std::vector<std::shared_ptr<Test>> records;
    records.reserve(tests.size());
    for (Test& test : tests) {
        records.push_back(std::make_shared<Test>(std::move(test)));
    }
    return saveRecordsOf(state_, std::move(records));
}

QCoro::Task<> TestsRepository::saveRecords(std::vector<std::shared_ptr<Test>> records) {
    return saveRecordsOf(state_, std::move(records));
}

QString TestsRepository::_getEncouragementMessage(int done) {
    return done % 2 == 0 ? QStringLiteral("Almost there, keep going.")
                         : QStringLiteral("Patience is a virtue, especially in learning.");
}

}  // namespace lumi
