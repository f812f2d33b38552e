/*
 * Applies a list of key and value writes to the file, including keys the settings table does not
 * know. withStoredValues builds the new bytes, or gives a problem and no bytes, and
 * setStoredValues runs it through rewrite. Unlike a group save, it compares each value with the
 * file itself and not with what the window shows.
 */
#include "botsettingsfile.h"

#include "profilefile.h"
#include "settingsfile_p.h"
#include "workingtext.h"

using namespace TextLines;

// The stored values, as gvconfig reads and changes them.

namespace {

bool holdsLineBreakOrNul(QByteArrayView text)
{
    return text.contains('\r') || text.contains('\n') || text.contains('\0');
}

} // namespace

std::optional<QByteArray> BotSettingsFile::withStoredValues(const QByteArray &fileBytes, const QList<StoredWrite> &writes,
                                                            QString *problem)
{
    // Each key once, with the last write given for it.
    QList<StoredWrite> last;
    for (const StoredWrite &write : writes) {
        // Keys match whatever their case: IrcPort=1 followed by ircport=2 leaves only the second.
        last.removeIf([&write](const StoredWrite &earlier) { return equalsIgnoringAsciiCase(earlier.key, write.key); });
        last.append(write);
    }
    const WorkingText working(fileBytes);
    if (!working.problem().isEmpty()) {
        *problem = working.problem();
        return std::nullopt;
    }
    // These are views into last, which must not change from here on.
    QList<QByteArrayView> keys;
    for (const StoredWrite &write : last)
        keys.append(write.key);
    const ProfileFile file(working.bytes());
    const std::vector<std::optional<QByteArrayView>> current = file.values(Section, keys);
    const std::vector<int> bare = file.bareKeyLines(Section, keys);
    std::vector<QByteArray> encoded;
    // The edits point into encoded; the reserved room keeps its elements from moving as it fills.
    encoded.reserve(size_t(last.size()));
    QList<ProfileFile::Edit> edits;
    for (qsizetype i = 0; i < last.size(); ++i) {
        const auto &[key, value] = last[i];
        if (holdsLineBreakOrNul(key)) {
            *problem = QStringLiteral("a setting's name cannot hold a line break");
            return std::nullopt;
        }
        // A write without a value removes the key. It comes before the bare line check, so such a
        // line does not stop a removal.
        if (!value) {
            edits.append({key, {}, false, true});
            continue;
        }
        if (const int line = bare[size_t(i)]) {
            *problem = bareKeyProblem(key, line);
            return std::nullopt;
        }
        const std::optional<Setting> known = settingNamed(key);
        const bool secret = known && infoOf(*known).secret;
        if (const QString why = working.lineProblem(*value, secret); !why.isEmpty()) {
            *problem = QStringLiteral("the setting \"%1\" %2").arg(QString::fromUtf8(key), why);
            return std::nullopt;
        }
        encoded.push_back(working.encoded(*value));
        // A value the bot reads as it is already leaves its line alone.
        const bool same = current[size_t(i)] && *current[size_t(i)] == unquoted(trimmedBlanks(encoded.back()));
        // Writing " 6667 " where the file already gives 6667 counts as the same, since blanks are
        // trimmed before comparing.
        edits.append({key, encoded.back(), same});
    }
    return working.stored(file.edited(Section, edits));
}

FileResult BotSettingsFile::setStoredValues(const QList<StoredWrite> &writes, bool dryRun, FileChange *change)
{
    return rewrite(
        [&writes](const QByteArray &fileBytes, QString *problem) { return withStoredValues(fileBytes, writes, problem); }, dryRun,
        change);
}
