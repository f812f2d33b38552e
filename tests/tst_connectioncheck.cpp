/*
 * Runs ConnectionCheck against IRC networks and small TCP servers on loopback and compares what it
 * reports with what each setup must give. initTestCase() starts the networks, fills them with
 * nicknames and channels, builds the table of rows() and runs its checks side by side, leaving one
 * Result per row in m_results. The tests that follow fall into two groups: some just read
 * m_results and so depend on that first step, while the others start a check of their own through
 * run(). In both groups record() turns the signals of a check into a Result, so the event loop has
 * to run while a check is under way.
 */
#include "connectioncheck.h"
#include "ircserver.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QRegularExpression>
#include <QTest>

#include <functional>

using namespace std::chrono_literals;

// The columns of a QTest data table are stored by metatype; BotSettings, for one, is a column of
// hostileServer_data().
Q_DECLARE_METATYPE(Finding::Severity)
Q_DECLARE_METATYPE(IrcTestServer::Kind)
Q_DECLARE_METATYPE(BotSettings)
using Script = QList<std::pair<QByteArray, QByteArray>>;
// The alias keeps the comma of std::pair out of the macro, which would otherwise take the type for
// two arguments.
Q_DECLARE_METATYPE(Script)

// The check against real IRC networks on loopback (ngircd without
// services; inspircd with anope and with atheme), and against servers that
// misbehave.
class tst_ConnectionCheck : public QObject
{
    Q_OBJECT

private slots:
    // QTest runs this before the other slots and skips the tests if it fails, so no test reads
    // m_results from a setup that broke off.
    void initTestCase();
    void cleanupTestCase();
    // A socket deleted inside its own signal makes Qt warn on stderr.
    void init() { QTest::failOnWarning(QRegularExpression("QSocketNotifier")); }
    // QTest pairs a slot ending in _data with the slot of the same name without it, and runs the
    // latter once for each row of the table.
    void findings_data();
    void findings();
    void goodSettingsPassEveryStep_data();
    void goodSettingsPassEveryStep();
    void passwordNeverReachesAUser();
    void nickIsFreeAfterTheCheck();
    void hostileServer_data();
    void hostileServer();
    void deadAddressIsPassedOver();
    void addressesThatFailApartAreNamedApart();
    void slowGoodbyeIsNoProblem();
    void stopSaysWhatWasNotTried();
    void silentServerEndsWithinTheLimit();

private:
    // What one check reported. passed and passMessages grow together, so an index found in one is
    // good for the other.
    struct Result {
        QList<Finding> findings;
        QList<QByteArray> passed;
        QStringList passMessages;
        // Filled when the check signals finished, and empty until then.
        QStringList untried;
        // From run() this is the duration of the one check. From runAtOnce() it counts from the
        // start of the whole batch, so a row that waited for another includes that wait.
        qint64 milliseconds = 0;
    };
    // Passed wants the row's key among the passed steps, Problem a finding of that severity, and
    // Note a finding of some other severity.
    enum class Verdict { Passed, Problem, Note };
    // One check and what it must say. name is both the data tag and the key into m_results, key is
    // the setting or step that the report must be about, and message is a part of the expected
    // text, not the whole of it.
    struct Row {
        QByteArray name;
        BotSettings settings;
        QByteArray key;
        Verdict verdict;
        QString message;
        QByteArray after = {}; // the row whose check must have ended first
    };
    // Called twice, once to run the checks and once for the table of findings(). The two lists
    // must agree in their names, and the ports they use must be known before the first call.
    QList<Row> rows();
    void runAtOnce(const QList<Row> &rows);
    static void record(ConnectionCheck *check, Result *result);
    // limits serves here just to bound the wait; the check works with those it was constructed
    // with, so callers pass the same ones to both.
    static Result run(ConnectionCheck *check, ConnectionLimits limits);
    static Result run(const BotSettings &settings, ConnectionLimits limits = fastLimits());
    // The values are positional. The fifth is the limit of the whole check, which run() and
    // runAtOnce() read as whole to work out how long to wait.
    static ConnectionLimits fastLimits() { return {3s, 8s, 8s, 2s, 40s, 3s, 15s}; }
    IrcTestServer &server(IrcTestServer::Kind kind);
    BotSettings settingsFor(IrcTestServer::Kind kind, const QString &nick);
    bool makeChannels(IrcTestServer &network, QTcpSocket *founder);

    // Three separate ngircd networks, because they differ in who answers to NickServ: nobody here,
    // an ordinary client on the second, an IRC operator on the third.
    IrcTestServer m_ngircd{IrcTestServer::Kind::Ngircd};
    IrcTestServer m_impostor{IrcTestServer::Kind::Ngircd, "GV_IRC_IMPOSTOR_PORT"};
    IrcTestServer m_operatorNickServ{IrcTestServer::Kind::Ngircd, "GV_IRC_OPERATOR_PORT"};
    IrcTestServer m_anope{IrcTestServer::Kind::Anope, "GV_IRC_ANOPE_PORT"};
    IrcTestServer m_atheme{IrcTestServer::Kind::Atheme, "GV_IRC_ATHEME_PORT"};
    // What each row's check found, by the row's name.
    QHash<QByteArray, Result> m_results;
    // One founder for anope and one for atheme. The connections stay open while the checks run,
    // which keeps the nickname Founder taken for the "nickname-held" rows and keeps the founder in
    // the channels.
    QTcpSocket m_founders[2];
    // Does no more than listen: a port that takes connections is what the game server step needs
    // in order to pass.
    QTcpServer m_gameServer;
    QTcpServer m_tls;
    // Takes connections and has no handler for them, so a client that connects waits for words
    // that do not come.
    QTcpServer m_silent;
    // A port that was free a moment ago, for the rows in which a connection must be refused.
    quint16 m_closedPort = 0;
};

