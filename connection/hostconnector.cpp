#include "hostconnector.h"

#include <QHostInfo>
#include <QTcpSocket>

#include <algorithm>

using namespace std::chrono_literals;

HostConnector::HostConnector(QObject *parent) : QObject(parent)
{
    m_timer.setSingleShot(true);
}

HostConnector::~HostConnector()
{
    stopAll();
}

void HostConnector::stopAll()
{
    m_timer.stop();
    m_timer.disconnect(this);
    if (m_lookup >= 0) {
        QHostInfo::abortHostLookup(m_lookup);
        m_lookup = -1;
    }
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
        m_socket.reset();
    }
}

void HostConnector::abort()
{
    stopAll();
    m_addresses.clear();
}

void HostConnector::connectToHost(const QString &host, quint16 port, std::chrono::milliseconds limit)
{
    abort();
    if (QHostAddress address; address.setAddress(host))
        return connectToAddresses({address}, port, limit);
    const auto started = std::chrono::steady_clock::now();
    connect(&m_timer, &QTimer::timeout, this, [this, host, limit] {
        stopAll();
        emit failed({ConnectFailure::Kind::NoAddress,
                     tr("looking up \"%1\" took longer than %2 s").arg(host).arg(double(limit.count()) / 1000)});
    });
    m_timer.start(limit);
    m_lookup = QHostInfo::lookupHost(host, this, [this, host, port, limit, started](const QHostInfo &info) {
        m_lookup = -1;
        m_timer.stop();
        m_timer.disconnect(this);
        if (info.error() != QHostInfo::NoError || info.addresses().isEmpty())
            return emit failed(
                {ConnectFailure::Kind::NoAddress, tr("\"%1\" does not resolve to an address: %2").arg(host, info.errorString())});
        const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        connectToAddresses(info.addresses(), port, std::max<std::chrono::milliseconds>(limit - spent, 1s));
    });
}

void HostConnector::connectToAddresses(const QList<QHostAddress> &addresses, quint16 port, std::chrono::milliseconds limit)
{
    stopAll();
    m_addresses = addresses;
    m_port = port;
    m_tried.clear();
    m_kinds.clear();
    // A dead address takes no more than its share; one that answers at once
    // leaves the rest to the next.
    m_share = std::max<std::chrono::milliseconds>(limit / std::max<qsizetype>(addresses.size(), 1), 1s);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        attemptFailed(tr("did not answer within %1 s").arg(double(m_share.count()) / 1000), ConnectFailure::Kind::TimedOut);
    });
    tryNext();
}

void HostConnector::tryNext()
{
    if (m_addresses.isEmpty()) {
        stopAll();
        const bool allRefused = std::all_of(m_kinds.begin(), m_kinds.end(),
                                            [](ConnectFailure::Kind kind) { return kind == ConnectFailure::Kind::Refused; });
        const bool allTimedOut = std::all_of(m_kinds.begin(), m_kinds.end(),
                                             [](ConnectFailure::Kind kind) { return kind == ConnectFailure::Kind::TimedOut; });
        const ConnectFailure::Kind kind = m_kinds.isEmpty() ? ConnectFailure::Kind::NoAddress
            : allRefused                                    ? ConnectFailure::Kind::Refused
            : allTimedOut                                   ? ConnectFailure::Kind::TimedOut
                                                            : ConnectFailure::Kind::Failed;
        return emit failed({kind, m_tried.join(QStringLiteral("; "))});
    }
    const QHostAddress address = m_addresses.takeFirst();
    m_current = address;
    m_socket = std::make_unique<QTcpSocket>();
    connect(m_socket.get(), &QTcpSocket::connected, this, [this, address] {
        m_timer.stop();
        m_timer.disconnect(this);
        m_socket->disconnect(this);
        m_addresses.clear();
        emit connected(address);
    });
    connect(m_socket.get(), &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        if (error == QAbstractSocket::ConnectionRefusedError)
            attemptFailed(tr("refused the connection"), ConnectFailure::Kind::Refused);
        else
            attemptFailed(m_socket->errorString(), ConnectFailure::Kind::Failed);
    });
    m_timer.start(m_share);
    m_socket->connectToHost(address, m_port);
}

void HostConnector::attemptFailed(const QString &why, ConnectFailure::Kind kind)
{
    m_timer.stop();
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
        // Deleted later: this may run inside one of its signals.
        m_socket.release()->deleteLater();
    }
    m_tried.append(QStringLiteral("%1 %2").arg(m_current.toString(), why));
    m_kinds.append(kind);
    tryNext();
}

std::unique_ptr<QTcpSocket> HostConnector::takeSocket()
{
    return std::move(m_socket);
}
