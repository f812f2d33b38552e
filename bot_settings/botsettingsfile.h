#pragma once

#include "fileio.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <array>

class ProfileFile;

// The bot's settings file: the keys this program edits, how the settings
// window shows their values, the clean-up, and loading and saving.
//
// Values are exchanged with the window as it shows them, keyed by the bot's
// key names: text as text, check boxes and option buttons as "1" or "0", the
// bot mode as "Win32" or "Linux". The password field belongs to
// Nickservauth; Qusername and Qpassword have no field of their own.
class BotSettingsFile
{
public:
    static constexpr QByteArrayView Section = "Config";
    static constexpr QLatin1StringView FileName{"galvor.cfg"};
    static constexpr QLatin1StringView BackupSuffix{".bak"};

    enum class SaveGroup { Irc, General };
    // Text: the field shows the value as stored. Flag: a check box, "1" or
    // "0". Derived: what is written is made from one or more fields.
    enum class ValueKind { Text, Flag, Derived };

    struct Key {
        const char *name;   // as the bot spells it
        const char *label;  // the setting in the user's words
        ValueKind kind;
        SaveGroup group;
    };
    static const std::array<Key, 23> Keys;
    static QString labelOf(const QString &key);

    using Values = QMap<QString, QString>;

    // On when the value, taken as a number, is exactly 1; empty and
    // non-numeric values are off.
    static bool isFlagOn(QByteArrayView value);

    // Clean form: no line holds "#" without also holding " = ".
    static bool isCleanText(QByteArrayView bytes);
    static bool IsClean(const QString &path);
    // "[Config]", every line that holds " = " and not "Example:", then an
    // empty line, in the file's own line endings. Every setting of the first
    // [Config] block keeps its value: one written in another form is kept as
    // "Key = value", and lines from elsewhere that would hide it are dropped.
    static QByteArray cleanedText(QByteArrayView bytes);
    // Rewrites the file into clean form, keeping the old one as path + ".bak".
    [[nodiscard]] static FileResult CleanINI(const QString &path);

    explicit BotSettingsFile(const QString &path) : m_path(path) {}

    QString path() const { return m_path; }

    // Reads the file once: its values, whether it is clean, and whether it
    // could be read at all. A missing file reads as empty and clean.
    void load();
    const Values &values() const { return m_shown; }
    bool isClean() const { return m_clean; }
    bool isMissing() const { return m_status == FileContents::Status::Missing; }
    bool isUnreadable() const { return m_status == FileContents::Status::Unreadable; }
    QString errorString() const { return m_errorString; }

    // CleanINI, then load() again.
    [[nodiscard]] FileResult cleanUp();

    // Writes the group's keys from values, as the file is on disk now: a key
    // is written when the user changed what it is made from since the load
    // or the last save of its group, or when the file lacks it. Every other
    // line stays as it is. Text the file's encoding cannot hold is refused.
    [[nodiscard]] FileResult save(SaveGroup group, const Values &values);

    // The group's values as the bot reads them from a profile file.
    static Values readValues(const ProfileFile &file);
    // Applies the group's writes for values, changed since shown, to file.
    [[nodiscard]] static FileResult applyGroup(ProfileFile &file, SaveGroup group, const Values &values,
                                               const Values &shown);

private:
    QString m_path;
    FileContents::Status m_status = FileContents::Status::Missing;
    QString m_errorString;
    bool m_clean = true;
    // What the window showed at the load or last save, per key.
    Values m_shown;
};