namespace {

// A server of the test's own that answers each line the check sends with
// what the row gives (after a line that starts with a trigger).
class ScriptedServer : public QTcpServer
{
public:
    // script holds pairs of trigger and answer. With answersQuit false a QUIT is treated like
    // other lines and the connection stays open, which is how slowGoodbyeIsNoProblem() gets a
    // server that does not hang up.
    explicit ScriptedServer(Script script, bool answersQuit = true) : m_script(std::move(script))
    {
        connect(this, &QTcpServer::newConnection, this, [this, answersQuit] {
            QTcpSocket *client = nextPendingConnection();
            // An empty line stands for the moment of connecting: pairs with an empty trigger are
            // sent now, before the client has said anything.
            respond(client, "");
            connect(client, &QTcpSocket::readyRead, client, [this, client, answersQuit] {
                // One readyRead may bring several lines, for instance NICK and USER together, or a
                // part of one. The loop takes the complete lines, and the rest stays buffered
                // until its newline arrives.
                while (client->canReadLine()) {
                    const QByteArray line = client->readLine().trimmed();
                    // disconnectFromHost() still sends what is waiting to be written before it
                    // closes. Lines that came after the QUIT are left unread.
                    if (line.startsWith("QUIT") && answersQuit)
                        return client->disconnectFromHost();
                    respond(client, line);
                }
            });
        });
    }

private:
    // Writes the answer of each pair that matches, in the order of the script, so one line can
    // draw several answers or none.
    void respond(QTcpSocket *client, const QByteArray &line)
    {
        for (const auto &[trigger, answer] : std::as_const(m_script)) {
            // Each line starts with the empty string, so without the second condition a greeting
            // would be sent again after each command. With the pairs "" and "USER", connecting
            // sends the first answer and a USER line just the second.
            if (line.startsWith(trigger) && (!trigger.isEmpty() || line.isEmpty()))
                client->write(answer);
        }
    }
    Script m_script;
};

} // namespace

IrcTestServer &tst_ConnectionCheck::server(IrcTestServer::Kind kind)
{
    // Kinds other than Anope and Atheme give the plain ngircd. The two networks with a NickServ of
    // the test's own are not reachable this way; their rows replace the port.
    return kind == IrcTestServer::Kind::Anope ? m_anope : kind == IrcTestServer::Kind::Atheme ? m_atheme : m_ngircd;
}

BotSettings tst_ConnectionCheck::settingsFor(IrcTestServer::Kind kind, const QString &nick)
{
    // Settings that a network prepared by makeChannels() accepts in full, given a registered
    // nickname; rows then spoil one of them. login keeps its default, on which the rows about
    // NickServ rely.
    BotSettings settings;
    settings[Setting::IrcServer] = QStringLiteral("127.0.0.1");
    settings[Setting::IrcPort] = QString::number(server(kind).port());
    settings[Setting::BotName] = nick;
    // The passwords and the channel key set here are listed again in findings(), which searches
    // the messages for them. A value changed here must be changed there too.
    settings[Setting::NickServAuth] = QStringLiteral("right-password");
    settings[Setting::AdminChannel] = QStringLiteral("#admins");
    settings[Setting::AdminChannelKey] = QStringLiteral("adminkey");
    settings[Setting::PublicChannel] = QStringLiteral("#public");
    settings.operEnabled = true;
    settings[Setting::OperUser] = QStringLiteral("opuser");
    settings[Setting::OperPassword] = QStringLiteral("oppass");
    settings[Setting::RemoteHost] = QStringLiteral("127.0.0.1");
    // serverPort() is 0 until the server listens, so m_gameServer must be listening before
    // settings are made.
    settings[Setting::RemotePort] = QString::number(m_gameServer.serverPort());
    return settings;
}

// As an owner sets a network up: a founder who holds #admins with its key
// and #public, a registered #akick that kicks "KickMe", and #regonly for
// registered users alone.
bool tst_ConnectionCheck::makeChannels(IrcTestServer &network, QTcpSocket *founder)
{
    // Registers the nickname first, then connects under it; if either fails, no channel is made.
    if (!network.registerNicks({"Founder"}, "founder-password") || !network.connectClient(founder, "Founder"))
        return false;
    // Must come first: ChanServ registers channels for users who are logged in. 900 is the numeric
    // that confirms the login.
    IrcTestServer::exchange(founder, "PRIVMSG NickServ :IDENTIFY founder-password\r\n", " 900 ");
    // The first to join a new channel becomes its operator, which is what allows the founder to
    // set the key in the same breath.
    IrcTestServer::exchange(founder, "JOIN #admins\r\nMODE #admins +k adminkey\r\n", " MODE #admins ");
    IrcTestServer::exchange(founder, "JOIN #public\r\nJOIN #regonly\r\nMODE #regonly +R\r\n", " MODE #regonly ");
    IrcTestServer::exchange(founder, "JOIN #akick\r\nPRIVMSG ChanServ :REGISTER #akick\r\n", ":ChanServ!");
    // This command needs the login, the join and the registration before it, so its answer stands
    // for that whole chain. An answer that names KickMe counts as success.
    return IrcTestServer::exchange(founder, "PRIVMSG ChanServ :AKICK #akick ADD KickMe!*@*\r\n", "KickMe").contains("KickMe");
}

