/*
 * Exercises the store's key-value box end to end against real files in a temporary home. It covers
 * key order, reads from memory, auto-increment keys, counting of dead entries and compaction, and
 * change events. It also covers rollback after injected write faults, files cut short by power
 * loss, locking, record adapters, and large batches written off the calling thread. Fault hooks
 * and step observers are installed through scope guards, so each test leaves them cleared. Many
 * tests reopen the store and read the file back to show that memory and disk agree.
 */
#include "store_test_support.h"

#include <lumi/store/errors.h>
#include <lumi/store/testing/faults.h>

#include <gtest/gtest.h>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace store_test {
namespace {

namespace fs = std::filesystem;
namespace fault = lumi::store::testing;

// Gives the keys as text in the box's own order, so comparing with an expected vector checks the
// order too.
std::vector<std::string> keyTexts(const Box& box) {
    std::vector<std::string> out;
    for (const auto& k : box.keys()) {
        out.push_back(k.toString());
    }
    return out;
}

// Logs each change event as key=text, key=value for other kinds, or key=deleted, in the order the
// events arrive.
struct EventLog {
    std::vector<std::string> lines;
    void attach(Box& box) {
        box.addListener([this](const BoxEvent& e) {
            lines.push_back(e.key.toString() + "=" +
                            (e.deleted                             ? "deleted"
                             : e.value.kind() == Value::Kind::Text ? e.value.toText()
                                                                   : "value"));
        });
    }
};

// Installs a write fault hook for its scope and clears it with an empty hook on destruction, so
// faults end with the scope even when an assertion leaves it early.
class FaultHookGuard {
  public:
    explicit FaultHookGuard(fault::WriteFaultHook hook) {
        fault::setWriteFaultHook(std::move(hook));
    }
    ~FaultHookGuard() { fault::setWriteFaultHook({}); }
};

TEST(Box, ListsKeysInStoreOrder) {
    TempStore ts;
    Box& box = ts.open("order");
    run(box.putAll({{10, Value("ten")},
                    {"a", Value("small a")},
                    {2, Value("two")},
                    {"B", Value("capital B")}}));
    // Integer keys sort before text keys. Integers sort numerically, so 2 comes before 10, and
    // texts by character code, so B comes before a.
    const std::vector<std::string> expected{"2", "10", "B", "a"};
    EXPECT_EQ(keyTexts(box), expected);
    EXPECT_EQ(box.values(), (std::vector<Value>{Value("two"), Value("ten"), Value("capital B"),
                                                Value("small a")}));
    EXPECT_EQ(box.toMap().size(), 4u);
    EXPECT_EQ(box.length(), 4);
    ts.reopen();
    // Insertion order was 10, a, 2, B, yet the reopened box lists the same sorted order.
    EXPECT_EQ(keyTexts(ts.open("order")), expected);
}

TEST(Box, ReadsAnswerFromMemory) {
    TempStore ts;
    Box& box = ts.open("reads");
    EXPECT_TRUE(box.isEmpty());
    EXPECT_TRUE(box.get("missing").isNone());
    // The default is given only because the key is missing.
    EXPECT_EQ(box.get("missing", Value(5)), Value(5));
    auto pending = box.put("k", Value("v"));
    // Visible as soon as it is applied, before the write is awaited.
    EXPECT_TRUE(box.contains("k"));
    run(std::move(pending));
    EXPECT_EQ(box.get("k", Value(5)), Value("v"));
}

TEST(Box, AddNumbersFromTheAutoIncrementMark) {
    TempStore ts;
    Box& box = ts.open("auto");
    // The mark starts at -1, so the first add takes 0. put(7) lifts it, so the next add takes 8
    // and addAll takes 9 to 11 in order.
    EXPECT_EQ(box.autoIncrementMark(), -1);
    EXPECT_EQ(run(box.add(Value("first"))), 0u);
    EXPECT_EQ(run(box.add(Value("second"))), 1u);
    run(box.put(7, Value("seven")));
    EXPECT_EQ(run(box.add(Value("eight"))), 8u);
    EXPECT_EQ(run(box.addAll({Value(1), Value(2), Value(3)})),
              (std::vector<std::uint32_t>{9, 10, 11}));
    // Text keys and smaller integers leave the mark alone.
    run(box.putAll({{"t", Value(0)}, {3, Value(0)}}));
    EXPECT_EQ(box.autoIncrementMark(), 11);

    ts.reopen();
    Box& again = ts.open("auto");
    // The mark is rebuilt from the file on reopen.
    EXPECT_EQ(again.autoIncrementMark(), 11);
    EXPECT_EQ(run(again.add(Value("next"))), 12u);
    // clear gives the number of entries removed and resets the mark, so adds start again from 0.
    EXPECT_GT(run(again.clear()), 0);
    EXPECT_EQ(run(again.add(Value("after clear"))), 0u);
    EXPECT_EQ(run(again.add(Value("then"))), 1u);
}

TEST(Box, DeletedCountFollowsOverwritesAndDeletions) {
    TempStore ts;
    Box& box = ts.open("deleted");
    run(box.putAll({{"a", Value(1)}, {"b", Value(2)}}));
    EXPECT_EQ(box.deletedCount(), 0);
    run(box.put("a", Value(3)));
    // Each overwrite or deletion of a present key leaves one dead entry, and deletedCount counts
    // them.
    EXPECT_EQ(box.deletedCount(), 1);
    run(box.deleteKey("b"));
    EXPECT_EQ(box.deletedCount(), 2);

    // Absent keys are skipped, and with none present nothing is written.
    const auto size = fs::file_size(ts.boxFile("deleted"));
    run(box.deleteKey("nope"));
    run(box.deleteAll({"x", "y"}));
    EXPECT_EQ(box.deletedCount(), 2);
    // An unchanged file size shows that nothing was appended.
    EXPECT_EQ(fs::file_size(ts.boxFile("deleted")), size);

    // Loading the file counts the same way.
    ts.reopen();
    Box& again = ts.open("deleted");
    EXPECT_EQ(again.deletedCount(), 2);
    EXPECT_EQ(keyTexts(again), std::vector<std::string>{"a"});
    EXPECT_EQ(again.get("a"), Value(3));
}

TEST(Box, DefaultCompactionRule) {
    struct Case {
        long long live, deleted;
        bool due;
    };
    // Due needs more than 60 deleted entries. With 61 deleted, 406 live or fewer is due, while 407
    // or 500 live is not.
    for (const auto& c : {Case{300, 60, false}, Case{300, 61, true}, Case{500, 61, false},
                          Case{407, 61, false}, Case{406, 61, true}, Case{400, 61, true},
                          Case{0, 61, true}, Case{0, 60, false}, Case{0, 0, false}}) {
        EXPECT_EQ(defaultCompactionRule(c.live, c.deleted), c.due) << c.live << "/" << c.deleted;
    }
}

TEST(Box, WriteThatPassesTheRuleCompactsTheFile) {
    TempStore ts;
    Box& box = ts.open("compacting");
    Box::Entries entries;
    for (int i = 0; i < 300; ++i) {
        entries.emplace_back(i, Value("value " + std::to_string(i)));
    }
    run(box.putAll(entries));
    const auto fullSize = fs::file_size(ts.boxFile("compacting"));
    // Sixty overwrites make 60 dead entries beside 300 live ones, which is not yet due.
    for (int i = 0; i < 60; ++i) {
        run(box.put(i, Value("value " + std::to_string(i))));
    }
    EXPECT_EQ(box.deletedCount(), 60);
    EXPECT_GT(fs::file_size(ts.boxFile("compacting")), fullSize);

    // The 61st dead entry makes compaction due; the box rewrites only the live frames and
    // deletedCount drops to 0.
    run(box.put(60, Value("value 60")));
    EXPECT_EQ(box.deletedCount(), 0);
    // The size returns exactly to the first one because every live value equals what the first
    // batch wrote.
    EXPECT_EQ(fs::file_size(ts.boxFile("compacting")), fullSize);
    // The .boxc copy is gone once compaction has completed.
    EXPECT_FALSE(fs::exists(ts.home() / "compacting.boxc"));

    // Writes after the compaction land behind the rewritten frames.
    run(box.put("tail", Value("end")));
    ts.reopen();
    Box& again = ts.open("compacting");
    EXPECT_EQ(again.length(), 301);
    EXPECT_EQ(again.get(299), Value("value 299"));
    EXPECT_EQ(again.get("tail"), Value("end"));
    EXPECT_EQ(again.deletedCount(), 0);
}

TEST(Box, ExplicitCompactionKeepsOnlyLiveFrames) {
    TempStore ts;
    Box& box = ts.open("explicit");
    // The 70000-byte value makes the dropped frame large, so a file under 100 bytes shows the old
    // frames are gone.
    run(box.putAll({{"a", Value(std::string(70000, 'a'))}, {"b", Value("b")}, {"c", Value("c")}}));
    run(box.put("a", Value("short")));
    run(box.deleteKey("b"));
    run(box.compact());
    EXPECT_EQ(box.deletedCount(), 0);
    EXPECT_LT(fs::file_size(ts.boxFile("explicit")), 100u);
    ts.reopen();
    Box& again = ts.open("explicit");
    EXPECT_EQ(keyTexts(again), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(again.get("a"), Value("short"));
}

TEST(Box, ChangeEventsComeWhenAppliedInMemory) {
    TempStore ts;
    Box& box = ts.open("events");
    EventLog log;
    log.attach(box);
    run(box.putAll({{"a", Value("1")}, {"b", Value("2")}}));
    run(box.deleteAll({"a", "missing"}));
    run(box.put("b", Value("3")));
    // Deleting a missing key gives no event, and clear sends one deleted event for each key left;
    // it gives 1 because only b remained.
    EXPECT_EQ(run(box.clear()), 1);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"a=1", "b=2", "a=deleted", "b=3", "b=deleted"}));
}

