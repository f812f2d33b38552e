#pragma once

#include <QObject>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <memory>

// Debian's ngircd on 127.0.0.1, run by the test itself with a configuration
// of its own (tools/ngircd-test-server.sh), and ended with it; or, where
// GV_IRC_TEST_PORT says, one that the script running the tests started
// (Windows tests under Wine cannot start a Linux program). With a NickServ
// of its own, a client that answers "identify".
class IrcTestServer : public QObject
{
    Q_OBJECT

public:
    ~IrcTestServer() override;

    // False, with the reason, when there is no server: the tests then fail.
    bool start();
    void stop();
    quint16 port() const { return m_port; }
    QString errorString() const { return m_error; }

    // Registers a client as NickServ that accepts "identify password".
    bool startNickServ(const QString &password);
    // Registers socket under nick, and keeps it.
    bool holdNick(QTcpSocket *socket, const QByteArray &nick);

private:
    bool registerClient(QTcpSocket *socket, const QByteArray &nick);

    std::unique_ptr<QProcess> m_process;
    QTemporaryDir m_dir;
    quint16 m_port = 0;
    QString m_error;
    QTcpSocket m_nickServ;
    QString m_password;
};
