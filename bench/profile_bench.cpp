#include "botsettingsfile.h"
#include "fileio.h"
#include "frmgvsettings.h"
#include "moderatorfile.h"
#include "runtime.h"

#include <benchmark/benchmark.h>
#include <ini.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr qsizetype KiB = 1024;
constexpr qsizetype MiB = 1024 * KiB;

QTemporaryDir &workDir()
{
    static QTemporaryDir dir;
    return dir;
}

void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        std::abort();
}

QByteArray keyLine(int setting, const QByteArray &value, QByteArrayView ending)
{
    return QByteArray(infoOf(Setting(setting)).key) + " = " + value + ending.toByteArray();
}

// A settings file of about size bytes: comments and other sections around a
// [Config] section whose 23 keys are spread among many others, with a few
// unclean lines so that the clean-up has work to do.
QByteArray settingsFile(qsizetype size, QByteArrayView ending)
{
    const QByteArray eol = ending.toByteArray();
    QByteArray text = "# Galvor settings" + eol + "# Example: IrcServer = irc.example.net" + eol;
    int filler = 0;
    const auto fill = [&](qsizetype until) {
        while (text.size() < until) {
            text += "Filler" + QByteArray::number(filler) + " = some value " + QByteArray::number(filler) + eol;
            if (++filler % 50 == 0)
                text += "# comment line number " + QByteArray::number(filler) + eol + "short=#x" + eol + eol;
        }
    };
    text += "[Plugins]" + eol;
    fill(size / 3);
    text += "[Config]" + eol;
    const qsizetype sectionEnd = 2 * size / 3;
    for (int i = 0; i < SettingCount; ++i) {
        text += keyLine(i, "value of " + QByteArray(infoOf(Setting(i)).key), ending);
        fill(text.size() + (sectionEnd - text.size()) / SettingCount);
    }
    text += "[Other]" + eol;
    fill(size);
    return text;
}

// About size bytes of empty lines, with the 23 keys in a [Config] block at the end.
QByteArray lineDenseFile(qsizetype size)
{
    QByteArray keys = "[Config]\n";
    for (int i = 0; i < SettingCount; ++i)
        keys += keyLine(i, "value", "\n");
    return QByteArray(qMax<qsizetype>(0, size - keys.size()), '\n') + keys;
}

// The 23 keys, the first of them holding a value of size bytes.
QByteArray longValueFile(qsizetype size)
{
    QByteArray text = "[Config]\r\n" + keyLine(0, QByteArray(size, 'v'), "\r\n");
    for (int i = 1; i < SettingCount; ++i)
        text += keyLine(i, "value", "\r\n");
    return text;
}

struct Shape {
    const char *name;
    QByteArray bytes;
    QString path;
};

std::vector<Shape> &shapes()
{
    static std::vector<Shape> all = [] {
        std::vector<Shape> made = {
            {"2KiB", settingsFile(2 * KiB, "\r\n"), {}},
            {"1MiB-lf", settingsFile(MiB, "\n"), {}},
            {"1MiB-crlf", settingsFile(MiB, "\r\n"), {}},
            {"1MiB-cr", settingsFile(MiB, "\r"), {}},
            {"16MiB-lf", settingsFile(16 * MiB, "\n"), {}},
            {"16MiB-crlf", settingsFile(16 * MiB, "\r\n"), {}},
            {"16MiB-cr", settingsFile(16 * MiB, "\r"), {}},
            {"16MiB-empty-lines", lineDenseFile(16 * MiB), {}},
            {"10MiB-value", longValueFile(10 * MiB), {}},
        };
        for (Shape &shape : made) {
            QDir(workDir().path()).mkdir(QLatin1StringView(shape.name));
            shape.path = workDir().filePath(QLatin1StringView(shape.name) + QStringLiteral("/galvor.cfg"));
            writeAll(shape.path, shape.bytes);
        }
        return made;
    }();
    return all;
}

void setBytes(benchmark::State &state, const Shape &shape)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * shape.bytes.size());
}

// What the settings window does when it opens: read the file once, test it
// for the clean form and look its keys up.
void load(benchmark::State &state, const Shape &shape)
{
    for (auto _ : state) {
        BotSettingsFile file(shape.path);
        file.load();
        benchmark::DoNotOptimize(file.settings());
    }
    setBytes(state, shape);
}

// The floor of a load: reading the file and one pass over its bytes.
void loadFloor(benchmark::State &state, const Shape &shape)
{
    for (auto _ : state) {
        const QByteArray bytes = readFileBytes(shape.path).bytes;
        const auto breaks = std::count_if(bytes.begin(), bytes.end(), [](char c) { return c == '\n' || c == '\r'; });
        benchmark::DoNotOptimize(breaks);
    }
    setBytes(state, shape);
}

