/*
 * Carries out the commands of gvconfig on the settings file and the moderator file, each giving 0
 * or 1 as its result. A command that changes a file gathers and checks what is wanted, hands it to
 * the file's class, which does the writing or, in a dry run, just fills in a FileChange, and then
 * passes that with a list of changes to report(). That method writes JSON, a diff or the verbose
 * lines. Asked-for data goes to standard output and messages to standard error, so the output can
 * be piped. Listings and diffs mask secrets unless revealing them is asked for, while get prints
 * the one value it is asked for as it is.
 */
#include "commands.h"

#include "botsettingsfile.h"
#include "connectioncheck.h"
#include "console.h"
#include "moderatorfile.h"
#include "profilefile.h"
#include "textlines.h"
#include "unifieddiff.h"
#include "workingtext.h"

#include <QDir>
#include <QEventLoop>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

using Console::err;
using Console::out;

namespace {

// Of fixed length, so that it does not tell how long the secret is.
constexpr QLatin1StringView Masked("********");

// Gives 1 so that a command can end with "return failure(...)"; helpers that return bool call it
// for the message alone.
int failure(const QString &message)
{
    err(message + QLatin1Char('\n'));
    return 1;
}

QString jsonText(const QJsonDocument &document)
{
    return QString::fromUtf8(document.toJson(QJsonDocument::Indented));
}

// text as the inside of a JSON string.
QString jsonEscaped(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '"':
            escaped += QLatin1StringView("\\\"");
            break;
        case '\\':
            escaped += QLatin1StringView("\\\\");
            break;
        case '\n':
            escaped += QLatin1StringView("\\n");
            break;
        case '\t':
            escaped += QLatin1StringView("\\t");
            break;
        case '\r':
            escaped += QLatin1StringView("\\r");
            break;
        default:
            if (c.unicode() < 0x20)
                escaped += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                escaped += c;
        }
    }
    return escaped;
}

// text as a JSON string, quotes and all.
QString jsonString(const QString &text)
{
    return QLatin1Char('"') + jsonEscaped(text) + QLatin1Char('"');
}

// Calls write with text's JSON escapes in pieces of about 64 KiB, none
// of which ends inside a character.
void writeJsonEscaped(const QString &text, const std::function<void(const QString &)> &write)
{
    for (qsizetype at = 0; at < text.size();) {
        // The size counts UTF-16 units before escaping; a piece of control characters grows to six
        // times that.
        qsizetype end = qMin(text.size(), at + 65536);
        // With a pair at units 65535 and 65536, the first piece ends at 65535 and the pair opens
        // the next one. Each piece still holds at least 65535 units here, so the loop moves on.
        if (end < text.size() && text[end - 1].isHighSurrogate())
            --end;
        write(jsonEscaped(text.sliced(at, end - at)));
        at = end;
    }
}

// The edit distance of a and b, ignoring ASCII case.
int distance(const QByteArray &a, const QByteArray &b)
{
    const QByteArray x = TextLines::asciiLower(a);
    const QByteArray y = TextLines::asciiLower(b);
    // One row of the edit table is enough. Before round i, row[j] is the cost of turning the first
    // i - 1 bytes of x into the first j bytes of y. The count is in bytes, so replacing a letter
    // of two UTF-8 bytes by an ASCII one costs two.
    QList<int> row(y.size() + 1);
    for (qsizetype j = 0; j <= y.size(); ++j)
        row[j] = int(j);
    for (qsizetype i = 1; i <= x.size(); ++i) {
        int diagonal = row[0];
        row[0] = int(i);
        for (qsizetype j = 1; j <= y.size(); ++j) {
            const int above = row[j];
            // The three choices are dropping a byte, adding one, and keeping or replacing one. For
            // "ab" and "b" the row goes from 0 1 to 1 1 to 2 1, so the distance is 1.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (x[i - 1] == y[j - 1] ? 0 : 1)});
            // The next column needs this cell's value from the round before, which the line above
            // has just overwritten.
            diagonal = above;
        }
    }
    return row[y.size()];
}

// " did you mean IrcPort?" for a key at most two edits from a setting.
QString suggestionFor(const QByteArray &key)
{
    QByteArray nearest;
    // With the strict comparison below, 3 lets through distances 0 to 2; on a tie the setting that
    // comes first in the table stays.
    int best = 3;
    for (int i = 0; i < SettingCount; ++i) {
        const QByteArray candidate = infoOf(Setting(i)).key;
        if (const int d = distance(key, candidate); d < best) {
            best = d;
            nearest = candidate;
        }
    }
    return nearest.isEmpty() ? QString() : QStringLiteral("; did you mean %1?").arg(QString::fromLatin1(nearest));
}

// Why the bot would not read key as a setting; empty when it would.
QString keyProblem(const QByteArray &key)
{
    // Judged without its outer blanks, so a space in front of "[" or "#" does not get such a name
    // through.
    const QByteArray trimmed = key.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("a setting needs a name");
    if (trimmed.startsWith('['))
        return QStringLiteral("\"%1\" cannot be a setting: the bot reads a line that starts with \"[\" as a section header")
            .arg(QString::fromUtf8(key));
    if (trimmed.startsWith('#') || trimmed.startsWith(';'))
        return QStringLiteral("\"%1\" cannot be a setting: the bot reads a line that starts with \"%2\" as a comment")
            .arg(QString::fromUtf8(key), QChar::fromLatin1(trimmed.front()));
    // A key taken from KEY=VALUE is cut at its first "=" and cannot hold one, but the key named
    // for standard input is not cut that way.
    if (key.contains('=') || key.contains(']'))
        return QStringLiteral("\"%1\" cannot be a setting: its name cannot hold \"%2\"")
            .arg(QString::fromUtf8(key), QLatin1StringView(key.contains('=') ? "=" : "]"));
    return {};
}

// The settings of a file by their key, as the bot reads them.
QHash<QByteArray, QString> storedByKey(const QByteArray &fileBytes, const QList<QByteArray> &keys)
{
    // Filed under the lower-case key, so look values up through storedValue(), which folds the
    // case in the same way.
    QHash<QByteArray, QString> stored;
    for (const auto &[key, value] : BotSettingsFile::storedValues(fileBytes, keys))
        stored.insert(TextLines::asciiLower(key), value);
    return stored;
}

