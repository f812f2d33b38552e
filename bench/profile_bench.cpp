#include "botsettingsfile.h"
#include "fileio.h"
#include "frmgvsettings.h"
#include "frmmods.h"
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
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/stat.h>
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

// About size bytes of short key lines in [Config], the 23 keys among them:
// the most key lines a size can hold.
QByteArray keyDenseFile(qsizetype size)
{
    QByteArray text = "[Config]\n";
    for (int i = 0; i < SettingCount; ++i)
        text += keyLine(i, "value", "\n");
    for (int i = 0; text.size() < size; ++i)
        text += 'k' + QByteArray::number(i % 100000, 36) + "=v\n";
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
    bool inihReadsIt = true; // whether inih reads the values the bot does
    bool inPlace = false;    // saved in place: the file has a second link
};

std::vector<Shape> &shapes()
{
    static std::vector<Shape> all = [] {
        std::vector<Shape> made = {
            {"2KiB", settingsFile(2 * KiB, "\r\n"), {}},
            {"1MiB-lf", settingsFile(MiB, "\n"), {}},
            {"1MiB-crlf", settingsFile(MiB, "\r\n"), {}},
            {"1MiB-cr", settingsFile(MiB, "\r"), {}},
            // One large file of each shape, to show that time stays linear.
            {"16MiB-crlf", settingsFile(16 * MiB, "\r\n"), {}},
            {"16MiB-cr", settingsFile(16 * MiB, "\r"), {}},
            {"16MiB-empty-lines", lineDenseFile(16 * MiB), {}},
            {"16MiB-key-dense", keyDenseFile(16 * MiB), {}},
            {"10MiB-value", longValueFile(10 * MiB), {}},
            {"1MiB-in-place", settingsFile(MiB, "\r\n"), {}},
        };
        for (Shape &shape : made) {
            // inih reads no line of a CR-only file, and cuts long values.
            shape.inihReadsIt = !QByteArrayView(shape.name).endsWith("-cr") && !QByteArrayView(shape.name).endsWith("-value");
            shape.inPlace = QByteArrayView(shape.name).endsWith("-in-place");
            QDir(workDir().path()).mkdir(QLatin1StringView(shape.name));
            shape.path = workDir().filePath(QLatin1StringView(shape.name) + QStringLiteral("/galvor.cfg"));
            writeAll(shape.path, shape.bytes);
            if (shape.inPlace)
                ::link(QFile::encodeName(shape.path).constData(),
                       QFile::encodeName(shape.path + QStringLiteral(".link")).constData());
        }
        return made;
    }();
    return all;
}

void setBytes(benchmark::State &state, const Shape &shape)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * shape.bytes.size());
}

using Clock = std::chrono::steady_clock;

double secondsOf(Clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

// Runs operation and the contender it is compared with in turn, iteration
// by iteration, so that the two halves of a ratio share the machine's load:
// the benchmark's time is the operation's, its counter "paired" the
// contender's, per iteration.
template<typename Operation, typename Contender>
void runPaired(benchmark::State &state, Operation operation, Contender contender)
{
    double paired = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        operation();
        const Clock::time_point between = Clock::now();
        contender();
        paired += secondsOf(Clock::now() - between);
        state.SetIterationTime(secondsOf(between - start));
    }
    state.counters["paired"] = benchmark::Counter(paired, benchmark::Counter::kAvgIterations);
}

// A plain read into a buffer that is kept from call to call: what any
// program must pay to have the bytes.
const QByteArray &plainRead(const QString &path)
{
    static QByteArray buffer;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0)
        std::abort();
    buffer.resize(qsizetype(st.st_size));
    for (qsizetype done = 0; done < buffer.size();) {
        const ssize_t n = ::read(fd, buffer.data() + done, size_t(buffer.size() - done));
        if (n <= 0)
            std::abort();
        done += n;
    }
    ::close(fd);
    return buffer;
}

void loadOnce(const Shape &shape)
{
    BotSettingsFile file(shape.path);
    file.load();
    benchmark::DoNotOptimize(file.settings());
}

// The floor of a load: the plain read and one memchr pass over all of its
// bytes, the same for every shape.
void loadFloorOnce(const Shape &shape)
{
    const QByteArray &bytes = plainRead(shape.path);
    benchmark::DoNotOptimize(std::memchr(bytes.constData(), '\0', size_t(bytes.size())));
}

// What the settings window does when it opens (read the file once, test it
// for the clean form and look its keys up), beside its floor.
void load(benchmark::State &state, const Shape &shape)
{
    runPaired(
        state, [&] { loadOnce(shape); }, [&] { loadFloorOnce(shape); });
    setBytes(state, shape);
}