int countPair(void *user, const char *, const char *, const char *)
{
    ++*static_cast<long *>(user);
    return 1;
}

// A peer: inih reading the same bytes.
void inih(benchmark::State &state, const Shape &shape)
{
    for (auto _ : state) {
        const QByteArray bytes = readFileBytes(shape.path).bytes;
        long pairs = 0;
        ini_parse_string(bytes.constData(), countPair, &pairs);
        benchmark::DoNotOptimize(pairs);
    }
    setBytes(state, shape);
}

// Save IRC Configuration with every field of the group changed: the lock, a
// read, the edit in one pass and one atomic rewrite.
void saveChangedGroup(BotSettingsFile &file, int round)
{
    BotSettings settings = file.settings();
    const QString value = QStringLiteral("round %1").arg(round);
    for (const Setting setting : {Setting::IrcPort, Setting::BotName, Setting::NickServAuth, Setting::AdminChannel,
                                  Setting::AdminChannelKey, Setting::PublicChannel, Setting::PublicChannelKey,
                                  Setting::OperUser, Setting::OperPassword}) {
        settings[setting] = value;
    }
    if (!file.isCut(Setting::IrcServer))
        settings[Setting::IrcServer] = value;
    settings.operEnabled = round % 2;
    if (!file.save(SaveGroup::Irc, settings))
        std::abort();
}

void saveGroup(benchmark::State &state, const Shape &shape)
{
    BotSettingsFile file(shape.path);
    file.load();
    int round = 0;
    for (auto _ : state)
        saveChangedGroup(file, ++round);
    setBytes(state, shape);
}

// The floor of a save: a plain read, then the new bytes written beside the
// file, synced, renamed over it, and the folder synced.
void saveFloor(benchmark::State &state, const Shape &shape)
{
    const QByteArray path = QFile::encodeName(shape.path);
    const QByteArray temporary = path + ".floor";
    const QByteArray folder = QFile::encodeName(QFileInfo(shape.path).absolutePath());
    for (auto _ : state) {
        const QByteArray bytes = readFileBytes(shape.path).bytes;
        const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || ::write(fd, bytes.constData(), size_t(bytes.size())) != bytes.size() || ::fsync(fd) != 0)
            std::abort();
        ::close(fd);
        if (::rename(temporary.constData(), path.constData()) != 0)
            std::abort();
        const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::fsync(dir);
        ::close(dir);
    }
    setBytes(state, shape);
}

void cleanUp(benchmark::State &state, const Shape &shape)
{
    const QString path = shape.path + QStringLiteral(".cleanup");
    for (auto _ : state) {
        state.PauseTiming();
        writeAll(path, shape.bytes);
        state.ResumeTiming();
        BotSettingsFile file(path);
        file.load();
        if (!file.isClean() && !file.cleanUp())
            state.SkipWithError("clean-up failed");
    }
    setBytes(state, shape);
}

void moderatorLoad(benchmark::State &state)
{
    ModeratorFile::Lists lists;
    for (int i = 0; i < 1000; ++i) {
        lists.admins << QStringLiteral("Admin%1").arg(i);
        lists.fullMods << QStringLiteral("Moderator%1").arg(i);
        lists.halfMods << QStringLiteral("Helper%1").arg(i);
    }
    const QString path = workDir().filePath("Moderators.cfg");
    QString problem;
    writeAll(path, ModeratorFile::withLists({}, lists, &problem).value_or(QByteArray()));
    for (auto _ : state) {
        ModeratorFile file(path);
        ModeratorFile::Lists shown;
        if (!file.load(&shown))
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(shown);
    }
}

using Operation = void (*)(benchmark::State &, const Shape &);
const std::vector<std::pair<const char *, Operation>> Operations = {
    {"load", load}, {"load-floor", loadFloor}, {"inih", inih},
    {"save", saveGroup}, {"save-floor", saveFloor}, {"clean-up", cleanUp},
};

// Keeps the median time of every benchmark, by name, for the summary.
class CollectingReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (run.aggregate_name == "median")
                times[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
    }
    double time(const char *operation, const Shape &shape) const
    {
        const auto found = times.find(std::string(operation) + "/" + shape.name);
        return found == times.end() ? 0.0 : found->second;
    }
    std::map<std::string, double> times;
};

