// gvconfig: the bot's settings and moderator lists from a terminal, with the
// same reading, checks and safe saves as the windows.

#include "commands.h"
#include "console.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

// Printed after every usage error. It is read as Latin-1, so it must stay plain ASCII: a UTF-8
// character here would come out as several wrong ones. A new option has to be added by hand here,
// in Description and in main().
constexpr char Usage[]
    = "usage: gvconfig [-C DIR] [-v] [-n] [--diff] [--json] COMMAND\n"
      "  show [--reveal] | get KEY | set [--new] [--stdin KEY] [--env KEY=VAR] [KEY=VALUE...]\n"
      "  | unset KEY... | check [--connect] [--fix] | clean | mods list | mods add|remove admin|full|half NAME\n"
      "  | init [--server HOST] [--port PORT] [--nick NICK] [--admin-channel CHAN] [--public-channel CHAN]\n"
      "         [--nickserv-password-stdin | --nickserv-password-env VAR] [--admin NAME] [--connect] [--interactive]";

// The text --help prints above the option list. As a raw string it keeps its line breaks and
// indentation as typed, and a closing parenthesis directly followed by a double quote would end it
// early. Like Usage it is read as Latin-1, so it must stay ASCII.
constexpr char Description[] = R"(Reads and changes the settings of the Galvor IRC bot from a terminal.

It works on the bot's folder given by -C, else on the current folder: on
galvor.cfg and Moderators.cfg there. Values are read as the bot reads them,
and a change writes only the lines it changes, into a file that keeps its
owner, group, mode and attributes, under the same lock as the windows.

Commands:
  show
      Every setting the program knows, as the bot reads it. Passwords and
      channel keys are masked unless --reveal is given.
  get KEY
      One value as the bot reads it, on one line. A setting the file does
      not set prints nothing and exits with 1; a key that is no setting
      says so, too.
  set [--new] [--stdin KEY] [--env KEY=VAR] [KEY=VALUE...]
      Changes values in [Config], all of them or none. KEY is one of the
      settings "show" lists or a key the [Config] section already holds;
      --new allows any other the bot reads as a setting. --stdin takes
      KEY's value from the first line of standard input, --env from the
      environment variable VAR, so that no password need stand in a
      command line.
  unset KEY...
      Removes every line of each key from [Config], so that the bot uses
      its own default. A key the file lacks is no change.
  check [--connect] [--fix]
      What the bot will make of galvor.cfg and Moderators.cfg: problems
      (settings and names it never reads, values it cannot use, what an
      interrupted save left) first, then notes. Exits with 1 when there is
      a problem. --connect also tries the IRC settings as the bot would:
      the server and port, the nickname, the NickServ login, the channels
      and their keys, the operator login and the game server's port, in at
      most 40 seconds; -v adds a line for each step that went well.
      --fix first mends what the program can mend as it was meant, and
      says so: a value stored as UTF-8 is stored again in the bot's code
      page, a byte-order mark that hides [Config] goes, and a second
      [Config] section moves into the first where it sets none of its
      keys. The old file is kept as galvor.cfg.bak; the check is then of
      the file as mended (on standard error with --diff, which prints the
      patch).
  clean
      The windows' clean-up: drops comments and blank lines, keeps every
      setting and section, and keeps the old file as galvor.cfg.bak.
  init
      Makes a new galvor.cfg, and Moderators.cfg beside it, in the layout
      of the bot's package: what the options give, and everything else as
      a freshly unpacked bot holds it (port 6667, the NickServ login, the
      bot mode of this system, the game server's remote administration at
      127.0.0.1:4848). The server, the nickname, the admin channel and
      the NickServ password are needed: the bot cannot come online without
      them. --admin NAME puts your own IRC nickname in the admin list.
      --nickserv-password-stdin takes the password from the first line of
      standard input, --nickserv-password-env from the variable VAR.
      --interactive asks on the terminal for what is missing, the password
      without showing it. --connect then tries the new settings as check
      --connect does, and exits with 1 when the bot would not come online.
      A file that exists already is never touched: init then exits with 1
      and writes nothing.
  mods list
      The three moderator lists.
  mods add|remove admin|full|half NAME
      Makes sure a name is in a list, or is not; the old file is kept as
      Moderators.cfg.bak. A name already there, or not there, is no change.

set, unset, clean, check --fix, init and mods add|remove say what they changed: with --json
as {"changed": true|false, "changes": [...]}, with -v as a line per key or
name on standard error.