int countPair(void *user, const char *, const char *, const char *)
{
    ++*static_cast<long *>(user);
    return 1;
}

// A peer: inih reading the same bytes, beside the program's load.
void inih(benchmark::State &state, const Shape &shape)
{
    runPaired(
        state,
        [&] {
            const QByteArray bytes = readFileBytes(shape.path).bytes;
            long pairs = 0;
            ini_parse_string(bytes.constData(), countPair, &pairs);
            benchmark::DoNotOptimize(pairs);
        },
        [&] { loadOnce(shape); });
    setBytes(state, shape);
}

// Save IRC Configuration with every field of the group changed: the lock, a
// read, the edit in one pass and one atomic rewrite.
void saveChangedGroup(BotSettingsFile &file, int round)
{
    BotSettings settings = file.settings();
    const QString value = QStringLiteral("round %1").arg(round);
    for (const Setting setting :
         {Setting::IrcPort, Setting::BotName, Setting::NickServAuth, Setting::AdminChannel, Setting::AdminChannelKey,
          Setting::PublicChannel, Setting::PublicChannelKey, Setting::OperUser, Setting::OperPassword}) {
        settings[setting] = value;
    }
    if (!file.isCut(Setting::IrcServer))
        settings[Setting::IrcServer] = value;
    settings.operEnabled = round % 2;
    if (!file.save(SaveGroup::Irc, settings))
        std::abort();
}