std::optional<QString> storedValue(const QHash<QByteArray, QString> &stored, const QByteArray &key)
{
    const auto found = stored.constFind(TextLines::asciiLower(key));
    // nullopt says that the key is absent; a key that is set to nothing gives an empty string. The
    // two are shown differently, so they must not be merged.
    return found == stored.cend() ? std::nullopt : std::optional(*found);
}

// The value of the environment variable a secret is passed in; nullopt,
// said, when it is not set.
std::optional<QString> valueOfVariable(const QString &variable)
{
    // Tests for presence and not for content: a variable that is set but empty gives an empty
    // value. The message names the variable and never its value.
    if (!qEnvironmentVariableIsSet(qPrintable(variable))) {
        err(QStringLiteral("gvconfig: the variable %1 is not set; nothing was written\n").arg(variable));
        return std::nullopt;
    }
    return qEnvironmentVariable(qPrintable(variable));
}

// The lists by the names the commands give them, in the file's order.
const struct ListKind {
    // An entry's index is the number of its ModeratorFile::List value. mods() converts in both
    // directions by index, so the order here has to follow that enum.
    const char *name;
} ListKinds[] = {{"admin"}, {"full"}, {"half"}};

} // namespace

Tool::Tool(const Options &options)
    : m_options(options)
    , m_settingsPath(QDir(options.folder).filePath(BotSettingsFile::FileName))
    , m_moderatorsPath(QDir(options.folder).filePath(ModeratorFile::FileName))
{}

// Only informs: the command goes on, and its result does not change. check() does not use this, as
// it also lists the notices as problems.
void Tool::warnOfLeftovers(const QString &path) const
{
    if (const QString notice = interruptedSaveNotice(path); !notice.isEmpty())
        err(QStringLiteral("gvconfig: %1\n").arg(notice));
}

// galvor.cfg as it is now; nullopt, said, when it cannot be read.
std::optional<FileContents> Tool::readSettings() const
{
    warnOfLeftovers(m_settingsPath);
    const FileContents contents = readFileBytes(m_settingsPath);
    // A missing file is no failure here, since a set may create it; commands that need the file go
    // through readExistingSettings().
    if (contents.status == FileContents::Status::Unreadable) {
        err(contents.errorString + QLatin1Char('\n'));
        return std::nullopt;
    }
    // The values shown are those of the file once the mark is gone; the bot
    // reads none of them before.
    if (BotSettingsFile::markHidesConfig(contents.bytes)) {
        err(QStringLiteral("gvconfig: a byte-order mark stands before [Config] in %1, so the bot reads none of these "
                           "values until a save (\"gvconfig clean\", or any set) drops the mark\n")
                .arg(BotSettingsFile::FileName));
    }
    return contents;
}

// As readSettings(), and a missing file is said too: there is nothing to show.
std::optional<FileContents> Tool::readExistingSettings() const
{
    std::optional<FileContents> contents = readSettings();
    if (contents && contents->status == FileContents::Status::Missing) {
        err(QStringLiteral("gvconfig: there is no %1 in %2\n")
                .arg(BotSettingsFile::FileName, QDir::toNativeSeparators(m_options.folder)));
        return std::nullopt;
    }
    return contents;
}

QString Tool::valueWords(const std::optional<QString> &value) const
{
    // Made for the verbose "old -> new" words, where an empty value would leave a gap; shown()
    // leaves it empty.
    return !value ? QStringLiteral("(not set)") : value->isEmpty() ? QStringLiteral("\"\"") : *value;
}

QString Tool::shown(const QByteArray &key, const std::optional<QString> &value) const
{
    const std::optional<Setting> setting = settingNamed(key);
    // An empty secret is left unmasked, so that one can see that no password is set. A key that is
    // not a known setting is never masked.
    const bool masked = setting && infoOf(*setting).secret && !m_options.reveal && value && !value->isEmpty();
    return !value ? QStringLiteral("(not set)") : masked ? QString(Masked) : *value;
}

// A line of working's text as the bot reads it, its password masked when asked.
QString Tool::displayLine(QByteArrayView line, const WorkingText &working, bool masked) const
{
    QString text;
    writeDisplayLine(line, working, masked, [&text](const QString &piece) { text += piece; });
    return text;
}

// As displayLine(), in pieces of at most 64 KiB of the file's bytes.
void Tool::writeDisplayLine(QByteArrayView line, const WorkingText &working, bool masked,
                            const std::function<void(const QString &)> &write) const
{
    const LineShape shape = LineShape::of(line);
    const std::optional<Setting> setting = shape.kind == LineShape::Kind::Key ? settingNamed(shape.name) : std::nullopt;
    // Cutting at valueBegin puts the whole stored value behind the mask. A secret without a value
    // is written as it stands.
    if (masked && !m_options.reveal && setting && infoOf(*setting).secret && !shape.storedValue.isEmpty()) {
        write(working.toUnicode(line.first(shape.valueBegin)) + Masked);
        return;
    }
    constexpr qsizetype Piece = 65536;
    while (line.size() > Piece) {
        // A UTF-8 character is never cut in two.
        qsizetype cut = Piece;
        // Bytes of the form 10xxxxxx continue a character, so the cut steps back to the byte that
        // starts it: for a character in bytes 65535 to 65537 it moves from 65536 to 65535. This
        // applies to a UTF-16 file, whose text is held here as UTF-8.
        while (working.isUtf16() && cut > 0 && (quint8(line[cut]) & 0xC0) == 0x80)
            --cut;
        write(working.toUnicode(line.first(cut)));
        line = line.sliced(cut);
    }
    write(working.toUnicode(line));
}

