#pragma once

#include "genlib.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <array>

// The bot's settings file: where it is, the keys this program edits, how
// their values map onto the settings window's fields, and the clean-up.
namespace BotSettingsFile {

inline constexpr QByteArrayView Section = "Config";
inline constexpr QLatin1StringView FileName("galvor.cfg");
inline constexpr QLatin1StringView BackupSuffix(".bak");

enum class SaveGroup { Irc, General };
// Text: the field shows the value as stored. Flag: a check box or option
// button, "1" or "0". Mapped: the field shows the value in another form.
enum class ValueKind { Text, Flag, Mapped };

struct Key {
    const char *name;   // as the bot spells it
    const char *field;  // the window's control; empty for keys without one
    ValueKind kind;
    SaveGroup group;
};

extern const std::array<Key, 23> Keys;

// On when the value, taken as a number, is exactly 1; empty and non-numeric
// values are off.
bool isFlagOn(QByteArrayView value);

// The window's fields by control name, as 8-bit text: line edits hold their
// text, check boxes and option buttons "1" or "0", the bot mode combo box
// "Win32" or "Linux".
using Fields = QMap<QString, QByteArray>;

Fields readFields(const ProfileFile &file);

// The writes of each save button, in the order the bot's file receives them.
QList<GenLib::KeyValue> ircWrites(const Fields &fields);
QList<GenLib::KeyValue> generalWrites(const Fields &fields);

// Clean form: no line holds "#" without also holding " = ".
bool isCleanText(QByteArrayView bytes);
bool IsClean(const QString &path);

// "[Config]", then every line that holds " = " and not "Example:", then an
// empty line, in the file's own line endings.
QByteArray cleanedText(QByteArrayView bytes);

// Rewrites the file into clean form, keeping the old one as path + ".bak".
[[nodiscard]] FileResult CleanINI(const QString &path);

} // namespace BotSettingsFile