// The floor of a save: the plain read, then the bytes written beside the
// file, synced, renamed over it, and the folder synced.
void saveFloorOnce(const Shape &shape)
{
    const QByteArray path = QFile::encodeName(shape.path);
    const QByteArray temporary = path + ".floor";
    const QByteArray folder = QFile::encodeName(QFileInfo(shape.path).absolutePath());
    const QByteArray &bytes = plainRead(shape.path);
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

// Save IRC Configuration, beside its floor.
void saveGroup(benchmark::State &state, const Shape &shape)
{
    BotSettingsFile file(shape.path);
    file.load();
    int round = 0;
    runPaired(
        state, [&] { saveChangedGroup(file, ++round); }, [&] { saveFloorOnce(shape); });
    setBytes(state, shape);
}

void cleanUp(benchmark::State &state, const Shape &shape)
{
    const QString path = shape.path + QStringLiteral(".cleanup");
    for (auto _ : state) {
        writeAll(path, shape.bytes);
        const Clock::time_point start = Clock::now();
        BotSettingsFile file(path);
        file.load();
        if (!file.isClean() && !file.cleanUp())
            state.SkipWithError("clean-up failed");
        state.SetIterationTime(secondsOf(Clock::now() - start));
    }
    setBytes(state, shape);
}

// A moderator file of about size bytes in the program's layout: three
// lists of short names.
QByteArray moderatorFile(qsizetype size)
{
    std::array<QByteArray, 3> lists;
    qsizetype bytes = 0;
    for (int i = 0; bytes < size; ++i) {
        const QByteArray line = "Name" + QByteArray::number(i) + "\r\n";
        lists[size_t(i % 3)] += line;
        bytes += line.size();
    }
    return "[ADMINS]\r\n\r\n" + lists[0] + "\r\n\r\n[FULL_MODS]\r\n\r\n" + lists[1] + "\r\n\r\n[HALF_MODS]\r\n\r\n" + lists[2]
        + "\r\n";
}

struct ModeratorShape {
    const char *name;
    QString path;
    qsizetype size;
};

std::vector<ModeratorShape> &moderatorShapes()
{
    static std::vector<ModeratorShape> all = [] {
        std::vector<ModeratorShape> made = {{"mods-1MiB", {}, MiB}, {"mods-16MiB", {}, 16 * MiB}};
        for (ModeratorShape &shape : made) {
            QDir(workDir().path()).mkdir(QLatin1StringView(shape.name));
            shape.path = workDir().filePath(QLatin1StringView(shape.name) + QStringLiteral("/Moderators.cfg"));
            const QByteArray bytes = moderatorFile(shape.size);
            shape.size = bytes.size();
            writeAll(shape.path, bytes);
        }
        return made;
    }();
    return all;
}

// What the moderator window does when it opens: the file read into its lists.
void moderatorListsLoad(benchmark::State &state, const ModeratorShape &shape)
{
    for (auto _ : state) {
        const ModeratorFile::Loaded loaded = ModeratorFile(shape.path).load();
        if (!loaded.result)
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(loaded.lists[0].size());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * shape.size);
}

// gvconfig mods add and remove: one name, edited in the bytes under the lock.
void moderatorNameChange(benchmark::State &state, const ModeratorShape &shape)
{
    ModeratorFile file(shape.path);
    bool add = true;
    for (auto _ : state) {
        ModeratorFile::Changes changes;
        (add ? changes.added : changes.removed)[0] = QStringList{QStringLiteral("BenchName")};
        if (!file.save(changes))
            state.SkipWithError("save failed");
        add = !add;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * shape.size);
}

using Operation = void (*)(benchmark::State &, const Shape &);
const std::vector<std::pair<const char *, Operation>> Operations = {
    {"load", load},
    {"inih", inih},
    {"save", saveGroup},
    {"clean-up", cleanUp},
};

// Keeps every round's time of every benchmark, by name, for the summary.
class CollectingReporter : public benchmark::ConsoleReporter
{
public:
    // Every round is kept; only the aggregates are shown.
    void ReportRuns(const std::vector<Run> &runs) override
    {
        std::vector<Run> aggregates;
        for (const Run &run : runs) {
            if (run.run_type != Run::RT_Iteration) {
                aggregates.push_back(run);
                continue;
            }
            rounds[run.run_name.function_name].push_back(run.GetAdjustedRealTime());
            if (const auto found = run.counters.find("paired"); found != run.counters.end())
                paired[run.run_name.function_name].push_back(found->second.value * 1000);
        }
        if (!aggregates.empty())
            ConsoleReporter::ReportRuns(aggregates);
    }
    std::vector<double> times(const std::string &name) const { return valuesOf(rounds, name); }
    // The contender's times, ms, measured within the same rounds.
    std::vector<double> pairedTimes(const std::string &name) const { return valuesOf(paired, name); }
    std::map<std::string, std::vector<double>> rounds;
    std::map<std::string, std::vector<double>> paired;

private:
    static std::vector<double> valuesOf(const std::map<std::string, std::vector<double>> &all, const std::string &name)
    {
        const auto found = all.find(name);
        return found == all.end() ? std::vector<double>() : found->second;
    }
};

// The median and the quartiles of values.
struct Spread {
    double q1 = 0;
    double median = 0;
    double q3 = 0;
};

Spread spreadOf(std::vector<double> values)
{
    if (values.empty())
        return {};
    std::sort(values.begin(), values.end());
    const auto at = [&](double part) { return values[size_t(part * double(values.size() - 1) + 0.5)]; };
    return {at(0.25), at(0.5), at(0.75)};
}

// The ratio of a benchmark to its contender round by round (each round ran
// them in turn, iteration by iteration), as its median and quartiles.
Spread ratio(const CollectingReporter &report, const std::string &name)
{
    const std::vector<double> a = report.times(name);
    const std::vector<double> b = report.pairedTimes(name);
    std::vector<double> ratios;
    for (size_t i = 0; i < qMin(a.size(), b.size()); ++i)
        ratios.push_back(b[i] > 0 ? a[i] / b[i] : 0);
    return spreadOf(ratios);
}

std::string spreadText(const Spread &spread)
{
    char text[64];
    std::snprintf(text, sizeof text, "%5.2f [%4.2f-%4.2f]", spread.median, spread.q1, spread.q3);
    return text;
}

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

// Opens the real window of the program on the folder of path, offscreen,
// shows and paints it, and lets act do what a user would.
template<typename Window, typename Act>
void inWindow(const QString &path, Act act)
{
    int argc = 1;
    char name[] = "profile_bench";
    char *argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(workDir().path()));
    QApplication app(argc, argv);
    QuietRuntime runtime(QFileInfo(path).absolutePath());
    Window window(runtime);
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    window.show();
    QApplication::processEvents();
    act(window);
    QApplication::processEvents();
}

// The settings window: the nickname changed, the IRC group saved.
void openWindowAndSave(const QString &path)
{
    inWindow<FrmGvSettings>(path, [](FrmGvSettings &window) {
        window.findChild<QLineEdit *>("txtBotNick")->setText(QStringLiteral("changed"));
        window.findChild<QPushButton *>("cmdSaveIrc")->click();
    });
}

// The moderator window: a name added, saved by Exit.
void openModeratorsAndSave(const QString &path)
{
    inWindow<FrmMods>(path, [](FrmMods &window) {
        window.findChild<QLineEdit *>("txtAddAdm")->setText(QStringLiteral("BenchWindow"));
        window.findChild<QPushButton *>("cmdAddAdm")->click();
        window.findChild<QPushButton *>("cmdExit")->click();
    });
}

constexpr char OpenWindowArgument[] = "--open-window-and-save";
constexpr char OpenModeratorsArgument[] = "--open-moderators-and-exit";
constexpr char ChangeNameArgument[] = "--change-a-name";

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
// opens a window or changes a file. (A child's own rusage would count the
// memory of this process, which it shares until it runs the program anew.)
long childPeakKiB(const char *mode, const QString &path)
{
    QProcess child;
    child.start(QStringLiteral("/proc/self/exe"), {QLatin1StringView(mode), path});
    child.waitForFinished(-1);
    return child.readAllStandardOutput().trimmed().toLong();
}

