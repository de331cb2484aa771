// The store's Windows file layer: wide paths, the lock against a second process, appends, cuts
// and the compaction's rename, with frames encrypted by the system's cipher.
#include <windows.h>

#include <lumi/store/binary_io.h>
#include <lumi/store/box_file.h>
#include <lumi/store/cipher.h>
#include <lumi/store/errors.h>
#include <lumi/store/frames.h>
#include <lumi/store/registry.h>
#include <lumi/store/report.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace lumi::store;

namespace {

// Records the reporter callbacks so tests can check them. Flush failures and compaction failures
// go into the same list, so a test can tell which box failed but not which kind of failure it was.
class RecordingReporter final : public Reporter {
  public:
    void loadStopped(const LoadReport& report) override { stops.push_back(report); }
    void compactionRestored(const std::string& box) override { restored.push_back(box); }
    void compactionFailed(const std::string& box, const std::string&) override {
        failed.push_back(box);
    }
    void flushFailed(const std::string& box, const std::string&) override {
        failed.push_back(box);
    }
    std::vector<LoadReport> stops;
    std::vector<std::string> restored;
    std::vector<std::string> failed;
};

// Reads the whole file as raw bytes. A file that cannot be opened gives an empty vector.
std::vector<std::uint8_t> fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Loaded {
    std::vector<LoadedFrame> frames;
    ParseResult result;
};

// Parses every frame through a new reader and collects each decoded frame. The result carries the
// stop reason and the length of the valid prefix, which truncate and the torn-tail test rely on.
Loaded load(BoxFile& file, const AesCipher* cipher, const TypeRegistry& registry) {
    Loaded out;
    auto reader = file.reader();
    out.result = parseFrames(reader, cipher, registry,
                             [&](LoadedFrame&& f) { out.frames.push_back(std::move(f)); });
    return out;
}

class WindowsBoxFiles : public ::testing::Test {
  protected:
    // Each test gets its own folder under the temp path. The folder name holds Devanagari letters
    // and spaces, plus the process id and the test name, so concurrent runs and separate tests
    // never share a folder. Anything left from an earlier run is removed first.
    void SetUp() override {
        wchar_t temp[MAX_PATH];
        ASSERT_GT(::GetTempPathW(MAX_PATH, temp), 0u);
        // Not ASCII, as a Windows user's profile folder often is not.
        home_ =
            fs::path(temp) /
            (L"Lumiprep \u0921\u0947\u091f\u093e " + std::to_wstring(::GetCurrentProcessId()) +
             L" " +
             fs::u8path(::testing::UnitTest::GetInstance()->current_test_info()->name()).wstring());
        fs::remove_all(home_);
        fs::create_directories(home_);
    }
    void TearDown() override {
        std::error_code ec;
        // The error_code form keeps TearDown from throwing when a file in the folder is still held
        // open.
        fs::remove_all(home_, ec);
    }

    // Encodes one key and value as frame bytes, encrypted with cipher_ and typed through
    // registry_, without touching any file.
    std::vector<std::uint8_t> frame(const Key& key, const Value* value) {
        BinaryWriter out;
        writeFrame(out, key, value, &cipher_, registry_);
        return {out.bytes().begin(), out.bytes().end()};
    }

    // Runs the lock probe on this box in a second process; its exit code.
    DWORD probe(const std::string& box) {
        const fs::path exe = fs::path(LUMI_BUILD_DIR) / "tests" / "box_lock_probe.exe";
        // Every path is quoted because the home folder contains spaces. The executable is repeated
        // as the first token so the child sees it as argv[0].
        std::wstring command = L"\"" + exe.wstring() + L"\" \"" + home_.wstring() + L"\" \"" +
                               fs::u8path(box).wstring() + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION process{};
        // CreateProcessW may write into the command buffer, which is why it gets the mutable
        // data() of a local string.
        if (!::CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                              nullptr, &startup, &process)) {
            ADD_FAILURE() << "cannot start " << exe.string() << ": " << ::GetLastError();
            return 99;
        }
        // Waits up to 60 seconds. 99 means the process never started. If the wait times out, the
        // process is terminated but the returned code stays 98, so neither value can be confused
        // with the probe's 0 or 3.
        const DWORD waited = ::WaitForSingleObject(process.hProcess, 60000);
        DWORD code = 98;
        if (waited == WAIT_OBJECT_0) {
            ::GetExitCodeProcess(process.hProcess, &code);
        } else {
            ADD_FAILURE() << "the second process did not end within a minute";
            ::TerminateProcess(process.hProcess, 97);
        }
        ::CloseHandle(process.hThread);
        ::CloseHandle(process.hProcess);
        return code;
    }

    fs::path home_;
    // One 32-byte key shared by every frame the fixture writes and reads.
    const std::vector<std::uint8_t> key_ = std::vector<std::uint8_t>(32, 0x42);
    // Declared after key_ so that key_ is already built when cipher_ is constructed from it.
    // Reordering these two members would break that.
    AesCipher cipher_{key_};
    TypeRegistry registry_;
    RecordingReporter reporter_;
};