// A line of the diff (split at "\n") may hold several the bot reads
// apart (at a lone CR): each is shown as the bot reads it, its CR kept.
void Tool::writeDiff(const Diffed &diffed, const std::function<void(const QString &)> &write) const
{
    const FileChange &change = diffed.change;
    // No new bytes means that the file stays as it is, so there is no diff.
    if (!change.after)
        return;
    const WorkingText before(change.before.bytes);
    const WorkingText after(*change.after);
    const auto side = [&](const WorkingText &file) {
        // The printer keeps a reference to file, so before and after have to live until
        // writeUnifiedDiff() returns.
        return DiffSide{file.bytes(),
                        [this, &file, &diffed](QByteArrayView line, const std::function<void(const QString &)> &print) {
                            // Masking goes by the key of each part. Judged as one line, a password
                            // that follows a lone CR would be taken for part of the setting before
                            // it and shown.
                            TextLines::Splitter splitter(line);
                            TextLines::Line part;
                            while (splitter.next(&part)) {
                                writeDisplayLine(part.text, file, diffed.masked, print);
                                print(QLatin1StringView(TextLines::endingBytes(part.ending)).toString());
                            }
                        }};
    };
    writeUnifiedDiff(diffed.fileName, side(before), side(after), write);
}

Tool::Changes Tool::eachOf(const QList<Change> &changes)
{
    // The list is captured by value, so a caller may pass a temporary.
    return [changes](const std::function<void(const Change &)> &visit) {
        for (const Change &change : changes)
            visit(change);
    };
}

// Gives 0 on every path; a command with a status of its own ignores that. lastMembers is ready
// JSON text that goes in front of the closing brace, so it must start with a comma, as
// findingsMember() makes it. It is used just for JSON.
int Tool::report(const Changes &changes, const QList<Diffed> &files, const QString &lastMembers) const
{
    // Tells of files and not of entries: true as soon as one file has new bytes, which a dry run
    // fills in as well.
    const bool changed
        = std::any_of(files.cbegin(), files.cend(), [](const Diffed &file) { return file.change.after.has_value(); });
    const auto writeDiffs = [&](const std::function<void(const QString &)> &write) {
        for (const Diffed &file : files)
            writeDiff(file, write);
    };
    if (m_options.json) {
        // As QJsonDocument writes it, a change at a time.
        QString text
            = QStringLiteral("{\n    \"changed\": %1,\n    \"changes\": [").arg(QLatin1StringView(changed ? "true" : "false"));
        bool first = true;
        // Written out every 64 KiB, so that no list of changes is held whole.
        const auto flushed = [&text] {
            // Also called between the pieces of one value, so a single huge value does not pile up
            // either.
            if (text.size() > 65536) {
                out(text);
                text.clear();
            }
        };
        changes([&](const Change &entry) {
            // Members in QJsonDocument's order: changed, key, line, list, name, new, old.
            const auto member = [&](const char *name, const QString &value) {
                // The comma comes first, which works because "changed" is already written when a
                // member is added.
                text += QStringLiteral(",\n            \"%1\": ").arg(QLatin1StringView(name));
                text += value;
            };
            const auto string = [&](const char *name, const std::optional<QString> &value) {
                // null stands for a value that is not set, as opposed to "" for an empty one.
                if (!value) {
                    member(name, QStringLiteral("null"));
                    return;
                }
                // Just the opening quote goes through member(); the value follows in pieces and
                // the closing quote comes last.
                member(name, QStringLiteral("\""));
                writeJsonEscaped(*value, [&](const QString &piece) {
                    text += piece;
                    flushed();
                });
                text += QLatin1Char('"');
            };
            text += QLatin1StringView(first ? "\n        {\n            \"changed\": "
                                            : ",\n        {\n            \"changed\": ");
            text += QLatin1StringView(entry.changed ? "true" : "false");
            first = false;
            // A subject holds only some of these names. Looking up an absent one gives a value
            // that is neither string nor number, so it is skipped.
            for (const char *name : {"key", "line", "list", "name"}) {
                const QJsonValue value = entry.subject.value(QLatin1StringView(name));
                if (value.isString())
                    string(name, value.toString());
                else if (value.isDouble())
                    member(name, QString::number(value.toInteger()));
            }
            string("new", entry.now);
            string("old", entry.old);
            text += QLatin1StringView("\n        }");
            flushed();
        });
        text += QLatin1StringView("\n    ]");
        if (!m_options.diff) {
            out(text + lastMembers + QLatin1StringView("\n}\n"));
            return 0;
        }
        // The diff, which may be long, is written as it is made.
        out(text + QStringLiteral(",\n    \"diff\": \""));
        // Escaping looks at one character at a time, so pieces escaped apart join to the same text
        // as the whole diff would give.
        writeDiffs([](const QString &piece) { out(jsonEscaped(piece)); });
        out(QStringLiteral("\"") + lastMembers + QStringLiteral("\n}\n"));
        return 0;
    }
    // Goes to standard error, which leaves standard output to the diff. With JSON this is not
    // reached, as the entries already hold the same news.
    if (m_options.verbose) {
        changes([](const Change &entry) {
            err(QLatin1StringView(entry.changed ? "changed: " : "unchanged: ").toString());
            err(entry.words);
            err(QStringLiteral("\n"));
        });
    }
    if (m_options.diff)
        writeDiffs([](const QString &text) { out(text); });
    return 0;
}

int Tool::show() const
{
    QList<QByteArray> keys;
    for (int i = 0; i < SettingCount; ++i)
        keys.append(infoOf(Setting(i)).key);
    QHash<QByteArray, QString> stored;
    {
        // The file's bytes are let go at the end of this block, before anything is written; only
        // the values stay.
        const std::optional<FileContents> contents = readExistingSettings();
        if (!contents)
            return 1;
        stored = storedByKey(contents->bytes, keys);
    }
    // Written a setting at a time, the value apart, so that a long value
    // is held once.
    if (m_options.json) {
        // In the order QJsonDocument gives its members.
        std::sort(keys.begin(), keys.end(),
                  [](const QByteArray &a, const QByteArray &b) { return QLatin1StringView(a) < QLatin1StringView(b); });
        for (qsizetype i = 0; i < keys.size(); ++i) {
            const std::optional<QString> value = storedValue(stored, keys[i]);
            // The separator leads: the first key brings the opening brace and each later one a
            // comma, so nothing has to be taken back at the end.
            out(QStringLiteral("%1    \"%2\": ").arg(QLatin1StringView(i ? ",\n" : "{\n"), QLatin1StringView(keys[i])));
            if (!value) {
                out(QStringLiteral("null"));
                continue;
            }
            const QString text = shown(keys[i], value);
            out(QStringLiteral("\""));
            writeJsonEscaped(text, [](const QString &piece) { out(piece); });
            out(QStringLiteral("\""));
        }
        out(QStringLiteral("\n}\n"));
        return 0;
    }
    for (const QByteArray &key : keys) {
        // The keys come from the settings table itself, so the lookup finds each of them.
        const SettingInfo &info = infoOf(*settingNamed(key));
        const QString value = shown(key, storedValue(stored, key));
        // Negative widths pad on the right: "IrcPort", 7 letters, gets 17 spaces. A longer name is
        // not cut but pushes the rest along.
        const QString names = QStringLiteral("%1 %2 ").arg(QLatin1StringView(key), -24).arg(QLatin1StringView(info.label), -32);
        // The key comes first: an empty value leaves no padding behind it.
        if (value.isEmpty()) {
            // Only a setting that is set to nothing comes here, as one that is not set shows "(not
            // set)".
            out(names.trimmed() + QLatin1Char('\n'));
            continue;
        }
        out(names);
        out(value);
        out(QStringLiteral("\n"));
    }
    return 0;
}