void tst_ConnectionCheck::initTestCase()
{
    // QTest calls init() before each test function but not before this one, and most of the checks
    // run from here, so the guard against socket warnings is set by hand.
    init();
    const QList<IrcTestServer *> networks = {&m_ngircd, &m_impostor, &m_operatorNickServ, &m_anope, &m_atheme};
    // All are launched before the first is waited for, so that their start-up times overlap
    // instead of adding up.
    for (IrcTestServer *network : networks)
        QVERIFY2(network->launch(), qPrintable(network->errorString()));
    for (IrcTestServer *network : networks)
        QVERIFY2(network->waitUntilReady(), qPrintable(network->errorString()));

    QVERIFY(m_impostor.startFakeNickServ("right-password"));
    // The extra argument makes this NickServ an IRC operator, the difference between the rows
    // "impostor-nickserv" and "operator-nickserv".
    QVERIFY(m_operatorNickServ.startFakeNickServ("right-password", true));
    QVERIFY(makeChannels(m_anope, &m_founders[0]));
    QVERIFY(makeChannels(m_atheme, &m_founders[1]));
    // WrongPass is registered so that "guessed" is refused as a wrong password and not as an
    // unknown nickname. The nickname NotRegistered is left out on purpose, for the row that
    // expects that other refusal.
    for (IrcTestServer *network : {&m_anope, &m_atheme})
        QVERIFY(network->registerNicks({"GoodBot", "WrongPass", "OperBot"}, "right-password"));
    QVERIFY(m_gameServer.listen(QHostAddress::LocalHost));
    // A TLS port answers plain text with an alert record, and closes.
    QVERIFY(m_tls.listen(QHostAddress::LocalHost));
    connect(&m_tls, &QTcpServer::newConnection, this, [this] {
        QTcpSocket *client = m_tls.nextPendingConnection();
        connect(client, &QTcpSocket::readyRead, client, [client] {
            client->readAll();
            // The length is given because the data holds a zero byte: taken as a plain C string it
            // would end after three bytes instead of seven.
            client->write(QByteArray("\x15\x03\x03\x00\x02\x02\x32", 7));
            client->disconnectFromHost();
        });
    });
    QVERIFY(m_silent.listen(QHostAddress::LocalHost));
    {
        // The system picks a free port and the server gives it back at the end of this block. From
        // then on connections to that port are refused.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        m_closedPort = closed.serverPort();
    }
    // The checks against real servers run at the same time, each with a
    // nickname of its own; the rows below read their results.
    runAtOnce(rows());
}

void tst_ConnectionCheck::cleanupTestCase()
{
    for (IrcTestServer *network : {&m_ngircd, &m_impostor, &m_operatorNickServ, &m_anope, &m_atheme})
        network->stop();
}

// Connects the signals of check to *result and has to be called before start(), or early reports
// are lost. check is also the context object, so the connections end with it.
void tst_ConnectionCheck::record(ConnectionCheck *check, Result *result)
{
    connect(check, &ConnectionCheck::found, check, [result](const Finding &finding) { result->findings.append(finding); });
    connect(check, &ConnectionCheck::passed, check, [result](const QByteArray &key, const QString &message) {
        result->passed.append(key);
        result->passMessages.append(message);
    });
    // untried() is asked for at the end, when it is settled which steps were not reached.
    connect(check, &ConnectionCheck::finished, check, [check, result] { result->untried = check->untried(); });
}

// Starts the check and runs the event loop until it signals finished.
tst_ConnectionCheck::Result tst_ConnectionCheck::run(ConnectionCheck *check, ConnectionLimits limits)
{
    Result result;
    record(check, &result);
    QSignalSpy finished(check, &ConnectionCheck::finished);
    QElapsedTimer timer;
    timer.start();
    check->start();
    // Waits 5 s longer than the check may take by its own limit, so a check that ends itself at
    // the last moment is still seen: a limit of 1500 ms gives 6500 ms. If even that passes, the
    // warning does not fail the test by itself; the caller's comparisons judge what was gathered
    // so far.
    if (!finished.wait(int(limits.whole.count()) + 5000))
        qWarning("the check did not finish");
    result.milliseconds = timer.elapsed();
    return result;
}

tst_ConnectionCheck::Result tst_ConnectionCheck::run(const BotSettings &settings, ConnectionLimits limits)
{
    ConnectionCheck check(settings, std::nullopt, limits);
    return run(&check, limits);
}

