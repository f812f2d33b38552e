#pragma once

#include "botsettingsfile.h"
#include "finding.h"

#include <QAbstractSocket>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>

class QTcpSocket;

// How long the check waits for each answer, and for all of them.
struct ConnectionLimits {
    std::chrono::milliseconds connect{10000};
    std::chrono::milliseconds answer{10000}; // the welcome, NickServ
    std::chrono::milliseconds reply{5000};   // a channel, the operator login
    std::chrono::milliseconds gameServer{5000};
    std::chrono::milliseconds whole{40000};
};

// Tries the bot's IRC settings against the servers, in the order the bot
// works: the IRC server and its port, registration with the nickname, the
// NickServ login, the two channels, the operator login, and the game
// server's remote administration port. Each finding names its setting, by
// key; passwords never appear in one. Driven by the event loop: start()
// returns at once, finished() follows within the overall limit, whatever
// the network does, and no connection stays open.
class ConnectionCheck : public QObject
{
    Q_OBJECT

public:
    using Limits = ConnectionLimits;

    // The settings as the window shows them or the file holds them; the
    // line the bot sends to NickServ, when it is known as stored.
    explicit ConnectionCheck(const BotSettings &settings, std::optional<QString> nickServLine = std::nullopt,
                             Limits limits = Limits(), QObject *parent = nullptr);
    ~ConnectionCheck() override;

    void start();
    // Ends the check at once, closing its connections; finished() follows.
    void cancel();
    bool isRunning() const { return m_running; }

signals:
    // What the check is doing now, for a progress line.
    void progress(const QString &step);
    void found(const Finding &finding);
    // A step that went as the bot needs it.
    void passed(const QByteArray &key, const QString &message);
    void finished();

private:
    enum class Stage { Resolving, Connecting, Registering, LoggingIn, Joining, Oper, GameServer, Done };

    void problem(Setting setting, const QString &message);
    void note(Setting setting, const QString &message);
    void pass(Setting setting, const QString &message);
    QString named(Setting setting) const;
    QString withoutSecrets(QString text) const;

    void connectToIrc();
    void ircConnected();
    void ircError(QAbstractSocket::SocketError error);
    void ircReadable();
    struct Message;
    void handleLine(const QByteArray &line);
    void registrationReply(const Message &message);
    void loginReply(const Message &message);
    void joinReply(const Message &message);
    void operReply(const Message &message);
    void afterWelcome();
    void logIn();
    void joinNext();
    void oper();
    void connectToGameServer();
    void gameServerConnected();
    void gameServerError(QAbstractSocket::SocketError error);
    void stepTimedOut();
    void send(const QByteArray &line);
    void expect(std::chrono::milliseconds limit);
    void finish();

    BotSettings m_settings;
    QString m_nickServLine;
    Limits m_limits;
    Stage m_stage = Stage::Done;
    bool m_running = false;
    std::unique_ptr<QTcpSocket> m_irc;
    std::unique_ptr<QTcpSocket> m_gameServer;
    QByteArray m_received;
    bool m_anyLine = false;
    QList<Setting> m_channels; // still to join: the channel settings
    QTimer m_step;
    QTimer m_whole;
    int m_lookup = -1;
};