double memoryFactor(const char *mode, const QString &path, qsizetype size, long baseline)
{
    return double(childPeakKiB(mode, path) - baseline) / (double(size) / KiB);
}

void printSummary(const CollectingReporter &report)
{
    std::printf("\nmedian ms; ratios as median [quartiles] of the rounds, each operation run in turn with its contender\n");
    std::printf("%-18s %8s %8s %-18s %-18s %8s %-18s %9s %6s\n", "file", "load", "floor", "load x", "inih x", "save", "save x",
                "clean-up", "mem x");
    const QString small = workDir().filePath("small/galvor.cfg");
    QDir(workDir().path()).mkdir("small");
    writeAll(small, "[Config]\r\n");
    const long baseline = childPeakKiB(OpenWindowArgument, small);
    for (const Shape &shape : shapes()) {
        const std::string name = shape.name;
        const double memory = memoryFactor(OpenWindowArgument, shape.path, shape.bytes.size(), baseline);
        std::printf("%-18s %8.3f %8.3f %-18s %-18s %8.3f %-18s %9.3f %6.2f\n", shape.name,
                    spreadOf(report.times("load/" + name)).median, spreadOf(report.pairedTimes("load/" + name)).median,
                    spreadText(ratio(report, "load/" + name)).c_str(),
                    shape.inihReadsIt ? spreadText(ratio(report, "inih/" + name)).c_str() : "(reads otherwise)",
                    spreadOf(report.times("save/" + name)).median, spreadText(ratio(report, "save/" + name)).c_str(),
                    spreadOf(report.times("clean-up/" + name)).median, memory);
    }
    std::printf("inih reads no line of a CR-only file and cuts long values: those rows are not compared\n\n");
    const QString smallModerators = workDir().filePath("small/Moderators.cfg");
    writeAll(smallModerators, "[ADMINS]\r\n");
    const long windowBaseline = childPeakKiB(OpenModeratorsArgument, smallModerators);
    const long nameBaseline = childPeakKiB(ChangeNameArgument, smallModerators);
    std::printf("%-18s %10s %12s %10s %14s\n", "moderator file", "lists ms", "a name ms", "window x", "gvconfig x");
    for (const ModeratorShape &shape : moderatorShapes()) {
        const std::string name = shape.name;
        std::printf("%-18s %10.3f %12.3f %10.2f %14.2f\n", shape.name, spreadOf(report.times("lists/" + name)).median,
                    spreadOf(report.times("a-name/" + name)).median,
                    memoryFactor(OpenModeratorsArgument, shape.path, shape.size, windowBaseline),
                    memoryFactor(ChangeNameArgument, shape.path, shape.size, nameBaseline));
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], OpenWindowArgument) == 0) {
        openWindowAndSave(QFile::decodeName(argv[2]));
        std::printf("%ld\n", peakKiB());
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], OpenModeratorsArgument) == 0) {
        openModeratorsAndSave(QFile::decodeName(argv[2]));
        std::printf("%ld\n", peakKiB());
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], ChangeNameArgument) == 0) {
        ModeratorFile::Changes changes;
        changes.added[0] = QStringList{QStringLiteral("BenchChild")};
        if (!ModeratorFile(QFile::decodeName(argv[2])).save(changes))
            return 1;
        std::printf("%ld\n", peakKiB());
        return 0;
    }
    // Each ratio pairs an operation with its contender within one round.
    std::vector<char *> arguments(argv, argv + argc);
    char repetitions[] = "--benchmark_repetitions=15";
    char aggregates[] = "--benchmark_report_aggregates_only=false";
    arguments.insert(arguments.begin() + 1, {repetitions, aggregates});
    int count = int(arguments.size());
    benchmark::Initialize(&count, arguments.data());

    for (const Shape &shape : shapes()) {
        for (const auto &[name, operation] : Operations) {
            benchmark::RegisterBenchmark((std::string(name) + "/" + shape.name).c_str(), operation, shape)
                ->Unit(benchmark::kMillisecond)
                ->UseManualTime()
                ->MinTime(0.2);
        }
    }
    for (const ModeratorShape &shape : moderatorShapes()) {
        benchmark::RegisterBenchmark((std::string("lists/") + shape.name).c_str(), moderatorListsLoad, shape)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.2);
        benchmark::RegisterBenchmark((std::string("a-name/") + shape.name).c_str(), moderatorNameChange, shape)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.2);
    }

    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printSummary(reporter);
    benchmark::Shutdown();
    return 0;
}
