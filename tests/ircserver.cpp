/*
 * Starts a real IRC server as a child process, or uses one whose port the environment gives, and
 * speaks raw IRC to it over client sockets. launch() settles the port and starts the program;
 * waitUntilReady() must follow, as it polls for connections and, where there are services, for
 * NickServ. When either half fails, the reason is in m_error. The client helpers read through
 * exchange(), while the fake NickServ, once logged in, reads its socket in a handler of its own.
 */
#include "ircserver.h"

#include <QDeadlineTimer>
#include <QTcpServer>
#include <QThread>

namespace {

// What a client sends to register as nick.
QByteArray registration(const QByteArray &nick)
{
    return "NICK " + nick + "\r\nUSER " + nick + " 0 * :" + nick + "\r\n";
}

} // namespace

IrcTestServer::~IrcTestServer()
{
    // m_dir is declared after m_process and so destroyed before it: the server must end here,
    // while its folder still exists.
    stop();
}

quint16 IrcTestServer::holdPort()
{
    auto held = std::make_unique<QTcpSocket>();
    // Port 0 lets the kernel choose. The reuse hint is needed on this socket too, or the server's
    // own bind to the port would fail.
    if (!held->bind(QHostAddress::LocalHost, 0, QAbstractSocket::ReuseAddressHint))
        return 0;
    const quint16 port = held->localPort();
    m_heldPorts.push_back(std::move(held));
    return port;
}

bool IrcTestServer::launch()
{
    // With a given port m_process stays null, so stop() leaves that server running and
    // waitForPort() judges it by its connections alone.
    if (const QByteArray given = qgetenv(m_portVariable); !given.isEmpty()) {
        m_port = quint16(given.toUInt());
        return true;
    }
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (m_kind == Kind::Ngircd) {
        const QString ngircd = QStringLiteral(GV_NGIRCD);
        if (ngircd.isEmpty()) {
            m_error = QStringLiteral("ngircd could not be fetched with \"apt-get download ngircd\" when the build was "
                                     "configured");
            return false;
        }
        m_port = holdPort();
        m_process->start(
            QStringLiteral("sh"),
            {QStringLiteral(GV_SOURCE_DIR "/tools/ngircd-test-server.sh"), ngircd, m_dir.path(), QString::number(m_port)});
        // True means only that the start was asked for; whether the server runs shows in
        // waitUntilReady().
        return true;
    }
    const QString root = QStringLiteral(GV_IRC_NETWORK);
    if (root.isEmpty()) {
        m_error = QStringLiteral("inspircd, anope and atheme-services could not be fetched with \"apt-get download\" "
                                 "when the build was configured");
        return false;
    }
    // The script gets two held ports, and clients connect to this first one.
    m_port = holdPort();
    m_process->start(QStringLiteral("bash"),
                     {QStringLiteral(GV_SOURCE_DIR "/tools/irc-network.sh"),
                      m_kind == Kind::Anope ? QStringLiteral("anope") : QStringLiteral("atheme"), root, m_dir.path(),
                      QString::number(m_port), QString::number(holdPort())});
    return true;
}

bool IrcTestServer::waitUntilReady()
{
    const bool listening = waitForPort(15000);
    // Past the first connection, the server holds its ports itself.
    m_heldPorts.clear();
    if (!listening)
        return false;
    if (m_kind == Kind::Ngircd)
        return true;
    // Ready once NickServ is on the network.
    const QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired()) {
        QTcpSocket probe;
        // WHOIS ends with 318 whether or not the nickname exists, so a round without NickServ ends
        // early instead of waiting 5 s. Only the 311 line proves that NickServ is there.
        if (connectClient(&probe, "ReadyProbe")
            && exchange(&probe, "WHOIS NickServ\r\n", " 318 ", 5000).contains(" 311 ReadyProbe NickServ ")) {
            exchange(&probe, "QUIT\r\n", "ERROR", 5000);
            return true;
        }
        QThread::msleep(100);
    }
    m_error = QStringLiteral("the services did not link to the IRC server within 30 s; see %1/log").arg(m_dir.path());
    // The message points to the log in this folder, which would otherwise be deleted with the
    // object.
    m_dir.setAutoRemove(false);
    return false;
}

bool IrcTestServer::waitForPort(int milliseconds)
{
    const QDeadlineTimer deadline(milliseconds);
    while (!deadline.hasExpired()) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, m_port);
        if (socket.waitForConnected(500))
            return true;
        if (m_process && m_process->state() == QProcess::NotRunning) {
            m_error = QStringLiteral("the IRC server ended at once (exit code %1)").arg(m_process->exitCode());
            return false;
        }
        QThread::msleep(100);
    }
    m_error = QStringLiteral("the IRC server on port %1 takes no connections").arg(m_port);
    return false;
}

