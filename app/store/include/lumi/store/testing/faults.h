#pragma once

// Seams that let the store's tests break its file calls on purpose. They exist only in the
// store's test build (the lumi::store_testing library); the application's store has none.
#ifndef LUMI_STORE_TESTING
#error "lumi/store/testing/faults.h needs the store's test build (link lumi::store_testing)"
#endif

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>

namespace lumi::store::testing {

// The hook sees each write before it happens; returning a value makes that write put down
// only `bytesWritten` bytes and then fail as a full disk does.
enum class FileWrite { Append, CompactionCopy };
struct WriteFault {
    std::size_t bytesWritten = 0;
};
using WriteFaultHook = std::function<std::optional<WriteFault>(FileWrite, std::size_t size)>;
void setWriteFaultHook(WriteFaultHook hook);

// The hook sees each read of a box file before it happens; returning true makes that read fail
// with an input/output error before any byte arrives.
enum class FileRead { Load, CompactionSource };
using ReadFaultHook = std::function<bool(FileRead, std::size_t size)>;
void setReadFaultHook(ReadFaultHook hook);

// The observer sees, in order, each step that decides what a power loss leaves: a file's
// written bytes flushed to the disk, a rename, and a folder's entries flushed to the disk. It is
// called on the thread that takes the step, the store's flusher for a box's ordinary writes, one
// call at a time; once the setter returns, the old observer is not called any more.
enum class FileStep { FlushFile, Rename, FlushFolder };
using FileStepObserver = std::function<void(FileStep, const std::filesystem::path&)>;
void setFileStepObserver(FileStepObserver observer);

// The hook sees each flush of a box file's writes, after the observer, on the same terms;
// returning true makes that flush fail with an input/output error.
using FlushFaultHook = std::function<bool(const std::filesystem::path& boxFile)>;
void setFlushFaultHook(FlushFaultHook hook);

}  // namespace lumi::store::testing