int Tool::get(const QString &key) const
{
    const std::optional<FileContents> contents = readExistingSettings();
    if (!contents)
        return 1;
    const QByteArray name = key.toUtf8();
    // Looked up in the file before the table of settings, so a key of the user's own can be read
    // too.
    const QList<std::pair<QByteArray, QString>> found = BotSettingsFile::storedValues(contents->bytes, {name});
    if (!found.isEmpty()) {
        out(found.front().second);
        out(QStringLiteral("\n"));
        return 0;
    }
    // A setting that is merely not set is no news to a script.
    if (settingNamed(name))
        return 1;
    return failure(QStringLiteral("gvconfig: no setting %1 in %2%3").arg(key, BotSettingsFile::FileName, suggestionFor(name)));
}

int Tool::set(const QStringList &assignments) const
{
    // Everything is gathered before a file is touched, so a mistake in the last argument leaves
    // the file as it was. The order is arguments, environment, standard input.
    QList<std::pair<QByteArray, std::optional<QString>>> writes;
    for (const QString &assignment : assignments) {
        const qsizetype equals = assignment.indexOf(QLatin1Char('='));
        // -1 means no "=" and 0 means no key. "Key=" passes with an empty value, and "Key=a=b"
        // gives "a=b", as only the first "=" divides. Blanks are trimmed from the key but kept in
        // the value.
        if (equals <= 0)
            return failure(QStringLiteral("gvconfig: \"%1\" is not KEY=VALUE").arg(assignment));
        writes.append({assignment.left(equals).trimmed().toUtf8(), assignment.mid(equals + 1)});
    }
    for (const QString &binding : m_options.environment) {
        const qsizetype equals = binding.indexOf(QLatin1Char('='));
        // Unlike above, nothing after the "=" is refused, as it would name no variable.
        if (equals <= 0 || equals + 1 == binding.size())
            return failure(QStringLiteral("gvconfig: \"%1\" is not KEY=VARIABLE").arg(binding));
        const std::optional<QString> value = valueOfVariable(binding.mid(equals + 1));
        if (!value)
            return 1;
        writes.append({binding.left(equals).trimmed().toUtf8(), *value});
    }
    if (!m_options.stdinKey.isEmpty()) {
        // Read last, so that a mistake in the arguments is told without waiting for input.
        const std::optional<QString> value = Console::readLine();
        if (!value)
            return failure(
                QStringLiteral("gvconfig: standard input holds no value for %1; nothing was written").arg(m_options.stdinKey));
        writes.append({m_options.stdinKey.trimmed().toUtf8(), *value});
    }
    return changeSettings(writes);
}

int Tool::unset(const QStringList &keys) const
{
    QList<std::pair<QByteArray, std::optional<QString>>> writes;
    // nullopt asks for the key to be removed; an empty string would set it to nothing.
    for (const QString &key : keys)
        writes.append({key.trimmed().toUtf8(), std::nullopt});
    return changeSettings(writes);
}

int Tool::changeSettings(const QList<std::pair<QByteArray, std::optional<QString>>> &writes) const
{
    QList<BotSettingsFile::StoredWrite> stored;
    QList<QByteArray> keys;
    {
        // Read to tell new keys from the file's own, and let go before the
        // change reads it under the lock.
        const std::optional<FileContents> contents = readSettings();
        if (!contents)
            return 1;
        for (const auto &[key, value] : writes) {
            const std::optional<Setting> known = settingNamed(key);
            const bool removal = !value;
            // Only setting a key that is neither known nor in the file needs --new. Removing an
            // unknown key is not questioned here.
            if (!known && !removal && !BotSettingsFile::isSet(contents->bytes, key)) {
                if (!m_options.allowNew) {
                    return failure(QStringLiteral("gvconfig: no setting %1%2 (--new adds a key of its own)")
                                       .arg(QString::fromUtf8(key), suggestionFor(key)));
                }
                if (const QString problem = keyProblem(key); !problem.isEmpty())
                    return failure(QStringLiteral("gvconfig: %1; nothing was written").arg(problem));
            }
            // A known setting is written as the table spells it; another key keeps the spelling
            // that was typed.
            const QByteArray spelled = known ? QByteArray(infoOf(*known).key) : key;
            stored.append({spelled, value});
            // stored keeps each write, but a key is reported once, at its last mention: One=1
            // Two=2 one=3 reports Two and then one.
            keys.removeIf([&](const QByteArray &k) { return TextLines::equalsIgnoringAsciiCase(k, spelled); });
            keys.append(spelled);
        }
    }

    BotSettingsFile file(m_settingsPath);
    FileChange change;
    const FileResult result = file.setStoredValues(stored, m_options.dryRun, &change);
    if (!result)
        return failure(result.errorString);
    if (!result.notice.isEmpty())
        err(result.notice + QLatin1Char('\n'));
    // New bytes for a file that was missing mean that it was created, or would be in a dry run.
    if (change.after && change.before.status == FileContents::Status::Missing) {
        err(QStringLiteral("gvconfig: %1 %2 in %3\n")
                .arg(QLatin1StringView(m_options.dryRun ? "would create" : "created"), BotSettingsFile::FileName,
                     QDir::toNativeSeparators(m_options.folder)));
    }

    // Made only when written: the values of a file of any size are held once.
    const Changes changes = [&](const std::function<void(const Change &)> &visit) {
        const QHash<QByteArray, QString> before = storedByKey(change.before.bytes, keys);
        // Without new bytes both tables hold the same values, and each key is reported as
        // unchanged.
        const QHash<QByteArray, QString> after = storedByKey(change.after.value_or(change.before.bytes), keys);
        for (const QByteArray &key : keys) {
            const std::optional<QString> old = storedValue(before, key);
            const std::optional<QString> now = storedValue(after, key);
            const auto masked
                = [&](const std::optional<QString> &value) { return value ? std::optional(shown(key, value)) : value; };
            // Compared before masking: two different passwords both show as the mask and still
            // count as a change.
            const bool changed = change.after && old != now;
            const QString name = QString::fromUtf8(key);
            visit({{{QStringLiteral("key"), name}},
                   masked(old),
                   masked(now),
                   changed,
                   !m_options.verbose ? QString()
                       : changed      ? QStringLiteral("%1 %2 -> %3").arg(name, valueWords(masked(old)), valueWords(masked(now)))
                                      : name});
        }
    };
    // The last member, true, has the diff mask passwords.
    return report(changes, {{change, BotSettingsFile::FileName, true}});
}

