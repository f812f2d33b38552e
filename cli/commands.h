#pragma once

#include "fileio.h"
#include "finding.h"

class WorkingText;
struct BotSettings;

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// What the command line asks of every command.
struct Options {
    QString folder;
    bool json = false;
    bool reveal = false;
    bool allowNew = false;
    bool verbose = false;
    bool dryRun = false;
    bool diff = false;
    bool connect = false;    // check: try the IRC settings against the servers
    bool fix = false;        // check: mend what the program can mend itself
    QString stdinKey;        // set: the key whose value standard input holds
    QStringList environment; // set: KEY=VARIABLE, the value in the variable

    // init: what the owner knows; everything else takes the shipped values.
    struct Init {
        std::optional<QString> server;
        std::optional<QString> port;
        std::optional<QString> nick;
        std::optional<QString> adminChannel;
        std::optional<QString> publicChannel;
        std::optional<QString> admin; // the first name of the admin list
        bool passwordFromStdin = false;
        QString passwordVariable;
        bool interactive = false; // ask on the terminal for what is needed
    } init;
};

// Whether name is one of the lists "mods" takes: admin, full or half.
bool isList(const QString &name);

// gvconfig's commands, each returning the exit status: 0 success, 1 a
// refused or failed change or a problem found, 2 a wrong command line.
class Tool
{
public:
    explicit Tool(const Options &options);

    int show() const;
    int get(const QString &key) const;
    int set(const QStringList &assignments) const;
    int unset(const QStringList &keys) const;
    int check() const;
    int clean() const;
    int init() const;
    int mods(const QStringList &arguments) const;

private:
    // One key, name or line a change is about, with its value before and
    // after, as shown.
    struct Change {
        QJsonObject subject; // {"key": ...}, {"list": ..., "name": ...} or {"line": ...}
        std::optional<QString> old;
        std::optional<QString> now;
        bool changed;
        QString words; // for a reader: "IrcPort 6667 -> 7000" when changed, else "IrcPort"
    };
    // A file a command changed, and how its diff shows it.
    struct Diffed {
        const FileChange &change;
        QString fileName;
        bool masked; // whether passwords are masked in its lines
    };

    // A finding of one of the files; passed: a step of the connection check that went well.
    struct FileFinding {
        QLatin1StringView file;
        Finding finding;
        bool passed = false;
    };
    // The connection check's findings on the settings of a file's bytes.
    QList<FileFinding> connectionFindings(const QByteArray &settingsBytes) const;
    // The findings as check prints them, problems first.
    struct Told {
        QJsonArray array;
        QString text;
        bool problems = false;
    };
    static Told tell(QList<FileFinding> findings);
    // findings as the last member of a change's JSON object.
    static QString findingsMember(const QJsonArray &findings);

    // Asks on the terminal for the settings a new file needs and the
    // first admin; false when standard input ends first.
    bool askForNewSettings(BotSettings *settings, QString *admin) const;
    // What init's options, standard input and the questions give, over
    // the shipped settings; false, said, when a new file cannot be made of it.
    bool takeNewSettings(BotSettings *settings, QString *admin) const;

    std::optional<FileContents> readSettings() const;
    std::optional<FileContents> readExistingSettings() const;
    void warnOfLeftovers(const QString &path) const;
    int changeSettings(const QList<std::pair<QByteArray, std::optional<QString>>> &writes) const;
    // Hands each change to visit, in order: a list of any length is made
    // and written a change at a time.
    using Changes = std::function<void(const std::function<void(const Change &)> &visit)>;
    static Changes eachOf(const QList<Change> &changes);
    // Says what changes did to the files: "changed" when any of them
    // changed, their diffs one after the other. lastMembers, JSON members
    // of the command's own, end the JSON object.
    int report(const Changes &changes, const QList<Diffed> &files, const QString &lastMembers = {}) const;
    QString valueWords(const std::optional<QString> &value) const;
    QString shown(const QByteArray &key, const std::optional<QString> &value) const;
    QString displayLine(QByteArrayView line, const WorkingText &working, bool masked) const;
    void writeDisplayLine(QByteArrayView line, const WorkingText &working, bool masked,
                          const std::function<void(const QString &)> &write) const;
    void writeDiff(const Diffed &diffed, const std::function<void(const QString &)> &write) const;

    Options m_options;
    QString m_settingsPath;
    QString m_moderatorsPath;
};
