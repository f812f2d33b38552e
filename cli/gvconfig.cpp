// gvconfig: the bot's settings and moderator lists from a terminal, with the
// same reading, checks and safe saves as the windows.

#include "botsettingsfile.h"
#include "moderatorfile.h"
#include "textlines.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <optional>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

constexpr char Usage[] = "usage: gvconfig [-C DIR] show [--json] [--reveal] | get KEY | set [--new] KEY=VALUE... "
                         "| check [--json] | clean | mods list [--json] | mods add|remove admin|full|half NAME";

constexpr char Description[] = R"(Reads and changes the settings of the Galvor IRC bot from a terminal.

It works on the bot's folder given by -C, else on the current folder: on
galvor.cfg and Moderators.cfg there. Values are read as the bot reads them,
and a change writes only the lines it changes, into a file that keeps its
owner, group, mode and attributes, under the same lock as the windows.

Commands:
  show [--json] [--reveal]
      Every setting the program knows, as the bot reads it. Passwords and
      channel keys are masked unless --reveal is given.
  get KEY
      One value as the bot reads it, on one line. A key the file lacks
      prints nothing and exits with 1.
  set [--new] KEY=VALUE...
      Changes values in [Config], all of them or none. KEY is one of the
      settings "show" lists or a key the [Config] section already holds;
      --new allows any other.
  check [--json]
      What the bot will make of galvor.cfg: problems (settings it never
      reads, values it cannot use) first, then notes. Exits with 1 when
      there is a problem.
  clean
      The windows' clean-up: drops comments and blank lines, keeps every
      setting and section, and keeps the old file as galvor.cfg.bak.
  mods list [--json]
      The three moderator lists.
  mods add|remove admin|full|half NAME
      Adds a name to a list, or removes it; the old file is kept as
      Moderators.cfg.bak.

Exit status: 0 success; 1 a change refused or failed (the files are left as
they were), or a problem found by check; 2 a wrong command line.)";

