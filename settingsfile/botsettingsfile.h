#pragma once

#include "fileio.h"
#include "finding.h"

#include <QByteArray>
#include <QLatin1StringView>
#include <QString>

#include <array>
#include <functional>
#include <optional>
#include <utility>

// The settings of galvor.cfg this program edits, in the order of the bot's
// save groups.
enum class Setting {
    IrcServer,
    IrcPort,
    BotName,
    NickAuth,
    QAuth,
    NickServAuth,
    AdminChannel,
    AdminChannelKey,
    PublicChannel,
    PublicChannelKey,
    QUsername,
    QPassword,
    OperEnable,
    OperUser,
    OperPassword,
    BotMode,
    RemoteHost,
    RemotePort,
    RemotePassword,
    LogFilePath,
    ConfigFile,
    PrefixIrcMessages,
    TeamChatInPublic,
};
inline constexpr int SettingCount = int(Setting::TeamChatInPublic) + 1;

enum class SaveGroup { Irc, General };

struct SettingInfo {
    Setting setting;
    const char *key;   // as the bot spells it
    const char *label; // the setting in the user's words
    SaveGroup group;
    bool secret;      // a password or a channel key
    const char *hint; // what the bot does with it
};
const SettingInfo &infoOf(Setting setting);
// The setting the bot names key, compared without regard to ASCII case.
std::optional<Setting> settingNamed(QByteArrayView key);

// What the settings window shows, field by field.
struct BotSettings {
    enum class Login { NickServ, Q };
    enum class Mode { Win32, Linux };

    // The text of each text field, by the setting it shows. NickServAuth's
    // field shows the bot's password: Nickservauth without its "identify ",
    // or Qpassword when the bot logs in to Q. The operator login is the one
    // stored, also while the operator is off. The other slots stay empty.
    std::array<QString, SettingCount> text;
    Login login = Login::NickServ;
    bool operEnabled = false;
    Mode mode = Mode::Win32;
    bool prefixIrcMessages = false;
    bool teamChatInPublic = false;

    // Nickservauth as the bot sends it to NickServ, password and all.
    static constexpr QLatin1StringView IdentifyPrefix{"identify "};
    QString nickServLine() const { return IdentifyPrefix + text[size_t(Setting::NickServAuth)]; }

    QString &operator[](Setting setting) { return text[size_t(setting)]; }
    const QString &operator[](Setting setting) const { return text[size_t(setting)]; }
};

// The bot's settings file: loading what the window shows, saving a group of
// settings, and the clean-up.
class WorkingText;

class BotSettingsFile
{
public:
    static constexpr QByteArrayView Section = "Config";
    static constexpr QLatin1StringView FileName{"galvor.cfg"};
    static constexpr QLatin1StringView BackupSuffix{".bak"};
    // A longer value is shown cut, and kept as it is.
    static constexpr qsizetype MaxShownBytes = 64 * 1024;

    // On when the value, taken as a number, is exactly 1; empty and
    // non-numeric values are off.
    static bool isFlagOn(QByteArrayView value);
    // A whole number from 1 to 65535, as the bot takes a port.
    static bool isPort(const QString &value);

    // Clean form: no line holds "#" without also holding " = ".
    static bool isCleanText(QByteArrayView bytes);
    static bool isCleanLine(QByteArrayView line) { return !line.contains('#') || line.contains(" = "); }
    // The file without the lines the bot ignores (comments, blank lines)
    // and with every setting and header in clean form, so that every
    // section reads as before. A file without a [Config] header gets one
    // above the settings that stand before any header.
    static QByteArray cleanedText(QByteArrayView bytes);

    explicit BotSettingsFile(const QString &path) : m_path(path) {}

    QString path() const { return m_path; }

    // Reads the file once: what the window shows, whether it is clean, and
    // whether it could be read at all. A missing file reads as empty and clean.
    void load();
    // A missing file shows what a new one would hold: shippedSettings().
    const BotSettings &settings() const { return m_shown; }
    // Whether the setting's value is too long to show, and is shown cut.
    bool isCut(Setting setting) const { return m_cut[size_t(setting)]; }
    bool isClean() const { return m_clean; }
    bool isMissing() const { return m_status == FileContents::Status::Missing; }
    bool isUnreadable() const { return m_status == FileContents::Status::Unreadable; }
    QString errorString() const { return m_errorString; }

    // What the bot will make of the file as loaded or last saved: problems
    // (it reads other settings than the file seems to hold, or values it
    // cannot use), most serious first, then notes; fixable where fix()
    // mends them. A file larger than MaxCheckedBytes, far larger than the
    // bot's files, is checked by check() alone: its keys take a table as
    // large as the file.
    const QList<Finding> &findings() const { return m_findings; }
    static constexpr qsizetype MaxCheckedBytes = 256 * 1024;
    static QList<Finding> check(const QByteArray &fileBytes);

    // Whether a UTF-8 byte-order mark stands right before the [Config]
    // header, where the bot's reader does not see that header.
    static bool markHidesConfig(QByteArrayView fileBytes);
    // The stored values of keys in [Config], as the bot reads them; a key
    // the file lacks is left out.
    static QList<std::pair<QByteArray, QString>> storedValues(const QByteArray &fileBytes, const QList<QByteArray> &keys);
    // The line, from 1, of key in the first [Config] block; 0 when it is
    // not set there.
    static int lineOf(const QByteArray &fileBytes, QByteArrayView key);
    // Whether key is set in the first [Config] block.
    static bool isSet(const QByteArray &fileBytes, const QByteArray &key);