TEST(Box, FailedWriteRollsBackMemoryAndFile) {
    TempStore ts;
    Box& box = ts.open("rollback");
    run(box.putAll({{"a", Value("old")}, {"gone", Value("kept")}}));
    const auto sizeBefore = fs::file_size(ts.boxFile("rollback"));
    EventLog log;
    log.attach(box);
    {
        // The disk fills up after a few bytes of the batch.
        FaultHookGuard fault([](fault::FileWrite kind, std::size_t) {
            // Only appends fail; other write kinds pass through untouched.
            return kind == fault::FileWrite::Append
                       ? std::optional<fault::WriteFault>(fault::WriteFault{5})
                       : std::nullopt;
        });
        // Each operation is applied in memory, fails at its append and is undone.
        EXPECT_THROW(run(box.putAll({{"a", Value("new")}, {"fresh", Value("x")}})), BoxError);
        EXPECT_THROW(run(box.deleteKey("gone")), BoxError);
        EXPECT_THROW(run(box.add(Value("n"))), BoxError);
    }
    EXPECT_EQ(box.get("a"), Value("old"));
    EXPECT_FALSE(box.contains("fresh"));
    EXPECT_EQ(box.get("gone"), Value("kept"));
    EXPECT_EQ(box.deletedCount(), 0);
    // The add's advance of the mark is undone as well.
    EXPECT_EQ(box.autoIncrementMark(), -1);
    // Each change is followed by its undo in reverse order: fresh is removed before a goes back to
    // old, gone returns, and the added key 0 is deleted again.
    EXPECT_EQ(log.lines,
              (std::vector<std::string>{"a=new", "fresh=x", "fresh=deleted", "a=old",
                                        "gone=deleted", "gone=kept", "0=n", "0=deleted"}));
    // No partial frame is left for the next append to land after.
    EXPECT_EQ(fs::file_size(ts.boxFile("rollback")), sizeBefore);
    // Shows that after a failure the box still appends entries that load on reopen.
    run(box.put("later", Value("ok")));
    ts.reopen();
    Box& again = ts.open("rollback");
    EXPECT_EQ(keyTexts(again), (std::vector<std::string>{"a", "gone", "later"}));
    EXPECT_EQ(again.get("a"), Value("old"));
}

