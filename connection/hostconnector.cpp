/*
 * Opens a TCP connection to a host within a time limit and reports the outcome by signal. A name
 * goes through an asynchronous lookup that yields addresses; tryNext() takes them from the front,
 * and attemptFailed() records a failure and calls tryNext() again until one connects or none is
 * left. One timer serves the lookup and then each attempt, and m_lookup tells timedOut() which of
 * the two ran out. After connected() the socket stays here until takeSocket() moves it out.
 */
#include "hostconnector.h"

#include <QHostInfo>
#include <QTcpSocket>

#include <algorithm>

using namespace std::chrono_literals;

HostConnector::HostConnector(QObject *parent) : QObject(parent)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &HostConnector::timedOut);
}

void letGo(std::unique_ptr<QTcpSocket> socket, const QObject *receiver)
{
    if (!socket)
        return;
    socket->disconnect(receiver);
    socket.release()->deleteLater();
}

HostConnector::~HostConnector()
{
    abort();
}

void HostConnector::abort()
{
    m_timer.stop();
    m_addresses.clear();
    if (m_lookup >= 0) {
        QHostInfo::abortHostLookup(m_lookup);
        m_lookup = -1;
    }
    letGo(std::move(m_socket), this);
}

void HostConnector::connectToHost(const QString &host, quint16 port, std::chrono::milliseconds limit)
{
    abort();
    if (QHostAddress address; address.setAddress(host))
        return connectToAddresses({address}, port, limit);
    m_host = host;
    m_limit = limit;
    const auto started = std::chrono::steady_clock::now();
    m_timer.start(limit);
    m_lookup = QHostInfo::lookupHost(host, this, [this, host, port, limit, started](const QHostInfo &info) {
        m_lookup = -1;
        m_timer.stop();
        if (info.error() != QHostInfo::NoError || info.addresses().isEmpty())
            return emit failed(
                {ConnectFailure::Kind::NoAddress, tr("\"%1\" does not resolve to an address: %2").arg(host, info.errorString())});
        const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        // With a limit of 10 s and 3 s spent on the lookup, the addresses share 7 s.
        connectToAddresses(info.addresses(), port, std::max<std::chrono::milliseconds>(limit - spent, 1s));
    });
}

void HostConnector::connectToAddresses(const QList<QHostAddress> &addresses, quint16 port, std::chrono::milliseconds limit)
{
    // Comes before the list is stored, since abort() empties m_addresses.
    abort();
    m_addresses = addresses;
    m_port = port;
    m_tried.clear();
    // A dead address takes no more than its share; one that answers at once
    // leaves the rest to the next.
    m_limit = std::max<std::chrono::milliseconds>(limit / std::max<qsizetype>(addresses.size(), 1), 1s);
    tryNext();
}

void HostConnector::timedOut()
{
    if (m_lookup < 0)
        return attemptFailed(tr("did not answer within %1 s").arg(double(m_limit.count()) / 1000),
                             ConnectFailure::Kind::TimedOut);
    abort();
    emit failed({ConnectFailure::Kind::NoAddress,
                 tr("looking up \"%1\" took longer than %2 s").arg(m_host).arg(double(m_limit.count()) / 1000)});
}

void HostConnector::tryNext()
{
    if (m_addresses.isEmpty())
        return emit failed({m_tried.isEmpty() ? ConnectFailure::Kind::NoAddress : m_kind, m_tried.join(QStringLiteral("; "))});
    m_current = m_addresses.takeFirst();
    m_socket = std::make_unique<QTcpSocket>();
    connect(m_socket.get(), &QTcpSocket::connected, this, [this] {
        m_timer.stop();
        // Drops the errorOccurred handler as well, so an error after the connection came about
        // cannot start another attempt.
        m_socket->disconnect(this);
        m_addresses.clear();
        emit connected();
    });
    connect(m_socket.get(), &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        if (error == QAbstractSocket::ConnectionRefusedError)
            attemptFailed(tr("refused the connection"), ConnectFailure::Kind::Refused);
        else
            attemptFailed(m_socket->errorString(), ConnectFailure::Kind::Failed);
    });
    m_timer.start(m_limit);
    m_socket->connectToHost(m_current, m_port);
}

void HostConnector::attemptFailed(const QString &why, ConnectFailure::Kind kind)
{
    m_timer.stop();
    letGo(std::move(m_socket), this);
    // One kind for all addresses, or a mix.
    m_kind = m_tried.isEmpty() || m_kind == kind ? kind : ConnectFailure::Kind::Failed;
    // Appended after m_kind is set, because an empty m_tried marks the first failure there.
    // Refused twice stays Refused; Refused, then TimedOut becomes Failed.
    m_tried.append(QStringLiteral("%1 %2").arg(m_current.toString(), why));
    tryNext();
}

std::unique_ptr<QTcpSocket> HostConnector::takeSocket()
{
    // Leaves m_socket null, so a later abort() does not touch the socket the caller now owns.
    return std::move(m_socket);
}