QList<tst_ConnectionCheck::Row> tst_ConnectionCheck::rows()
{
    const auto ngircd = IrcTestServer::Kind::Ngircd;
    const auto problem = Verdict::Problem;
    const auto passed = Verdict::Passed;
    // On ngircd, which has no services, the bot logs in to Q.
    const auto onNgircd = [this](const QString &nick) {
        // With the Q login the missing NickServ does not count as a problem, which leaves the one
        // that the row is about.
        BotSettings settings = settingsFor(IrcTestServer::Kind::Ngircd, nick);
        settings.login = BotSettings::Login::Q;
        return settings;
    };
    // Works on a copy and returns it, so calls can be nested and the settings passed in stay as
    // they were.
    const auto with = [](BotSettings settings, Setting setting, const QString &value) {
        settings[setting] = value;
        return settings;
    };
    // For rows whose nickname is not registered with NickServ. A NickServ login would fail there
    // and add a second problem, which findings() does not accept.
    const auto qLogin = [](BotSettings settings) {
        settings.login = BotSettings::Login::Q;
        return settings;
    };
    BotSettings impostor = settingsFor(ngircd, "Trusting");
    impostor[Setting::IrcPort] = QString::number(m_impostor.port());
    BotSettings operatorNickServ = settingsFor(ngircd, "Vouched");
    operatorNickServ[Setting::IrcPort] = QString::number(m_operatorNickServ.port());
    // Used for a run that registers as Twice and then fails the operator login. secondRun takes
    // the same nickname on the same server, with no channels and no operator login, so that little
    // but the registration is left to judge.
    BotSettings twice = with(onNgircd("Twice"), Setting::OperPassword, "bad-oper-pass");
    BotSettings secondRun = with(with(twice, Setting::AdminChannel, ""), Setting::PublicChannel, "");
    secondRun.operEnabled = false;

    // Rows that expect a problem break one thing each, because findings() rejects a further
    // problem. Checks that run side by side on one network need different nicknames, or one would
    // find its name taken by another.
    QList<Row> rows = {
        {"port-nothing-listens-on", with(onNgircd("Closed"), Setting::IrcPort, QString::number(m_closedPort)), "IrcPort", problem,
         "refused the connection; nothing listens there"},
        {"name-that-does-not-resolve", with(onNgircd("NoName"), Setting::IrcServer, "irc.example.invalid"), "IrcServer", problem,
         "IrcServer (Server) \"irc.example.invalid\" does not resolve to an address"},
        {"tls-only-port", with(onNgircd("Tls"), Setting::IrcPort, QString::number(m_tls.serverPort())), "IrcPort", problem,
         "speaks TLS, but the bot connects in plain text; such ports are commonly 6697"},
        {"wrong-channel-key", with(onNgircd("KeyBot"), Setting::AdminChannelKey, "nope"), "ircAdminChannelKey", problem,
         "ircAdminChannelKey (Admin Password) is not the key of #admins. The server says: "},
        {"ngircd-wrong-operator-password", with(onNgircd("OperNg"), Setting::OperPassword, "bad-oper-pass"), "operAuthUser",
         problem,
         "operAuthUser (Oper Nickname) or operAuthPass (Oper Password) is wrong, or the server allows this operator login "
         "only from certain hosts"},
        {"game-server-closed", with(onNgircd("Game1"), Setting::RemotePort, QString::number(m_closedPort)), "RenRemLinuxPort",
         problem, "RenRemLinuxPort (Remote Admin Port): 127.0.0.1, port "},
        {"game-server-name", with(onNgircd("Game2"), Setting::RemoteHost, "game.example.invalid"), "RenRemLinuxHost", problem,
         "RenRemLinuxHost (Remote Admin IP) \"game.example.invalid\" does not resolve"},
        {"q-login-not-tried", onNgircd("QBot"), "Qauth", Verdict::Note, "Qauth (Auth with Q): the Q login is not tried"},
        {"no-nickserv", settingsFor(ngircd, "NoServices"), "Nickservauth", problem,
         "there is no NickServ on this network, so the bot cannot log in"},
        {"impostor-nickserv", impostor, "Nickservauth", problem, "\"NickServ\" on this network is an ordinary user"},
        // The network vouches for an IRC operator (WHOIS 313): the login is
        // sent, and judged by the server, which logs nobody in on the
        // words of a client.
        {"operator-nickserv", operatorNickServ, "Nickservauth", problem,
         "NickServ did not log the bot in. NickServ says: Password accepted."},
        // After a failed operator login ngircd holds the client back for
        // seconds: the first run waits for its goodbye, so that the second
        // finds the nickname free.
        {"first-of-two-runs", twice, "operAuthUser", problem, "is wrong"},
        {"second-of-two-runs", secondRun, "BotName", passed, "registered as Twice", "first-of-two-runs"},
    };
    // What each network's NickServ answers, in its own words (seen on them).
    struct Words {
        const char *wrongPassword;
        const char *notRegistered;
    };
    // Some of these texts contain the nickname of the row that uses them, so renaming WrongPass or
    // NotRegistered below means changing them here as well.
    const QHash<IrcTestServer::Kind, Words> nickServSays = {
        {IrcTestServer::Kind::Anope, {"Password incorrect.", "Nick NotRegistered isn't registered."}},
        {IrcTestServer::Kind::Atheme, {"Invalid password for WrongPass.", "NotRegistered is not a registered nickname."}},
    };
    for (const auto &[name, network] :
         {std::pair{"anope", IrcTestServer::Kind::Anope}, std::pair{"atheme", IrcTestServer::Kind::Atheme}}) {
        // Gives names such as "anope-good-settings" and "atheme-akick".
        // goodSettingsPassEveryStep_data() spells out two of them.
        const QByteArray prefix = QByteArray(name) + '-';
        rows += {
            {prefix + "good-settings", settingsFor(network, "GoodBot"), "Nickservauth", passed, "logged in to NickServ"},
            {prefix + "wrong-nickserv-password", with(settingsFor(network, "WrongPass"), Setting::NickServAuth, "guessed"),
             "Nickservauth", problem,
             QStringLiteral("Nickservauth (Password): NickServ did not log the bot in. NickServ says: %1")
                 .arg(QLatin1StringView(nickServSays[network].wrongPassword))},
            {prefix + "nick-not-registered", settingsFor(network, "NotRegistered"), "Nickservauth", problem,
             QStringLiteral("Nickservauth (Password): NickServ did not log the bot in. NickServ says: %1")
                 .arg(QLatin1StringView(nickServSays[network].notRegistered))},
            // Servers name a channel as it was made, in its letter case.
            {prefix + "channel-in-another-case", with(settingsFor(network, "CaseBot"), Setting::AdminChannel, "#ADMINS"),
             "ircAdminChannel", passed, "joined #ADMINS"},
            {prefix + "nickname-held", settingsFor(network, "Founder"), "BotName", problem,
             "BotName (Nickname) \"Founder\" is in use on the server; is the bot online already?"},
            {prefix + "akick", with(qLogin(settingsFor(network, "KickMe")), Setting::AdminChannel, "#akick"), "ircAdminChannel",
             problem, "ircAdminChannel (Admin Channel): ChanServ kicked the bot out of #akick right after it joined."},
            {prefix + "registered-users-only", with(qLogin(settingsFor(network, "Guest1")), Setting::PublicChannel, "#regonly"),
             "ircPublicChannel", problem,
             "ircPublicChannel (Public Channel): the server does not let the bot join #regonly. The server says: "},
            {prefix + "wrong-operator-name", with(settingsFor(network, "OperBot"), Setting::OperUser, "nobody"), "operAuthUser",
             problem, "or the server allows this operator login only from certain hosts: the server does not say which."},
        };
    }
    return rows;
}