int Tool::check() const
{
    // What interrupted saves left is said at once, and listed among the findings.
    const std::pair<QLatin1StringView, QString> leftovers[] = {
        {BotSettingsFile::FileName, interruptedSaveNotice(m_settingsPath)},
        {ModeratorFile::FileName, interruptedSaveNotice(m_moderatorsPath)},
    };
    for (const auto &[file, notice] : leftovers) {
        if (!notice.isEmpty())
            err(QStringLiteral("gvconfig: %1\n").arg(notice));
    }
    // What is mended is said, and the rest of the check is of the file as
    // mended, held once unless the diff needs it as it was.
    FileChange change;
    QList<BotSettingsFile::Fix> fixes;
    FileContents settings;
    if (m_options.fix) {
        const FileResult result = BotSettingsFile(m_settingsPath).fix(m_options.dryRun, &change, &fixes);
        if (!result)
            return failure(result.errorString);
        if (!result.notice.isEmpty())
            err(result.notice + QLatin1Char('\n'));
        settings = change.before;
        // From here on the checks see the mended text, in a dry run too, so a problem that was
        // fixed is not found again.
        if (change.after)
            settings.bytes = *change.after;
        // The old bytes are read just for a diff. change.after stays, so report() still tells that
        // the file changed.
        if (!m_options.diff)
            change.before.bytes.clear();
    } else {
        settings = readFileBytes(m_settingsPath);
    }
    if (settings.status == FileContents::Status::Unreadable)
        return failure(settings.errorString);
    // Only an unreadable moderator file ends the command; a missing one goes on to its check and,
    // unlike a missing settings file, gets no finding from this method.
    const FileContents moderators = readFileBytes(m_moderatorsPath);
    if (moderators.status == FileContents::Status::Unreadable)
        return failure(moderators.errorString);

    QList<FileFinding> findings;
    if (settings.status == FileContents::Status::Missing) {
        findings.append({BotSettingsFile::FileName,
                         {0,
                          {},
                          Finding::Severity::Problem,
                          QStringLiteral("there is no such file in %1, so the bot runs on "
                                         "none of its settings")
                              .arg(QDir::toNativeSeparators(m_options.folder))}});
    } else {
        for (const Finding &finding : BotSettingsFile::check(settings.bytes))
            findings.append({BotSettingsFile::FileName, finding});
    }
    for (const Finding &finding : ModeratorFile::check(moderators.bytes))
        findings.append({ModeratorFile::FileName, finding});
    // Listed as problems, so a leftover alone makes the result 1.
    for (const auto &[file, notice] : leftovers) {
        if (!notice.isEmpty())
            findings.append({file, {0, {}, Finding::Severity::Problem, notice}});
    }
    if (m_options.connect)
        findings += connectionFindings(settings.bytes);
    QString text;
    const QString fixed = m_options.dryRun ? QStringLiteral("would fix") : QStringLiteral("fixed");
    for (const BotSettingsFile::Fix &fix : std::as_const(fixes)) {
        const QString place = fix.line ? QStringLiteral(":%1").arg(fix.line) : QString();
        text += QStringLiteral("%1%2: %3: %4\n").arg(BotSettingsFile::FileName, place, fixed, fix.message);
    }
    const Told told = tell(findings);
    text += told.text;
    const QJsonArray &array = told.array;
    // Notes leave the result at 0; one problem makes it 1.
    const int status = told.problems ? 1 : 0;
    // Without --fix the JSON is the bare array of findings. With it, the array becomes the
    // "findings" member of the object that report() writes.
    if (!m_options.fix) {
        out(m_options.json ? jsonText(QJsonDocument(array)) : text);
        return status;
    }
    if (!m_options.json) {
        // No entries are passed, since text already lists the fixes; the call is there for the
        // diff.
        report(eachOf({}), {{change, BotSettingsFile::FileName, true}});
        // Standard output stays a patch with --diff.
        (m_options.diff ? err : out)(text);
        return status;
    }
    QList<Change> entries;
    for (const BotSettingsFile::Fix &fix : std::as_const(fixes)) {
        QJsonObject subject{{QStringLiteral("line"), fix.line}};
        if (!fix.key.isEmpty())
            subject.insert(QStringLiteral("key"), QString::fromUtf8(fix.key));
        // Fixes pass through shown() like other values, so a mended password is not printed.
        const auto masked
            = [&](const std::optional<QString> &value) { return value ? std::optional(shown(fix.key, value)) : value; };
        entries.append({subject, masked(fix.old), masked(fix.now), true, {}});
    }
    // The 0 from report() is dropped: the findings decide the result.
    report(eachOf(entries), {{change, BotSettingsFile::FileName, true}}, findingsMember(array));
    return status;
}