Exit status: 0 success, changed or not; 1 a change refused or failed (the
files are left as they were), or a problem found by check; 2 a wrong
command line.)";

// Says what is wrong with the command line, then the usage, on standard error. It returns the exit
// status, so that main() can report and leave in one statement.
int usageError(const QString &message)
{
    // Both values go into one arg() call, which fills the places in a single pass. message can
    // quote what was typed, and a "%2" in it stays as typed; with two chained calls the second
    // would replace it.
    Console::err(QStringLiteral("gvconfig: %1\n%2\n").arg(message, QLatin1StringView(Usage)));
    return 2;
}

} // namespace

// Works in a fixed order: parse, answer --help and --version, copy the options into Options,
// refuse options that do not go with the command, then hand over to one Tool method, whose result
// becomes the exit status. Each wrong command line found here ends with 2 before a command method
// has run, so no command is left half done.
int main(int argc, char *argv[])
{
    // Has to exist before QCoreApplication::arguments() is read below; on Windows that also gives
    // the arguments in Unicode, which argv may not hold.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("gvconfig"));
    // GV_VERSION has to be a macro that expands to a string literal, since QStringLiteral takes
    // nothing else.
    QCoreApplication::setApplicationVersion(QStringLiteral(GV_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QLatin1StringView(Description));
    // Qt's own help option offers --help-all, which shows Qt's options, none of them ours.
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help."));
    // Defined by hand because Qt's own version option also claims -v, which means --verbose here.
    const QCommandLineOption version(QStringLiteral("version"), QStringLiteral("Show the version."));
    // The last argument is the default: without -C, value() gives ".", the current folder.
    const QCommandLineOption folder(QStringList{QStringLiteral("C")}, QStringLiteral("Work on the bot's folder DIR."),
                                    QStringLiteral("DIR"), QStringLiteral("."));
    // An option made without a value name is a plain flag, read with isSet(); "--json=x" is then a
    // parse error. Those with a value name, such as DIR above, need a value.
    const QCommandLineOption json(QStringLiteral("json"), QStringLiteral("Print JSON: the result, or what a change changed."));
    const QCommandLineOption reveal(QStringLiteral("reveal"), QStringLiteral("Show passwords and keys instead of ********."));
    const QCommandLineOption allowNew(QStringLiteral("new"), QStringLiteral("set: allow a key of its own."));
    const QCommandLineOption verbose(QStringList{QStringLiteral("v"), QStringLiteral("verbose")},
                                     QStringLiteral("Say on standard error what each key or name did."));
    const QCommandLineOption dryRun(QStringList{QStringLiteral("n"), QStringLiteral("dry-run")},
                                    QStringLiteral("Do everything but write: say what would change."));
    const QCommandLineOption diff(QStringLiteral("diff"), QStringLiteral("Print the change as a unified diff of the file."));
    const QCommandLineOption fromStdin(QStringLiteral("stdin"), QStringLiteral("set: read KEY's value from standard input."),
                                       QStringLiteral("KEY"));
    const QCommandLineOption connect(QStringLiteral("connect"),
                                     QStringLiteral("check: also try the IRC settings against the servers."));
    const QCommandLineOption fix(QStringLiteral("fix"), QStringLiteral("check: first mend what can be mended as meant."));
    const QCommandLineOption fromEnv(QStringLiteral("env"), QStringLiteral("set: take KEY's value from the variable VAR."),
                                     QStringLiteral("KEY=VAR"));
    const QCommandLineOption server(QStringLiteral("server"), QStringLiteral("init: the IRC server."), QStringLiteral("HOST"));
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("init: the IRC server's port."), QStringLiteral("PORT"));
    const QCommandLineOption nick(QStringLiteral("nick"), QStringLiteral("init: the bot's nickname."), QStringLiteral("NICK"));
    const QCommandLineOption adminChannel(QStringLiteral("admin-channel"), QStringLiteral("init: the admin channel."),
                                          QStringLiteral("CHAN"));
    const QCommandLineOption publicChannel(QStringLiteral("public-channel"), QStringLiteral("init: the public channel."),
                                           QStringLiteral("CHAN"));
    const QCommandLineOption passwordStdin(QStringLiteral("nickserv-password-stdin"),
                                           QStringLiteral("init: read the NickServ password from standard input."));
    const QCommandLineOption passwordEnv(QStringLiteral("nickserv-password-env"),
                                         QStringLiteral("init: take the NickServ password from the variable VAR."),
                                         QStringLiteral("VAR"));
    const QCommandLineOption admin(QStringLiteral("admin"), QStringLiteral("init: your IRC nickname, as the first admin."),
                                   QStringLiteral("NAME"));
    const QCommandLineOption interactive(QStringLiteral("interactive"),
                                         QStringLiteral("init: ask on the terminal for what is needed."));
    // Each option must be listed here before parse(). For one left out, isSet() only warns and
    // returns false, and typing it is an unknown option.
    parser.addOptions({help,         version,       folder,        json,        reveal,  allowNew,   verbose, dryRun,
                       diff,         connect,       fix,           fromStdin,   fromEnv, server,     port,    nick,
                       adminChannel, publicChannel, passwordStdin, passwordEnv, admin,   interactive});
    // Serves the help text alone. The parser does not check how many arguments follow or what they
    // are; the dispatch at the end of main() does.
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("show, get, set, unset, check, clean, init or mods."));
    // parse() rather than process(), which would end the program itself with status 1 on an error
    // instead of the 2 promised for a wrong command line. Options may stand before or after the
    // command, and short flags may be joined, as in -vn. A name that starts with a dash needs "--"
    // before it: mods add admin -- -name.
    if (!parser.parse(QCoreApplication::arguments()))
        return usageError(parser.errorText());
    // Answered before the folder and the command are looked at, so that help works anywhere and
    // without a command. A command line that does not parse has already failed above, even with
    // --help in it.
    if (parser.isSet(help)) {
        Console::out(parser.helpText());
        return 0;
    }
    if (parser.isSet(version)) {
        Console::out(QStringLiteral("gvconfig %1\n").arg(QCoreApplication::applicationVersion()));
        return 0;
    }

    Options options;
    // value() takes the last one when an option is repeated: -C a -C b works on b.
    options.folder = parser.value(folder);
    options.json = parser.isSet(json);
    options.reveal = parser.isSet(reveal);
    options.allowNew = parser.isSet(allowNew);
    options.verbose = parser.isSet(verbose);
    options.dryRun = parser.isSet(dryRun);
    options.diff = parser.isSet(diff);
    options.connect = parser.isSet(connect);
    options.fix = parser.isSet(fix);
    // values(), not value(): --env may be given several times, and each KEY=VAR is kept, in the
    // order typed.
    options.environment = parser.values(fromEnv);
    // Only one line of standard input is read for a value, so a second key would have nothing to
    // take. value() alone would silently drop all but the last key.
    if (parser.values(fromStdin).size() > 1)
        return usageError(QStringLiteral("standard input holds one value: give --stdin once"));
    // Empty when --stdin is not given; the checks below take an empty key as its absence.
    options.stdinKey = parser.value(fromStdin);
    // Keeps an option that was not given apart from one given as empty: without --port the result
    // is nullopt, with --port "" it is an empty string. value() alone returns an empty string for
    // both.
    const auto given = [&parser](const QCommandLineOption &option) {
        return parser.isSet(option) ? std::optional(parser.value(option)) : std::nullopt;
    };
    options.init.server = given(server);
    options.init.port = given(port);
    options.init.nick = given(nick);
    options.init.adminChannel = given(adminChannel);
    options.init.publicChannel = given(publicChannel);
    options.init.admin = given(admin);
    options.init.passwordFromStdin = parser.isSet(passwordStdin);
    options.init.passwordVariable = parser.value(passwordEnv);
    options.init.interactive = parser.isSet(interactive);
    // The options that make sense for init alone. A new one has to be added here too, or other
    // commands would accept it without a word. --connect is left out because check takes it as
    // well, and has its own test below.
    const QList<const QCommandLineOption *> initOnly
        = {&server, &port, &nick, &adminChannel, &publicChannel, &passwordStdin, &passwordEnv, &admin, &interactive};
    const bool initOptions = std::any_of(initOnly.begin(), initOnly.end(),
                                         [&parser](const QCommandLineOption *option) { return parser.isSet(*option); });
    // Tested before any command runs, so a mistyped -C is a usage error with status 2, whether the
    // path is missing or is a file.
    if (!QFileInfo(options.folder).isDir())
        return usageError(QStringLiteral("%1 is not a folder").arg(QDir::toNativeSeparators(options.folder)));

    QStringList arguments = parser.positionalArguments();
    // Takes the command off the list, so that the counts below are of its own arguments: "get
    // IrcPort" leaves one. takeFirst() must not be called on an empty list; with no command the
    // name stays empty and falls through to the last return.
    const QString command = arguments.isEmpty() ? QString() : arguments.takeFirst();
    const bool setsValues = command == QLatin1StringView("set");
    // An option that belongs to another command is refused rather than ignored, here and in the
    // next tests, so that nobody believes it had an effect. "unset --env A=B A", for one, stops
    // here.
    if (!setsValues && (!options.stdinKey.isEmpty() || !options.environment.isEmpty()))
        return usageError(QStringLiteral("--stdin and --env go with set"));
    if (options.fix && command != QLatin1StringView("check"))
        return usageError(QStringLiteral("--fix goes with check"));
    const bool initializes = command == QLatin1StringView("init");
    // "check --port 7000" ends here: --port is in initOnly and the command is not init.
    if (initOptions && !initializes)
        return usageError(
            QStringLiteral("--server, --port, --nick, the channels, the password, --admin and --interactive go with init"));
    if (options.connect && command != QLatin1StringView("check") && !initializes)
        return usageError(QStringLiteral("--connect goes with check and init"));
    // Two sources would leave it open which password counts. Commands other than init have been
    // turned away above, so this concerns init alone.
    if (options.init.passwordFromStdin && !options.init.passwordVariable.isEmpty())
        return usageError(QStringLiteral("the NickServ password comes from standard input or from a variable, not both"));

    const Tool tool(options);
    // Here and below, a known command with the wrong number of arguments matches no branch and
    // reaches the last return: "show IrcPort" is reported there, not run as show.
    if (command == QLatin1StringView("show") && arguments.isEmpty())
        return tool.show();
    if (command == QLatin1StringView("get") && arguments.size() == 1)
        return tool.get(arguments[0]);
    if (setsValues) {
        // Assignments are not required when a value comes another way: "set --stdin IrcPort" has
        // no arguments left and is still complete.
        if (arguments.isEmpty() && options.stdinKey.isEmpty() && options.environment.isEmpty())
            return usageError(QStringLiteral("set needs at least one KEY=VALUE, --stdin KEY or --env KEY=VAR"));
        for (const QString &assignment : arguments) {
            // The first "=" must have a key before it. "IrcPort" gives -1 and "=7000" gives 0,
            // both refused; "IrcPort=" gives 7 and passes, with an empty value. All assignments
            // are tested before set() is called, so one bad one stops the whole change.
            if (assignment.indexOf(QLatin1Char('=')) <= 0)
                return usageError(QStringLiteral("\"%1\" is not KEY=VALUE").arg(assignment));
        }
        return tool.set(arguments);
    }
    if (command == QLatin1StringView("unset") && !arguments.isEmpty())
        return tool.unset(arguments);
    if (command == QLatin1StringView("check") && arguments.isEmpty())
        return tool.check();
    if (command == QLatin1StringView("clean") && arguments.isEmpty())
        return tool.clean();
    if (initializes && arguments.isEmpty())
        return tool.init();
    if (command == QLatin1StringView("mods")) {
        // value(0) gives an empty string for a bare "mods", where arguments[0] would be out of
        // range; the empty action is then refused below.
        const QString action = arguments.value(0);
        if (action == QLatin1StringView("list") && arguments.size() == 1)
            return tool.mods(arguments);
        // Past this test there are exactly three arguments, which the use of arguments[1] below
        // relies on. "mods list admin" also ends here, since list takes nothing more.
        if ((action != QLatin1StringView("add") && action != QLatin1StringView("remove")) || arguments.size() != 3)
            return usageError(QStringLiteral("mods takes list, or add or remove with admin, full or half and a name"));
        if (!isList(arguments[1]))
            return usageError(QStringLiteral("\"%1\" is no list: use admin, full or half").arg(arguments[1]));
        // The action goes along as the first element, so mods() gets, for example, add, admin and
        // the name, or just list from the call above.
        return tool.mods(arguments);
    }
    // Reached by an unknown command and by a known one whose arguments fit no branch, hence the
    // wording that covers both.
    return usageError(command.isEmpty() ? QStringLiteral("no command given")
                                        : QStringLiteral("\"%1\" is no command, or not with these arguments").arg(command));
}