// Text for a terminal, a pipe or a file: UTF-8, except that a Windows
// console is given wide characters, which it shows whatever its code page.
void write(FILE *stream, const QString &text)
{
#ifdef Q_OS_WIN
    const HANDLE handle = GetStdHandle(stream == stdout ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (GetConsoleMode(handle, &mode)) {
        // WriteConsoleW goes round the C library's buffer, so text still waiting there must come
        // out first or it would show after this text.
        std::fflush(stream);
        DWORD written = 0;
        WriteConsoleW(handle, reinterpret_cast<const wchar_t *>(text.utf16()), DWORD(text.size()), &written, nullptr);
        return;
    }
#endif
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
}

void out(const QString &text)
{
    write(stdout, text);
}

void err(const QString &text)
{
    write(stderr, text);
}

int usageError(const QString &message)
{
    err(QStringLiteral("gvconfig: %1\n%2\n").arg(message, QLatin1StringView(Usage)));
    return 2;
}

int failure(const QString &message)
{
    err(message + QLatin1Char('\n'));
    return 1;
}

QByteArray jsonText(const QJsonDocument &document)
{
    return document.toJson(QJsonDocument::Indented);
}

// The edit distance of a and b, ignoring ASCII case.
int distance(const QByteArray &a, const QByteArray &b)
{
    const QByteArray x = TextLines::asciiLower(a);
    const QByteArray y = TextLines::asciiLower(b);
    // One row of the edit table is enough. It starts as the cost of making the first j letters of
    // y from nothing, which is j insertions: for "ircport" the row is 0 to 7.
    QList<int> row(y.size() + 1);
    for (qsizetype j = 0; j <= y.size(); ++j)
        row[j] = int(j);
    for (qsizetype i = 1; i <= x.size(); ++i) {
        // diagonal holds the previous row's value one column to the left, which is about to be
        // overwritten. row[0] becomes i, the cost of deleting i letters.
        int diagonal = row[0];
        row[0] = int(i);
        for (qsizetype j = 1; j <= y.size(); ++j) {
            const int above = row[j];
            // Here row[j] is still the previous row's value (delete a letter of x), row[j - 1] is
            // already this row's (insert a letter of y), and diagonal is for keeping or replacing
            // one. "IrcPrt" against "ircport" comes to 1: one inserted o, case being ignored.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (x[i - 1] == y[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[y.size()];
}

// Carries out one command per public method and returns the exit status that main passes on. Its
// only state is the two paths, fixed at construction, so each method reads the files afresh and
// needs no other called before it.
class Tool
{
public:
    explicit Tool(const QString &folder)
        : m_settingsPath(QDir(folder).filePath(BotSettingsFile::FileName))
        , m_moderatorsPath(QDir(folder).filePath(ModeratorFile::FileName))
    {
    }

    int show(bool json, bool reveal) const;
    int get(const QByteArray &key) const;
    int set(const QStringList &assignments, bool allowNew) const;
    int check(bool json) const;
    int clean() const;
    int mods(const QStringList &arguments, bool json) const;

private:
    std::optional<QByteArray> settingsBytes() const;

    QString m_settingsPath;
    QString m_moderatorsPath;
};

// Gives nullopt only for an unreadable file, and has printed the reason by then, so callers just
// return 1. Any other status hands on the bytes as read.
std::optional<QByteArray> Tool::settingsBytes() const
{
    const FileContents contents = readFileBytes(m_settingsPath);
    if (contents.status == FileContents::Status::Unreadable) {
        err(contents.errorString + QLatin1Char('\n'));
        return std::nullopt;
    }
    return contents.bytes;
}

// The values shown are those of the file once the mark is gone; the bot
// reads none of them before.
void warnOfAHiddenSection(const QByteArray &fileBytes)
{
    if (BotSettingsFile::markHidesConfig(fileBytes)) {
        err(QStringLiteral("gvconfig: a byte-order mark stands before [Config] in %1, so the bot reads none of these "
                           "values until a save (\"gvconfig clean\", or any set) drops the mark\n")
                .arg(BotSettingsFile::FileName));
    }
}

// Walks the table of settings, not the file, so each known setting gets a line in table order, and
// keys outside the table are left out.
int Tool::show(bool json, bool reveal) const
{
    const std::optional<QByteArray> bytes = settingsBytes();
    if (!bytes)
        return 1;
    warnOfAHiddenSection(*bytes);
    QList<QByteArray> keys;
    for (int i = 0; i < SettingCount; ++i)
        keys.append(infoOf(Setting(i)).key);
    QHash<QByteArray, QString> stored;
    // The lookups below compare key bytes exactly, so they count on storedValues handing back each
    // key spelt as it was asked for.
    for (const auto &[key, value] : BotSettingsFile::storedValues(*bytes, keys))
        stored.insert(key, value);

    QJsonObject object;
    QString text;
    for (int i = 0; i < SettingCount; ++i) {
        const SettingInfo &info = infoOf(Setting(i));
        const auto found = stored.constFind(info.key);
        // An empty password is left unmasked, so that a reader can tell it from one that is set.
        // The mask is eight asterisks whatever the value's length, and so gives no hint of it.
        const bool masked = info.secret && !reveal && found != stored.cend() && !found->isEmpty();
        const QString value = found == stored.cend() ? QString() : masked ? QStringLiteral("********") : *found;
        // JSON keeps two cases apart: null for a key the file lacks, "" for a key whose value is
        // empty.
        object.insert(QLatin1StringView(info.key), found == stored.cend() ? QJsonValue() : QJsonValue(value));
        // Negative widths pad on the right: 24 and 32 characters and two spaces put the value
        // after 58, unless a key or label is longer. The value goes in last, so that a %1 inside
        // it is not taken for a place to fill.
        const QString line = QStringLiteral("%1 %2 %3")
                                 .arg(QLatin1StringView(info.key), -24)
                                 .arg(QLatin1StringView(info.label), -32)
                                 .arg(found == stored.cend() ? QStringLiteral("(not set)") : value);
        // The key comes first: trimming drops only the padding of an empty value.
        text += line.trimmed() + QLatin1Char('\n');
    }
    if (json)
        out(QString::fromUtf8(jsonText(QJsonDocument(object))));
    else
        out(text);
    return 0;
}

int Tool::get(const QByteArray &key) const
{
    const std::optional<QByteArray> bytes = settingsBytes();
    if (!bytes)
        return 1;
    warnOfAHiddenSection(*bytes);
    // No entry means status 1 and no output, while an entry with an empty value prints a bare line
    // end and gives 0. The status is what tells a script the two apart.
    const QList<std::pair<QByteArray, QString>> found = BotSettingsFile::storedValues(*bytes, {key});
    if (found.isEmpty())
        return 1;
    out(found.front().second + QLatin1Char('\n'));
    return 0;
}

// Checks every assignment before writing any: the first bad one returns from the loop with the
// file untouched. The bytes read here serve only to check keys; the change goes through
// BotSettingsFile, which gets the path and not these bytes.
int Tool::set(const QStringList &assignments, bool allowNew) const
{
    if (assignments.isEmpty())
        return usageError(QStringLiteral("set needs at least one KEY=VALUE"));
    const std::optional<QByteArray> bytes = settingsBytes();
    if (!bytes)
        return 1;

    QList<std::pair<QByteArray, QString>> values;
    for (const QString &assignment : assignments) {
        // The first = divides, so "IrcPort=a=b" gives the key IrcPort and the value a=b. The key
        // is trimmed; the value keeps its spaces.
        const qsizetype equals = assignment.indexOf(QLatin1Char('='));
        const QByteArray key = assignment.left(equals).trimmed().toUtf8();
        // Without an = the index is -1 and left(-1) returns the whole text, so the key alone would
        // not show the mistake. The second test catches " =x", where only blanks stand before the
        // =.
        if (equals <= 0 || key.isEmpty())
            return usageError(QStringLiteral("\"%1\" is not KEY=VALUE").arg(assignment));
        const std::optional<Setting> known = settingNamed(key);
        if (!known && !allowNew && !BotSettingsFile::isSet(*bytes, key)) {
            QByteArray nearest;
            for (int i = 0; i < SettingCount; ++i) {
                const QByteArray candidate = infoOf(Setting(i)).key;
                // The empty nearest lets the first candidate in, so there is a name to suggest
                // however far off it is. The strict < keeps the earlier of two equally near
                // settings.
                if (nearest.isEmpty() || distance(key, candidate) < distance(key, nearest))
                    nearest = candidate;
            }
            return failure(QStringLiteral("gvconfig: no setting %1; did you mean %2? (--new adds a key of its own)")
                               .arg(QString::fromUtf8(key), QString::fromLatin1(nearest)));
        }
        // A known key goes in with the table's spelling, however it was typed. For "IrcPort=" mid
        // gives an empty string, which is passed on as the value.
        values.append({known ? QByteArray(infoOf(*known).key) : key, assignment.mid(equals + 1)});
    }
    BotSettingsFile file(m_settingsPath);
    const FileResult result = file.setStoredValues(values);
    if (!result)
        return failure(result.errorString);
    if (!result.notice.isEmpty())
        err(result.notice + QLatin1Char('\n'));
    return 0;
}

int Tool::check(bool json) const
{
    const std::optional<QByteArray> bytes = settingsBytes();
    if (!bytes)
        return 1;
    const FileContents moderators = readFileBytes(m_moderatorsPath);
    // Both files are read before anything is printed, so a failed read leaves standard output
    // empty.
    if (moderators.status == FileContents::Status::Unreadable)
        return failure(moderators.errorString);
    struct FileFinding {
        QLatin1StringView file;
        Finding finding;
    };
    QList<FileFinding> findings;
    for (const Finding &finding : BotSettingsFile::check(*bytes))
        findings.append({BotSettingsFile::FileName, finding});
    for (const Finding &finding : ModeratorFile::check(moderators.bytes))
        findings.append({ModeratorFile::FileName, finding});
    // Problems first, each file's in line order.
    std::stable_partition(findings.begin(), findings.end(),
                          [](const FileFinding &f) { return f.finding.severity == Finding::Severity::Problem; });

    QJsonArray array;
    QString text;
    bool problems = false;
    for (const auto &[file, finding] : findings) {
        const bool problem = finding.severity == Finding::Severity::Problem;
        problems = problems || problem;
        const QString severity = problem ? QStringLiteral("problem") : QStringLiteral("note");
        array.append(QJsonObject{{QStringLiteral("file"), file},
                                 {QStringLiteral("line"), finding.line},
                                 {QStringLiteral("key"), QString::fromUtf8(finding.key)},
                                 {QStringLiteral("severity"), severity},
                                 {QStringLiteral("message"), finding.message}});
        const QString place = finding.line ? QStringLiteral(":%1").arg(finding.line) : QString();
        text += QStringLiteral("%1%2: %3: %4\n").arg(file, place, severity, finding.message);
    }
    if (json)
        out(QString::fromUtf8(jsonText(QJsonDocument(array))));
    else
        out(text);
    return problems ? 1 : 0;
}

int Tool::clean() const
{
    BotSettingsFile file(m_settingsPath);
    file.load();
    if (file.isUnreadable())
        return failure(file.errorString());
    // Nothing to drop is a success without a save, so an earlier backup is not replaced by this
    // run.
    if (file.isClean())
        return 0;
    const FileResult result = file.cleanUp();
    if (!result)
        return failure(result.errorString);
    if (!result.notice.isEmpty())
        err(result.notice + QLatin1Char('\n'));
    return 0;
}

int Tool::mods(const QStringList &arguments, bool json) const
{
    const QString action = arguments.value(0);
    ModeratorFile file(m_moderatorsPath);
    // Ties each word of the command line to its list. The pointer to member lets listing, adding
    // and removing reach the chosen list of any Lists object through the same code.
    const struct {
        const char *name;
        const char *words;
        QStringList ModeratorFile::Lists::*list;
    } kinds[] = {{"admin", "admins", &ModeratorFile::Lists::admins},
                 {"full", "full moderators", &ModeratorFile::Lists::fullMods},
                 {"half", "half moderators", &ModeratorFile::Lists::halfMods}};

    if (action == QLatin1StringView("list") && arguments.size() == 1) {
        ModeratorFile::Lists lists;
        if (const FileResult loaded = file.load(&lists); !loaded)
            return failure(loaded.errorString);
        QJsonObject object;
        QString text;
        for (const auto &kind : kinds) {
            object.insert(QLatin1StringView(kind.name), QJsonArray::fromStringList(lists.*kind.list));
            // Each line repeats its list's word, so a list without names leaves no trace in the
            // text but an empty array in the JSON.
            for (const QString &name : lists.*kind.list)
                text += QStringLiteral("%1 %2\n").arg(QLatin1StringView(kind.name), name);
        }
        out(json ? QString::fromUtf8(jsonText(QJsonDocument(object))) : text);
        return 0;
    }
    // From the next test on, add alone decides: when it is false, the action is known to be
    // remove. That test also demands three arguments, which the later uses of arguments[1] and
    // arguments[2] rely on.
    const bool add = action == QLatin1StringView("add");
    if ((!add && action != QLatin1StringView("remove")) || arguments.size() != 3)
        return usageError(QStringLiteral("mods takes list, or add or remove with admin, full or half and a name"));
    const auto kind = std::find_if(std::begin(kinds), std::end(kinds),
                                   [&](const auto &candidate) { return arguments[1] == QLatin1StringView(candidate.name); });
    if (kind == std::end(kinds))
        return usageError(QStringLiteral("\"%1\" is no list: use admin, full or half").arg(arguments[1]));

    const QString &name = arguments[2];
    // Only adding checks the name, so one that breaks the rules but already stands in a list can
    // still be removed.
    if (add) {
        if (const QString problem = ModeratorFile::nameProblem(name); !problem.isEmpty())
            return failure(problem);
    }
    // Read, changed and written under the lock: a name that is already
    // there, or already gone, is no change.
    const FileResult result = file.change([&](ModeratorFile::Lists *lists) {
        QStringList &list = lists->*kind->list;
        // Adding a name that is already there also reaches the else, and without its !add test the
        // name would be removed. Names compare exactly, case included, so "Bob" and "bob" are two
        // names; removeAll drops every copy of the one given.
        if (add && !list.contains(name))
            list.append(name);
        else if (!add)
            list.removeAll(name);
    });
    if (!result)
        return failure(result.errorString);
    if (!result.notice.isEmpty())
        err(result.notice + QLatin1Char('\n'));
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("gvconfig"));
    QCoreApplication::setApplicationVersion(QStringLiteral(GV_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QLatin1StringView(Description));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption folder(QStringList{QStringLiteral("C")}, QStringLiteral("Work on the bot's folder DIR."),
                                    QStringLiteral("DIR"), QStringLiteral("."));
    const QCommandLineOption json(QStringLiteral("json"), QStringLiteral("show, check, mods list: print JSON."));
    const QCommandLineOption reveal(QStringLiteral("reveal"), QStringLiteral("show: print passwords and keys too."));
    const QCommandLineOption allowNew(QStringLiteral("new"), QStringLiteral("set: allow a key of its own."));
    parser.addOptions({folder, json, reveal, allowNew});
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("show, get, set, check, clean or mods."));
    // parse, unlike process, returns on a bad command line instead of ending the program, so the
    // error can carry the usage and status 2. In exchange --help and --version are handled by
    // hand, ahead of the folder check so that they work with any -C.
    if (!parser.parse(QCoreApplication::arguments()))
        return usageError(parser.errorText());
    if (parser.isSet(QStringLiteral("help"))) {
        out(parser.helpText());
        return 0;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        out(QStringLiteral("gvconfig %1\n").arg(QCoreApplication::applicationVersion()));
        return 0;
    }

    const QString dir = parser.value(folder);
    if (!QFileInfo(dir).isDir())
        return usageError(QStringLiteral("%1 is not a folder").arg(QDir::toNativeSeparators(dir)));
    const Tool tool(dir);
    QStringList arguments = parser.positionalArguments();
    // takeFirst needs a list that is not empty. It leaves in arguments just what follows the
    // command, which the size tests below count on.
    const QString command = arguments.isEmpty() ? QString() : arguments.takeFirst();
    // The tests for show, get, check and clean also fix the number of arguments, so "get" without
    // a key matches none of them and reaches the last return.
    if (command == QLatin1StringView("show") && arguments.isEmpty())
        return tool.show(parser.isSet(json), parser.isSet(reveal));
    if (command == QLatin1StringView("get") && arguments.size() == 1)
        return tool.get(arguments[0].toUtf8());
    if (command == QLatin1StringView("set"))
        return tool.set(arguments, parser.isSet(allowNew));
    if (command == QLatin1StringView("check") && arguments.isEmpty())
        return tool.check(parser.isSet(json));
    if (command == QLatin1StringView("clean") && arguments.isEmpty())
        return tool.clean();
    if (command == QLatin1StringView("mods") && !arguments.isEmpty())
        return tool.mods(arguments, parser.isSet(json));
    return usageError(command.isEmpty() ? QStringLiteral("no command given") : QStringLiteral("\"%1\" is no command, or not with these arguments").arg(command));
}