QList<Tool::FileFinding> Tool::connectionFindings(const QByteArray &settingsBytes) const
{
    // The settings as the bot reads them, tried in the order it works.
    QList<FileFinding> findings;
    const BotSettings shown = BotSettingsFile::settingsIn(settingsBytes);
    // Read on its own as an optional, so that a key absent from the file is told apart from an
    // empty one.
    const QList<std::pair<QByteArray, QString>> stored = BotSettingsFile::storedValues(settingsBytes, {"Nickservauth"});
    ConnectionCheck connection(shown, stored.isEmpty() ? std::nullopt : std::optional(stored.front().second));
    QEventLoop loop;
    const auto line = [&](const QByteArray &key) { return BotSettingsFile::lineOf(settingsBytes, key); };
    // A finding arrives with its key, and its line is looked up here; lineOf() gives 0 for a key
    // that [Config] does not hold.
    QObject::connect(&connection, &ConnectionCheck::found, [&](Finding finding) {
        finding.line = line(finding.key);
        findings.append({BotSettingsFile::FileName, finding});
    });
    // Steps that went well are kept just for verbose output. The last member, true, makes tell()
    // call them "ok".
    QObject::connect(&connection, &ConnectionCheck::passed, [&](const QByteArray &key, const QString &message) {
        if (m_options.verbose)
            findings.append({BotSettingsFile::FileName, {line(key), key, Finding::Severity::Note, message}, true});
    });
    // The signals are connected before start(), so that none is missed. exec() then waits for
    // finished; the lambdas refer to locals of this method, which stay alive through that wait.
    QObject::connect(&connection, &ConnectionCheck::finished, &loop, &QEventLoop::quit);
    connection.start();
    loop.exec();
    return findings;
}

// Taken by value, since the list is reordered here. Both the text and the array are made, and the
// caller picks the one it writes.
Tool::Told Tool::tell(QList<FileFinding> findings)
{
    // Problems first, each file's in line order.
    std::stable_partition(findings.begin(), findings.end(),
                          [](const FileFinding &f) { return f.finding.severity == Finding::Severity::Problem; });
    Told told;
    for (const auto &[file, finding, passed] : std::as_const(findings)) {
        const bool problem = finding.severity == Finding::Severity::Problem;
        told.problems = told.problems || problem;
        // passed is asked first, as a passed step carries the severity Note and would read as
        // "note".
        const QString severity = passed ? QStringLiteral("ok") : problem ? QStringLiteral("problem") : QStringLiteral("note");
        told.array.append(QJsonObject{{QStringLiteral("file"), file},
                                      {QStringLiteral("line"), finding.line},
                                      {QStringLiteral("key"), QString::fromUtf8(finding.key)},
                                      {QStringLiteral("severity"), severity},
                                      {QStringLiteral("message"), finding.message}});
        const QString place = finding.line ? QStringLiteral(":%1").arg(finding.line) : QString();
        told.text += QStringLiteral("%1%2: %3: %4\n").arg(file, place, severity, finding.message);
    }
    return told;
}

QString Tool::findingsMember(const QJsonArray &findings)
{
    // The findings nest in the object, a level further in.
    return QStringLiteral(",\n    \"findings\": ")
        + jsonText(QJsonDocument(findings)).trimmed().replace(QLatin1Char('\n'), QStringLiteral("\n    "));
}

int Tool::clean() const
{
    // Read for its warnings and to stop at an unreadable file; the bytes are not kept, and
    // cleanUp() is given none of them.
    if (!readSettings())
        return 1;
    BotSettingsFile file(m_settingsPath);
    FileChange change;
    const FileResult result = file.cleanUp(m_options.dryRun, &change);
    if (!result)
        return failure(result.errorString);
    if (!result.notice.isEmpty())
        err(result.notice + QLatin1Char('\n'));
    // Each line the clean-up drops or rewrites, as the bot reads lines.
    const WorkingText before(change.before.bytes);
    const WorkingText after(change.after.value_or(QByteArray()));
    const Changes changes = [&](const std::function<void(const Change &)> &visit) {
        // A file that is already clean gives no entries.
        if (!change.after)
            return;
        const LineTable beforeLines(before.bytes(), LineTable::Split::AsTheBotReads);
        const LineTable afterLines(after.bytes(), LineTable::Split::AsTheBotReads);
        forEachReplacedLine(beforeLines, afterLines, [&](qsizetype line, std::optional<qsizetype> by) {
            // line counts from 1, so its entry in the table is line - 1, while by is an index from
            // 0 and is used as it is. Both texts are masked, as a rewritten line may hold a
            // password.
            const QString old = displayLine(beforeLines.key(line - 1), before, true);
            const std::optional<QString> now = by ? std::optional(displayLine(afterLines.key(*by), after, true)) : std::nullopt;
            visit({{{QStringLiteral("line"), line}},
                   old,
                   now,
                   true,
                   QStringLiteral("line %1 \"%2\" -> %3")
                       .arg(QString::number(line), old, now ? QStringLiteral("\"%1\"").arg(*now) : QStringLiteral("(dropped)"))});
        });
    };
    return report(changes, {{change, BotSettingsFile::FileName, true}});
}

namespace {

// The option of init that gives setting, for messages.
QString optionFor(Setting setting)
{
    // Used where the settings came from the command line, so a message names the option to mend.
    // The questions use the setting's label in its place.
    switch (setting) {
    case Setting::IrcServer:
        return QStringLiteral("--server");
    case Setting::IrcPort:
        return QStringLiteral("--port");
    case Setting::BotName:
        return QStringLiteral("--nick");
    case Setting::NickServAuth:
        return QStringLiteral("the NickServ password (--nickserv-password-stdin or --nickserv-password-env VAR)");
    case Setting::AdminChannel:
        return QStringLiteral("--admin-channel");
    case Setting::PublicChannel:
        return QStringLiteral("--public-channel");
    default:
        return QLatin1StringView(infoOf(setting).key).toString();
    }
}

} // namespace

