#include "botsettingsfile.h"
#include "genlib.h"
#include "moderatorfile.h"

#include <benchmark/benchmark.h>
#include <ini.h>

#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace GenLib;

namespace {

constexpr qsizetype KiB = 1024;
constexpr qsizetype MiB = 1024 * KiB;

QTemporaryDir &workDir()
{
    static QTemporaryDir dir;
    return dir;
}

QString pathFor(const char *kind, qsizetype size)
{
    return workDir().filePath(QStringLiteral("%1-%2.cfg").arg(QLatin1StringView(kind)).arg(size));
}

// The two shapes of file measured: the bot's settings among many others, and
// a file that is nearly all line breaks, the most lines a size can hold.
enum Shape { Ordinary = 0, LineDense = 1 };

void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        std::abort();
}

// A settings file of about size bytes: comments and other sections around a
// [Config] section whose 23 keys are spread among many others, with a few
// unclean lines so that the clean-up has work to do.
QByteArray settingsFile(qsizetype size)
{
    QByteArray text = "# Galvor settings\r\n# Example: IrcServer = irc.example.net\r\n";
    int filler = 0;
    const auto fill = [&](qsizetype until) {
        while (text.size() < until) {
            text += "Filler" + QByteArray::number(filler) + " = some value " + QByteArray::number(filler) + "\r\n";
            if (++filler % 50 == 0)
                text += "# comment line number " + QByteArray::number(filler) + "\r\nshort=#x\r\n\r\n";
        }
    };
    text += "[Plugins]\r\n";
    fill(size / 3);
    text += "[Config]\r\n";
    const qsizetype sectionEnd = 2 * size / 3;
    for (const BotSettingsFile::Key &key : BotSettingsFile::Keys) {
        text += QByteArray(key.name) + " = value of " + key.name + "\r\n";
        fill(text.size() + (sectionEnd - text.size()) / 23);
    }
    text += "[Other]\r\n";
    fill(size);
    return text;
}

// About size bytes of empty lines, with the 23 keys in a [Config] block at
// the end.
QByteArray lineDenseFile(qsizetype size)
{
    QByteArray keys = "[Config]\n";
    for (const BotSettingsFile::Key &key : BotSettingsFile::Keys)
        keys += QByteArray(key.name) + " = value of " + key.name + "\n";
    return QByteArray(qMax<qsizetype>(0, size - keys.size()), '\n') + keys;
}

QByteArray moderatorFile()
{
    ModeratorFile::EncodedLists lists;
    for (int i = 0; i < 1000; ++i) {
        lists[0] << "Admin" + QByteArray::number(i);
        lists[1] << "Moderator" + QByteArray::number(i);
        lists[2] << "Helper" + QByteArray::number(i);
    }
    return ModeratorFile::layout(lists, "\r\n");
}

const QString &settingsPath(qsizetype size, int shape = Ordinary)
{
    static std::map<std::pair<qsizetype, int>, QString> paths;
    auto found = paths.find({size, shape});
    if (found == paths.end()) {
        const QString path = pathFor(shape == LineDense ? "dense" : "settings", size);
        writeAll(path, shape == LineDense ? lineDenseFile(size) : settingsFile(size));
        found = paths.emplace(std::pair{size, shape}, path).first;
    }
    return found->second;
}

const QString &settingsPath(const benchmark::State &state)
{
    return settingsPath(state.range(0), int(state.range(1)));
}

void setBytes(benchmark::State &state)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * QFile(settingsPath(state)).size());
}

// What the settings window does when it opens: one load, the values of all
// its keys.
void BM_LoadReads(benchmark::State &state)
{
    const QString &path = settingsPath(state);
    for (auto _ : state) {
        BotSettingsFile file(path);
        file.load();
        benchmark::DoNotOptimize(file.values());
    }
    setBytes(state);
}