// A runtime for the window in the benchmark: it declines the clean-up.
class QuietRuntime : public Runtime
{
public:
    explicit QuietRuntime(const QString &folder) : m_folder(folder) {}
    QString applicationFolder() const override { return m_folder; }
    Answer askYesNo(QWidget *, const Question &) override { return Answer::No; }
    int choose(QWidget *, const Question &, const QStringList &) override { return -1; }
    Closing askToSave(QWidget *, const Question &) override { return Closing::Cancel; }
    bool startProgram(const QString &, QString *) override { return false; }
    void reportError(QWidget *, const QString &) override {}

private:
    QString m_folder;
};

// Opens the real settings window on the file at path, paints it, changes
// the nickname and saves its IRC group.
void openWindowAndSave(const QString &path)
{
    int argc = 1;
    char name[] = "profile_bench";
    char *argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(workDir().path()));
    QApplication app(argc, argv);
    QuietRuntime runtime(QFileInfo(path).absolutePath());
    FrmGvSettings window(runtime);
    window.show();
    QApplication::processEvents();
    window.findChild<QLineEdit *>("txtBotNick")->setText(QStringLiteral("changed"));
    window.findChild<QPushButton *>("cmdSaveIrc")->click();
    QApplication::processEvents();
}

constexpr char OpenWindowArgument[] = "--open-window-and-save";

// The peak resident memory of this process so far, in KiB.
long peakKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return 0;
}

// Peak resident memory, in KiB, of a fresh process of this program that
// opens the window on path. (A child's own rusage would count the memory of
// this process, which it shares until it runs the program anew.)
long childPeakKiB(const QString &path)
{
    QProcess child;
    child.start(QStringLiteral("/proc/self/exe"), {QLatin1StringView(OpenWindowArgument), path});
    child.waitForFinished(-1);
    return child.readAllStandardOutput().trimmed().toLong();
}

void printSummary(const CollectingReporter &report)
{
    std::printf("\nmedian ms; ratios of the medians of one run, every operation interleaved with the others\n");
    std::printf("%-18s %8s %8s %6s %8s %6s %8s %8s %6s %9s %6s\n", "file", "load", "floor", "x", "inih", "x", "save",
                "floor", "x", "clean-up", "mem x");
    const QString small = workDir().filePath("small/galvor.cfg");
    QDir(workDir().path()).mkdir("small");
    writeAll(small, "[Config]\r\n");
    const long baseline = childPeakKiB(small);
    for (const Shape &shape : shapes()) {
        const double load = report.time("load", shape);
        const double save = report.time("save", shape);
        const double memory = double(childPeakKiB(shape.path) - baseline) / (double(shape.bytes.size()) / KiB);
        std::printf("%-18s %8.3f %8.3f %6.2f %8.3f %6.2f %8.3f %8.3f %6.2f %9.3f %6.2f\n", shape.name, load,
                    report.time("load-floor", shape), load / report.time("load-floor", shape), report.time("inih", shape),
                    report.time("inih", shape) / load, save, report.time("save-floor", shape),
                    save / report.time("save-floor", shape), report.time("clean-up", shape), memory);
    }
    std::printf("targets: load / floor <= 1.5 at 1 and 16 MiB; save / floor <= 1.3 at 2 KiB and 16 MiB; mem x < 4\n");
    const auto moderators = report.times.find("moderator-load");
    std::printf("moderator load of 3 x 1000 names: %.3f ms\n", moderators == report.times.end() ? 0.0 : moderators->second);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], OpenWindowArgument) == 0) {
        openWindowAndSave(QFile::decodeName(argv[2]));
        std::printf("%ld\n", peakKiB());
        return 0;
    }
    // Every repetition of every operation runs in a random order among the
    // others, so that the two halves of a ratio share the machine's load.
    std::vector<char *> arguments(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    char repetitions[] = "--benchmark_repetitions=7";
    char aggregates[] = "--benchmark_report_aggregates_only=true";
    arguments.insert(arguments.begin() + 1, {interleave, repetitions, aggregates});
    int count = int(arguments.size());
    benchmark::Initialize(&count, arguments.data());

    for (const Shape &shape : shapes()) {
        for (const auto &[name, operation] : Operations) {
            benchmark::RegisterBenchmark((std::string(name) + "/" + shape.name).c_str(), operation, shape)
                ->Unit(benchmark::kMillisecond)
                ->MinTime(0.2);
        }
    }
    benchmark::RegisterBenchmark("moderator-load", moderatorLoad)->Unit(benchmark::kMillisecond);

    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printSummary(reporter);
    benchmark::Shutdown();
    return 0;
}