TEST_F(WindowsBoxFiles, EncryptedFramesRoundTripThroughTheFile) {
    const Value first("Polity: the Preamble");
    const Value second(1949.0);
    {
        auto file = BoxFile::open(home_, "tests-upsc", reporter_);
        // append returns the offset where the frame starts: a goes at 0 and b at a.size().
        EXPECT_EQ(file->writePosition(), 0u);
        const auto a = frame(Key("q1"), &first);
        const auto b = frame(Key(7u), &second);
        EXPECT_EQ(file->append(a), 0u);
        EXPECT_EQ(file->append(b), a.size());
        EXPECT_EQ(file->writePosition(), a.size() + b.size());
    }
    // Closing the box leaves both the box file and its lock file on disk.
    EXPECT_TRUE(fs::exists(BoxFile::boxPath(home_, "tests-upsc")));
    EXPECT_TRUE(fs::exists(BoxFile::lockPath(home_, "tests-upsc")));

    auto file = BoxFile::open(home_, "tests-upsc", reporter_);
    const Loaded loaded = load(*file, &cipher_, registry_);
    EXPECT_EQ(loaded.result.stop, LoadStop::None);
    ASSERT_EQ(loaded.frames.size(), 2u);
    EXPECT_EQ(loaded.frames[0].key, Key("q1"));
    EXPECT_EQ(loaded.frames[0].value->toText(), "Polity: the Preamble");
    EXPECT_EQ(loaded.frames[1].key, Key(7u));
    // The text is not in the file in the clear.
    const auto bytes = fileBytes(BoxFile::boxPath(home_, "tests-upsc"));
    const std::string raw(bytes.begin(), bytes.end());
    EXPECT_EQ(raw.find("Preamble"), std::string::npos);

    // Under another key every frame fails its checksum.
    const AesCipher other(std::vector<std::uint8_t>(32, 0x43));
    const Loaded wrong = load(*file, &other, registry_);
    EXPECT_EQ(wrong.result.stop, LoadStop::BadChecksum);
    EXPECT_TRUE(wrong.frames.empty());
}

TEST_F(WindowsBoxFiles, LockHeldAgainstASecondProcess) {
    {
        auto file = BoxFile::open(home_, "settings", reporter_);
        // Exit code 3 from the probe means it found the box locked, and 0 means it opened the box.
        EXPECT_EQ(probe("settings"), 3u) << "a second process opened a box that is open";
        // A second opener in this process is refused too.
        EXPECT_THROW(BoxFile::open(home_, "settings", reporter_), BoxError);
        // Another box is not locked by this one.
        EXPECT_EQ(probe("other"), 0u);
    }
    EXPECT_EQ(probe("settings"), 0u) << "the lock outlived the box";
}

TEST_F(WindowsBoxFiles, TornTailIsCutOffWhileNothingIsMapped) {
    const Value value("Fundamental Duties: Part IVA");
    auto file = BoxFile::open(home_, "notes", reporter_);
    const auto whole = frame(Key("n1"), &value);
    file->append(whole);
    const auto torn = frame(Key("n2"), &value);
    // Writing only half of the second frame imitates a write cut off partway through.
    file->append(std::span<const std::uint8_t>(torn.data(), torn.size() / 2));

    const Loaded loaded = load(*file, &cipher_, registry_);
    EXPECT_EQ(loaded.result.stop, LoadStop::TornTail);
    // validLength ends exactly where the first whole frame ends, for example 60 when that frame is
    // 60 bytes, even though the file holds 60 plus half of the torn frame.
    EXPECT_EQ(loaded.result.validLength, whole.size());
    ASSERT_EQ(loaded.frames.size(), 1u);
    // The view of the file is gone before the cut: a mapped file cannot be cut on Windows.
    file->truncate(loaded.result.validLength);
    EXPECT_EQ(fs::file_size(BoxFile::boxPath(home_, "notes")), whole.size());
    // Writing goes on from the cut.
    EXPECT_EQ(file->append(torn), whole.size());
    EXPECT_EQ(load(*file, &cipher_, registry_).frames.size(), 2u);
}

