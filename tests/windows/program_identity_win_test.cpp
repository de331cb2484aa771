// The known folder and the version resource as the store names its data folder from them,
// read from the built quizharbor.exe.
#include "os/program_identity_win.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "build_settings.h"

namespace fs = std::filesystem;

namespace {

// Each char becomes one wchar_t with the same value, so the result matches the text only when
// every character is ASCII.
std::wstring wide(const std::string& s) {
    return std::wstring(s.begin(), s.end());  // the build's names are ASCII
}

// The version and resource checks read the built application at this path, not the running test
// binary, which has no version resource of its own.
const fs::path kProgram = fs::path(LUMI_BUILD_DIR) / "quizharbor.exe";

TEST(WindowsProgramIdentity, RoamingAppDataIsTheUsersFolder) {
    const auto folder = os::roamingAppDataFolder();
    ASSERT_TRUE(folder);
    EXPECT_TRUE(folder->is_absolute()) << folder->string();
    EXPECT_TRUE(fs::is_directory(*folder)) << folder->string();
    // A per-user roaming folder is expected to end in AppData\Roaming, as in the usual profile
    // layout.
    EXPECT_EQ(folder->filename(), L"Roaming");
    EXPECT_EQ(folder->parent_path().filename(), L"AppData");
}

TEST(WindowsProgramIdentity, ProgramFileIsTheRunningExecutable) {
    const auto program = os::programFile();
    ASSERT_TRUE(program);
    // programFile names the executable of the running process, which here is the test binary.
    EXPECT_EQ(program->filename(), L"windows_os_test.exe");
    EXPECT_TRUE(fs::is_regular_file(*program));
}

TEST(WindowsProgramIdentity, VersionStringsOfTheBuiltProgram) {
    ASSERT_TRUE(fs::exists(kProgram)) << kProgram.string();
    const auto& s = build_settings::current();
    // Each entry pairs a field name in the version resource with the build setting it must match.
    // FileDescription and InternalName both carry the product name, and OriginalFilename carries
    // the product name plus ".exe".
    const std::pair<std::wstring, std::string> cases[] = {
        {L"CompanyName", s.companyName},
        {L"ProductName", s.productName},
        {L"FileDescription", s.productName},
        {L"InternalName", s.productName},
        {L"OriginalFilename", s.productName + ".exe"},
        {L"FileVersion", s.productVersion},
        {L"ProductVersion", s.productVersion},
    };
    for (const auto& [name, expected] : cases) {
        // Streaming the field name labels which case failed. Narrowing it back to char is lossless
        // because every field name is ASCII.
        EXPECT_EQ(os::versionString(kProgram, name), wide(expected))
            << std::string(name.begin(), name.end());
    }
    // A field the resource does not define gives nullopt, not an empty string.
    EXPECT_EQ(os::versionString(kProgram, L"LegalTrademarks"), std::nullopt);
}

TEST(WindowsProgramIdentity, UnicodeBlockIsTheFallbackAndNoResourceIsNothing) {
    const fs::path library = fs::path(LUMI_BUILD_DIR) / "tests" / "unicode_version.dll";
    // These values come from the string block tagged with code page 04b0 (Unicode), which
    // versionString has to fall back to.
    EXPECT_EQ(os::versionString(library, L"CompanyName"), L"Unicode Block Co");
    EXPECT_EQ(os::versionString(library, L"ProductName"), L"only-04b0");
    // This test program has no version resource; a missing file has none either.
    EXPECT_EQ(os::versionString(*os::programFile(), L"CompanyName"), std::nullopt);
    EXPECT_EQ(os::versionString(fs::path(LUMI_BUILD_DIR) / "no-such.exe", L"CompanyName"),
              std::nullopt);
}

TEST(WindowsProgramIdentity, ProgramCarriesItsIconManifestAndFileVersion) {
    // Loading as a data file and image resource maps only the resources, without running the
    // program or resolving its imports.
    HMODULE module = ::LoadLibraryExW(kProgram.c_str(), nullptr,
                                      LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module, nullptr) << ::GetLastError();
    EXPECT_NE(::FindResourceW(module, MAKEINTRESOURCEW(101), MAKEINTRESOURCEW(14)), nullptr)
        << "no icon group 101";  // RT_GROUP_ICON
    HRSRC manifest = ::FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    ASSERT_NE(manifest, nullptr) << "no manifest";  // RT_MANIFEST
    // The pointer from LockResource points into the loaded module, so the manifest is copied into
    // text before FreeLibrary unmaps it.
    const auto* bytes = static_cast<const char*>(::LockResource(::LoadResource(module, manifest)));
    const std::string text(bytes, ::SizeofResource(module, manifest));
    // asInvoker asks for no elevation, and PerMonitorV2 sets the DPI awareness mode.
    EXPECT_NE(text.find("asInvoker"), std::string::npos);
    EXPECT_NE(text.find("PerMonitorV2"), std::string::npos);
    ::FreeLibrary(module);

    DWORD ignored = 0;
    // The size call returns 0 when there is no version resource, and the empty check below catches
    // that.
    std::vector<BYTE> info(::GetFileVersionInfoSizeW(kProgram.c_str(), &ignored));
    ASSERT_FALSE(info.empty());
    ASSERT_TRUE(::GetFileVersionInfoW(kProgram.c_str(), 0, static_cast<DWORD>(info.size()),
                                      info.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // The root query "\\" gives the fixed-size block that holds the numeric versions.
    ASSERT_TRUE(::VerQueryValueW(info.data(), L"\\", reinterpret_cast<LPVOID*>(&fixed), &length));
    // 1.0.4.1 from the build settings.
    const std::string version = std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
                                std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
                                std::to_string(HIWORD(fixed->dwFileVersionLS)) + "." +
                                std::to_string(LOWORD(fixed->dwFileVersionLS));
    EXPECT_EQ(version, build_settings::current().fileVersion);
}

}  // namespace