// Save IRC Configuration with every field of the group changed: the lock, a
// load, the edits in one pass and one atomic rewrite.
void saveChangedGroup(BotSettingsFile &file, int round)
{
    BotSettingsFile::Values values = file.values();
    const QString value = QStringLiteral("round %1").arg(round);
    for (const char *key : {"IrcServer", "IrcPort", "BotName", "Nickservauth", "ircAdminChannel", "ircAdminChannelKey",
                            "ircPublicChannel", "ircPublicChannelKey", "operAuthUser", "operAuthPass"}) {
        values[QLatin1StringView(key)] = value;
    }
    values["operEnable"] = round % 2 ? QStringLiteral("1") : QStringLiteral("0");
    if (!file.save(BotSettingsFile::SaveGroup::Irc, values))
        std::abort();
}

void BM_SaveGroup(benchmark::State &state)
{
    BotSettingsFile file(settingsPath(state));
    file.load();
    int round = 0;
    for (auto _ : state)
        saveChangedGroup(file, ++round);
    setBytes(state);
}

void BM_CleanUp(benchmark::State &state)
{
    const QByteArray original = readFileBytes(settingsPath(state)).bytes;
    const QString path = pathFor(state.range(1) == LineDense ? "cleanup-dense" : "cleanup", state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        writeAll(path, original);
        state.ResumeTiming();
        if (!BotSettingsFile::IsClean(path) && !BotSettingsFile::CleanINI(path))
            state.SkipWithError("clean-up failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * original.size());
}

void BM_ReadSection(benchmark::State &state)
{
    const QString path = workDir().filePath("Moderators.cfg");
    writeAll(path, moderatorFile());
    for (auto _ : state) {
        ModeratorFile file(path);
        ModeratorFile::Lists lists;
        if (!file.load(&lists))
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(lists);
    }
}

// The floor: reading the file once and finding its line breaks.
void BM_FloorReadAndSplit(benchmark::State &state)
{
    const QString &path = settingsPath(state);
    for (auto _ : state) {
        const QByteArray bytes = readFileBytes(path).bytes;
        qsizetype lines = 0;
        for (const char *p = bytes.constData(), *end = p + bytes.size();
             (p = static_cast<const char *>(std::memchr(p, '\n', end - p))); ++p) {
            ++lines;
        }
        benchmark::DoNotOptimize(lines);
    }
    setBytes(state);
}

// The floor: one atomic rewrite of the file.
void BM_FloorAtomicRewrite(benchmark::State &state)
{
    const QString &path = settingsPath(state);
    const QByteArray bytes = readFileBytes(path).bytes;
    for (auto _ : state) {
        if (!saveFileAtomically(path, bytes))
            state.SkipWithError("save failed");
    }
    setBytes(state);
}

int countPair(void *user, const char *, const char *, const char *)
{
    ++*static_cast<long *>(user);
    return 1;
}

// A peer: one parse of the same file by inih.
void BM_PeerInihParse(benchmark::State &state)
{
    const QByteArray path = QFile::encodeName(settingsPath(state));
    for (auto _ : state) {
        long pairs = 0;
        ini_parse(path.constData(), countPair, &pairs);
        benchmark::DoNotOptimize(pairs);
    }
    setBytes(state);
}

// The machines this runs on are shared: the summary takes the median of several runs.
#define SIZES ->Args({2 * KiB, Ordinary})->Args({MiB, Ordinary})->Args({16 * MiB, Ordinary})->Args({16 * MiB, LineDense}) \
    ->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)
BENCHMARK(BM_LoadReads) SIZES;
BENCHMARK(BM_SaveGroup) SIZES;
BENCHMARK(BM_CleanUp) SIZES;
BENCHMARK(BM_FloorReadAndSplit) SIZES;
BENCHMARK(BM_FloorAtomicRewrite) SIZES;
BENCHMARK(BM_PeerInihParse) SIZES;
BENCHMARK(BM_ReadSection)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Keeps the median time of every benchmark, by name, for the summary.
class CollectingReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (run.aggregate_name != "median")
                continue;
            const std::string &args = run.run_name.args;
            times[run.run_name.function_name + (args.empty() ? "" : "/" + args)] = run.GetAdjustedRealTime();
        }
    }
    double time(const std::string &name, qsizetype size, int shape = Ordinary) const
    {
        const auto found = times.find(name + "/" + std::to_string(size) + "/" + std::to_string(shape));
        return found == times.end() ? 0.0 : found->second;
    }
    std::map<std::string, double> times;
};

