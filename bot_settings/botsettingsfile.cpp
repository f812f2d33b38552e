#include "botsettingsfile.h"

using namespace TextLines;
using GenLib::KeyValue;

namespace BotSettingsFile {

const std::array<Key, 23> Keys = {{
    {"IrcServer", "txtIrcServer", ValueKind::Text, SaveGroup::Irc},
    {"IrcPort", "txtIrcPort", ValueKind::Text, SaveGroup::Irc},
    {"BotName", "txtBotNick", ValueKind::Text, SaveGroup::Irc},
    {"NickAuth", "optAuthNickServ", ValueKind::Flag, SaveGroup::Irc},
    {"Qauth", "optAuthQ", ValueKind::Flag, SaveGroup::Irc},
    {"Nickservauth", "txtBotPass", ValueKind::Mapped, SaveGroup::Irc},
    {"ircAdminChannel", "txtAdminChan", ValueKind::Text, SaveGroup::Irc},
    {"ircAdminChannelKey", "txtAdminPass", ValueKind::Text, SaveGroup::Irc},
    {"ircPublicChannel", "txtPubChan", ValueKind::Text, SaveGroup::Irc},
    {"ircPublicChannelKey", "txtPubPass", ValueKind::Text, SaveGroup::Irc},
    {"Qusername", "", ValueKind::Mapped, SaveGroup::Irc},
    {"Qpassword", "", ValueKind::Mapped, SaveGroup::Irc},
    {"operEnable", "chkEnableOper", ValueKind::Flag, SaveGroup::Irc},
    {"operAuthUser", "txtOperNick", ValueKind::Text, SaveGroup::Irc},
    {"operAuthPass", "txtOperPass", ValueKind::Text, SaveGroup::Irc},
    {"BotMode", "cmbBotMode", ValueKind::Mapped, SaveGroup::General},
    {"RenRemLinuxHost", "txtRemAdmIP", ValueKind::Text, SaveGroup::General},
    {"RenRemLinuxPort", "txtRemAdmPort", ValueKind::Text, SaveGroup::General},
    {"RenRemLinuxPassword", "txtRemAdmPass", ValueKind::Text, SaveGroup::General},
    {"FDSLogFilePath", "txtLogPath", ValueKind::Text, SaveGroup::General},
    {"FDSConfigFile", "txtCfgFile", ValueKind::Text, SaveGroup::General},
    {"prefixIRCMessages", "chkPrefixIrcMsg", ValueKind::Flag, SaveGroup::General},
    {"showTeamChatInPublicChan", "chkTeamChatPub", ValueKind::Flag, SaveGroup::General},
}};

namespace {

constexpr QByteArrayView IdentifyPrefix = "identify ";
constexpr QByteArrayView On = "1";
constexpr QByteArrayView Off = "0";

QByteArray flag(bool on)
{
    return (on ? On : Off).toByteArray();
}

// Nickservauth holds the whole line sent to NickServ; the field shows the
// password alone. An empty password reads back as "identify", once trimmed.
QByteArray nickServPassword(QByteArray identifyLine)
{
    if (identifyLine == IdentifyPrefix.trimmed())
        return {};
    return identifyLine.replace(IdentifyPrefix.toByteArray(), QByteArray());
}

} // namespace

bool isFlagOn(QByteArrayView value)
{
    bool ok = false;
    const double number = value.toByteArray().toDouble(&ok);
    return ok && number == 1.0;
}

Fields readFields(const ProfileFile &file)
{
    const auto read = [&file](const char *key) { return GenLib::ReadINI(file, Section, key); };

    Fields fields;
    for (const Key &key : Keys) {
        if (key.kind == ValueKind::Text)
            fields.insert(key.field, read(key.name));
        else if (key.kind == ValueKind::Flag)
            fields.insert(key.field, flag(isFlagOn(read(key.name))));
    }

    const bool nickServ = isFlagOn(fields["optAuthNickServ"]) || !isFlagOn(fields["optAuthQ"]);
    fields["optAuthNickServ"] = flag(nickServ);
    fields["optAuthQ"] = flag(!nickServ);
    fields["txtBotPass"] = nickServ ? nickServPassword(read("Nickservauth")) : read("Qpassword");

    if (!isFlagOn(fields["chkEnableOper"])) {
        fields["txtOperNick"].clear();
        fields["txtOperPass"].clear();
    }

    fields["cmbBotMode"] = read("BotMode") == "LFDS" ? "Linux" : "Win32";
    return fields;
}

QList<KeyValue> ircWrites(const Fields &fields)
{
    const auto field = [&fields](const char *name) { return fields.value(name); };

    QList<KeyValue> writes = {
        {"IrcServer", field("txtIrcServer")},
        {"IrcPort", field("txtIrcPort")},
        {"BotName", field("txtBotNick")},
    };
    const bool nickServ = isFlagOn(field("optAuthNickServ"));
    const bool q = isFlagOn(field("optAuthQ"));
    if (nickServ) {
        writes << KeyValue{"NickAuth", flag(true)} << KeyValue{"Qauth", flag(false)}
               << KeyValue{"Nickservauth", IdentifyPrefix.toByteArray() + field("txtBotPass")};
    } else if (q) {
        // The bot's own nickname and password are its Q account.
        writes << KeyValue{"Qauth", flag(true)} << KeyValue{"NickAuth", flag(false)}
               << KeyValue{"Qusername", field("txtBotNick")} << KeyValue{"Qpassword", field("txtBotPass")};
    }
    if (nickServ || q) {
        writes << KeyValue{"ircAdminChannel", field("txtAdminChan")}
               << KeyValue{"ircAdminChannelKey", field("txtAdminPass")}
               << KeyValue{"ircPublicChannel", field("txtPubChan")}
               << KeyValue{"ircPublicChannelKey", field("txtPubPass")};
    }
    if (isFlagOn(field("chkEnableOper"))) {
        writes << KeyValue{"operEnable", flag(true)} << KeyValue{"operAuthUser", field("txtOperNick")}
               << KeyValue{"operAuthPass", field("txtOperPass")};
    } else {
        writes << KeyValue{"operEnable", flag(false)};
    }
    return writes;
}

QList<KeyValue> generalWrites(const Fields &fields)
{
    const auto field = [&fields](const char *name) { return fields.value(name); };

    QList<KeyValue> writes;
    const QByteArray mode = field("cmbBotMode");
    if (mode == "Linux")
        writes << KeyValue{"BotMode", "LFDS"};
    else if (mode == "Win32")
        writes << KeyValue{"BotMode", "Win32"};
    writes << KeyValue{"RenRemLinuxHost", field("txtRemAdmIP")}
           << KeyValue{"RenRemLinuxPort", field("txtRemAdmPort")}
           << KeyValue{"RenRemLinuxPassword", field("txtRemAdmPass")}
           << KeyValue{"FDSLogFilePath", field("txtLogPath")}
           << KeyValue{"FDSConfigFile", field("txtCfgFile")}
           << KeyValue{"prefixIRCMessages", flag(isFlagOn(field("chkPrefixIrcMsg")))}
           << KeyValue{"showTeamChatInPublicChan", flag(isFlagOn(field("chkTeamChatPub")))};
    return writes;
}

static bool isCleanLine(QByteArrayView line)
{
    return line.contains(" = ") || !line.contains('#');
}

bool isCleanText(QByteArrayView bytes)
{
    Splitter splitter(bytes);
    Line line;
    while (splitter.next(&line)) {
        if (!isCleanLine(line.text))
            return false;
    }
    return true;
}

bool IsClean(const QString &path)
{
    return isCleanText(readFileBytes(path).bytes);
}

QByteArray cleanedText(QByteArrayView bytes)
{
    const qsizetype bom = bomLength(bytes);
    const QByteArrayView ending = endingBytes(detectEnding(bytes));

    QByteArray cleaned = bytes.first(bom).toByteArray();
    cleaned += "[Config]";
    cleaned += ending;
    Splitter splitter(bytes.sliced(bom));
    Line line;
    while (splitter.next(&line)) {
        if (line.text.contains(" = ") && !line.text.contains("Example:")) {
            cleaned += line.text;
            cleaned += ending;
        }
    }
    cleaned += ending;
    return cleaned;
}

FileResult CleanINI(const QString &path)
{
    // The clean-up drops lines for good; the backup lets the user get them back.
    return rewriteKeepingBackup(path, path + BackupSuffix, [](const QByteArray &old) { return cleanedText(old); });
}

} // namespace BotSettingsFile
