// The PDF library's two heavy paths, on the real rendering plugin and the local document server:
//
// - Viewer300Pages: the viewer opens the generated 300-page document in a 1280 x 720 window
//   and turns every page with its Next Page button, waiting each time until the pages in view are
//   drawn. Reports the longest time the UI thread spent on one event (every paint, every render
//   result, every click), how many events took 16 ms or more, and the viewer's peak resident
//   memory above the window it is shown in against the file's size (memory_per_file_size). The
//   window's own backing store is the toolkit's, paid by any screen shown in it. Beside that:
//   what the window alone takes before the viewer is pushed (its backing store is made again, as
//   the allocator may have handed the closed window's back to the system), the longest event of
//   its first paint, and the peak above the baseline, window included. The baseline is the
//   process after the toolkit, the rendering plugin and the store are up and a small document
//   has been shown once and closed.
// - Download50MB: the download client fetches the generated 50 MB file from the local server to
//   disk. Reports the rate and how far resident memory rose during the transfer.
//
// Both use QT_QPA_PLATFORM as set, else offscreen.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QToolButton>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <vector>

#include <QCoro/QCoroTask>

#include "build_settings.h"
#include "engine/binding.h"
#include "engine/navigator.h"
#include "engine/plugin_registrar.h"
#include "lumi/store/store.h"
#include "pdf_render_plugin.h"
#include "pdfread/download_client.h"
#include "pdfread/download_manager.h"
#include "pdfread/pdf_viewer.h"
#include "settings_store.h"
#include "test_server.h"

namespace {

const QString kThreeHundredPages =
    QStringLiteral("interview-transcripts-2017-2023-compilation.pdf");
const QString kFivePages = QStringLiteral("h-class-6.pdf");
const QString kLarge = QStringLiteral("answer-sheet-sample-candidate-i-2023-complete-scan.pdf");
constexpr qint64 kFrameBudgetNs = 16'000'000;

QString generatedDocument(const QString& name) {
    return QStringLiteral(LUMI_BUILD_DIR "/documents/") + name;
}

qint64 residentBytes() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return qint64(resident) * 4096;
}

// Times every event the UI thread handles; an event handled inside another (a nested loop)
// counts with the outer one.
class MeteredApplication : public QApplication {
  public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override {
        if (QThread::currentThread() != thread()) {
            return QApplication::notify(receiver, event);
        }
        if (depth_++ > 0) {
            const bool handled = QApplication::notify(receiver, event);
            --depth_;
            return handled;
        }
        const QEvent::Type type = event->type();
        const char* className = receiver->metaObject()->className();  // static text
        QElapsedTimer timer;
        timer.start();
        const bool handled = QApplication::notify(receiver, event);
        --depth_;
        const qint64 ns = timer.nsecsElapsed();
        longestNs = std::max(longestNs, ns);
        if (ns >= kFrameBudgetNs) {
            ++overBudget;
            // Which events they were, so a figure over the budget can be looked into.
            if (metering) {
                std::fprintf(stderr, "over 16 ms: %.1f ms, event %d to %s\n", double(ns) / 1e6,
                             int(type), className);
            }
        }
        ++events;
        return handled;
    }

    void resetMeter() {
        metering = true;
        longestNs = 0;
        overBudget = 0;
        events = 0;
    }

    qint64 longestNs = 0;
    qint64 overBudget = 0;
    qint64 events = 0;
    bool metering = false;  // set once a benchmark starts counting

  private:
    int depth_ = 0;
};

MeteredApplication* app = nullptr;

bool spinUntil(const std::function<bool()>& done, int limitMs) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limitMs) {
            return false;
        }
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Runs a task on the event loop until it ends or the deadline passes; false on either failure.
bool run(QCoro::Task<void> task, int limitMs) {
    auto outcome = std::make_shared<int>(0);  // 0 running, 1 done, 2 threw
    [](QCoro::Task<void> task, std::shared_ptr<int> outcome) -> QCoro::Task<void> {
        try {
            co_await std::move(task);
            *outcome = 1;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "failed: %s\n", e.what());
            *outcome = 2;
        }
    }(std::move(task), outcome);
    return spinUntil([&] { return *outcome != 0; }, limitMs) && *outcome == 1;
}

// A navigator in a 1280 x 720 window with a blank screen under the viewer.
struct Window {
    engine::Navigator navigator;
    Window() {
        navigator.push(new QWidget);
        navigator.resize(1280, 720);
        navigator.show();
    }
};

// Opens the file in a viewer and waits until its first pages are drawn.
lumi::_PDFViewerState* openViewer(Window& window, const QString& path) {
    auto* viewer = new lumi::PDFViewer(path, QStringLiteral("A document"));
    window.navigator.push(viewer);
    lumi::_PDFViewerState* state = viewer->state();
    const bool shown = spinUntil(
        [state] {
            return !state->isLoading() && state->documentView() != nullptr &&
                   state->documentView()->isSettled();
        },
        30000);
    return shown ? state : nullptr;
}

qint64 baselineBytes = 0;

