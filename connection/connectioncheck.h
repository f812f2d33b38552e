#pragma once

#include "botsettingsfile.h"
#include "finding.h"
#include "hostconnector.h"
#include "ircsteps.h"

#include <QObject>
#include <QTimer>

#include <memory>
#include <optional>
#include <vector>

class QTcpSocket;

// Tries the bot's IRC settings against the servers, in the order the bot
// works: the IRC server and its port, registration with the nickname, the
// NickServ login, the two channels, the operator login, and the game
// server's remote administration port. Each finding names its setting, by
// key; passwords never appear in one. Driven by the event loop: start()
// returns at once, finished() follows within the overall limit, whatever
// the servers do, and the check leaves the IRC server as the bot would, so
// that its nickname is free again when finished() comes.
class ConnectionCheck
    : public QObject
    , private IrcSession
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
    // After a cancel, what the check did not try, in the user's words.
    QStringList untried() const { return m_untried; }
    // For tests: the IRC server's addresses, tried in turn, instead of its name's.
    void setIrcAddresses(const QList<QHostAddress> &addresses) { m_ircAddresses = addresses; }

signals:
    // What the check is doing now, for a progress line.
    void progress(const QString &step);
    void found(const Finding &finding);
    // A step that went as the bot needs it.
    void passed(const QByteArray &key, const QString &message);
    void finished();

private:
    enum class Phase { Idle, Connecting, Irc, Leaving, GameServer, Done };

    // IrcSession
    const BotSettings &settings() const override { return m_settings; }
    const ConnectionLimits &limits() const override { return m_limits; }
    void send(const QByteArray &line) override;
    void problem(Setting setting, const QString &message) override;
    void note(Setting setting, const QString &message) override;
    void pass(Setting setting, const QString &message) override;
    void wait(std::chrono::milliseconds limit) override { m_step.start(limit); }
    QString said(const IrcMessage &message) const override;
    QByteArray ping(QByteArrayView service) override;
    QByteArray serverName() const override { return m_serverName; }

    QString withoutSecrets(const QString &text) const;
    void connectToIrc();
    void ircConnected();
    void unreachable(Setting host, Setting port, const ConnectFailure &failure);
    void readIrc();
    void ircClosed();
    void handle(const IrcMessage &message);
    void runStep();
    void advance(IrcStep::Next next);
    void stepTimedOut();
    void leaveIrc();
    void closeIrc();
    void connectToGameServer();
    void finish();

    BotSettings m_settings;
    QString m_nickServLine;
    Limits m_limits;
    Phase m_phase = Phase::Idle;
    HostConnector m_ircConnector;
    HostConnector m_gameConnector;
    QList<QHostAddress> m_ircAddresses;
    std::unique_ptr<QTcpSocket> m_irc;
    IrcLineReader m_lines;
    bool m_anyLine = false;
    QByteArray m_serverName;
    std::vector<std::unique_ptr<IrcStep>> m_steps;
    size_t m_current = 0;
    QStringList m_secrets;
    QStringList m_untried;
    quint32 m_markers = 0;
    QTimer m_step;
    QTimer m_whole;
};
