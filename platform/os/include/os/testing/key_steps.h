#pragma once

// A seam that lets the data-protection tests see the steps that decide what a power loss leaves
// of a new protection key. It exists only in the test build (lumi::os_testing).
#ifndef LUMI_OS_TESTING
#error "os/testing/key_steps.h needs the test build of the os library (link lumi::os_testing)"
#endif

#include <filesystem>
#include <functional>

namespace os::testing {

// In order: the new key's bytes flushed to the disk, the key linked into place, and a folder's
// entries flushed to the disk.
enum class KeyStep { FlushFile, Link, FlushFolder };
using KeyStepObserver = std::function<void(KeyStep, const std::filesystem::path&)>;
void setKeyStepObserver(KeyStepObserver observer);

}  // namespace os::testing
