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

const char *const loadKeys[] = {
    "IrcServer", "IrcPort", "BotName", "Nickservauth", "NickAuth", "ircAdminChannel", "ircAdminChannelKey",
    "ircPublicChannel", "ircPublicChannelKey", "prefixIRCMessages", "showTeamChatInPublicChan",
    "RenRemLinuxHost", "RenRemLinuxPort", "RenRemLinuxPassword", "FDSLogFilePath", "FDSConfigFile",
};

QTemporaryDir &workDir()
{
    static QTemporaryDir dir;
    return dir;
}

QString pathFor(const char *kind, qsizetype size)
{
    return workDir().filePath(QStringLiteral("%1-%2.cfg").arg(QLatin1StringView(kind)).arg(size));
}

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

const QString &settingsPath(qsizetype size)
{
    static std::map<qsizetype, QString> paths;
    auto found = paths.find(size);
    if (found == paths.end()) {
        const QString path = pathFor("settings", size);
        writeAll(path, settingsFile(size));
        found = paths.emplace(size, path).first;
    }
    return found->second;
}

void setBytes(benchmark::State &state)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * QFile(settingsPath(state.range(0))).size());
}

void BM_LoadReads(benchmark::State &state)
{
    const QString &path = settingsPath(state.range(0));
    for (auto _ : state) {
        const ProfileFile file = ProfileFile::load(path);
        for (const char *key : loadKeys)
            benchmark::DoNotOptimize(ReadINI(file, "Config", key));
    }
    setBytes(state);
}

void BM_SaveGroup(benchmark::State &state)
{
    const QString &path = settingsPath(state.range(0));
    int round = 0;
    for (auto _ : state) {
        const QByteArray value = "round " + QByteArray::number(++round);
        QList<KeyValue> writes;
        for (const char *key : {"IrcServer", "IrcPort", "BotName", "NickAuth", "Qauth", "Nickservauth",
                                "ircAdminChannel", "ircAdminChannelKey", "ircPublicChannel", "ircPublicChannelKey",
                                "operEnable", "operAuthUser", "operAuthPass", "NewKey"}) {
            writes.append({key, value});
        }
        if (!WriteINI("Config", writes, path))
            state.SkipWithError("save failed");
    }
    setBytes(state);
}

void BM_CleanUp(benchmark::State &state)
{
    const QByteArray original = settingsFile(state.range(0));
    const QString path = pathFor("cleanup", state.range(0));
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
    const QString &path = settingsPath(state.range(0));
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
    const QString &path = settingsPath(state.range(0));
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
    const QByteArray path = QFile::encodeName(settingsPath(state.range(0)));
    for (auto _ : state) {
        long pairs = 0;
        ini_parse(path.constData(), countPair, &pairs);
        benchmark::DoNotOptimize(pairs);
    }
    setBytes(state);
}

// The machines this runs on are shared: the summary takes the median of several runs.
#define SIZES ->Arg(2 * KiB)->Arg(MiB)->Arg(16 * MiB)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)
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
    double time(const std::string &name, qsizetype size) const
    {
        const auto found = times.find(name + "/" + std::to_string(size));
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

void loadAndSaveLargest()
{
    ProfileFile file = ProfileFile::load(settingsPath(16 * MiB));
    for (const char *key : loadKeys)
        benchmark::DoNotOptimize(ReadINI(file, "Config", key));
    if (!file.setValues("Config", {{"IrcServer", "peak"}, {"NewKey", "peak"}}) || !file.save())
        std::abort();
}

void nothing() {}

void printSummary(const CollectingReporter &report)
{
    std::printf("\n%-44s %10s %10s %10s\n", "", "2 KiB", "1 MiB", "16 MiB");
    const auto row = [&](const char *label, double (*value)(const CollectingReporter &, qsizetype)) {
        std::printf("%-44s", label);
        for (const qsizetype size : {2 * KiB, MiB, 16 * MiB})
            std::printf(" %10.3f", value(report, size));
        std::printf("\n");
    };
    row("16 reads of a load (ms)", [](const CollectingReporter &r, qsizetype s) { return r.time("BM_LoadReads", s); });
    row("inih parse (ms)", [](const CollectingReporter &r, qsizetype s) { return r.time("BM_PeerInihParse", s); });
    row("  inih parse / 16 reads (target >= 2)", [](const CollectingReporter &r, qsizetype s) {
        return r.time("BM_PeerInihParse", s) / r.time("BM_LoadReads", s);
    });
    row("save group of 14 writes (ms)", [](const CollectingReporter &r, qsizetype s) { return r.time("BM_SaveGroup", s); });
    row("atomic rewrite (ms)", [](const CollectingReporter &r, qsizetype s) { return r.time("BM_FloorAtomicRewrite", s); });
    row("  save group / rewrite (target <= 2)", [](const CollectingReporter &r, qsizetype s) {
        return r.time("BM_SaveGroup", s) / r.time("BM_FloorAtomicRewrite", s);
    });
    row("read + split floor (ms)", [](const CollectingReporter &r, qsizetype s) { return r.time("BM_FloorReadAndSplit", s); });
    row("IsClean + CleanINI (ms)", [](const CollectingReporter &r, qsizetype s) { return r.time("BM_CleanUp", s); });

    std::printf("\n16 MiB / 1 MiB (target <= 20): reads %.1f, save group %.1f, clean-up %.1f\n",
                report.time("BM_LoadReads", 16 * MiB) / report.time("BM_LoadReads", MiB),
                report.time("BM_SaveGroup", 16 * MiB) / report.time("BM_SaveGroup", MiB),
                report.time("BM_CleanUp", 16 * MiB) / report.time("BM_CleanUp", MiB));
    const auto read = report.times.find("BM_ReadSection");
    std::printf("ReadSection x3 over 3 x 1000 names: %.3f ms\n", read == report.times.end() ? 0.0 : read->second);

    const double fileKiB = double(QFile(settingsPath(16 * MiB)).size()) / KiB;
    const long peak = childPeakKiB(loadAndSaveLargest) - childPeakKiB(nothing);
    std::printf("peak memory of load + reads + save, 16 MiB file: %.1f MiB = %.2f x the file (target < 4)\n",
                peak / 1024.0, peak / fileKiB);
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
