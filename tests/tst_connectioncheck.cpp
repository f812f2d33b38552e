/*
 * Runs a connection check from start to finish against small servers on loopback and compares what
 * it reports with what was set up to go wrong. initTestCase opens the servers once and they stay
 * up for all the tests, so settings are built afterwards, from the ports the servers were given. A
 * test takes the good settings, breaks one of them and hands them to run(), which gathers the
 * findings and the passed steps until the check has finished. The expectations then cover both
 * sides: the broken setting is reported, and nothing else is called a problem.
 */
#include "connectioncheck.h"
#include "ircserver.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace std::chrono_literals;

// QTest::addColumn and QFETCH know a column's type through Qt's meta-type system, so the enum is
// declared to it before the findings table uses it as a column.
Q_DECLARE_METATYPE(Finding::Severity)

// The check against a real IRC server on loopback, and against servers
// that misbehave.
class tst_ConnectionCheck : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void findings_data();
    void findings();
    void goodSettingsPassEveryStep();
    void silentServerEndsWithinTheLimit();

private:
    struct Result {
        QList<Finding> findings;
        QList<QByteArray> passed;
    };
    Result run(const BotSettings &settings, ConnectionLimits limits = fastLimits());
    static ConnectionLimits fastLimits();
    BotSettings goodSettings() const;

    IrcTestServer m_server;
    QTcpServer m_gameServer;
    QTcpServer m_tls;
    // Accepts connections and never answers, since no slot is connected to its newConnection
    // signal. The time limits are tested against it.
    QTcpServer m_silent;
    quint16 m_closedPort = 0;
};

ConnectionLimits tst_ConnectionCheck::fastLimits()
{
    // The last value limits the whole check and the others its steps. The whole is longer than any
    // one step, so that a step which hangs is reported by its own limit first.
    return {3s, 8s, 3s, 2s, 30s};
}

BotSettings tst_ConnectionCheck::goodSettings() const
{
    // A nickname of its own for each check: the server may still hold the
    // last one for a moment.
    static int checks = 0;
    // These settings match what initTestCase set up, so initTestCase has to run first: the ports
    // are read from the live servers, and the NickServ password is the one given to startNickServ.
    // A row that changes one value therefore breaks one thing.
    BotSettings settings;
    settings[Setting::IrcServer] = QStringLiteral("127.0.0.1");
    settings[Setting::IrcPort] = QString::number(m_server.port());
    settings[Setting::BotName] = QStringLiteral("Galvor%1").arg(++checks);
    settings[Setting::NickServAuth] = QStringLiteral("right-password");
    settings[Setting::AdminChannel] = QStringLiteral("#admins");
    settings[Setting::AdminChannelKey] = QStringLiteral("adminkey");
    settings[Setting::PublicChannel] = QStringLiteral("#public");
    settings.operEnabled = true;
    settings[Setting::OperUser] = QStringLiteral("opuser");
    settings[Setting::OperPassword] = QStringLiteral("oppass");
    settings[Setting::RemoteHost] = QStringLiteral("127.0.0.1");
    settings[Setting::RemotePort] = QString::number(m_gameServer.serverPort());
    return settings;
}

void tst_ConnectionCheck::initTestCase()
{
    // Qt Test runs none of the tests when initTestCase fails, so the tests can use the servers
    // without asking whether they started.
    QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
    QVERIFY(m_server.startNickServ("right-password"));
    QVERIFY(m_gameServer.listen(QHostAddress::LocalHost));
    // A TLS port answers plain text with an alert record, and closes.
    QVERIFY(m_tls.listen(QHostAddress::LocalHost));
    connect(&m_tls, &QTcpServer::newConnection, this, [this] {
        QTcpSocket *client = m_tls.nextPendingConnection();
        connect(client, &QTcpSocket::readyRead, client, [client] {
            client->readAll();
            // The length is given because the data holds a zero byte, at which a QByteArray made
            // from the bare string would end after three bytes.
            client->write(QByteArray("\x15\x03\x03\x00\x02\x02\x32", 7));
            client->disconnectFromHost();
        });
    });
    QVERIFY(m_silent.listen(QHostAddress::LocalHost));
    // The system picks a free port for this server, which is closed again when the function
    // returns. The number is kept as a port that refuses connections.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    m_closedPort = closed.serverPort();
}