// Starts each row that waits for nothing, and starts a waiting row from the finished signal of the
// one it names. Returns when no check is running or the time is up.
void tst_ConnectionCheck::runAtOnce(const QList<Row> &rows)
{
    // Keeps the checks until the function returns. One of them must not be deleted in its own
    // finished handler, and the pointers handed to connect() stay good when the vector grows,
    // since just the unique_ptrs move.
    std::vector<std::unique_ptr<ConnectionCheck>> checks;
    int running = 0;
    QElapsedTimer timer;
    timer.start();
    // A std::function and not auto, because the body refers to begin itself in order to start the
    // rows that follow.
    std::function<void(const Row &)> begin = [&](const Row &row) {
        checks.push_back(std::make_unique<ConnectionCheck>(row.settings, std::nullopt, fastLimits()));
        ConnectionCheck *check = checks.back().get();
        Result *result = &m_results[row.name];
        record(check, result);
        // result and name are copied because they belong to a call of begin that has returned by
        // the time the check ends. The rest is captured by reference and lives in runAtOnce().
        connect(check, &ConnectionCheck::finished, check, [&, result, name = row.name] {
            result->milliseconds = timer.elapsed();
            // The count may touch zero here although a row is still to follow. That goes
            // unnoticed: the follower is counted again within this same handler, and the wait
            // below looks at the count between events.
            --running;
            for (const Row &next : rows) {
                if (next.after == name)
                    begin(next);
            }
        });
        // Counted before start(), so the count would hold even if a check finished inside that
        // call.
        ++running;
        check->start();
    };
    for (const Row &row : rows) {
        if (row.after.isEmpty())
            begin(row);
    }
    // Room for two checks one after the other: 2 * 40000 + 5000 is 85000 ms. A chain of three rows
    // would need a larger factor. The macro processes events while it waits, and the checks live
    // on those.
    QTRY_VERIFY_WITH_TIMEOUT(running == 0, 2 * int(fastLimits().whole.count()) + 5000);
}

void tst_ConnectionCheck::findings_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<int>("verdict");
    QTest::addColumn<QString>("message");
    // No check is run here. The rows supply the names and the expectations, and findings() looks
    // up the stored results by the same names.
    for (const Row &row : rows())
        QTest::newRow(row.name.constData()) << row.key << int(row.verdict) << row.message;
}

void tst_ConnectionCheck::findings()
{
    QFETCH(QByteArray, key);
    QFETCH(int, verdict);
    QFETCH(QString, message);

    // A name without a stored result gives an empty Result, which then fails below as a missing
    // pass or finding.
    const Result result = m_results.value(QTest::currentDataTag());
    for (const Finding &finding : result.findings) {
        // Done for each row whatever its verdict: no finding may repeat a password or key that the
        // rows use, neither the right ones nor the wrong ones.
        for (const char *secret : {"right-password", "adminkey", "oppass", "guessed", "nope", "bad-oper-pass"})
            QVERIFY2(!finding.message.contains(QLatin1StringView(secret)), qPrintable(finding.message));
    }
    // Such a row is judged by its own step alone. "anope-channel-in-another-case" uses a nickname
    // that is not registered, so findings about other steps are let through here.
    if (Verdict(verdict) == Verdict::Passed) {
        const qsizetype at = result.passed.indexOf(key);
        QVERIFY2(at >= 0, qPrintable(QStringLiteral("%1 did not pass").arg(QString::fromLatin1(key))));
        QVERIFY2(result.passMessages[at].contains(message), qPrintable(result.passMessages[at]));
        return;
    }
    const auto about = std::find_if(result.findings.begin(), result.findings.end(),
                                    [&](const Finding &finding) { return finding.key == key; });
    QVERIFY2(about != result.findings.end(), qPrintable(QStringLiteral("no finding about %1").arg(QString::fromLatin1(key))));
    // Compares two yes-or-no answers, so a Note row is content with any severity other than
    // Problem.
    QCOMPARE(about->severity == Finding::Severity::Problem, Verdict(verdict) == Verdict::Problem);
    QVERIFY2(about->message.contains(message), qPrintable(about->message));
    // A step that has a finding must not be reported as passed as well.
    QVERIFY(!result.passed.contains(key));
    // Only what was broken is a problem, once.
    for (const Finding &finding : result.findings) {
        // Compares addresses, not contents: a second problem fails the test even if it has the
        // same key and text. In a Note row the finding is no problem itself, so there each problem
        // fails.
        if (finding.severity == Finding::Severity::Problem)
            QVERIFY2(&finding == &*about, qPrintable(finding.message));
    }
}

