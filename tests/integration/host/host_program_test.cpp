// Starts the real program offscreen and reads the lines it always prints about its window.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

const QString kBuildDir = QStringLiteral(LUMI_BUILD_DIR);

struct ProgramRun {
    QStringList lines;
    bool exited = false;
    int exitCode = -1;

    int indexOf(const QString& part) const {
        for (int i = 0; i < lines.size(); ++i) {
            if (lines[i].contains(part)) {
                return i;
            }
        }
        return -1;
    }
};

// Runs program until it prints stopLine (then stops it) or exits on its own. The deadline only
// keeps a broken build from hanging the run.
ProgramRun runProgram(const QString& program, const QStringList& extraEnvironment,
                      const QString& stopLine) {
    QTemporaryDir home;
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // Whatever the application stores goes to a throw-away place.
    env.insert("XDG_DATA_HOME", home.path() + "/data");
    env.insert("XDG_CONFIG_HOME", home.path() + "/config");
    env.remove("QT_SCALE_FACTOR");
    for (const QString& entry : extraEnvironment) {
        env.insert(entry.section('=', 0, 0), entry.section('=', 1));
    }
    process.setProcessEnvironment(env);
    // Not the program's folder: "data" must be found beside the executable.
    process.setWorkingDirectory(home.path());
    process.start(program, {"--an-argument"});
    EXPECT_TRUE(process.waitForStarted()) << program.toStdString();

    ProgramRun run;
    QByteArray pending;
    QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired()) {
        const bool finished =
            process.state() == QProcess::NotRunning || process.waitForFinished(20);
        pending += process.readAllStandardError();
        int newline;
        while ((newline = pending.indexOf('\n')) >= 0) {
            run.lines << QString::fromUtf8(pending.left(newline));
            pending.remove(0, newline + 1);
        }
        if (finished) {
            run.exited = true;
            run.exitCode = process.exitCode();
            break;
        }
        if (!stopLine.isEmpty() && run.indexOf(stopLine) >= 0) {
            process.kill();
            process.waitForFinished();
            break;
        }
    }
    if (!pending.isEmpty()) {
        run.lines << QString::fromUtf8(pending);
    }
    return run;
}

const QRegularExpression kCreated(
    R"re(quizharbor: window "(.*)" created at (\d+),(\d+) size (\d+)x(\d+) device pixels, visible: (\w+))re");
const QString kShown = QStringLiteral("quizharbor: first frame drawn, window shown, visible: yes");

// A copy of the program with its libraries beside it and a data folder holding an asset
// directory and, when given, appLibrary as data/app.so.
QString stageProgram(const QTemporaryDir& dir, bool withDataFolder, const QString& appLibrary) {
    QDir build(kBuildDir);
    EXPECT_TRUE(QFile::copy(build.filePath("quizharbor"), dir.filePath("quizharbor")));
    for (const QString& library : build.entryList({"lib*.so", "lib*.so.*"}, QDir::Files)) {
        EXPECT_TRUE(QFile::copy(build.filePath(library), dir.filePath(library)));
    }
    if (withDataFolder) {
        EXPECT_TRUE(QDir(dir.path()).mkpath("data/assets"));
    }
    if (!appLibrary.isEmpty()) {
        EXPECT_TRUE(QFile::copy(appLibrary, dir.filePath("data/app.so")));
    }
    return dir.filePath("quizharbor");
}

struct Placement {
    int x, y, width, height;
};

void expectPlacedThenShown(const ProgramRun& run, const Placement& expected) {
    const QString all = run.lines.join('\n');
    EXPECT_FALSE(run.exited) << "exited early with " << run.exitCode << ":\n" << all.toStdString();
    const int created = run.indexOf("created at");
    ASSERT_GE(created, 0) << all.toStdString();
    const auto match = kCreated.match(run.lines[created]);
    ASSERT_TRUE(match.hasMatch()) << run.lines[created].toStdString();
    EXPECT_EQ(match.captured(1), "Lumiprep");
    EXPECT_EQ(match.captured(2).toInt(), expected.x);
    EXPECT_EQ(match.captured(3).toInt(), expected.y);
    EXPECT_EQ(match.captured(4).toInt(), expected.width);
    EXPECT_EQ(match.captured(5).toInt(), expected.height);
    EXPECT_EQ(match.captured(6), "no") << "not shown before the first frame";
    EXPECT_GT(run.indexOf(kShown), created) << all.toStdString();
}

// The program with a small stand-in application library, so that only the host is on trial.
TEST(HostProgramTest, WindowIsPlacedByScaleAndShownOnlyAfterTheFirstFrame) {
    struct Case {
        const char* name;
        QStringList environment;
        Placement expected;
    };
    const std::vector<Case> cases = {
        {"scale 1", {}, {10, 10, 1280, 720}},
        {"scale 1.5", {"QT_SCALE_FACTOR=1.5"}, {15, 15, 1920, 1080}},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString program = stageProgram(dir, true, QStringLiteral(TEST_APP_LIBRARY));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectPlacedThenShown(runProgram(program, c.environment, kShown), c.expected);
    }
}

// The build as it stands: build/quizharbor with the real application library in build/data.
TEST(HostProgramTest, TheBuiltProgramShowsTheApplicationsFirstFrame) {
    expectPlacedThenShown(runProgram(kBuildDir + "/quizharbor", {}, kShown), {10, 10, 1280, 720});
}

TEST(HostProgramTest, ExitsWithOneWhenTheEngineCannotStart) {
    struct Case {
        const char* name;
        bool withDataFolder;
        const char* reason;
    };
    for (const auto& c : std::vector<Case>{{"no data/app.so", true, "application library"},
                                           {"no data folder", false, "engine folder"}}) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString program = stageProgram(dir, c.withDataFolder, QString());
        const ProgramRun run = runProgram(program, {}, QString());
        const QString all = run.lines.join('\n');
        ASSERT_TRUE(run.exited) << all.toStdString();
        EXPECT_EQ(run.exitCode, 1) << all.toStdString();
        EXPECT_LT(run.indexOf(kShown), 0) << "the window is never shown";
        EXPECT_GE(run.indexOf(c.reason), 0) << all.toStdString();
    }
}

}  // namespace