bool Tool::askForNewSettings(BotSettings *settings, QString *admin) const
{
    const std::pair<Setting, QString> questions[] = {
        {Setting::IrcServer, QStringLiteral("IRC server (such as irc.example.net): ")},
        {Setting::IrcPort, QStringLiteral("IRC port (usually 6667): ")},
        {Setting::BotName, QStringLiteral("The bot's nickname: ")},
        {Setting::NickServAuth, QStringLiteral("The bot's NickServ password (not shown as you type): ")},
        {Setting::AdminChannel, QStringLiteral("Admin channel (such as #mybot-admins): ")},
    };
    // Only empty settings are asked for, so what an option or the shipped settings filled in is
    // skipped. A value refused below is cleared, and the next round asks for it again while good
    // answers stay.
    for (;;) {
        for (const auto &[setting, question] : questions) {
            // Pressing Enter alone repeats the question; the way out without an answer is the end
            // of input.
            while ((*settings)[setting].isEmpty()) {
                err(question);
                // A password is taken without echo and untrimmed, since blanks at its ends may
                // belong to it.
                const bool secret = setting == Setting::NickServAuth;
                const std::optional<QString> answer = secret ? Console::readSecret() : Console::readLine();
                if (!answer)
                    return false;
                (*settings)[setting] = secret ? *answer : answer->trimmed();
            }
        }
        const QList<std::pair<Setting, QString>> problems = BotSettingsFile::creationProblems(*settings);
        if (problems.isEmpty())
            break;
        for (const auto &[setting, problem] : problems) {
            err(QStringLiteral("gvconfig: %1 %2\n").arg(QLatin1StringView(infoOf(setting).label), problem));
            (*settings)[setting].clear();
        }
    }
    // Giving --admin, even empty, skips the question. The end of input counts as "none" here,
    // while above it ends init.
    if (!m_options.init.admin) {
        err(QStringLiteral("Your own IRC nickname, to be the bot's first admin (Enter for none): "));
        *admin = Console::readLine().value_or(QString()).trimmed();
    }
    return true;
}

bool Tool::takeNewSettings(BotSettings *settings, QString *admin) const
{
    const Options::Init &given = m_options.init;
    for (const auto &[setting, value] :
         {std::pair{Setting::IrcServer, given.server}, std::pair{Setting::IrcPort, given.port},
          std::pair{Setting::BotName, given.nick}, std::pair{Setting::AdminChannel, given.adminChannel},
          std::pair{Setting::PublicChannel, given.publicChannel}}) {
        // An option that was not given leaves the shipped value alone. One given as empty clears
        // it, so the questions can ask for it.
        if (value)
            (*settings)[setting] = value->trimmed();
    }
    // Read ahead of the questions: with both in use, the first line of input is the password.
    // Standard input goes before the variable if both are given.
    if (given.passwordFromStdin) {
        const std::optional<QString> password = Console::readLine();
        if (!password) {
            // Called for its message; init() turns the false into the result 1.
            failure(QStringLiteral("gvconfig: standard input holds no NickServ password; nothing was written"));
            return false;
        }
        (*settings)[Setting::NickServAuth] = *password;
    } else if (!given.passwordVariable.isEmpty()) {
        const std::optional<QString> password = valueOfVariable(given.passwordVariable);
        if (!password)
            return false;
        (*settings)[Setting::NickServAuth] = *password;
    }
    *admin = given.admin.value_or(QString()).trimmed();
    if (given.interactive && !askForNewSettings(settings, admin)) {
        failure(QStringLiteral("gvconfig: standard input ended; nothing was written"));
        return false;
    }
    // Answers to the questions have passed this same test already. For settings given as options
    // this is the first time, and the problems are told together, so that one run shows them all.
    if (const auto problems = BotSettingsFile::creationProblems(*settings); !problems.isEmpty()) {
        QStringList lines;
        for (const auto &[setting, problem] : problems)
            lines.append(QStringLiteral("gvconfig: %1 %2").arg(optionFor(setting), problem));
        failure(lines.join(QLatin1Char('\n')) + QStringLiteral("\ngvconfig: nothing was written"));
        return false;
    }
    // An empty name means that no admin is wanted, so it is not tested.
    if (const QString problem = admin->isEmpty() ? QString() : ModeratorFile::nameProblem(*admin); !problem.isEmpty()) {
        failure(problem);
        return false;
    }
    return true;
}

int Tool::init() const
{
    // Looked at before a question is asked. The moderator file is included just when --admin names
    // someone to put in it; otherwise an existing one is no obstacle and is kept.
    for (const QString &path : {m_settingsPath, m_options.init.admin ? m_moderatorsPath : QString()}) {
        if (!path.isEmpty() && QFileInfo::exists(path))
            return failure(QStringLiteral("gvconfig: %1 exists already, and init makes only new files; nothing was written")
                               .arg(QDir::toNativeSeparators(path)));
    }
    // The shipped settings are the base, and takeNewSettings() overwrites the ones that were
    // given.
    BotSettings settings = BotSettingsFile::shippedSettings();
    QString admin;
    if (!takeNewSettings(&settings, &admin))
        return 1;

    FileChange settingsChange;
    // Made ahead of the moderator file: if this fails, that one has not been touched.
    if (const FileResult created = BotSettingsFile(m_settingsPath).create(settings, m_options.dryRun, &settingsChange); !created)
        return failure(created.errorString);
    FileChange moderatorsChange;
    QStringList made{BotSettingsFile::FileName};
    if (QFileInfo::exists(m_moderatorsPath)) {
        err(QStringLiteral("gvconfig: %1 exists already and is left as it is\n").arg(ModeratorFile::FileName));
    } else {
        ModeratorFile::Lists lists;
        if (!admin.isEmpty())
            lists[size_t(ModeratorFile::List::Admins)] = QStringList{admin};
        const FileResult created = ModeratorFile(m_moderatorsPath).create(lists, m_options.dryRun, &moderatorsChange);
        if (!created)
            return failure(created.errorString);
        made.append(ModeratorFile::FileName);
    }
    err(QStringLiteral("gvconfig: %1 %2 in %3\n")
            .arg(QLatin1StringView(m_options.dryRun ? "would create" : "created"), made.join(QStringLiteral(" and ")),
                 QDir::toNativeSeparators(m_options.folder)));

    // The entries are read back from the new bytes and not from settings, so the report shows what
    // the file holds, in a dry run too.
    const QByteArray written = settingsChange.after.value_or(QByteArray());
    QList<Change> entries;
    QList<QByteArray> keys;
    for (int i = 0; i < SettingCount; ++i)
        keys.append(infoOf(Setting(i)).key);
    for (const auto &[key, value] : BotSettingsFile::storedValues(written, keys))
        entries.append({{{QStringLiteral("key"), QString::fromUtf8(key)}}, std::nullopt, shown(key, value), true, {}});
    if (!admin.isEmpty())
        entries.append({{{QStringLiteral("list"), QStringLiteral("admin")}, {QStringLiteral("name"), admin}},
                        std::nullopt,
                        admin,
                        true,
                        {}});

    // Works on the new bytes, so the connection is tried in a dry run as well.
    const QList<FileFinding> findings = m_options.connect ? connectionFindings(written) : QList<FileFinding>();
    const Told told = tell(findings);
    // moderatorsChange stays empty when that file was there already and then adds nothing to the
    // diff.
    report(eachOf(entries),
           {{settingsChange, BotSettingsFile::FileName, true}, {moderatorsChange, ModeratorFile::FileName, false}},
           m_options.json && m_options.connect ? findingsMember(told.array) : QString());
    if (!m_options.json)
        out(told.text);
    // Whether the bot comes online is the IRC settings' doing: a game server
    // that is not running yet is said, and keeps it from nothing.
    const bool offline = std::any_of(findings.cbegin(), findings.cend(), [](const FileFinding &f) {
        // A finding whose key is no setting, or belongs to another group, does not count.
        const std::optional<Setting> setting = settingNamed(f.finding.key);
        return f.finding.severity == Finding::Severity::Problem && setting && infoOf(*setting).group == SaveGroup::Irc;
    });
    // A 1 from here does not mean that nothing was written: outside a dry run the files are in
    // place by now.
    return offline ? 1 : 0;
}