TEST_F(WindowsBoxFiles, CompactionRenamesTheCopyOverTheBox) {
    const Value old("old answer");
    const Value fresh("new answer");
    const Value kept("kept");
    auto file = BoxFile::open(home_, "pyq_lumiprep", reporter_);
    std::vector<BoxFile::LiveFrame> live;
    const auto a = frame(Key("a"), &old);
    file->append(a);
    const auto b = frame(Key("b"), &kept);
    // A LiveFrame is an offset and a size. Frame a is left out because c carries the same key, so
    // only b and c survive compaction.
    live.push_back({file->append(b), static_cast<std::uint32_t>(b.size())});
    const auto c = frame(Key("a"), &fresh);
    live.push_back({file->append(c), static_cast<std::uint32_t>(c.size())});
    {
        // The file read through before the compaction, as a load does.
        auto reader = file->reader();
        // The buffer is one byte larger than the data, so the loop only ends when readAt returns 0
        // at the end of the file, not because the buffer filled up.
        std::vector<std::uint8_t> bytes(a.size() + b.size() + c.size() + 1);
        std::size_t got = 0;
        for (std::size_t n; (n = reader.readAt(got, bytes.data() + got, bytes.size() - got)) > 0;) {
            got += n;
        }
        EXPECT_EQ(got, a.size() + b.size() + c.size());
    }

    // After compact the copy file is gone and the box holds only the live frames, in the order
    // they were listed.
    file->compact(live);
    EXPECT_FALSE(fs::exists(BoxFile::compactionPath(home_, "pyq_lumiprep")));
    std::vector<std::uint8_t> expected = b;
    expected.insert(expected.end(), c.begin(), c.end());
    EXPECT_EQ(fileBytes(BoxFile::boxPath(home_, "pyq_lumiprep")), expected);
    EXPECT_EQ(file->writePosition(), expected.size());

    // The handles reopened on the new file: reads and writes go on there.
    const Loaded loaded = load(*file, &cipher_, registry_);
    ASSERT_EQ(loaded.frames.size(), 2u);
    EXPECT_EQ(loaded.frames[1].value->toText(), "new answer");
    // Appending after compaction lands right after the compacted bytes, which shows the write
    // position followed the rename.
    EXPECT_EQ(file->append(a), expected.size());
    EXPECT_EQ(load(*file, &cipher_, registry_).frames.size(), 3u);
}

// The store's flusher puts the writes on the disk from a thread of its own, beside the appends
// and through a compaction, which closes and reopens the handles and renames over the file.
TEST_F(WindowsBoxFiles, WritesAreFlushedFromAnotherThreadBesideAppendsAndCompactions) {
    const Value old("old answer");
    const Value fresh("new answer");
    auto file = BoxFile::open(home_, "tests-upsc", reporter_);
    std::atomic<bool> writing{true};
    std::atomic<int> flushes{0};
    std::string failure;
    // Flushes until writing is cleared. A BoxError ends the loop and keeps its message. failure is
    // only read after the join, so the two threads never touch it at the same time.
    std::thread flusher([&] {
        try {
            while (writing) {
                file->flush();
                ++flushes;
            }
        } catch (const BoxError& e) {
            failure = e.what();
        }
    });
    std::vector<BoxFile::LiveFrame> live;
    // Each round appends a stale frame and a fresh one, then compacts down to the fresh one alone.
    // After 20 rounds the box holds exactly one frame.
    for (int round = 0; round < 20; ++round) {
        const auto stale = frame(Key("a"), &old);
        file->append(stale);
        const auto kept = frame(Key("a"), &fresh);
        live = {{file->append(kept), static_cast<std::uint32_t>(kept.size())}};
        file->compact(live);
    }
    // Waits for at least three flushes so the flusher has really run, even if all the compactions
    // finished before it got going.
    while (flushes < 3 && failure.empty()) {
        std::this_thread::yield();
    }
    writing = false;
    flusher.join();
    EXPECT_EQ(failure, "");
    file->flush();
    const Loaded loaded = load(*file, &cipher_, registry_);
    ASSERT_EQ(loaded.frames.size(), 1u);
    EXPECT_EQ(loaded.frames[0].value->toText(), "new answer");
}

TEST_F(WindowsBoxFiles, InterruptedCompactionIsResolvedOnOpen) {
    const Value value("Directive Principles");
    const auto bytes = frame(Key("d"), &value);
    // Writes a file directly, without going through BoxFile, to recreate what an interrupted
    // compaction leaves behind.
    const auto write = [](const fs::path& path, const std::vector<std::uint8_t>& data) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data.data()),
                  static_cast<std::streamsize>(data.size()));
    };
    const fs::path box = BoxFile::boxPath(home_, "mains");
    const fs::path copy = BoxFile::compactionPath(home_, "mains");

    // Cut off before the rename: the box file is whole and the copy is dropped.
    write(box, bytes);
    // The copy holds three junk bytes. Because the box file still exists, open drops the copy
    // without reading it and reports no restore.
    write(copy, {1, 2, 3});
    // The box is closed at once so its lock is released before the next open.
    BoxFile::open(home_, "mains", reporter_).reset();
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_EQ(fileBytes(box), bytes);
    EXPECT_TRUE(reporter_.restored.empty());

    // Cut off between removing the box and the rename: the copy becomes the box.
    fs::remove(box);
    // This time the copy holds a valid frame and the box is missing, so open renames the copy into
    // place and reports the restore.
    write(copy, bytes);
    auto file = BoxFile::open(home_, "mains", reporter_);
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_EQ(reporter_.restored, std::vector<std::string>{"mains"});
    const Loaded loaded = load(*file, &cipher_, registry_);
    ASSERT_EQ(loaded.frames.size(), 1u);
    EXPECT_EQ(loaded.frames[0].value->toText(), "Directive Principles");
}

}  // namespace