// Peak resident memory, in KiB, of a child process that runs work.
long childPeakKiB(void (*work)())
{
    const pid_t pid = fork();
    if (pid == 0) {
        work();
        _exit(0);
    }
    int status = 0;
    struct rusage usage;
    wait4(pid, &status, 0, &usage);
    return usage.ru_maxrss;
}

// The window's route at its heaviest: opening the settings window, then
// saving a changed group.
void openAndSave(const QString &path)
{
    BotSettingsFile file(path);
    file.load();
    benchmark::DoNotOptimize(file.values());
    saveChangedGroup(file, 1);
}

void nothing() {}

double peakTimesFile(const QString &path, void (*work)())
{
    const long peak = childPeakKiB(work) - childPeakKiB(nothing);
    return double(peak) / (double(QFile(path).size()) / KiB);
}

void printSummary(const CollectingReporter &report)
{
    struct Column {
        qsizetype size;
        int shape;
    };
    const Column columns[] = {{2 * KiB, Ordinary}, {MiB, Ordinary}, {16 * MiB, Ordinary}, {16 * MiB, LineDense}};
    std::printf("\n%-44s %10s %10s %10s %10s\n", "", "2 KiB", "1 MiB", "16 MiB", "16 MiB *");
    const auto row = [&](const char *label, const auto &value) {
        std::printf("%-44s", label);
        for (const Column &column : columns)
            std::printf(" %10.3f", value(column.size, column.shape));
        std::printf("\n");
    };
    const auto time = [&](const char *name) {
        return [&report, name](qsizetype size, int shape) { return report.time(name, size, shape); };
    };
    const auto ratio = [&](const char *over, const char *under) {
        return [&report, over, under](qsizetype size, int shape) {
            return report.time(over, size, shape) / report.time(under, size, shape);
        };
    };
    row("load and 23 values (ms)", time("BM_LoadReads"));
    row("inih parse (ms)", time("BM_PeerInihParse"));
    row("  inih parse / load (target >= 2)", ratio("BM_PeerInihParse", "BM_LoadReads"));
    row("save group, 12 keys changed (ms)", time("BM_SaveGroup"));
    row("atomic rewrite (ms)", time("BM_FloorAtomicRewrite"));
    row("  save group / rewrite (target <= 1.5)", ratio("BM_SaveGroup", "BM_FloorAtomicRewrite"));
    row("read + split floor (ms)", time("BM_FloorReadAndSplit"));
    row("IsClean + CleanINI (ms)", time("BM_CleanUp"));
    std::printf("* nearly all empty lines\n");

    std::printf("\n16 MiB / 1 MiB (target <= 20): load %.1f, save group %.1f, clean-up %.1f\n",
                report.time("BM_LoadReads", 16 * MiB) / report.time("BM_LoadReads", MiB),
                report.time("BM_SaveGroup", 16 * MiB) / report.time("BM_SaveGroup", MiB),
                report.time("BM_CleanUp", 16 * MiB) / report.time("BM_CleanUp", MiB));
    const auto read = report.times.find("BM_ReadSection");
    std::printf("moderator load of 3 x 1000 names: %.3f ms\n", read == report.times.end() ? 0.0 : read->second);

    std::printf("peak memory of opening the window and saving a group, as a multiple of the file (target < 4):\n"
                "  16 MiB: %.2f, 16 MiB of empty lines: %.2f\n",
                peakTimesFile(settingsPath(16 * MiB), [] { openAndSave(settingsPath(16 * MiB)); }),
                peakTimesFile(settingsPath(16 * MiB, LineDense), [] { openAndSave(settingsPath(16 * MiB, LineDense)); }));
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printSummary(reporter);
    benchmark::Shutdown();
    return 0;
}