TEST(Box, ReplaceDeletesAndAddsInOneBatch) {
    TempStore ts;
    Box& box = ts.open("replace");
    run(box.addAll({Value("old 0"), Value("old 1"), Value("other")}));
    EventLog log;
    log.attach(box);
    int appends = 0;
    {
        // Counts appends without injecting any fault.
        FaultHookGuard count([&appends](fault::FileWrite kind, std::size_t) {
            appends += kind == fault::FileWrite::Append ? 1 : 0;
            return std::optional<fault::WriteFault>();
        });
        // Absent keys are passed over; the new keys follow the mark.
        EXPECT_EQ(run(box.replace({0, 1, 7, "none"}, {Value("new 3"), Value("new 4")})),
                  (std::vector<std::uint32_t>{3, 4}));
    }
    // The deletions and the adds went to the file as a single append.
    EXPECT_EQ(appends, 1);
    EXPECT_EQ(keyTexts(box), (std::vector<std::string>{"2", "3", "4"}));
    // The add events come before the deletion events.
    EXPECT_EQ(log.lines,
              (std::vector<std::string>{"3=new 3", "4=new 4", "0=deleted", "1=deleted"}));
    // The two removed keys count as dead entries.
    EXPECT_EQ(box.deletedCount(), 2);

    // A write that fails undoes the deletions with the adds.
    {
        FaultHookGuard full([](fault::FileWrite kind, std::size_t) {
            return kind == fault::FileWrite::Append
                       ? std::optional<fault::WriteFault>(fault::WriteFault{5})
                       : std::nullopt;
        });
        // Would delete keys 2 and 3 and add one value; everything is undone, and the mark stays at
        // 4.
        EXPECT_THROW(run(box.replace({2, 3}, {Value("lost")})), BoxError);
    }
    EXPECT_EQ(keyTexts(box), (std::vector<std::string>{"2", "3", "4"}));
    EXPECT_EQ(box.autoIncrementMark(), 4);
    ts.reopen();
    Box& again = ts.open("replace");
    EXPECT_EQ(keyTexts(again), (std::vector<std::string>{"2", "3", "4"}));
    EXPECT_EQ(again.get(3), Value("new 3"));
}

TEST(Box, AReplaceCutShortLosesNoRemovedEntryBeforeEveryAddIsWritten) {
    TempStore ts;
    const fs::path file = ts.boxFile("cut");
    Box& box = ts.open("cut");
    run(box.addAll({Value("old 0"), Value("old 1")}));
    const auto before = static_cast<std::size_t>(fs::file_size(file));
    run(box.replace({0, 1}, {Value("new 2"), Value("new 3"), Value("new 4")}));
    ts.reopen();
    const ByteVec whole = readFile(file);
    ASSERT_GT(whole.size(), before);
    // The file as a power loss may leave it: the batch cut after any of its bytes.
    for (std::size_t size = before; size <= whole.size(); ++size) {
        // Rewrites the file truncated to size; the last pass, at whole.size(), is the complete
        // batch.
        writeFile(file, ByteVec(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size)));
        const std::vector<std::string> keys = keyTexts(ts.open("cut"));
        const auto holds = [&keys](std::initializer_list<const char*> wanted) {
            return std::all_of(wanted.begin(), wanted.end(), [&keys](const char* key) {
                return std::find(keys.begin(), keys.end(), key) != keys.end();
            });
        };
        EXPECT_TRUE(holds({"0", "1"}) || holds({"2", "3", "4"})) << "cut at " << size;
        // Reopens before the next truncated file is written, so each open reads that file fresh.
        ts.reopen();
    }
}

