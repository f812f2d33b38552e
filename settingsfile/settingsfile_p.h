#pragma once

#include "botsettingsfile.h"

#include <QByteArrayView>
#include <QList>
#include <QString>

// Inside the settings file module only.

// A value as the bot's reader gives it: up to a NUL, which ends its text.
inline QByteArrayView cutAtNul(QByteArrayView value)
{
    const qsizetype nul = value.indexOf('\0');
    return nul < 0 ? value : value.first(nul);
}

// Why a setting cannot be written below a line that holds its name alone.
inline QString bareKeyProblem(QByteArrayView key, int line)
{
    return QStringLiteral("line %1 holds \"%2\" without \"=\", which the bot takes for that setting, so a line written "
                          "below it would go unread; write it as \"%2 = value\" or remove it first")
        .arg(line)
        .arg(QString::fromLatin1(key));
}

// A key in a message: "IrcPort (IRC server port)" for a setting, else the key.
inline QString settingWords(QByteArrayView key)
{
    if (const std::optional<Setting> setting = settingNamed(key))
        return QStringLiteral("%1 (%2)").arg(QLatin1StringView(infoOf(*setting).key), QLatin1StringView(infoOf(*setting).label));
    return QString::fromUtf8(key);
}

// What a save writes for a setting. Nickservauth holds the whole line sent
// to NickServ; the field shows the password alone. An empty password reads
// back as "identify", once trimmed.
struct Write {
    Setting setting;
    QString value;
    Setting field; // the text field the value is made from, for messages

    Write(Setting written, QString text) : Write(written, std::move(text), written) {}
    Write(Setting written, QString text, Setting from) : setting(written), value(std::move(text)), field(from) {}
    bool operator==(const Write &other) const { return setting == other.setting && value == other.value; }
};

// The writes of a save group's button, in the order the file receives them.
QList<Write> writesOf(SaveGroup group, const BotSettings &settings);