void Viewer300Pages(benchmark::State& state) {
    const QString path = generatedDocument(kThreeHundredPages);
    const qint64 fileBytes = QFile(path).size();
    for (auto _ : state) {
        app->resetMeter();
        Window window;
        const bool painted = spinUntil(
            [&] {
                const QWindow* handle = window.navigator.windowHandle();
                return handle != nullptr && handle->isExposed();
            },
            5000);
        window.navigator.repaint();
        // The window's own first paint is kept apart: the program opens a document in the window
        // it has, while here the window is new and its backing store is made (and its memory
        // touched) first. The events of opening and paging are counted from the push on.
        const double windowPaintMs = double(app->longestNs) / 1e6;
        app->resetMeter();
        const qint64 windowBytes = residentBytes();
        qint64 peak = windowBytes;
        lumi::_PDFViewerState* viewer = painted ? openViewer(window, path) : nullptr;
        if (viewer == nullptr || viewer->pageCount() != 300) {
            state.SkipWithError("the document did not open");
            return;
        }
        QToolButton* next = viewer->barButton(QStringLiteral("Next Page"));
        lumi::PdfDocumentView* view = viewer->documentView();
        for (int page = 2; page <= 300; ++page) {
            next->click();
            const bool drawn = spinUntil(
                [&] { return viewer->currentPage() == page && view->isSettled(); }, 30000);
            if (!drawn) {
                state.SkipWithError("a page was not drawn");
                return;
            }
            peak = std::max(peak, residentBytes());
        }
        state.counters["longest_event_ms"] = double(app->longestNs) / 1e6;
        state.counters["events_over_16ms"] = double(app->overBudget);
        state.counters["events"] = double(app->events);
        state.counters["file_MB"] = double(fileBytes) / 1e6;
        state.counters["memory_MB"] = double(peak - windowBytes) / 1e6;
        state.counters["memory_per_file_size"] = double(peak - windowBytes) / double(fileBytes);
        state.counters["window_first_paint_ms"] = windowPaintMs;
        state.counters["window_MB"] = double(windowBytes - baselineBytes) / 1e6;
        state.counters["memory_over_baseline_MB"] = double(peak - baselineBytes) / 1e6;
        state.counters["memory_over_baseline_per_file_size"] =
            double(peak - baselineBytes) / double(fileBytes);
    }
}
BENCHMARK(Viewer300Pages)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

void Download50MB(benchmark::State& state) {
    lumi::test::TestServer server;
    if (!server.ok()) {
        state.SkipWithError("the local server did not start");
        return;
    }
    build_settings::overrideForTesting(server.settings());
    QTemporaryDir dir;
    const QString target = dir.filePath(kLarge);
    const qint64 fileBytes = QFile(generatedDocument(kLarge)).size();
    for (auto _ : state) {
        QFile::remove(target);
        lumi::DownloadClient client;
        const qint64 before = residentBytes();
        qint64 peak = before;
        auto transfer = [](lumi::DownloadClient* client, QUrl url, QString path,
                           qint64* peak) -> QCoro::Task<void> {
            auto download = client->download(
                url, path, [peak](qint64, qint64) { *peak = std::max(*peak, residentBytes()); });
            co_await std::move(download);
        }(&client, lumi::DownloadManager::downloadAddress(kLarge), target, &peak);
        if (!run(std::move(transfer), 120000) || QFile(target).size() != fileBytes) {
            state.SkipWithError("the download failed");
            return;
        }
        state.counters["memory_growth_MB"] = double(peak - before) / 1e6;
    }
    state.counters["file_MB"] = double(fileBytes) / 1e6;
    state.SetBytesProcessed(state.iterations() * fileBytes);
}
BENCHMARK(Download50MB)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    static int qtArgc = 1;
    static char name[] = "pdf_bench";
    static char* qtArgv[] = {name, nullptr};
    app = new MeteredApplication(qtArgc, qtArgv);
    engine::Binding::ensureInitialized().setAssetDirectory(QStringLiteral(LUMI_ASSETS_DIR));
    auto registrar = std::make_unique<engine::PluginRegistrar>(
        plugins::kPdfRenderRegistrarKey, &engine::Binding::ensureInitialized().messenger(),
        nullptr);
    plugins::registerPdfRenderPlugin(registrar.get());

    QTemporaryDir home;
    lumi::store::Store& store = lumi::store::Store::instance();
    store.setHome(home.path().toStdString());
    auto opening = [](lumi::store::Store* store) -> QCoro::Task<void> {
        auto open = store->openBox(lumi::kSettingsBoxName);
        co_await std::move(open);
    }(&store);
    if (!run(std::move(opening), 20000)) {
        std::fprintf(stderr, "the settings box did not open\n");
        return 1;
    }
    {
        Window window;
        if (openViewer(window, generatedDocument(kFivePages)) == nullptr) {
            std::fprintf(stderr, "the small document did not open\n");
            return 1;
        }
    }
    QApplication::processEvents();
    baselineBytes = residentBytes();

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    registrar.reset();
    return 0;
}
