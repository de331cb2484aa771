// The real program, quizharbor.exe over the engine of this build, started as a user starts it:
// its window, the first frame, the title bar, the arguments reaching the application, the exit
// codes.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr const wchar_t kHostClass[] = L"LUMIPREP_HOST_WINDOW";
constexpr const wchar_t kPersonalize[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
constexpr auto kDeadline = std::chrono::seconds(60);

// Sets (or, with no value, removes) a DWORD of the current user; gives back the earlier value.
std::optional<DWORD> setUserDword(const wchar_t* key, const wchar_t* name,
                                  std::optional<DWORD> value) {
    std::optional<DWORD> before;
    DWORD old = 0;
    DWORD size = sizeof(old);
    if (::RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_REG_DWORD, nullptr, &old, &size) ==
        ERROR_SUCCESS) {
        before = old;
    }
    if (value) {
        EXPECT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, key, name, REG_DWORD, &*value,
                                    sizeof(DWORD)),
                  ERROR_SUCCESS);
    } else {
        ::RegDeleteKeyValueW(HKEY_CURRENT_USER, key, name);
    }
    return before;
}

struct FoundWindow {
    DWORD process = 0;
    HWND window = nullptr;
};

BOOL CALLBACK findHostWindow(HWND window, LPARAM data) {
    auto* found = reinterpret_cast<FoundWindow*>(data);
    DWORD process = 0;
    ::GetWindowThreadProcessId(window, &process);
    wchar_t name[64] = {};
    ::GetClassNameW(window, name, 64);
    if (process == found->process && std::wstring(name) == kHostClass) {
        found->window = window;
        return FALSE;
    }
    return TRUE;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One copy of the program in a folder of its own, laid out as a test case wants.
class WindowsHost : public ::testing::Test {
  protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH];
        ASSERT_GT(::GetTempPathW(MAX_PATH, temp), 0u);
        folder_ = fs::path(temp) /
                  ("lumi-host-" + std::to_string(::GetCurrentProcessId()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        const fs::path build(LUMI_BUILD_DIR);
        fs::copy_file(build / "quizharbor.exe", folder_ / "quizharbor.exe");
        fs::copy_file(build / "engine.dll", folder_ / "engine.dll");
    }
    void TearDown() override {
        if (process_.hProcess != nullptr) {
            if (::WaitForSingleObject(process_.hProcess, 0) != WAIT_OBJECT_0) {
                ::TerminateProcess(process_.hProcess, 99);
                ::WaitForSingleObject(process_.hProcess, 10000);
            }
            ::CloseHandle(process_.hThread);
            ::CloseHandle(process_.hProcess);
        }
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }

    void addData(bool assets, bool appLibrary) {
        fs::create_directories(folder_ / "data");
        if (assets) {
            fs::create_directories(folder_ / "data" / "assets");
        }
        if (appLibrary) {
            fs::copy_file(fs::path(LUMI_BUILD_DIR) / "data" / "app.so",
                          folder_ / "data" / "app.so");
        }
    }

    // Starts the program with its standard error going to a file; `commandTail` follows the
    // program's name on the command line as it stands.
    void start(const std::wstring& commandTail = {}) {
        SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
        HANDLE err = ::CreateFileW((folder_ / "stderr.txt").c_str(), GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(err, INVALID_HANDLE_VALUE);
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = err;
        startup.hStdError = err;
        const fs::path exe = folder_ / "quizharbor.exe";
        std::wstring command = L"\"" + exe.wstring() + L"\"" + commandTail;
        const BOOL started = ::CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, TRUE,
                                              0, nullptr, folder_.c_str(), &startup, &process_);
        ::CloseHandle(err);
        ASSERT_TRUE(started) << "cannot start the program: " << ::GetLastError();
    }

    // The program's window once it is visible; null when it has not shown itself by the
    // deadline or the program ended first.
    HWND waitForVisibleWindow() {
        const auto until = std::chrono::steady_clock::now() + kDeadline;
        while (std::chrono::steady_clock::now() < until) {
            FoundWindow found{process_.dwProcessId, nullptr};
            ::EnumWindows(findHostWindow, reinterpret_cast<LPARAM>(&found));
            if (found.window != nullptr && ::IsWindowVisible(found.window)) {
                return found.window;
            }
            if (::WaitForSingleObject(process_.hProcess, 0) == WAIT_OBJECT_0) {
                return nullptr;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return nullptr;
    }

    // The exit code, or 98 (with a failure) when the program has not ended by the deadline.
    DWORD waitForExit() {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(kDeadline);
        if (::WaitForSingleObject(process_.hProcess, static_cast<DWORD>(ms.count())) !=
            WAIT_OBJECT_0) {
            ADD_FAILURE() << "the program did not end by the deadline";
            return 98;
        }
        DWORD code = 97;
        ::GetExitCodeProcess(process_.hProcess, &code);
        return code;
    }

    // Standard error in text mode, with its CR LF line ends as plain LF.
    std::string output() const {
        std::string text = readFile(folder_ / "stderr.txt");
        std::erase(text, '\r');
        return text;
    }

    fs::path folder_;
    PROCESS_INFORMATION process_{};
};

TEST_F(WindowsHost, ShowsItsWindowAfterTheFirstFrameAndExitsWithZeroWhenClosed) {
    const auto theme = setUserDword(kPersonalize, L"AppsUseLightTheme", DWORD{0});
    addData(true, true);
    // Two plain arguments, one with a space and a letter outside ASCII, and an empty one.
    start(L" first \"zweites \u00fcber\" \"\"");
    HWND window = waitForVisibleWindow();
    ASSERT_NE(window, nullptr) << output();

    wchar_t title[64] = {};
    ::GetWindowTextW(window, title, 64);
    EXPECT_EQ(std::wstring(title), L"Lumiprep");
    RECT frame{};
    ASSERT_TRUE(::GetWindowRect(window, &frame));
    const UINT dpi = ::GetDpiForWindow(window);
    const double scale = dpi == 0 ? 1.0 : dpi / 96.0;
    EXPECT_EQ(frame.left, static_cast<LONG>(10 * scale));
    EXPECT_EQ(frame.top, static_cast<LONG>(10 * scale));
    EXPECT_EQ(frame.right - frame.left, static_cast<LONG>(1280 * scale));
    EXPECT_EQ(frame.bottom - frame.top, static_cast<LONG>(720 * scale));
    const LONG style = ::GetWindowLongW(window, GWL_STYLE);
    EXPECT_EQ(style & WS_OVERLAPPEDWINDOW, WS_OVERLAPPEDWINDOW);
    // The engine's view fills the client area as the window's one child.
    HWND view = ::GetWindow(window, GW_CHILD);
    ASSERT_NE(view, nullptr);
    RECT client{};
    RECT content{};
    ::GetClientRect(window, &client);
    ::GetClientRect(view, &content);
    EXPECT_EQ(content.right, client.right);
    EXPECT_EQ(content.bottom, client.bottom);
    EXPECT_TRUE(::IsWindowVisible(view));

    // The theme is read again when the system's colours change.
    setUserDword(kPersonalize, L"AppsUseLightTheme", DWORD{1});
    ::SendMessageW(window, WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0);

    ::PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(waitForExit(), 0u) << output();
    setUserDword(kPersonalize, L"AppsUseLightTheme", theme);

    const std::string out = output();
    const auto created = out.find("window \"Lumiprep\" created at");
    const auto hidden = out.find("visible: no", created);
    const auto shown = out.find("first frame drawn, window shown, visible: yes");
    ASSERT_NE(created, std::string::npos) << out;
    EXPECT_NE(hidden, std::string::npos) << "created visible:\n" << out;
    EXPECT_NE(shown, std::string::npos) << out;
    const auto dark = out.find("title bar: dark");
    const auto light = out.find("title bar: light");
    EXPECT_NE(dark, std::string::npos) << out;
    EXPECT_NE(light, std::string::npos) << out;
    EXPECT_LT(dark, light);
    // The arguments after the program's name, in order, as UTF-8.
    const std::string arguments = "app: entry with 3 arguments\n"
                                  "app: argument 0: [first]\n"
                                  "app: argument 1: [zweites \xc3\xbc" "ber]\n"
                                  "app: argument 2: []\n";
    EXPECT_NE(out.find(arguments), std::string::npos) << out;
    // The application ran only once the window existed, and the window showed after it.
    EXPECT_LT(created, out.find("app: entry"));
    EXPECT_LT(out.find("app: entry"), shown);
}

TEST_F(WindowsHost, ThemeValueMissingLeavesTheTitleBarAlone) {
    const auto theme = setUserDword(kPersonalize, L"AppsUseLightTheme", std::nullopt);
    addData(true, true);
    start();
    HWND window = waitForVisibleWindow();
    ASSERT_NE(window, nullptr) << output();
    ::PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(waitForExit(), 0u);
    setUserDword(kPersonalize, L"AppsUseLightTheme", theme);
    EXPECT_EQ(output().find("title bar:"), std::string::npos) << output();
}

TEST_F(WindowsHost, ExitsWithOneWithoutShowingAWindowWhenTheEngineCannotStart) {
    struct Case {
        const char* what;
        bool data;
        bool assets;
        bool appLibrary;
        const char* error;
    };
    const Case cases[] = {
        {"no data folder", false, false, false, "the engine folder is missing"},
        {"no asset directory", true, false, true, "the asset directory is missing"},
        {"no application library", true, true, false, "the application library is missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(folder_ / "data");
        if (c.data) {
            addData(c.assets, c.appLibrary);
        }
        start();
        EXPECT_EQ(waitForExit(), 1u);
        const std::string out = output();
        EXPECT_NE(out.find(c.error), std::string::npos) << out;
        EXPECT_EQ(out.find("window shown"), std::string::npos) << out;
        EXPECT_EQ(out.find("app: entry"), std::string::npos) << out;
        ::CloseHandle(process_.hThread);
        ::CloseHandle(process_.hProcess);
        process_ = {};
    }
}

}  // namespace