void tst_ConnectionCheck::goodSettingsPassEveryStep_data()
{
    QTest::addColumn<QByteArray>("row");
    QTest::newRow("anope") << QByteArray("anope-good-settings");
    QTest::newRow("atheme") << QByteArray("atheme-good-settings");
}

void tst_ConnectionCheck::goodSettingsPassEveryStep()
{
    QFETCH(QByteArray, row);
    const Result result = m_results.value(row);
    // Notes are allowed here; the list of passed steps below is what has to be complete.
    for (const Finding &finding : result.findings)
        QVERIFY2(finding.severity != Finding::Severity::Problem, qPrintable(finding.message));
    // Lists compare in order, so this fixes the sequence of the steps as well as their number: a
    // step that is missing, doubled or out of turn fails.
    QCOMPARE(result.passed,
             QList<QByteArray>({"IrcPort", "BotName", "Nickservauth", "ircAdminChannel", "ircPublicChannel", "operAuthUser",
                                "RenRemLinuxPort"}));
}

// On a network without services anybody may take the nickname NickServ,
// and what is sent to it is theirs: the check sends no password there.
void tst_ConnectionCheck::passwordNeverReachesAUser()
{
    QVERIFY(!m_results.value("impostor-nickserv").passed.contains("Nickservauth"));
    // Asks for more than an absent password: the impostor must not have heard a single byte.
    QCOMPARE(m_impostor.fakeNickServHeard(), QByteArray());
}

// The check leaves as the bot does and waits for the server to let go of
// the nickname, however long the server takes to read its QUIT.
void tst_ConnectionCheck::nickIsFreeAfterTheCheck()
{
    // Both runs register as Twice, and the second begins when the first signals finished. Had the
    // first ended while the server still held the nickname, the second would be told that it is in
    // use.
    QVERIFY(m_results.value("first-of-two-runs").passed.contains("BotName"));
    QVERIFY(m_results.value("second-of-two-runs").passed.contains("BotName"));
}

// keys lists the expected problems in order, message is a part of their joined text, and absent is
// text that must not occur in it; an empty absent is not checked.
void tst_ConnectionCheck::hostileServer_data()
{
    QTest::addColumn<Script>("script");
    QTest::addColumn<BotSettings>("settings");
    QTest::addColumn<QList<QByteArray>>("keys");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("absent");

    // The secrets are ordinary words on purpose: the key is "join", the operator password "x", and
    // the NickServ setting contains the nickname. Masking them carelessly would damage the
    // server's own sentences. The port is filled in by hostileServer().
    BotSettings settings;
    settings[Setting::IrcServer] = QStringLiteral("127.0.0.1");
    settings[Setting::BotName] = QStringLiteral("Galvor");
    settings[Setting::NickServAuth] = QStringLiteral("Galvor pw");
    settings[Setting::AdminChannel] = QStringLiteral("#admins");
    settings[Setting::AdminChannelKey] = QStringLiteral("join");
    settings[Setting::OperUser] = QStringLiteral("op");
    settings[Setting::OperPassword] = QStringLiteral("x");
    settings.login = BotSettings::Login::Q;
    const QByteArray welcome = ":srv 001 Galvor :Welcome\r\n";

    // 1 MiB without a newline, 128 times the limit that the message names, so the reader has to
    // give up and not wait for the end of the line.
    QTest::newRow("endless line") << Script{{"USER", QByteArray(1 << 20, 'a')}} << settings << QList<QByteArray>{"IrcServer"}
                                  << "the server sent a line longer than 8 KiB" << QString();
    // The control characters must come out as visible text, such as \x1b for the escape byte. The
    // carriage return in the middle does not end the line and is shown as \x0d.
    QTest::newRow("escapes in the server's words")
        << Script{{"NICK", ":srv 433 * Galvor :\x1b]0;owned\x07\x1b[2J\rok\bX\r\n"}} << settings << QList<QByteArray>{"BotName"}
        << "\\x1b]0;owned\\x07\\x1b[2J\\x0dok\\x08X"
        << "\x1b";
    // The empty trigger sends this welcome on connecting, ahead of any NICK. It must not count as
    // the answer to a registration, so the check is expected to run into its time limit.
    QTest::newRow("welcome before the nickname") << Script{{"", ":srv 001 * :Welcome\r\n"}} << settings
                                                 << QList<QByteArray>{"IrcServer"} << "sent no welcome within" << QString();
    // Both lines go out in one write. The reason given in the first must survive the ERROR that
    // follows directly.
    QTest::newRow("ban and ERROR in one read")
        << Script{{"USER", ":srv 465 Galvor :You are banned\r\nERROR :Closing link: banned\r\n"}} << settings
        << QList<QByteArray>{"IrcServer"} << "You are banned" << QString();
    // The key "join" is also a word of the server's refusal. The sentence must stay whole, so the
    // row of asterisks is what must be absent.
    QTest::newRow("a key that is a word of the server's")
        << Script{{"USER", welcome}, {"JOIN", ":srv 475 Galvor #admins :Cannot join channel (+k)\r\n"}} << settings
        << QList<QByteArray>{"ircAdminChannelKey"} << "Cannot join channel (+k)"
        << "********";
    // Here the kick reason quotes secrets: "join", "pw" from the NickServ setting and "x" are each
    // replaced by eight asterisks, also in front of a comma or an exclamation mark. "rejoin"
    // contains "join" but is a word of its own and stays.
    QTest::newRow("secrets quoted back are masked as words")
        << Script{{"USER", welcome},
                  {"JOIN",
                   ":Galvor!g@h JOIN #admins\r\n:ChanServ!s@services KICK #admins Galvor :key join or pw, x! rejoin "
                   "expected\r\n"}}
        << settings << QList<QByteArray>{"ircAdminChannel"} << "key ******** or ********, ********! rejoin expected"
        << "key join";
    // A refusal with a numeric that needs no explanation of its own: the message has to name the
    // channel and pass on the server's words.
    QTest::newRow("unknown refusal of a join")
        << Script{{"USER", welcome}, {"JOIN", ":srv 520 Galvor #admins :Only opers may join\r\n"}} << settings
        << QList<QByteArray>{"ircAdminChannel"} << "does not let the bot join #admins. The server says: Only opers may join"
        << QString();
    // The bot does end up in a channel, but not in the one it asked for, and that must not pass as
    // a successful join.
    QTest::newRow("a forward to another channel")
        << Script{{"USER", welcome}, {"JOIN", ":srv 470 Galvor #admins #overflow :Forwarding\r\n:Galvor!g@h JOIN #overflow\r\n"}}
        << settings << QList<QByteArray>{"ircAdminChannel"} << "sent the bot to #overflow instead of #admins" << QString();
}

