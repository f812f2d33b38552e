#pragma once

#include <QObject>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <memory>
#include <vector>

// A real IRC network on 127.0.0.1, run by the test itself with a
// configuration of its own, and ended with it: Debian's ngircd without
// services (tools/ngircd-test-server.sh), or inspircd with anope or atheme
// as services (tools/irc-network.sh). Where the environment gives its port
// (portVariable), the server is one that the script running the tests
// started: Windows tests under Wine cannot start a Linux program.
class IrcTestServer : public QObject
{
    Q_OBJECT

public:
    enum class Kind { Ngircd, Anope, Atheme };

    explicit IrcTestServer(Kind kind = Kind::Ngircd, const char *portVariable = "GV_IRC_TEST_PORT")
        : m_kind(kind)
        , m_portVariable(portVariable)
    {}
    ~IrcTestServer() override;

    // False, with the reason, when there is no server: the tests then fail.
    bool start() { return launch() && waitUntilReady(); }
    // The same in two halves, so that several servers start at once.
    bool launch();
    bool waitUntilReady();
    void stop();
    Kind kind() const { return m_kind; }
    quint16 port() const { return m_port; }
    QString errorString() const { return m_error; }

    // Registers socket as a client under nick, answering the server's
    // PING on the way, and keeps it.
    bool connectClient(QTcpSocket *socket, const QByteArray &nick);
    // Sends lines and reads until a line holds awaited; what was read.
    static QByteArray exchange(QTcpSocket *socket, const QByteArray &lines, const QByteArray &awaited, int milliseconds = 10000);

    // As users register their nicknames with NickServ.
    bool registerNicks(const QList<QByteArray> &nicks, const QByteArray &password);
    // A client that holds the nickname "NickServ" on a network without
    // services, an IRC operator if asked, and answers "identify" as a
    // service would. What it was sent.
    bool startFakeNickServ(const QString &password, bool asOperator = false);
    QByteArray fakeNickServHeard() const { return m_heard; }

private:
    bool waitForPort(int milliseconds);
    // A port from the kernel, held bound (not listening) until the server
    // listens on it: nobody else can take it meanwhile, and the server,
    // which binds with SO_REUSEADDR as IRC servers do, can.
    quint16 holdPort();

    Kind m_kind;
    const char *m_portVariable;
    std::unique_ptr<QProcess> m_process;
    QTemporaryDir m_dir;
    quint16 m_port = 0;
    std::vector<std::unique_ptr<QTcpSocket>> m_heldPorts;
    QString m_error;
    QTcpSocket m_nickServ;
    QByteArray m_heard;
};
