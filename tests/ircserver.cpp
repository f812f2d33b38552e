/*
 * Gives tests a live IRC server on the local host, with a scripted NickServ client. start() either
 * adopts the port named in the environment or launches ngircd on a free one, then polls until a
 * connection succeeds. Clients can register only after that, since they connect to the port it
 * settled. startNickServ() logs in by the same handshake as holdNick() and then answers from the
 * readyRead signal, so the test's event loop has to run for replies to be sent.
 */
#include "ircserver.h"

#include <QDeadlineTimer>
#include <QTcpServer>
#include <QThread>

IrcTestServer::~IrcTestServer()
{
    stop();
}

bool IrcTestServer::start()
{
    if (const QByteArray given = qgetenv("GV_IRC_TEST_PORT"); !given.isEmpty()) {
        // No process is created on this path, so stop() leaves the adopted server running. Text
        // that is not a number gives port 0.
        m_port = quint16(given.toUInt());
    } else {
        const QString ngircd = QStringLiteral(GV_NGIRCD);
        if (ngircd.isEmpty()) {
            m_error
                = QStringLiteral("ngircd could not be fetched with \"apt-get download ngircd\" when the build was configured");
            return false;
        }
        // Listening without a port number makes the system pick a free one. The probe must close
        // before ngircd starts, or the port would still be taken.
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost)) {
            m_error = probe.errorString();
            return false;
        }
        m_port = probe.serverPort();
        probe.close();
        m_process = std::make_unique<QProcess>();
        // Error output goes straight to the test's own; only standard output is left for readAll()
        // to quote below.
        m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process->start(
            QStringLiteral("sh"),
            {QStringLiteral(GV_SOURCE_DIR "/tools/ngircd-test-server.sh"), ngircd, m_dir.path(), QString::number(m_port)});
        if (!m_process->waitForStarted(5000)) {
            m_error = QStringLiteral("ngircd did not start: %1").arg(m_process->errorString());
            return false;
        }
    }
    // Ready once it takes connections.
    const QDeadlineTimer deadline(10000);
    // The script having started does not mean that the server listens yet, so refused connections
    // are retried for up to ten seconds.
    while (!deadline.hasExpired()) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, m_port);
        if (socket.waitForConnected(500))
            return true;
        // Gives up early if the launched process has ended; an adopted server has no process to
        // check.
        if (m_process && m_process->state() == QProcess::NotRunning) {
            m_error = QStringLiteral("ngircd ended at once: %1").arg(QString::fromLocal8Bit(m_process->readAll()));
            return false;
        }
        QThread::msleep(100);
    }
    m_error = QStringLiteral("the IRC server on port %1 takes no connections").arg(m_port);
    return false;
}

void IrcTestServer::stop()
{
    // May be called repeatedly, as the destructor does after an explicit stop: aborting an idle
    // socket and resetting an empty pointer do nothing.
    m_nickServ.abort();
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(5000);
    }
    m_process.reset();
}

bool IrcTestServer::registerClient(QTcpSocket *socket, const QByteArray &nick)
{
    socket->connectToHost(QHostAddress::LocalHost, m_port);
    if (!socket->waitForConnected(5000))
        return false;
    socket->write("NICK " + nick + "\r\nUSER " + nick + " 0 * :" + nick + "\r\n");
    // Replies are gathered across reads because the welcome numeric 001 may arrive split between
    // two. It is what proves that the server accepted the nick; a refused nick ends in false once
    // the deadline passes or the connection drops.
    QByteArray seen;
    const QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired() && socket->waitForReadyRead(int(qMax<qint64>(deadline.remainingTime(), 1)))) {
        seen += socket->readAll();
        if (seen.contains(" 001 "))
            return true;
    }
    return false;
}

bool IrcTestServer::holdNick(QTcpSocket *socket, const QByteArray &nick)
{
    return registerClient(socket, nick);
}

bool IrcTestServer::startNickServ(const QString &password)
{
    m_password = password;
    if (!registerClient(&m_nickServ, "NickServ"))
        return false;
    // Connected only after registration, whose loop reads the socket itself. An incomplete line
    // stays buffered until its end arrives.
    connect(&m_nickServ, &QTcpSocket::readyRead, this, [this] {
        while (m_nickServ.canReadLine()) {
            const QByteArray line = m_nickServ.readLine().trimmed();
            // ":Galvor!~Galvor@127.0.0.1 PRIVMSG NickServ :identify password"
            const qsizetype text = line.indexOf(" PRIVMSG NickServ :");
            // Skips whatever is not a private message to NickServ, such as the rest of the
            // server's greeting.
            if (!line.startsWith(':') || text < 0)
                continue;
            // In the example the "!" is at index 7, so mid(1, 6) yields "Galvor", the nick to
            // answer.
            const QByteArray sender = line.mid(1, line.indexOf('!') - 1);
            const QByteArray said = line.mid(text + int(qstrlen(" PRIVMSG NickServ :")));
            const bool right = said == "identify " + m_password.toUtf8();
            m_nickServ.write("NOTICE " + sender + (right ? " :You are now identified.\r\n" : " :Invalid password.\r\n"));
        }
    });
    return true;
}