TEST(Box, FailedCompactionLeavesTheWriteDone) {
    TempStore ts;
    Box& box = ts.open("nocompact");
    Box::Entries entries;
    for (int i = 0; i < 100; ++i) {
        entries.emplace_back(i, Value(i));
    }
    run(box.putAll(entries));
    run(box.deleteAll({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    // Only compaction-copy writes fail, so the deletion that makes compaction due still has to
    // succeed.
    FaultHookGuard fault([](fault::FileWrite kind, std::size_t) {
        return kind == fault::FileWrite::CompactionCopy
                   ? std::optional<fault::WriteFault>(fault::WriteFault{0})
                   : std::nullopt;
    });
    std::vector<Key> rest;
    for (int i = 10; i < 61; ++i) {
        rest.emplace_back(i);
    }
    EXPECT_NO_THROW(run(box.deleteAll(rest)));  // 61 deleted beside 39 live keys: due
    // The automatic compaction's failure goes to the store's report list, not to the caller.
    ASSERT_EQ(ts.reports->compactionErrors.size(), 1u);
    EXPECT_EQ(ts.reports->compactionErrors[0].rfind("Could not compact box", 0), 0u)
        << ts.reports->compactionErrors[0];
    EXPECT_EQ(box.length(), 39);
    EXPECT_FALSE(box.contains(60));
    // The dead entries stay counted because the file was not rewritten.
    EXPECT_EQ(box.deletedCount(), 61);
    // An explicit compaction reports the failure to its caller.
    EXPECT_THROW(run(box.compact()), BoxError);
    run(box.put("still", Value("usable")));
    ts.reopen();
    Box& again = ts.open("nocompact");
    // The 39 live keys plus still make 40.
    EXPECT_EQ(again.length(), 40);
    EXPECT_EQ(again.get(99), Value(99));
    EXPECT_EQ(again.get("still"), Value("usable"));
}

class FileStepGuard {
  public:
    explicit FileStepGuard(fault::FileStepObserver observer) {
        fault::setFileStepObserver(std::move(observer));
    }
    ~FileStepGuard() { fault::setFileStepObserver({}); }
};

// Records the steps that decide what a power loss leaves, with the compaction copy's writes.
struct StepLog {
    fs::path home;
    std::vector<std::string> steps;
    // Names the home folder <home> and other paths by their file names, so the expected steps do
    // not depend on the temporary path.
    std::string name(const fs::path& p) const {
        return p == home ? "<home>" : p.filename().string();
    }
    fault::FileStepObserver observer() {
        return [this](fault::FileStep step, const fs::path& p) {
            const char* what = step == fault::FileStep::FlushFile ? "flush "
                               : step == fault::FileStep::Rename  ? "rename to "
                                                                  : "flush folder ";
            steps.push_back(what + name(p));
        };
    }
    // Adds a write copy step for each compaction-copy write and never injects a fault.
    fault::WriteFaultHook copyWrites() {
        return [this](fault::FileWrite kind, std::size_t) -> std::optional<fault::WriteFault> {
            if (kind == fault::FileWrite::CompactionCopy) {
                steps.push_back("write copy");
            }
            return std::nullopt;
        };
    }
};

TEST(Box, CompactionReachesTheDiskBeforeItsRenameAndTheRenameAfter) {
    TempStore ts;
    Box& box = ts.open("durable");
    Box::Entries entries;
    for (int i = 0; i < 100; ++i) {
        entries.emplace_back(i, Value("value " + std::to_string(i)));
    }
    run(box.putAll(entries));
    run(box.deleteAll({0, 1, 2}));
    // The close puts these writes on the disk, so that no flush of them joins the steps below.
    ts.reopen();
    Box& reopened = ts.open("durable");

    StepLog log{ts.home(), {}};
    {
        FaultHookGuard writes(log.copyWrites());
        FileStepGuard steps(log.observer());
        run(reopened.compact());
    }
    // A power loss after the rename finds the copy's bytes on the disk under the box's name.
    EXPECT_EQ(log.steps,
              (std::vector<std::string>{"write copy", "flush durable.boxc", "rename to durable.box",
                                        "flush folder <home>"}));
    ts.reopen();
    // 97 of the 100 entries are left after deleting three.
    EXPECT_EQ(ts.open("durable").length(), 97);

    // Restoring an interrupted compaction's copy makes its rename durable too.
    fs::rename(ts.boxFile("durable"), ts.home() / "restored.boxc");
    log.steps.clear();
    {
        FileStepGuard steps(log.observer());
        EXPECT_EQ(ts.open("restored").length(), 97);
    }
    EXPECT_EQ(log.steps,
              (std::vector<std::string>{"rename to restored.box", "flush folder <home>"}));
}

TEST(Box, SecondOpenerOfTheLockedBoxFails) {
    TempStore ts;
    // The first open holds the box's lock; a second Store on the same home must fail and must not
    // keep the box marked open.
    ts.open("locked");
    Store other;
    other.setHome(ts.home());
    EXPECT_THROW(run(other.openBox("locked")), BoxError);
    EXPECT_FALSE(other.isBoxOpen("locked"));
    ts.store.reset();  // closing the first store releases the lock
    EXPECT_NO_THROW(run(other.openBox("locked")));
}

TEST(Box, NamesAreLowerCasedAndOpenBoxesReturnedAsFirstOpened) {
    TempStore ts;
    OpenOptions encrypted;
    encrypted.cipher = Store::makeCipher(testKey(5));
    Box& box = ts.open("SyllabusProgress", encrypted);
    // Names are lower-cased for the box, its files and box() lookups; later opens under any casing
    // give back the first box even with another cipher.
    EXPECT_EQ(box.name(), "syllabusprogress");
    EXPECT_EQ(&ts.store->box("syllabusprogress"), &box);
    EXPECT_TRUE(fs::exists(ts.home() / "syllabusprogress.box"));
    EXPECT_TRUE(fs::exists(ts.home() / "syllabusprogress.lock"));
    // A later opening with another cipher, or none, gets the first box unchanged.
    OpenOptions other;
    other.cipher = Store::makeCipher(testKey(6));
    EXPECT_EQ(&ts.open("SYLLABUSPROGRESS", other), &box);
    EXPECT_EQ(&ts.open("syllabusProgress"), &box);
    EXPECT_TRUE(box.isEncrypted());
    // Two openings started together end with the same box.
    auto first = ts.store->openBox("Pair");
    auto second = ts.store->openBox("pair");
    EXPECT_EQ(run(std::move(first)), run(std::move(second)));

    // box() throws for a name never opened, and a Store with no home cannot open any box.
    EXPECT_THROW(ts.store->box("never-opened"), BoxError);
    Store homeless;
    EXPECT_THROW(run(homeless.openBox("x")), BoxError);
}

TEST(Box, RecordRegistry) {
    Store store;
    EXPECT_FALSE(store.isTaken(Note::kTypeId));
    store.registerAdapter(std::make_shared<NoteAdapter>());
    EXPECT_TRUE(store.isTaken(Note::kTypeId));
    EXPECT_THROW(store.registerAdapter(std::make_shared<NoteAdapter>()), BoxError);

    struct IdAdapter : NoteAdapter {
        int id;
        explicit IdAdapter(int i) : id(i) {}
        int typeId() const override { return id; }
    };
    // Ids outside 0 to 223 are refused and stay free.
    for (int id : {-1, 224, 300}) {
        EXPECT_THROW(store.registerAdapter(std::make_shared<IdAdapter>(id)), BoxError) << id;
        EXPECT_FALSE(store.isTaken(id));
    }
    // The built-in date-time and big-integer codecs hold ids 16, 17 and 18 from the start.
    for (int id : {16, 17, 18}) {
        EXPECT_TRUE(store.isTaken(id)) << id;
        EXPECT_THROW(store.registerAdapter(std::make_shared<IdAdapter>(id)), BoxError) << id;
    }
    // Both ends of the free range and the neighbours of 16 to 18 are accepted.
    for (int id : {0, 15, 19, 223}) {
        EXPECT_NO_THROW(store.registerAdapter(std::make_shared<IdAdapter>(id))) << id;
    }
}

TEST(Box, RecordsBelongToOneBoxAndKey) {
    TempStore ts;
    Box& notes = ts.open("notes");
    Box& others = ts.open("others");
    auto note = makeNote("Economy", 1);
    // A record object is tied to one box and key. Putting it under a second key or into another
    // box fails, so does the same object twice in one batch, and a failed batch leaves none of its
    // keys.
    run(notes.put("eco", note));
    EXPECT_EQ(note->box(), &notes);
    EXPECT_EQ(*note->key(), Key("eco"));
    EXPECT_THROW(run(notes.put("second", note)), BoxError);
    EXPECT_THROW(run(others.put("eco", note)), BoxError);
    auto twice = makeNote("twice");
    EXPECT_THROW(run(notes.putAll({{"x", twice}, {"y", twice}})), BoxError);
    EXPECT_FALSE(notes.contains("x"));
    EXPECT_FALSE(notes.contains("second"));
    EXPECT_TRUE(others.isEmpty());

    // save() writes the changed object back under its own key.
    note->count = 2;
    // save writes through the record's own box and key; a record not in any box fails.
    run(Box::save(note));
    EXPECT_THROW(run(Box::save(makeNote("loose"))), BoxError);

    // Overwriting or deleting releases the old object.
    auto replacement = makeNote("Economy II");
    run(notes.put("eco", replacement));
    EXPECT_FALSE(note->isInBox());
    EXPECT_NO_THROW(run(others.put("moved", note)));
    run(notes.deleteKey("eco"));
    EXPECT_FALSE(replacement->isInBox());

    // A failed write leaves the old object tied again.
    run(notes.put("k", replacement));
    {
        FaultHookGuard fault([](fault::FileWrite, std::size_t) {
            // Every write kind fails, so the overwrite cannot reach the file.
            return std::optional<fault::WriteFault>(fault::WriteFault{0});
        });
        EXPECT_THROW(run(notes.put("k", makeNote("never"))), BoxError);
    }
    EXPECT_EQ(replacement->box(), &notes);

    // Loaded records are tied to their box and key.
    ts.reopen();
    Box& again = ts.open("others");
    const auto loaded = again.get("moved").toRecordAs<Note>();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->count, 2);
    EXPECT_EQ(loaded->box(), &again);
    EXPECT_EQ(*loaded->key(), Key("moved"));
}

TEST(Box, RecordsOfALargeBoxAreTiedToTheirOwnKeysWhateverThreadDecodedThem) {
    // Large enough to be decoded on the worker threads, with keys written again and deleted
    // further on in the file, so that a decoded record is sometimes not the one that stays.
    constexpr int kNotes = 9000;
    TempStore ts;
    {
        Box& notes = ts.open("notes");
        Box::Entries entries;
        for (int i = 0; i < kNotes; ++i) {
            entries.emplace_back(i, Value(RecordPtr(makeNote(std::string(600, 'n'), i))));
        }
        run(notes.putAll(std::move(entries)));
        // Keys 100, 1100 and so on up to 8100 are rewritten with count -i, and the key after each
        // is deleted. That makes 9 overwrites and 9 deletions, so 18 dead entries and 8991 live
        // keys.
        for (int i = 100; i < kNotes; i += 1000) {
            run(notes.put(i, makeNote("again", -i)));
            run(notes.deleteKey(i + 1));
        }
    }
    ts.reopen();
    Box& again = ts.open("notes");
    // The file must exceed 5 MiB, 5 << 20 bytes.
    ASSERT_GT(fs::file_size(ts.boxFile("notes")), std::uintmax_t{5} << 20);
    int checked = 0;
    for (const Key& key : again.keys()) {
        const int i = static_cast<int>(key.asInt());
        const auto note = again.get(key).toRecordAs<Note>();
        ASSERT_TRUE(note) << i;
        EXPECT_EQ(note->box(), &again) << i;
        ASSERT_TRUE(note->key()) << i;
        EXPECT_EQ(*note->key(), key) << i;
        // Rewritten keys end in 100 and hold -i; every other key holds i.
        EXPECT_EQ(note->count, i % 1000 == 100 ? -i : i);
        ++checked;
    }
    EXPECT_EQ(checked, kNotes - 9);
    EXPECT_EQ(again.deletedCount(), 18);
    // A rewritten record saves itself under its own key, in its own box.
    const auto first = again.get(100).toRecordAs<Note>();
    first->count = 7;
    run(Box::save(first));
    EXPECT_EQ(again.get(100).toRecordAs<Note>()->count, 7);
}

TEST(Box, TypedBoxRefusesOtherValuesAndUnknownRecordsFailTheWrite) {
    TempStore ts;
    OpenOptions typed;
    typed.recordType = Note::kTypeId;
    // A box opened with recordType accepts only that record type.
    Box& box = ts.open("typed", typed);
    EXPECT_NO_THROW(run(box.put("n", makeNote("fine"))));
    EXPECT_THROW(run(box.put("t", Value("text"))), BoxError);

    struct Stray : RecordObject {
        int typeId() const override { return 99; }
    };
    Box& plain = ts.open("plain");
    // A record with no registered adapter fails the write before anything reaches the file, which
    // stays at 0 bytes.
    EXPECT_THROW(run(plain.put("s", std::make_shared<Stray>())), BoxError);
    EXPECT_FALSE(plain.contains("s"));
    EXPECT_EQ(fs::file_size(ts.boxFile("plain")), 0u);
}

TEST(Box, WritesFromAListenerQueueBehindTheCurrentWrite) {
    TempStore ts;
    Box& box = ts.open("nested");
    QCoro::Task<void> nested;
    // The listener runs while the first put is applied and starts a second put, which must queue
    // behind the first; both must reach the file.
    box.addListener([&](const BoxEvent& e) {
        if (e.key == Key("first")) {
            nested = box.put("second", Value("from listener"));
        }
    });
    run(box.put("first", Value("outer")));
    run(std::move(nested));
    ts.reopen();
    Box& again = ts.open("nested");
    EXPECT_EQ(again.get("second"), Value("from listener"));
    EXPECT_EQ(again.get("first"), Value("outer"));
}

TEST(Box, KeysAreGeneratedFromTheSecureSource) {
    const auto a = Store::generateSecureKey();
    const auto b = Store::generateSecureKey();
    // Keys are 32 bytes, and two draws differ.
    EXPECT_EQ(a.size(), 32u);
    EXPECT_NE(a, b);
    EXPECT_NO_THROW(Store::makeCipher(a));
}

// --- large batches, encoded and written off the calling thread

// Held shut until the test's own thread opens it; a waiter gives up at its deadline, so a
// store that blocks the test's thread fails the test instead of hanging it.
class Gate {
  public:
    // Marks the gate reached, then blocks for up to 20 seconds; false means the gate was never
    // opened.
    bool wait() {
        std::unique_lock lock(mutex_);
        reached_ = true;
        return cv_.wait_for(lock, std::chrono::seconds(20), [this] { return open_; });
    }
    bool reached() {
        std::lock_guard lock(mutex_);
        return reached_;
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        cv_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    // Lets the test thread's timer see that a worker is waiting before it opens the gate.
    bool reached_ = false;
    bool open_ = false;
};

// A note whose codec waits at the gate before writing, wherever the store runs it.
struct GatedNote : BoxedRecord {
    // 8 lies in the free id range that RecordRegistry checks.
    static constexpr int kTypeId = 8;
    std::string title;
    int typeId() const override { return kTypeId; }
};

class GatedNoteAdapter : public RecordAdapter {
  public:
    explicit GatedNoteAdapter(Gate& gate) : gate_(gate) {}
    int typeId() const override { return GatedNote::kTypeId; }
    // Blocks in the codec until the test thread opens the gate; if encoding ran on the test thread
    // the gate would never open, and this throws after the deadline.
    void write(const RecordObject& record, FieldWriter& out) const override {
        if (!gate_.wait()) {
            throw BoxError("the gate was never opened");
        }
        out.write(0, static_cast<const GatedNote&>(record).title);
    }
    // Field 0 holds the title; a missing field leaves the title empty.
    RecordPtr read(RecordFields& fields) const override {
        auto n = std::make_shared<GatedNote>();
        if (const Value* v = fields.find(0)) {
            n->title = v->toText();
        }
        return n;
    }

  private:
    Gate& gate_;
};

// Builds n text values, prefix0, prefix1 and so on, for batch tests.
std::vector<Value> textValues(int n, const std::string& prefix) {
    std::vector<Value> values;
    for (int i = 0; i < n; ++i) {
        values.emplace_back(prefix + std::to_string(i));
    }
    return values;
}

// A question bank is saved as one batch of thousands; the window must keep drawing meanwhile.
TEST(BoxLargeBatch, TheCallingThreadKeepsRunningWhileItIsEncodedAndWritten) {
    constexpr int kCount = 5000;
    TempStore ts;
    Gate encoding;
    Gate writing;
    ts.store->registerAdapter(std::make_shared<GatedNoteAdapter>(encoding));
    Box& box = ts.open("bank", [] {
        OpenOptions o;
        o.cipher = Store::makeCipher(testKey(3));
        return o;
    }());
    // Every append waits at the writing gate, so the file write must also run off the test thread.
    FaultHookGuard hook(
        [&](fault::FileWrite kind, std::size_t) -> std::optional<fault::WriteFault> {
            if (kind == fault::FileWrite::Append && !writing.wait()) {
                return fault::WriteFault{0};
            }
            return std::nullopt;
        });
    // The gates open only from this thread's event loop, once the store's workers wait there.
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (encoding.reached()) {
            encoding.open();
        }
        if (writing.reached()) {
            writing.open();
        }
    });
    tick.start();

    std::vector<Value> values;
    for (int i = 0; i < kCount; ++i) {
        auto note = std::make_shared<GatedNote>();
        note->title = "question " + std::to_string(i);
        values.emplace_back(RecordPtr(note));
    }
    QCoro::Task<std::vector<std::uint32_t>> task = box.addAll(std::move(values));
    // Readers see the batch at once, before it is in the file.
    EXPECT_EQ(box.length(), kCount);
    const std::vector<std::uint32_t> keys = run(std::move(task));
    tick.stop();
    ASSERT_EQ(keys.size(), static_cast<std::size_t>(kCount));
    // The mark starts at -1, so the keys run from 0 to 4999.
    EXPECT_EQ(keys.front(), 0u);
    EXPECT_EQ(keys.back(), static_cast<std::uint32_t>(kCount - 1));

    ts.reopen();
    // The adapter is registered again after the reopen, before the box's records are decoded.
    ts.store->registerAdapter(std::make_shared<GatedNoteAdapter>(encoding));
    Box& again = ts.open("bank", [] {
        OpenOptions o;
        o.cipher = Store::makeCipher(testKey(3));
        return o;
    }());
    ASSERT_EQ(again.length(), kCount);
    for (int i : {0, 1, kCount / 2, kCount - 1}) {
        auto note = again.get(i).toRecordAs<GatedNote>();
        ASSERT_TRUE(note) << i;
        EXPECT_EQ(note->title, "question " + std::to_string(i));
    }
}

TEST(BoxLargeBatch, LaterWritesLandAfterItInMemoryAndInTheFile) {
    constexpr int kCount = 3000;
    TempStore ts;
    Box& box = ts.open("order");
    Box::Entries first;
    for (int i = 0; i < kCount; ++i) {
        first.emplace_back(i, Value("first " + std::to_string(i)));
    }
    Box::Entries second;
    for (int i = kCount / 2; i < kCount + kCount / 2; ++i) {
        second.emplace_back(i, Value("second " + std::to_string(i)));
    }
    // Not awaited one by one: each write is called while the ones before it are still running.
    QCoro::Task<void> a = box.putAll(std::move(first));
    QCoro::Task<void> b = box.put(5, Value("small"));
    QCoro::Task<void> c = box.putAll(std::move(second));
    QCoro::Task<void> d = box.deleteKey(6);
    QCoro::Task<std::uint32_t> e = box.add(Value("added"));
    run(std::move(a));
    run(std::move(b));
    run(std::move(c));
    run(std::move(d));
    const std::uint32_t added = run(std::move(e));
    // The add comes after keys up to 4499, so it takes 4500.
    EXPECT_EQ(added, static_cast<std::uint32_t>(kCount + kCount / 2));

    auto expectContent = [&](const Box& x) {
        EXPECT_EQ(x.length(), kCount + kCount / 2);  // 0 .. 4499 less 6, and the added one
        EXPECT_EQ(x.get(5), Value("small"));
        EXPECT_FALSE(x.contains(6));
        EXPECT_EQ(x.get(7), Value("first 7"));
        // Keys 1500 to 2999 are in both batches; the second batch was queued later, so it wins.
        EXPECT_EQ(x.get(kCount / 2), Value("second " + std::to_string(kCount / 2)));
        EXPECT_EQ(x.get(kCount - 1), Value("second " + std::to_string(kCount - 1)));
        EXPECT_EQ(x.get(static_cast<int>(added)), Value("added"));
    };
    expectContent(box);
    ts.reopen();
    Box& again = ts.open("order");
    expectContent(again);
    // Nothing was reported while the file was loaded back.
    EXPECT_TRUE(ts.reports->loads.empty());
}

TEST(BoxLargeBatch, AFailedBatchIsUndoneInMemoryAndLeavesTheFileAsItWas) {
    struct Stray : RecordObject {
        int typeId() const override { return 99; }
    };
    struct Case {
        const char* what;
        bool strayValue;  // one value has no codec
        bool diskFull;    // the append fails after a few bytes
    };
    const Case cases[] = {
        {"a value without a codec", true, false},
        {"a full disk", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempStore ts;
        Box& box = ts.open("undo");
        run(box.putAll({{"kept", Value("old")}, {"untouched", Value("here")}}));
        const auto sizeBefore = fs::file_size(ts.boxFile("undo"));
        EventLog log;
        log.attach(box);

        Box::Entries batch;
        batch.emplace_back("kept", Value("new"));
        for (int i = 0; i < 3000; ++i) {
            batch.emplace_back(i, Value(i));
        }
        if (c.strayValue) {
            batch.emplace_back("stray", Value(RecordPtr(std::make_shared<Stray>())));
        }
        {
            // The disk-full case fails appends only; the stray case fails on the value that has no
            // codec.
            FaultHookGuard hook([&](fault::FileWrite kind, std::size_t) {
                return c.diskFull && kind == fault::FileWrite::Append
                           ? std::optional<fault::WriteFault>(fault::WriteFault{5})
                           : std::nullopt;
            });
            EXPECT_THROW(run(box.putAll(std::move(batch))), BoxError);
        }

        // Only the two original keys remain, with their old values.
        EXPECT_EQ(box.length(), 2);
        EXPECT_EQ(box.get("kept"), Value("old"));
        EXPECT_EQ(box.autoIncrementMark(), -1);
        EXPECT_EQ(box.deletedCount(), 0);
        // A listener that saw the batch applied saw it undone last.
        const auto lastOfKept =
            std::find_if(log.lines.rbegin(), log.lines.rend(),
                         [](const std::string& l) { return l.starts_with("kept="); });
        // An empty search means the batch failed before anything was applied, which also passes.
        if (lastOfKept != log.lines.rend()) {
            EXPECT_EQ(*lastOfKept, "kept=old");
        }
        // For both kinds of failure the file keeps its earlier size.
        EXPECT_EQ(fs::file_size(ts.boxFile("undo")), sizeBefore);
        run(box.put("after", Value("fine")));
        ts.reopen();
        Box& again = ts.open("undo");
        EXPECT_EQ(keyTexts(again), (std::vector<std::string>{"after", "kept", "untouched"}));
        EXPECT_EQ(again.get("kept"), Value("old"));
    }
}

// The program quits during a save: the store that closes under a large batch still puts the
// batch in the file whole, and nothing runs on into the freed box.
TEST(BoxLargeBatch, AStoreClosedWhileABatchRunsFinishesItFirst) {
    constexpr int kCount = 4000;
    TempStore ts;
    Box& box = ts.open("closing");
    run(box.put("before", Value("here")));
    QCoro::Task<std::vector<std::uint32_t>> pending = box.addAll(textValues(kCount, "v"));
    QCoro::Task<void> after = box.put("after", Value("queued"));
    // The store closes with both tasks still queued; the close waits for them, so both are ready
    // afterwards.
    ts.reopen();
    ASSERT_TRUE(pending.isReady());
    ASSERT_TRUE(after.isReady());
    QCoreApplication::processEvents();
    Box& again = ts.open("closing");
    EXPECT_TRUE(ts.reports->loads.empty());
    // 4000 added values plus before and after.
    EXPECT_EQ(again.length(), kCount + 2);
    EXPECT_EQ(again.get("before"), Value("here"));
    EXPECT_EQ(again.get(kCount - 1), Value("v" + std::to_string(kCount - 1)));
    EXPECT_EQ(again.get("after"), Value("queued"));
}

}  // namespace
}  // namespace store_test