    // A stored value to write as given, or, without a value, a key whose
    // every line in the first [Config] block goes.
    struct StoredWrite {
        QByteArray key;
        std::optional<QString> value;
    };
    // fileBytes with writes made, or nullopt when they change nothing or
    // cannot be made (then problem says why). A key given twice takes its
    // last write.
    static std::optional<QByteArray> withStoredValues(const QByteArray &fileBytes, const QList<StoredWrite> &writes,
                                                      QString *problem);
    // Makes writes in [Config] in one save: all or nothing. Text the file
    // cannot hold is refused. change, if given, says what the save did; a
    // dry run only says what it would do.
    [[nodiscard]] FileResult setStoredValues(const QList<StoredWrite> &writes, bool dryRun = false, FileChange *change = nullptr);

    // What a freshly unpacked bot folder holds: port 6667, the NickServ
    // login, the bot mode of this system, the game server's remote
    // administration at 127.0.0.1:4848, messages prefixed, no team chat.
    static BotSettings shippedSettings();
    // Whether the bot cannot come online without a value for setting:
    // server, port, nickname, password and admin channel.
    static bool isNeeded(Setting setting);
    // Why a new file cannot be made of settings, each by the setting it is
    // about, as the end of a sentence naming it ("is needed: …"); empty when
    // it can: a needed value left empty, a port or a channel name that is none.
    static QList<std::pair<Setting, QString>> creationProblems(const BotSettings &settings);
    // A whole new file in the packaged layout: a heading, then each group
    // of settings under the lines that explain it, every setting a "Key =
    // value" line in [Config] with CR LF line ends, written from settings as
    // both saves would write them; nullopt, with problem saying why, for
    // text the file cannot hold.
    static std::optional<QByteArray> newFileText(const BotSettings &settings, QString *problem);
    // Under the lock: the new file made of settings where none exists, and
    // loaded; refused where one does. change, if given, says what was
    // written; a dry run only says what would be.
    [[nodiscard]] FileResult create(const BotSettings &settings, bool dryRun = false, FileChange *change = nullptr);

    // A problem the program mends itself, as mended.
    struct Fix {
        int line = 0; // from 1, in the file before
        QByteArray key;
        // The value, or the line, as the bot read it before and reads it now.
        std::optional<QString> old;
        std::optional<QString> now;
        QString message;
    };
    // fileBytes with each problem mended that the program can mend as the
    // user meant it: a setting's UTF-8 value stored again in the bot's code
    // page, the byte-order mark that hides [Config] removed, and a later
    // [Config] block that sets none of the keys of the first (or of a block
    // moved before) moved to the end of the first. Every other byte stays.
    // nullopt when there is nothing to mend, or the file cannot be changed
    // (then problem says why).
    // A moved setting is listed up to a hundred times, then counted in a
    // last fix of its own (line 0).
    static std::optional<QByteArray> fixedText(const QByteArray &fileBytes, QList<Fix> *fixes, QString *problem);
    // Mends the file so, keeping the old one as path + ".bak", then loads it
    // again; or, in a dry run, says in change what fixing would do.
    [[nodiscard]] FileResult fix(bool dryRun = false, FileChange *change = nullptr, QList<Fix> *fixes = nullptr);

    // Rewrites the file into clean form, keeping the old one as path +
    // ".bak", then loads it again; or, in a dry run, says in change what
    // the clean-up would do.
    [[nodiscard]] FileResult cleanUp(bool dryRun = false, FileChange *change = nullptr);

    // Writes the group's keys from settings into the file as it is on disk
    // now: a key is written when the user changed what it is made from since
    // the load or the last save of its group, or when the file lacks it.
    // Every other line stays as it is. Text the file cannot hold is refused.
    [[nodiscard]] FileResult save(SaveGroup group, const BotSettings &settings);
    // Whether a save of the group would write anything the user changed.
    bool hasChanges(SaveGroup group, const BotSettings &settings) const;

    using CutSettings = std::array<bool, SettingCount>;
    // What the window shows of a file's bytes, and which values it shows cut.
    static BotSettings settingsIn(const QByteArray &bytes, CutSettings *cut = nullptr);
    // bytes with the group's settings written where they changed since
    // shown, as save() writes them; nullopt when that changes nothing, or
    // when they cannot be written, with the reason in problem.
    static std::optional<QByteArray> applyGroup(const QByteArray &bytes, SaveGroup group, const BotSettings &settings,
                                                const BotSettings &shown, QString *problem);

private:
    // settingsIn() of a file's text as already read for the engine.
    static BotSettings settingsIn(const WorkingText &working, CutSettings *cut);
    // Takes what the file holds as what the window shows: load() of bytes
    // at hand.
    void takeContents(const FileContents &contents);
    // Under the lock: the file changed by edit, and then taken as loaded.
    [[nodiscard]] FileResult changeAndLoad(const FileEdit &edit, ChangeOptions options, FileChange *change);
    static QList<Finding> findingsOf(const QByteArray &fileBytes);
    // The fixes fixedText() would make of a file's text as already read for
    // the engine, without making the text.
    static QList<Fix> fixesIn(const WorkingText &working);
    // Under the lock: the file as it is now, changed by edit (which says why
    // it cannot be, if so), written when it changed; the findings follow.
    using Edit = std::function<std::optional<QByteArray>(const QByteArray &fileBytes, QString *problem)>;
    [[nodiscard]] FileResult rewrite(const Edit &edit, bool dryRun = false, FileChange *change = nullptr);

    QString m_path;
    FileContents::Status m_status = FileContents::Status::Missing;
    QString m_errorString;
    bool m_clean = true;
    // What the window showed at the load or the last save, per group.
    BotSettings m_shown;
    CutSettings m_cut = {};
    QList<Finding> m_findings;
};
