#include "lumi/store/box_file.h"

#include "lumi/store/errors.h"
#include "lumi/store/format.h"
#include "lumi/store/report.h"
#ifdef LUMI_STORE_TESTING
#include "lumi/store/testing/faults.h"
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <system_error>
#include <utility>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace lumi::store {

#ifdef LUMI_STORE_TESTING
namespace testing {
namespace {
WriteFaultHook& writeHook() {
    static WriteFaultHook h;
    return h;
}
ReadFaultHook& readHook() {
    static ReadFaultHook h;
    return h;
}
// The observer and the flush hook are called from the flusher's thread too: each call holds
// this lock, so that once a setter returns the old one is never called again.
std::mutex& flushSeamMutex() {
    static std::mutex m;
    return m;
}
FileStepObserver& stepObserver() {
    static FileStepObserver o;
    return o;
}
FlushFaultHook& flushHook() {
    static FlushFaultHook h;
    return h;
}
}  // namespace
void setWriteFaultHook(WriteFaultHook h) {
    writeHook() = std::move(h);
}
void setReadFaultHook(ReadFaultHook h) {
    readHook() = std::move(h);
}
void setFileStepObserver(FileStepObserver o) {
    std::lock_guard lock(flushSeamMutex());
    stepObserver() = std::move(o);
}
void setFlushFaultHook(FlushFaultHook h) {
    std::lock_guard lock(flushSeamMutex());
    flushHook() = std::move(h);
}
}  // namespace testing
#endif

namespace {

// The box's files are the lower-cased box name with these extensions.
constexpr const char* kBoxExtension = ".box";
constexpr const char* kLockExtension = ".lock";
constexpr const char* kCompactionExtension = ".boxc";

// Compaction streams the live frames through buffers of this size instead of loading the file
// a second time.
constexpr std::size_t kCompactionBufferSize = 64000;

// The few file calls the box needs, over the platform's own handles.
#ifdef _WIN32
using NativeHandle = HANDLE;
const NativeHandle kNoHandle = INVALID_HANDLE_VALUE;

std::string lastError() {
    return std::system_category().message(static_cast<int>(GetLastError()));
}

NativeHandle openFile(const fs::path& path, bool write, bool truncate) {
    return CreateFileW(path.c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       write ? (truncate ? CREATE_ALWAYS : OPEN_ALWAYS) : OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

void closeFile(NativeHandle& h) {
    if (h != kNoHandle) {
        CloseHandle(h);
        h = kNoHandle;
    }
}

bool fileSize(NativeHandle h, std::uint64_t& size) {
    LARGE_INTEGER li;
    if (!GetFileSizeEx(h, &li)) {
        return false;
    }
    size = static_cast<std::uint64_t>(li.QuadPart);
    return true;
}

// Reads up to `size` bytes at `offset`; returns the count read, or -1 on error.
long long readAt(NativeHandle h, void* buf, std::size_t size, std::uint64_t offset) {
    std::size_t done = 0;
    while (done < size) {
        OVERLAPPED ov{};
        const std::uint64_t at = offset + done;
        ov.Offset = static_cast<DWORD>(at);
        ov.OffsetHigh = static_cast<DWORD>(at >> 32);
        DWORD got = 0;
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size - done, 1u << 30));
        if (!ReadFile(h, static_cast<char*>(buf) + done, want, &got, &ov)) {
            if (GetLastError() == ERROR_HANDLE_EOF) {
                break;
            }
            return -1;
        }
        if (got == 0) {
            break;
        }
        done += got;
    }
    return static_cast<long long>(done);
}

bool writeAt(NativeHandle h, const void* buf, std::size_t size, std::uint64_t offset) {
    std::size_t done = 0;
    while (done < size) {
        OVERLAPPED ov{};
        const std::uint64_t at = offset + done;
        ov.Offset = static_cast<DWORD>(at);
        ov.OffsetHigh = static_cast<DWORD>(at >> 32);
        DWORD put = 0;
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size - done, 1u << 30));
        if (!WriteFile(h, static_cast<const char*>(buf) + done, want, &put, &ov)) {
            return false;
        }
        done += put;
    }
    return true;
}