void tst_ConnectionCheck::cleanupTestCase()
{
    m_server.stop();
}

tst_ConnectionCheck::Result tst_ConnectionCheck::run(const BotSettings &settings, ConnectionLimits limits)
{
    Result result;
    ConnectionCheck check(settings, std::nullopt, limits);
    // The slots are connected before start(), so a finding made early in the check is not lost.
    // They write into result, a local, which is sound because check is destroyed before run()
    // returns.
    connect(&check, &ConnectionCheck::found, this, [&](const Finding &finding) { result.findings.append(finding); });
    connect(&check, &ConnectionCheck::passed, this, [&](const QByteArray &key, const QString &) { result.passed.append(key); });
    QSignalSpy finished(&check, &ConnectionCheck::finished);
    check.start();
    // wait() runs the event loop the check needs, and counts a signal that arrives during the
    // wait, not one sent inside start(). The allowance is the check's own limit and five seconds
    // more: 30 s gives 35000 ms. QVERIFY cannot be used in a function that returns a value, so a
    // timeout is a warning and the callers judge the partial result.
    if (!finished.wait(int(limits.whole.count()) + 5000))
        qWarning("the check did not finish");
    return result;
}

void tst_ConnectionCheck::findings_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<Finding::Severity>("severity");
    QTest::addColumn<QString>("message");

    const auto problem = Finding::Severity::Problem;
    // The values "closed", "tls" and "Taken" are words that findings() acts on; other values go
    // into the setting as they stand. The message column is a part of the expected text, not the
    // whole.
    QTest::newRow("port-nothing-listens-on")
        << "IrcPort"
        << "closed" << QByteArray("IrcPort") << problem << "refused the connection; nothing listens there";
    QTest::newRow("name-that-does-not-resolve") << "IrcServer"
                                                << "irc.example.invalid" << QByteArray("IrcServer") << problem
                                                << "IrcServer (Server) \"irc.example.invalid\" does not resolve to an address";
    QTest::newRow("nickname-held") << "BotName"
                                   << "Taken" << QByteArray("BotName") << problem
                                   << "BotName (Nickname) \"Taken\" is in use on the server; is the bot online already?";
    QTest::newRow("wrong-channel-key") << "ircAdminChannelKey"
                                       << "nope" << QByteArray("ircAdminChannelKey") << problem
                                       << "ircAdminChannelKey (Admin Password) is not the key of #admins. The server says: ";
    QTest::newRow("wrong-operator-password") << "operAuthPass"
                                             << "wrong" << QByteArray("operAuthPass") << problem
                                             << "operAuthPass (Oper Password) is not the operator password of opuser.";
    QTest::newRow("wrong-nickserv-password")
        << "Nickservauth"
        << "guessed" << QByteArray("Nickservauth") << problem << "Nickservauth (Password): NickServ says: Invalid password.";
    QTest::newRow("tls-only-port") << "IrcPort"
                                   << "tls" << QByteArray("IrcPort") << problem
                                   << "speaks TLS, but the bot connects in plain text; such ports are commonly 6697";
    QTest::newRow("game-server-closed") << "RenRemLinuxPort"
                                        << "closed" << QByteArray("RenRemLinuxPort") << problem
                                        << "RenRemLinuxPort (Remote Admin Port): 127.0.0.1, port ";
    QTest::newRow("game-server-name") << "RenRemLinuxHost"
                                      << "game.example.invalid" << QByteArray("RenRemLinuxHost") << problem
                                      << "RenRemLinuxHost (Remote Admin IP) \"game.example.invalid\" does not resolve";
    // This row expects a note, so it also shows that a Q login alone makes no problem: findings()
    // fails on a problem with any other key, and on this key with any other severity.
    QTest::newRow("q-login-not-tried") << "Qauth"
                                       << "on" << QByteArray("Qauth") << Finding::Severity::Note
                                       << "Qauth (Auth with Q): the Q login is not tried";
}