int Tool::mods(const QStringList &arguments) const
{
    warnOfLeftovers(m_moderatorsPath);
    // value() gives an empty string for an argument that is not there, so no index can run over.
    const QString action = arguments.value(0);
    if (action == QLatin1StringView("list") && arguments.size() == 1) {
        const FileContents contents = readFileBytes(m_moderatorsPath);
        if (contents.status == FileContents::Status::Unreadable)
            return failure(contents.errorString);
        // Written as the names come, so that a list of any length takes no
        // more than its file.
        QString text;
        const auto flush = [&text](bool always) {
            if (always || text.size() > 65536) {
                out(text);
                text.clear();
            }
        };
        // The index of the JSON list now open; -1 before the first.
        int current = -1;
        int names = 0;
        const auto openList = [&](int list) {
            // Goes one list at a time, closing the open one and opening the next, so a list
            // without names still appears as []. If the first name belongs to "half", "admin" and
            // "full" are written empty on the way. This relies on names arriving in the order of
            // the lists.
            for (; current < list; ++current) {
                if (current >= 0)
                    text += names ? QStringLiteral("\n    ],\n") : QStringLiteral("],\n");
                if (current + 1 < 3)
                    text += QStringLiteral("    \"%1\": [").arg(QLatin1StringView(ListKinds[current + 1].name));
                names = 0;
            }
        };
        if (m_options.json)
            text += QStringLiteral("{\n");
        ModeratorFile::forEachName(contents.bytes, [&](ModeratorFile::List list, const QString &name) {
            if (m_options.json) {
                openList(int(list));
                text += (names++ ? QStringLiteral(",\n        ") : QStringLiteral("\n        ")) + jsonString(name);
            } else {
                text += QStringLiteral("%1 %2\n").arg(QLatin1StringView(ListKinds[int(list)].name), name);
            }
            flush(false);
        });
        if (m_options.json) {
            // Opens the lists not reached yet; the last one is closed on the next line, since
            // openList() closes just those it leaves.
            openList(2);
            text += names ? QStringLiteral("\n    ]\n}\n") : QStringLiteral("]\n}\n");
        }
        flush(true);
        return 0;
    }

    // Any other action counts as a removal from here on.
    const bool add = action == QLatin1StringView("add");
    // The second argument has to be a name that isList() accepts, as kind is used below as an
    // entry of the table.
    const auto kind = std::find_if(std::begin(ListKinds), std::end(ListKinds), [&](const ListKind &candidate) {
        return arguments.value(1) == QLatin1StringView(candidate.name);
    });
    const QString &name = arguments.value(2);
    // Only a new name is tested, so a name in the file that breaks the rules can still be removed.
    if (add) {
        if (const QString problem = ModeratorFile::nameProblem(name); !problem.isEmpty())
            return failure(problem);
    }
    // Read, changed and written under the lock: a name that is already
    // there, or already gone, is no change.
    const auto list = ModeratorFile::List(kind - std::begin(ListKinds));
    FileChange change;
    ModeratorFile::Changes changes;
    (add ? changes.added : changes.removed)[size_t(list)] = QStringList{name};
    const FileResult result = ModeratorFile(m_moderatorsPath).save(changes, m_options.dryRun, &change);
    if (!result)
        return failure(result.errorString);
    if (!result.notice.isEmpty())
        err(result.notice + QLatin1Char('\n'));
    const bool changed = change.after.has_value();
    // Listed before and after, as an add or a remove that changed or not leaves it.
    const std::optional<QString> old = add != changed ? std::optional(name) : std::nullopt;
    // An add that changes goes from nothing to the name, and one that does not has the name on
    // both sides. A remove that changes goes from the name to nothing, and one that does not has
    // nothing on both sides.
    const std::optional<QString> now = add ? std::optional(name) : std::nullopt;
    const Change entry{
        {{QStringLiteral("list"), QLatin1StringView(kind->name)}, {QStringLiteral("name"), name}},
        old,
        now,
        changed,
        QStringLiteral("%1 %2%3").arg(QLatin1StringView(kind->name), QLatin1StringView(changed ? (add ? "+" : "-") : ""), name)};
    return report(eachOf({entry}), {{change, ModeratorFile::FileName, false}});
}

// Compares the whole name and heeds case: "Admin" is no list. It stands outside the unnamed
// namespace, so other sources can call it.
bool isList(const QString &name)
{
    return std::any_of(std::begin(ListKinds), std::end(ListKinds),
                       [&](const ListKind &kind) { return name == QLatin1StringView(kind.name); });
}