bool truncateAt(NativeHandle h, std::uint64_t size) {
    LARGE_INTEGER li;
    li.QuadPart = static_cast<LONGLONG>(size);
    return SetFilePointerEx(h, li, nullptr, FILE_BEGIN) && SetEndOfFile(h);
}

bool lockExclusive(NativeHandle h) {
    OVERLAPPED ov{};
    return LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                      &ov);
}

bool replaceFile(const fs::path& from, const fs::path& to) {
    return MoveFileExW(from.c_str(), to.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

bool flushFile(NativeHandle h) {
    return FlushFileBuffers(h);
}

bool flushWrites(NativeHandle h) {
    return FlushFileBuffers(h);
}

using Pieces = std::span<const std::span<const std::uint8_t>>;

// Buffered writes cannot be gathered on Windows (WriteFileGather wants unbuffered, page-aligned
// pieces): one write per piece, in order.
bool writeGatherAt(NativeHandle h, Pieces pieces, std::uint64_t offset) {
    for (const auto& p : pieces) {
        if (!writeAt(h, p.data(), p.size(), offset)) {
            return false;
        }
        offset += p.size();
    }
    return true;
}

// MOVEFILE_WRITE_THROUGH returns only once the rename is on the disk; a folder has no handle
// of its own to flush.
bool flushFolder(const fs::path&) {
    return true;
}
#else
using NativeHandle = int;
const NativeHandle kNoHandle = -1;

std::string lastError() {
    return std::strerror(errno);
}

NativeHandle openFile(const fs::path& path, bool write, bool truncate) {
    int flags = write ? (O_WRONLY | O_CREAT | (truncate ? O_TRUNC : 0)) : O_RDONLY;
    return ::open(path.c_str(), flags | O_CLOEXEC, 0644);
}

void closeFile(NativeHandle& h) {
    if (h != kNoHandle) {
        ::close(h);
        h = kNoHandle;
    }
}

bool fileSize(NativeHandle h, std::uint64_t& size) {
    struct stat st;
    if (fstat(h, &st) != 0) {
        return false;
    }
    size = static_cast<std::uint64_t>(st.st_size);
    return true;
}

long long readAt(NativeHandle h, void* buf, std::size_t size, std::uint64_t offset) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::pread(h, static_cast<char*>(buf) + done, size - done,
                                    static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -1;
        }
        if (got == 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    return static_cast<long long>(done);
}

bool truncateAt(NativeHandle h, std::uint64_t size) {
    return ::ftruncate(h, static_cast<off_t>(size)) == 0;
}

bool lockExclusive(NativeHandle h) {
    return ::flock(h, LOCK_EX | LOCK_NB) == 0;
}

bool replaceFile(const fs::path& from, const fs::path& to) {
    return ::rename(from.c_str(), to.c_str()) == 0;
}

using Pieces = std::span<const std::span<const std::uint8_t>>;

// One pwritev for the whole batch (more only past IOV_MAX pieces or after a short write).
bool writeGatherAt(NativeHandle h, Pieces pieces, std::uint64_t offset) {
    std::vector<iovec> iov;
    iov.reserve(pieces.size());
    for (const auto& p : pieces) {
        if (!p.empty()) {
            iov.push_back({const_cast<std::uint8_t*>(p.data()), p.size()});
        }
    }
    std::size_t first = 0;
    while (first < iov.size()) {
        const int count = static_cast<int>(std::min<std::size_t>(iov.size() - first, IOV_MAX));
        const ssize_t put = ::pwritev(h, iov.data() + first, count, static_cast<off_t>(offset));
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        offset += static_cast<std::uint64_t>(put);
        // Step over what was written, and into a piece that was written in part.
        auto left = static_cast<std::size_t>(put);
        while (first < iov.size() && left >= iov[first].iov_len) {
            left -= iov[first].iov_len;
            ++first;
        }
        if (left > 0) {
            iov[first].iov_base = static_cast<std::uint8_t*>(iov[first].iov_base) + left;
            iov[first].iov_len -= left;
        }
    }
    return true;
}

bool flushFile(NativeHandle h) {
    while (::fsync(h) != 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

// The written bytes and the length that reads them back; the file's times can wait.
bool flushWrites(NativeHandle h) {
    while (::fdatasync(h) != 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

// A rename is on the disk only once the folder that holds both names is.
bool flushFolder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool ok = flushFile(fd);
    ::close(fd);
    return ok;
}
#endif

// The steps that decide what a power loss leaves, shown to the test build's observer.
enum class Step { FlushFile, Rename, FlushFolder };

void observe([[maybe_unused]] Step step, [[maybe_unused]] const fs::path& path) {
#ifdef LUMI_STORE_TESTING
    std::lock_guard lock(testing::flushSeamMutex());
    if (const auto& o = testing::stepObserver()) {
        using testing::FileStep;
        o(step == Step::FlushFile ? FileStep::FlushFile
          : step == Step::Rename  ? FileStep::Rename
                                  : FileStep::FlushFolder,
          path);
    }
#endif
}

// The copy's bytes reach the disk before the rename, so that no power loss can leave a box
// file whose name is on the disk but whose bytes are not.
bool flushCopy(NativeHandle h, const fs::path& path) {
    observe(Step::FlushFile, path);
    return flushFile(h);
}

bool renameOver(const fs::path& from, const fs::path& to) {
    observe(Step::Rename, to);
    return replaceFile(from, to);
}

// Best effort: by now the rename has happened and the box works from the new file whatever
// the answer; a failure only leaves the rename to the system's own time.
void flushFolderOf(const fs::path& file) {
    observe(Step::FlushFolder, file.parent_path());
    flushFolder(file.parent_path());
}

// What a write or read is for, so that the test build's seams can pick one out.
enum class WriteKind { Append, CompactionCopy };
enum class ReadKind { Load, CompactionSource };

// Writes all of `pieces` at `offset`; false on failure, with the reason in lastError().
bool writeFor(WriteKind kind, NativeHandle h, Pieces pieces, std::uint64_t offset) {
#ifdef LUMI_STORE_TESTING
    if (const auto& hook = testing::writeHook()) {
        const auto which = kind == WriteKind::Append ? testing::FileWrite::Append
                                                     : testing::FileWrite::CompactionCopy;
        std::size_t size = 0;
        for (const auto& p : pieces) {
            size += p.size();
        }
        if (auto fault = hook(which, size)) {
            // Put down only the first bytes, as a disk that fills up midway does.
            std::vector<std::span<const std::uint8_t>> head;
            std::size_t left = std::min(fault->bytesWritten, size);
            for (const auto& p : pieces) {
                if (left == 0) {
                    break;
                }
                head.push_back(p.first(std::min(left, p.size())));
                left -= head.back().size();
            }
            writeGatherAt(h, head, offset);
#ifdef _WIN32
            SetLastError(ERROR_DISK_FULL);
#else
            errno = ENOSPC;
#endif
            return false;
        }
    }
#else
    (void)kind;
#endif
    return writeGatherAt(h, pieces, offset);
}

bool writeFor(WriteKind kind, NativeHandle h, const std::uint8_t* data, std::size_t size,
              std::uint64_t offset) {
    const std::span<const std::uint8_t> one[] = {{data, size}};
    return writeFor(kind, h, one, offset);
}

// Flushes the writes of the box file at `path`; false with the reason in lastError().
bool flushBoxWrites(NativeHandle h, const fs::path& path) {
    observe(Step::FlushFile, path);
#ifdef LUMI_STORE_TESTING
    {
        std::lock_guard lock(testing::flushSeamMutex());
        if (const auto& hook = testing::flushHook(); hook && hook(path)) {
#ifdef _WIN32
            SetLastError(ERROR_WRITE_FAULT);
#else
            errno = EIO;
#endif
            return false;
        }
    }
#endif
    return flushWrites(h);
}

// Whether the test build's seam fails this read.
bool readFails([[maybe_unused]] ReadKind kind, [[maybe_unused]] std::size_t size) {
#ifdef LUMI_STORE_TESTING
    if (const auto& hook = testing::readHook()) {
        const auto which =
            kind == ReadKind::Load ? testing::FileRead::Load : testing::FileRead::CompactionSource;
        if (hook(which, size)) {
#ifdef _WIN32
            SetLastError(ERROR_READ_FAULT);
#else
            errno = EIO;
#endif
            return true;
        }
    }
#endif
    return false;
}

// Reads up to `size` bytes at `offset`: the count read, or -1 with the reason in lastError().
long long readFor(ReadKind kind, NativeHandle h, void* buf, std::size_t size,
                  std::uint64_t offset) {
    if (readFails(kind, size)) {
        return -1;
    }
    return readAt(h, buf, size, offset);
}

}  // namespace

struct BoxFile::Handles {
    NativeHandle reader = kNoHandle;
    NativeHandle writer = kNoHandle;
    NativeHandle lock = kNoHandle;
    ~Handles() {
        closeFile(reader);
        closeFile(writer);
        closeFile(lock);
    }
};

fs::path BoxFile::boxPath(const fs::path& home, const std::string& name) {
    return home / fs::u8path(name + kBoxExtension);
}
fs::path BoxFile::lockPath(const fs::path& home, const std::string& name) {
    return home / fs::u8path(name + kLockExtension);
}
fs::path BoxFile::compactionPath(const fs::path& home, const std::string& name) {
    return home / fs::u8path(name + kCompactionExtension);
}

BoxFile::BoxFile(fs::path home, std::string name)
    : home_(std::move(home)), name_(std::move(name)), h_(std::make_unique<Handles>()) {}

BoxFile::~BoxFile() = default;

std::unique_ptr<BoxFile> BoxFile::open(const fs::path& home, const std::string& name,
                                       Reporter& reporter) {
    std::unique_ptr<BoxFile> file(new BoxFile(home, name));
    const fs::path box = boxPath(home, name);
    const fs::path copy = compactionPath(home, name);

    // The lock comes first so that a second process never touches the files of a box that
    // another one holds, not even a compaction copy it is writing.
    file->h_->lock = openFile(lockPath(home, name), true, true);
    if (file->h_->lock == kNoHandle) {
        throw BoxError("Could not create the lock file of box \"" + name + "\": " + lastError());
    }
    if (!lockExclusive(file->h_->lock)) {
        throw BoxError("Box \"" + name + "\" is already open in another process.");
    }

    std::error_code ec;
    const bool haveBox = fs::exists(box, ec);
    const bool haveCopy = fs::exists(copy, ec);
    if (haveBox && haveCopy) {
        fs::remove(copy, ec);
    } else if (!haveBox && haveCopy) {
        if (!renameOver(copy, box)) {
            throw BoxError("Could not restore the compacted file of box \"" + name +
                           "\": " + lastError());
        }
        flushFolderOf(box);
        reporter.compactionRestored(name);
    }
    file->openHandles();
    return file;
}

void BoxFile::openHandles() {
    const fs::path box = boxPath(home_, name_);
    h_->writer = openFile(box, true, false);  // creates an empty box file when there is none
    if (h_->writer == kNoHandle) {
        throw BoxError("Could not open box file \"" + name_ + "\": " + lastError());
    }
    h_->reader = openFile(box, false, false);
    if (h_->reader == kNoHandle) {
        throw BoxError("Could not open box file \"" + name_ + "\": " + lastError());
    }
    if (!fileSize(h_->writer, writePos_)) {
        throw BoxError("Could not read box file \"" + name_ + "\": " + lastError());
    }
}

void BoxFile::closeHandles() {
    closeFile(h_->reader);
    closeFile(h_->writer);
}

BoxFile::Reader BoxFile::reader() {
    std::uint64_t size = 0;
    if (!fileSize(h_->reader, size)) {
        throw BoxError("Could not read box file \"" + name_ + "\": " + lastError());
    }
    if (readFails(ReadKind::Load, static_cast<std::size_t>(size))) {
        throw BoxError("Could not read box file \"" + name_ + "\": " + lastError());
    }
    return Reader(*this, size);
}

std::size_t BoxFile::Reader::readAt(std::uint64_t offset, std::uint8_t* into, std::size_t n) {
    if (offset >= size_) {
        return 0;
    }
    n = static_cast<std::size_t>(std::min<std::uint64_t>(n, size_ - offset));
    const long long got = lumi::store::readAt(file_->h_->reader, into, n, offset);
    if (got < 0) {
        throw BoxError("Could not read box file \"" + file_->name_ + "\": " + lastError());
    }
    return static_cast<std::size_t>(got);
}

void BoxFile::truncate(std::uint64_t size) {
    if (!truncateAt(h_->writer, size)) {
        throw BoxError("Could not truncate box file \"" + name_ + "\": " + lastError());
    }
    writePos_ = size;
}

std::uint64_t BoxFile::append(std::span<const std::span<const std::uint8_t>> pieces) {
    const std::uint64_t start = writePos_;
    std::uint64_t size = 0;
    for (const auto& p : pieces) {
        size += p.size();
    }
    if (!writeFor(WriteKind::Append, h_->writer, pieces, start)) {
        const std::string why = lastError();
        // No partial frame may stay behind for a later append to land after.
        truncateAt(h_->writer, start);
        throw BoxError("Could not write box file \"" + name_ + "\": " + why);
    }
    writePos_ = start + size;
    return start;
}

std::uint64_t BoxFile::appendInPieces(const std::function<void(const PieceWriter&)>& produce) {
    const std::uint64_t start = writePos_;
    std::uint64_t position = start;
    const PieceWriter write = [&](std::span<const std::uint8_t> piece) {
        const std::span<const std::uint8_t> one[] = {piece};
        if (!writeFor(WriteKind::Append, h_->writer, one, position)) {
            throw BoxError("Could not write box file \"" + name_ + "\": " + lastError());
        }
        position += piece.size();
    };
    try {
        produce(write);
    } catch (...) {
        // No partial batch may stay behind for a later append to land after.
        truncateAt(h_->writer, start);
        throw;
    }
    writePos_ = position;
    return start;
}

void BoxFile::flush() {
    std::lock_guard lock(handlesMutex_);
    if (!flushBoxWrites(h_->writer, boxPath(home_, name_))) {
        throw BoxError("Could not flush box file \"" + name_ + "\": " + lastError());
    }
}

void BoxFile::compact(const std::vector<LiveFrame>& frames) {
    const fs::path box = boxPath(home_, name_);
    const fs::path copyPath = compactionPath(home_, name_);
    NativeHandle copy = openFile(copyPath, true, true);
    if (copy == kNoHandle) {
        throw BoxError("Could not compact box: " + lastError());
    }
    struct CopyCloser {
        NativeHandle& h;
        ~CopyCloser() { closeFile(h); }
    } closer{copy};

    std::vector<std::uint8_t> in(kCompactionBufferSize);
    std::uint64_t inStart = 0;
    std::size_t inLength = 0;
    std::vector<std::uint8_t> out;
    out.reserve(kCompactionBufferSize * 2);
    std::uint64_t copyPos = 0;
    auto flush = [&] {
        if (!writeFor(WriteKind::CompactionCopy, copy, out.data(), out.size(), copyPos)) {
            throw BoxError("Could not compact box: " + lastError());
        }
        copyPos += out.size();
        out.clear();
    };

    for (const auto& f : frames) {
        if (f.offset < inStart || f.offset + f.length > inStart + inLength) {
            // Refill from this frame on; the buffer grows for a frame larger than it.
            if (in.size() < f.length) {
                in.resize(f.length);
            }
            const long long got =
                readFor(ReadKind::CompactionSource, h_->reader, in.data(), in.size(), f.offset);
            if (got < 0) {
                throw BoxError("Could not compact box: " + lastError());
            }
            inStart = f.offset;
            inLength = static_cast<std::size_t>(got);
            if (inLength < f.length) {
                throw BoxError(messages::kCompactEof);
            }
        }
        const auto* p = in.data() + (f.offset - inStart);
        out.insert(out.end(), p, p + f.length);
        if (out.size() >= kCompactionBufferSize) {
            flush();
        }
    }
    if (!out.empty()) {
        flush();
    }
    if (!flushCopy(copy, copyPath)) {
        throw BoxError("Could not compact box: " + lastError());
    }
    closeFile(copy);

    // A flush waits until the handles are open again, on the new file.
    std::lock_guard lock(handlesMutex_);
    closeHandles();
    if (!renameOver(copyPath, box)) {
        const std::string why = lastError();
        openHandles();
        throw BoxError("Could not compact box: " + why);
    }
    flushFolderOf(box);
    openHandles();
}

}  // namespace lumi::store