void tst_ConnectionCheck::findings()
{
    QFETCH(QString, setting);
    QFETCH(QString, value);
    QFETCH(QByteArray, key);
    QFETCH(Finding::Severity, severity);
    QFETCH(QString, message);

    BotSettings settings = goodSettings();
    // Declared at this level so that the connection holding the nickname stays open until the
    // check has run.
    QTcpSocket holder;
    if (value == "Taken")
        QVERIFY(m_server.holdNick(&holder, "Taken"));
    // Ports are known only at run time, so the table's words are exchanged here. Despite its name
    // the variable also carries values that are no port, such as "nope" for a channel key.
    const QString port = value == "closed" ? QString::number(m_closedPort)
        : value == "tls"                   ? QString::number(m_tls.serverPort())
                                           : value;
    // The login kind is an enum beside the text settings, so this row cannot go through
    // settingNamed(), whose result is dereferenced and must therefore be a known name.
    if (setting == "Qauth")
        settings.login = BotSettings::Login::Q;
    else
        settings[*settingNamed(setting.toLatin1())] = port;

    const Result result = run(settings);
    const auto about = std::find_if(result.findings.begin(), result.findings.end(),
                                    [&](const Finding &finding) { return finding.key == key; });
    QVERIFY2(about != result.findings.end(), qPrintable(QStringLiteral("no finding about %1").arg(QString::fromLatin1(key))));
    QVERIFY2(about->severity == severity, qPrintable(about->message));
    QVERIFY2(about->message.contains(message), qPrintable(about->message));
    // Only what was broken is a problem.
    for (const Finding &finding : result.findings) {
        if (finding.severity == Finding::Severity::Problem)
            QVERIFY2(finding.key == key, qPrintable(finding.message));
        // No message may repeat a password or key, neither the good ones nor the wrong ones from
        // the table. The search is for plain text, so a message using the ordinary word "wrong"
        // fails here too.
        for (const char *secret : {"right-password", "adminkey", "oppass", "guessed", "nope", "wrong"})
            QVERIFY2(!finding.message.contains(QLatin1StringView(secret)), qPrintable(finding.message));
    }
}

void tst_ConnectionCheck::goodSettingsPassEveryStep()
{
    const Result result = run(goodSettings());
    for (const Finding &finding : result.findings)
        QVERIFY2(finding.severity != Finding::Severity::Problem, qPrintable(finding.message));
    // The lists are compared in order, so this fixes the sequence of the steps as well as their
    // number: connection, nickname, NickServ, the two channels, operator, and the game server
    // last.
    QCOMPARE(result.passed,
             QList<QByteArray>({"IrcPort", "BotName", "Nickservauth", "ircAdminChannel", "ircPublicChannel", "operAuthUser",
                                "RenRemLinuxPort"}));
}

// A server that takes the connection and says nothing, and a check that
// must end all the same: the step's limit, and the whole check's.
void tst_ConnectionCheck::silentServerEndsWithinTheLimit()
{
    BotSettings settings = goodSettings();
    settings[Setting::IrcPort] = QString::number(m_silent.serverPort());
    QElapsedTimer timer;
    timer.start();
    // Steps may take 1 s and the whole 20 s, so the step's limit must be the one that ends the
    // wait. The next run turns this round: 5 s for a step, 1500 ms for the whole.
    Result result = run(settings, {1s, 1s, 1s, 1s, 20s});
    QVERIFY(timer.elapsed() < 10000);
    QCOMPARE(result.findings.front().key, QByteArray("IrcServer"));
    QVERIFY2(result.findings.front().message.contains("sent no welcome within 1 s"), qPrintable(result.findings.front().message));

    timer.restart();
    result = run(settings, {5s, 5s, 5s, 5s, 1500ms});
    QVERIFY(timer.elapsed() < 5000);
    // The limit of 1500 ms appears as "1 s" because the message gives whole seconds, cut and not
    // rounded. The finding is looked for at the end of the list, as it is what stops the check.
    QVERIFY2(result.findings.back().message.contains("the check took longer than 1 s"),
             qPrintable(result.findings.back().message));
}

QTEST_GUILESS_MAIN(tst_ConnectionCheck)
#include "tst_connectioncheck.moc"
