/*
 * Tests ViewController startup against a test project. It covers the project folder layout,
 * running the application library's entry point with its arguments, and the one-time next-frame
 * callback. It also checks that the first frame lays out the root without painting, that plugin
 * registrars share the binding's messenger, and which error is reported when part of the project
 * is missing. testProject points at the built test library beside its assets and sets three entry
 * arguments. testRoot reads back the label the entry made as the binding's root, whose text shows
 * which entry ran and what it received.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QTemporaryDir>

#include "engine/binding.h"
#include "engine/channels.h"
#include "engine/embedding.h"
#include "engine/plugin_registrar.h"
#include "qt_fixture.h"

namespace engine {
namespace {

using engine_test::application;
using engine_test::drainEvents;
using engine_test::spinUntil;

// The test application library built beside an asset directory, as data/ beside the program.
const std::string kProjectDir = TEST_PROJECT_DIR;

class ViewControllerTest : public ::testing::Test {
  protected:
    ViewControllerTest() { application(); }

    // Fresh project for each test: the folder layout from kProjectDir plus three entry arguments.
    static EngineProject testProject() {
        EngineProject project = EngineProject::fromFolder(kProjectDir);
        // The arguments are a plain one, a word with non-ASCII UTF-8 bytes, and an empty string.
        project.entrypointArguments = {"--first", "zw\xc3\xb6lf", ""};
        return project;
    }

    // Returns the binding's root as a QLabel, or null while there is no binding or its root is not
    // a label.
    static QLabel* testRoot() {
        Binding* binding = Binding::instance();
        return binding ? qobject_cast<QLabel*>(binding->root()) : nullptr;
    }
};

TEST_F(ViewControllerTest, ProjectLayoutIsRelativeToTheFolder) {
    // Paths are joined onto the folder exactly as given, and no entry point is set.
    const EngineProject project = EngineProject::fromFolder("data");
    EXPECT_EQ(project.assetsPath, "data/assets");
    EXPECT_EQ(project.icuDataPath, "data/icudtl.dat");
    EXPECT_EQ(project.aotLibraryPath, "data/app.so");
    EXPECT_TRUE(project.entryPoint.empty());
}

TEST_F(ViewControllerTest, RunsTheEntryAndCallsBackAfterTheFirstFrame) {
    ViewController controller(800, 600, testProject());
    ASSERT_TRUE(controller.hasEngine()) << controller.startError();
    ASSERT_TRUE(controller.hasView());
    EXPECT_EQ(controller.view()->size(), QSize(800, 600));
    // The native handle is the view widget's own pointer.
    EXPECT_EQ(reinterpret_cast<QWidget*>(controller.nativeViewHandle()), controller.view());

    int frames = 0;
    bool rootExistedAtFrame = false;
    // Records whether the root existed when the first frame came.
    controller.setNextFrameCallback([&] {
        ++frames;
        rootExistedAtFrame = testRoot() != nullptr;
    });
    // The entry waits for the event loop, so plugins registered now are in place before it.
    EXPECT_EQ(testRoot(), nullptr);
    ASSERT_TRUE(spinUntil([&] { return frames == 1; }));
    EXPECT_TRUE(rootExistedAtFrame);

    // The arguments arrive as UTF-8, in order, empty ones kept.
    ASSERT_NE(testRoot(), nullptr);
    // The "default:" prefix comes first, then the three arguments joined by '|', so the empty last
    // one leaves a trailing bar.
    EXPECT_EQ(testRoot()->text(), QString::fromUtf8("default:--first|zw\xc3\xb6lf|"));
    EXPECT_EQ(testRoot()->parentWidget(), controller.view());
    // The asset directory is the project's assets folder, in cleaned form.
    EXPECT_EQ(Binding::instance()->assetDirectory(),
              QDir::cleanPath(QString::fromStdString(kProjectDir + "/assets")));

    // One-time: a redraw does not call it again; a new callback is called after the next frame.
    controller.forceRedraw();
    drainEvents();
    EXPECT_EQ(frames, 1);
    bool second = false;
    controller.setNextFrameCallback([&] { second = true; });
    ASSERT_TRUE(spinUntil([&] { return second; }));
    EXPECT_EQ(frames, 1);
}

// Counts the paints that reach widgets of one object name.
class PaintCounter : public QObject {
  public:
    // Installed on the application, so the filter sees the events of every object.
    explicit PaintCounter(QString name) : name_(std::move(name)) {
        QApplication::instance()->installEventFilter(this);
    }
    int paints = 0;

  protected:
    // Counts Paint events on objects with the watched name, and returns false so every event still
    // reaches its target.
    bool eventFilter(QObject* target, QEvent* event) override {
        if (event->type() == QEvent::Paint && target->objectName() == name_) {
            ++paints;
        }
        return false;
    }

  private:
    QString name_;
};

// The frame readies the root for the window's first paint (laid out over the whole view) and
// paints nothing itself: a picture of the hidden view would be thrown away, a second paint before
// the first visible one.
TEST_F(ViewControllerTest, TheFrameLaysTheRootOutAndLeavesThePaintToTheShownView) {
    // The counter exists before the controller, so no paint of the root is missed.
    PaintCounter counter(QStringLiteral("testRoot"));
    ViewController controller(640, 480, testProject());
    ASSERT_TRUE(controller.hasView()) << controller.startError();
    bool framed = false;
    QRect rootAtFrame;
    int paintsAtFrame = -1;
    controller.setNextFrameCallback([&] {
        framed = true;
        rootAtFrame = testRoot() ? testRoot()->geometry() : QRect();
        paintsAtFrame = counter.paints;
    });
    ASSERT_TRUE(spinUntil([&] { return framed; }));
    // At the first frame, the root fills the whole 640 by 480 view and has not been painted.
    EXPECT_EQ(rootAtFrame, QRect(0, 0, 640, 480));
    EXPECT_EQ(paintsAtFrame, 0);

    // Only showing the view brings the first paint.
    controller.view()->show();
    EXPECT_TRUE(spinUntil([&] { return counter.paints > 0; }));
    controller.view()->hide();
}

TEST_F(ViewControllerTest, NamedEntryPointIsUsed) {
    EngineProject project = testProject();
    // Selects other_entry, whose root text starts with "other:".
    project.entryPoint = "other_entry";
    ViewController controller(100, 100, project);
    ASSERT_TRUE(controller.hasView()) << controller.startError();
    ASSERT_TRUE(spinUntil([&] { return testRoot() != nullptr; }));
    EXPECT_TRUE(testRoot()->text().startsWith("other:"));
}

TEST_F(ViewControllerTest, RegistrarsShareTheBindingsMessengerAndEndWithTheEngine) {
    auto controller = std::make_unique<ViewController>(100, 100, testProject());
    ASSERT_TRUE(controller->hasEngine());
    // Asking twice with one key gives the same registrar, and a new key gives a different one.
    PluginRegistrar* registrar = controller->registrarForPlugin("EchoPlugin");
    ASSERT_NE(registrar, nullptr);
    EXPECT_EQ(controller->registrarForPlugin("EchoPlugin"), registrar);
    EXPECT_NE(controller->registrarForPlugin("OtherPlugin"), registrar);
    EXPECT_EQ(registrar->key(), "EchoPlugin");
    EXPECT_EQ(registrar->view(), controller->view());
    EXPECT_EQ(registrar->messenger(), &Binding::ensureInitialized().messenger());

    // The handler keeps the responder so that a reply can be sent after the controller is gone.
    BinaryResponderPtr held;
    registrar->messenger()->setMessageHandler(
        "slow", [&](const ByteBuffer&, BinaryResponderPtr r) { held = std::move(r); });
    bool replied = false;
    Binding::instance()->messenger().send("slow", {},
                                          [&](std::optional<ByteBuffer>) { replied = true; });
    ASSERT_TRUE(spinUntil([&] { return held != nullptr; }));

    // Closing the window releases the controller: the engine is gone and late replies drop.
    controller.reset();
    held->reply({1});
    drainEvents();
    EXPECT_FALSE(replied);
    EXPECT_EQ(Binding::instance()->root(), nullptr);
}

TEST_F(ViewControllerTest, MissingPiecesLeaveNoEngineAndNoView) {
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    const std::string tmp = empty.path().toStdString();
    QDir(empty.path()).mkpath("data/assets");
    QDir(empty.path()).mkpath("noassets");

    struct Case {
        const char* name;
        EngineProject project;
        const char* error;
    };
    EngineProject noEntry = testProject();
    noEntry.entryPoint = "no_such_entry";
    EngineProject notALibrary = EngineProject::fromFolder(tmp + "/data");
    // Points through ".." at a file that exists but cannot be loaded as the application library.
    notALibrary.aotLibraryPath = kProjectDir + "/assets/../../" + "engine_messenger_test";
    // Each case's error text must appear as a substring of startError.
    const std::vector<Case> cases = {
        {"no data folder", EngineProject::fromFolder(tmp + "/missing"), "engine folder is missing"},
        {"no asset directory", EngineProject::fromFolder(tmp + "/noassets"),
         "asset directory is missing"},
        {"no application library", EngineProject::fromFolder(tmp + "/data"),
         "application library is missing"},
        {"not a library", notALibrary, "cannot be loaded"},
        {"no such entry", noEntry, "no entry \"no_such_entry\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStderr();
        ViewController controller(100, 100, c.project);
        // Asking for a registrar while no engine runs gives null and writes a line to stderr,
        // which is captured here.
        PluginRegistrar* registrar = controller.registrarForPlugin("SharePlugin");
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(controller.hasEngine());
        EXPECT_FALSE(controller.hasView());
        EXPECT_EQ(controller.view(), nullptr);
        EXPECT_NE(controller.startError().find(c.error), std::string::npos)
            << controller.startError();
        // A registrar is only handed out while the engine runs.
        EXPECT_EQ(registrar, nullptr);
        EXPECT_NE(err.find("no registrar for \"SharePlugin\""), std::string::npos) << err;
    }
}

TEST_F(ViewControllerTest, TheIcuDataFileIsNotRequired) {
    EngineProject project = testProject();
    // An ICU data path to a file that does not exist must not stop the view from starting.
    project.icuDataPath = kProjectDir + "/nothing-here.dat";
    ViewController controller(100, 100, project);
    EXPECT_TRUE(controller.hasView()) << controller.startError();
}

}  // namespace
}  // namespace engine