void tst_ConnectionCheck::hostileServer()
{
    QFETCH(QList<QByteArray>, keys);
    QFETCH(QString, message);
    QFETCH(QString, absent);
    QFETCH(BotSettings, settings);
    QFETCH(Script, script);
    ScriptedServer server(script);
    QVERIFY(server.listen(QHostAddress::LocalHost));
    // The system chooses the port when the server starts to listen, so the setting can be made no
    // earlier than this.
    settings[Setting::IrcPort] = QString::number(server.serverPort());
    const Result result = run(settings, {1s, 1s, 1s, 1s, 20s, 500ms, 1s});

    QList<QByteArray> problems;
    QString said;
    for (const Finding &finding : result.findings) {
        // Notes are left out, so the comparison with keys concerns problems alone.
        if (finding.severity != Finding::Severity::Problem)
            continue;
        problems.append(finding.key);
        said += finding.message;
    }
    // Number and order must match, so a hostile answer may not set off further problems in later
    // steps.
    QCOMPARE(problems, keys);
    QVERIFY2(said.contains(message), qPrintable(said));
    if (!absent.isEmpty())
        QVERIFY2(!said.contains(absent), qPrintable(said));
}

// Every address of the server's name is tried in turn.
void tst_ConnectionCheck::deadAddressIsPassedOver()
{
    BotSettings settings = settingsFor(IrcTestServer::Kind::Anope, "Second");
    // Second is not registered with NickServ; the Q login keeps that out of the result.
    settings.login = BotSettings::Login::Q;
    ConnectionCheck check(settings, std::nullopt, fastLimits());
    // Nothing listens on 127.0.0.2 at the server's port.
    check.setIrcAddresses({QHostAddress(QStringLiteral("127.0.0.2")), QHostAddress::LocalHost});
    const Result result = run(&check, fastLimits());
    QVERIFY(result.passed.contains("IrcPort"));
    QVERIFY(result.passed.contains("BotName"));

    // With no address that answers, the first finding has to be about the port and to name both
    // addresses in the order in which they were given.
    ConnectionCheck dead(settings, std::nullopt, fastLimits());
    dead.setIrcAddresses({QHostAddress(QStringLiteral("127.0.0.2")), QHostAddress(QStringLiteral("127.0.0.3"))});
    const Result none = run(&dead, fastLimits());
    QCOMPARE(none.findings.front().key, QByteArray("IrcPort"));
    QVERIFY2(none.findings.front().message.contains("127.0.0.2 refused the connection; 127.0.0.3 refused the connection"),
             qPrintable(none.findings.front().message));
}

// An address that takes no connection in time beside one that refuses:
// the finding says what each did, and calls the port neither closed nor
// open. The first is a port whose kernel queue is full, which drops
// connections, as a host behind a dropping firewall does.
void tst_ConnectionCheck::addressesThatFailApartAreNamedApart()
{
#ifndef Q_OS_LINUX
    QSKIP("how a full queue drops connections is Linux's");
#endif
    QTcpServer full;
    // Must be set before listen(). With a backlog of 0, Linux still holds one connection that has
    // not been accepted, and the socket below takes that place.
    full.setListenBacklogSize(0);
    QVERIFY(full.listen(QHostAddress::LocalHost));
    // Keeps Qt from accepting the queued connection, which would free the place in the queue
    // again.
    full.pauseAccepting();
    QTcpSocket queued;
    queued.connectToHost(QHostAddress::LocalHost, full.serverPort());
    // The kernel completes this connection without an accept, so success means that the queue is
    // now full. queued must stay open until the check is over.
    QVERIFY(queued.waitForConnected(2000));

    BotSettings settings = settingsFor(IrcTestServer::Kind::Ngircd, "Unheard");
    settings[Setting::IrcPort] = QString::number(full.serverPort());
    settings[Setting::RemoteHost].clear();
    ConnectionCheck check(settings, std::nullopt, {2s, 1s, 1s, 1s, 10s, 1s, 1s});
    // Nothing listens on 127.0.0.2 at that port.
    check.setIrcAddresses({QHostAddress::LocalHost, QHostAddress(QStringLiteral("127.0.0.2"))});
    const Result result = run(&check, {2s, 1s, 1s, 1s, 10s, 1s, 1s});
    QCOMPARE(result.findings.front().key, QByteArray("IrcPort"));
    QVERIFY2(
        result.findings.front().message.contains("could not connect to 127.0.0.1, port " + settings[Setting::IrcPort]
                                                 + ": 127.0.0.1 did not answer within 1 s; 127.0.0.2 refused the connection"),
        qPrintable(result.findings.front().message));
}

