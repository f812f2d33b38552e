#pragma once

#include <QHostAddress>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <memory>

class QTcpSocket;

// Why no connection came about.
struct ConnectFailure {
    enum class Kind { NoAddress, Refused, TimedOut, Failed };
    Kind kind = Kind::Failed;
    // What went wrong, in words: the name's lookup, or each address tried.
    QString detail;
};

// Lets go of a socket: its signals no longer reach receiver, and it is
// closed as it is deleted, later, since this may run inside one of its own
// signals, where closing it makes Qt warn that its notifier has no socket.
void letGo(std::unique_ptr<QTcpSocket> socket, const QObject *receiver);

// Connects to a host by name: looks it up and tries its addresses in turn,
// each with its share of the time limit, until one takes the connection.
// Used for the IRC server and the game server alike.
class HostConnector : public QObject
{
    Q_OBJECT

public:
    explicit HostConnector(QObject *parent = nullptr);
    ~HostConnector() override;

    void connectToHost(const QString &host, quint16 port, std::chrono::milliseconds limit);
    void connectToAddresses(const QList<QHostAddress> &addresses, quint16 port, std::chrono::milliseconds limit);
    // Gives up at once; no signal follows.
    void abort();
    // The connected socket, once connected() came.
    std::unique_ptr<QTcpSocket> takeSocket();

signals:
    void connected();
    void failed(const ConnectFailure &failure);

private:
    void tryNext();
    void timedOut();
    void attemptFailed(const QString &why, ConnectFailure::Kind kind);

    QString m_host;
    QList<QHostAddress> m_addresses;
    QHostAddress m_current;
    quint16 m_port = 0;
    std::chrono::milliseconds m_limit{0}; // of the lookup, then of each address
    std::unique_ptr<QTcpSocket> m_socket;
    QTimer m_timer;
    QStringList m_tried;
    ConnectFailure::Kind m_kind = ConnectFailure::Kind::NoAddress; // of every address tried, or Failed
    int m_lookup = -1;
};