void IrcTestServer::stop()
{
    // Drops the connection at once, without a QUIT.
    m_nickServ.abort();
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(2000))
            m_process->kill();
        m_process->waitForFinished(5000);
    }
    m_process.reset();
}

// Returns what was read, also after a timeout or a disconnect, so callers search the result for
// awaited again. Lines behind the awaited one stay in the socket for the next call.
QByteArray IrcTestServer::exchange(QTcpSocket *socket, const QByteArray &lines, const QByteArray &awaited, int milliseconds)
{
    if (!lines.isEmpty())
        socket->write(lines);
    QByteArray seen;
    const QDeadlineTimer deadline(milliseconds);
    while (!deadline.hasExpired()) {
        while (socket->canReadLine()) {
            const QByteArray line = socket->readLine();
            seen += line;
            // "PING :abc" is answered "PONG :abc"; the rest of the line brings its own line end. A
            // server may hold back its welcome until then.
            if (line.startsWith("PING "))
                socket->write("PONG " + line.mid(5));
            if (line.contains(awaited))
                return seen;
        }
        // Tested after the buffered lines are read, so that a closing ERROR line still counts.
        if (socket->state() != QAbstractSocket::ConnectedState)
            return seen;
        socket->waitForReadyRead(int(qBound(qint64(1), deadline.remainingTime(), qint64(200))));
    }
    return seen;
}

bool IrcTestServer::connectClient(QTcpSocket *socket, const QByteArray &nick)
{
    socket->connectToHost(QHostAddress::LocalHost, m_port);
    if (!socket->waitForConnected(5000))
        return false;
    // 001 is the welcome. A nickname in use brings none, and the call fails after the default 10
    // s.
    return exchange(socket, registration(nick), " 001 ").contains(" 001 ");
}

bool IrcTestServer::registerNicks(const QList<QByteArray> &nicks, const QByteArray &password)
{
    // All at once: the server welcomes its clients once a second.
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    for (const QByteArray &nick : nicks) {
        clients.push_back(std::make_unique<QTcpSocket>());
        clients.back()->connectToHost(QHostAddress::LocalHost, m_port);
        if (!clients.back()->waitForConnected(5000))
            return false;
        clients.back()->write(registration(nick));
    }
    bool registered = true;
    // A nickname registered by an earlier run logs in instead.
    for (size_t i = 0; i < clients.size(); ++i) {
        // After one failure the remaining clients are no longer waited for, but still get their
        // lines and their QUIT.
        registered = registered && exchange(clients[i].get(), {}, " 001 ").contains(" 001 ");
        clients[i]->write("PRIVMSG NickServ :REGISTER " + password + " " + nicks[qsizetype(i)].toLower()
                          + "@test.invalid\r\nPRIVMSG NickServ :IDENTIFY " + password + "\r\n");
    }
    for (const auto &client : clients) {
        registered = registered && exchange(client.get(), {}, " 900 ").contains(" 900 ");
        client->write("QUIT\r\n");
    }
    for (const auto &client : clients)
        exchange(client.get(), {}, "ERROR", 5000);
    return registered;
}

bool IrcTestServer::startFakeNickServ(const QString &password, bool asOperator)
{
    if (!connectClient(&m_nickServ, "NickServ"))
        return false;
    if (asOperator && !exchange(&m_nickServ, "OPER opuser oppass\r\n", " 381 ").contains(" 381 "))
        return false;
    // Connected only after the login, since exchange() and this handler would otherwise take lines
    // from each other. The password is captured by value because the handler outlives this call.
    connect(&m_nickServ, &QTcpSocket::readyRead, this, [this, password] {
        while (m_nickServ.canReadLine()) {
            const QByteArray line = m_nickServ.readLine().trimmed();
            // ":Galvor!~Galvor@127.0.0.1 PRIVMSG NickServ :identify password"
            const qsizetype text = line.indexOf(" PRIVMSG NickServ :");
            if (!line.startsWith(':') || text < 0)
                continue;
            // In ":Galvor!~Galvor@..." the "!" is at index 7, so six characters from index 1 give
            // "Galvor".
            const QByteArray sender = line.mid(1, line.indexOf('!') - 1);
            const QByteArray said = line.mid(text + int(qstrlen(" PRIVMSG NickServ :")));
            m_heard += said + '\n';
            // CTCP PINGs are answered, as services answer them.
            if (said.startsWith("\x01PING ")) {
                m_nickServ.write("NOTICE " + sender + " :" + said + "\r\n");
                continue;
            }
            // The match is exact: "IDENTIFY" in capitals counts as a wrong password.
            const bool right = said == "identify " + password.toUtf8();
            m_nickServ.write("NOTICE " + sender + (right ? " :Password accepted.\r\n" : " :Password incorrect.\r\n"));
        }
    });
    return true;
}
