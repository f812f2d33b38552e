#pragma once

#include "botsettingsfile.h"
#include "ircmessage.h"

#include <chrono>
#include <memory>
#include <vector>

struct ConnectionLimits {
    std::chrono::milliseconds connect{10000};
    std::chrono::milliseconds answer{10000}; // the welcome, NickServ
    std::chrono::milliseconds reply{5000};   // a channel, the operator login
    std::chrono::milliseconds gameServer{5000};
    std::chrono::milliseconds whole{40000};
    std::chrono::milliseconds settle{3000}; // services acting on a join
    // The server's goodbye after QUIT; ngircd reads nothing from a client
    // for ten seconds after a wrong operator password.
    std::chrono::milliseconds leave{15000};
};

// What a step of the check may do on the IRC connection.
class IrcSession
{
public:
    virtual ~IrcSession() = default;
    virtual const BotSettings &settings() const = 0;
    virtual const ConnectionLimits &limits() const = 0;
    virtual void send(const QByteArray &line) = 0;
    virtual void problem(Setting setting, const QString &message) = 0;
    virtual void note(Setting setting, const QString &message) = 0;
    virtual void pass(Setting setting, const QString &message) = 0;
    // Gives the step limit more time from now on.
    virtual void wait(std::chrono::milliseconds limit) = 0;
    // The words of a message, safe to show, its secrets masked.
    virtual QString said(const IrcMessage &message) const = 0;
    // Sends service a CTCP PING with a word nobody else sends, which marks
    // where the service's answers to what was sent before it end.
    virtual QByteArray ping(QByteArrayView service) = 0;

    // The server's name, from its welcome.
    virtual QByteArray serverName() const = 0;

    QByteArray nick() const { return settings()[Setting::BotName].trimmed().toUtf8(); }
};

// A setting as findings name it: "IrcPort (IRC Port)".
QString named(Setting setting);

// One thing the bot does on the IRC server, as the check tries it: what it
// sends, how it reads the replies and how long it waits for them.
class IrcStep
{
public:
    enum class Next {
        Wait,  // for more lines, or the limit
        Done,  // on to the next step
        Leave, // the bot cannot go on: the IRC part is over
    };

    explicit IrcStep(IrcSession &session) : m_session(session) {}
    virtual ~IrcStep() = default;

    // What the check is doing while the step waits, for the progress line.
    virtual QString progress() const = 0;
    // What it tries, for the list of what a stop left untried; empty when
    // the settings give it nothing to try.
    virtual QString what() const = 0;
    virtual std::chrono::milliseconds limit() const = 0;
    virtual Next begin() = 0;
    virtual Next read(const IrcMessage &message) = 0;
    virtual Next timedOut() = 0;

protected:
    IrcSession &m_session;
};

// The steps in the order the bot takes them: register, log in, join the
// admin channel, join the public one, log in as an IRC operator.
std::vector<std::unique_ptr<IrcStep>> ircSteps(IrcSession &session, const QString &nickServLine);