// A server slow to say goodbye after QUIT is no problem of the settings,
// even when the check's overall limit ends the wait.
void tst_ConnectionCheck::slowGoodbyeIsNoProblem()
{
    // The second argument leaves QUIT unanswered and the connection open.
    ScriptedServer server({{"USER", ":srv 001 Galvor :Welcome\r\n"}}, false);
    QVERIFY(server.listen(QHostAddress::LocalHost));
    BotSettings settings;
    settings[Setting::IrcServer] = QStringLiteral("127.0.0.1");
    settings[Setting::IrcPort] = QString::number(server.serverPort());
    settings[Setting::BotName] = QStringLiteral("Galvor");
    settings.login = BotSettings::Login::Q;
    // The 1500 ms for the whole check run out long before the 10 s at the end of the list, so it
    // is the overall limit that ends the wait for the goodbye.
    const Result result = run(settings, {1s, 1s, 1s, 1s, 1500ms, 500ms, 10s});
    // Lies between those two values: a check that sat out the 10 s would fail here.
    QVERIFY(result.milliseconds < 5000);
    for (const Finding &finding : result.findings)
        QVERIFY2(finding.severity != Finding::Severity::Problem, qPrintable(finding.message));
    QVERIFY(result.passed.contains("BotName"));
}

void tst_ConnectionCheck::stopSaysWhatWasNotTried()
{
    BotSettings settings = settingsFor(IrcTestServer::Kind::Ngircd, "Stopped");
    // The silent server holds the check in the registration step, so the cancel below arrives
    // before any later step has begun.
    settings[Setting::IrcPort] = QString::number(m_silent.serverPort());
    ConnectionCheck check(settings, std::nullopt, fastLimits());
    connect(&check, &ConnectionCheck::progress, &check, [&check](const QString &step) {
        // Tied to the wording of the progress text. If that changed, cancel() would not be called
        // and the check would run into its time limit instead.
        if (step.startsWith("Registering"))
            check.cancel();
    });
    const Result result = run(&check, fastLimits());
    // The step that was interrupted is named too, ahead of those that had not begun.
    QCOMPARE(result.untried,
             QStringList({"registering as Stopped", "the NickServ login", "joining #admins", "joining #public",
                          "the IRC operator login", "the game server's port"}));
    QVERIFY(!result.passed.contains("BotName"));

    // What the settings leave out is not named as untried.
    settings[Setting::PublicChannel].clear();
    settings.operEnabled = false;
    ConnectionCheck less(settings, std::nullopt, fastLimits());
    connect(&less, &ConnectionCheck::progress, &less, [&less](const QString &step) {
        if (step.startsWith("Registering"))
            less.cancel();
    });
    // Compared with the list above, #public and the operator login are gone, since these settings
    // no longer ask for them.
    QCOMPARE(run(&less, fastLimits()).untried,
             QStringList({"registering as Stopped", "the NickServ login", "joining #admins", "the game server's port"}));
}

// A server that takes the connection and says nothing, and a check that
// must end all the same: the step's limit, and the whole check's.
void tst_ConnectionCheck::silentServerEndsWithinTheLimit()
{
    BotSettings settings = settingsFor(IrcTestServer::Kind::Ngircd, "Silent");
    settings[Setting::IrcPort] = QString::number(m_silent.serverPort());
    // Here the limits of the single steps are the short ones, at 1 s, with 20 s for the whole
    // check. Ending in under 10 s shows that the step's limit was at work.
    Result result = run(settings, {1s, 1s, 1s, 1s, 20s, 1s, 1s});
    QVERIFY(result.milliseconds < 10000);
    QCOMPARE(result.findings.front().key, QByteArray("IrcServer"));
    QVERIFY2(result.findings.front().message.contains("sent no welcome within 1 s"), qPrintable(result.findings.front().message));

    // The other way round: steps may take 5 s and the whole check 1500 ms. The message gives whole
    // seconds, rounded down, hence "1 s".
    result = run(settings, {5s, 5s, 5s, 5s, 1500ms, 1s, 1s});
    QVERIFY(result.milliseconds < 5000);
    // The finding about the overall limit is expected last, after whatever was reported before the
    // time ran out.
    QVERIFY2(result.findings.back().message.contains("the check took longer than 1 s"),
             qPrintable(result.findings.back().message));
}

// Runs the tests on a QCoreApplication, which supplies the event loop that sockets need without a
// display. The moc file is included below because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(tst_ConnectionCheck)
#include "tst_connectioncheck.moc"
