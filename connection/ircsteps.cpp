/*
 * Builds the ordered steps that bring a bot onto an IRC network and judges the server's replies to
 * them. A step sends its commands through the shared IrcSession in begin(), then receives messages
 * in read() or the end of its time in timedOut(); the Next it returns says whether to wait, go on
 * or leave the server. Results go out through the session's pass(), problem() and note(). Only
 * registration asks to leave when it fails; a failed login or join ends its own step with Done.
 */
#include "ircsteps.h"

#include <QCoreApplication>

namespace {

QString tr(const char *text)
{
    // Looks the strings up in the context of ConnectionCheck, so they share that class's
    // translations.
    return QCoreApplication::translate("ConnectionCheck", text);
}

QString seconds(std::chrono::milliseconds limit)
{
    // Divides as a double so that fractions survive: 1500 ms gives "1.5", 10000 ms gives "10".
    return QString::number(double(limit.count()) / 1000);
}

// Whether message is service's answer to the CTCP PING with marker (some
// services drop the \x01 marks).
bool answersPing(const IrcMessage &message, QByteArrayView service, const QByteArray &marker)
{
    // The sender must match as well, so the same text from another user is no answer.
    if (message.command != "NOTICE" || !sameName(message.source(), service))
        return false;
    QByteArray text = message.text();
    text.replace('\x01', QByteArray());
    // For marker "7", both "\x01PING 7\x01" and "PING 7" match. An empty marker matches nothing:
    // the trimmed text cannot end in the space that "PING " ends in.
    return text.trimmed() == "PING " + marker;
}

// Whether a mode change such as "+r" or "-o+rk" sets mode.
bool setsMode(const QByteArray &change, char mode)
{
    // A change without a sign counts as setting. In "-o+rk" the minus covers only o, so o gives
    // false while r and k give true. The first setting found decides, so "+k-k" gives true for k.
    bool adding = true;
    for (const char c : change) {
        if (c == '+' || c == '-')
            adding = c == '+';
        else if (c == mode && adding)
            return true;
    }
    return false;
}

// Registers the connection under the bot's nickname. The welcome, numeric 001, is the one success;
// a refused or shortened nickname, or silence, returns Leave, because a server takes no joins or
// logins from an unregistered connection.
class Register : public IrcStep
{
public:
    using IrcStep::IrcStep;

    QString progress() const override { return tr("Registering as %1…").arg(nickText()); }
    QString what() const override { return tr("registering as %1").arg(nickText()); }
    std::chrono::milliseconds limit() const override { return m_session.limits().answer; }

    Next begin() override
    {
        // As the bot registers.
        const QByteArray nick = m_session.nick();
        m_session.send("NICK " + nick);
        // The nickname doubles as the user name and, after the colon, as the real name.
        m_session.send("USER " + nick + " 0 * :" + nick);
        return Next::Wait;
    }

    Next read(const IrcMessage &message) override
    {
        const QByteArray nick = m_session.nick();
        switch (message.numeric()) {
        case 1: {
            // A welcome names the nickname it welcomes: one sent before the
            // server read ours is no registration.
            const QByteArray welcomed = message.param(0);
            if (sameName(welcomed, nick)) {
                m_session.pass(Setting::BotName, tr("registered as %1: %2").arg(nickText(), m_session.said(message)));
                return Next::Done;
            }
            // A shorter name that ours begins with was cut: "TournamentBot" welcomed as
            // "Tourname". The empty name is ruled out because every string starts with it, and "*"
            // because servers write it for a client that has no nickname yet.
            if (!welcomed.isEmpty() && welcomed != "*" && nick.startsWith(welcomed)) {
                m_session.problem(Setting::BotName,
                                  tr("%1 \"%2\" is too long for the server, which cut it to \"%3\"")
                                      .arg(named(Setting::BotName), nickText(), visibleText(welcomed)));
                return Next::Leave;
            }
            // Some other name was welcomed. Waiting on lets a fitting welcome still come; if none
            // does, timedOut() reports it.
            return Next::Wait;
        }
        case 433:
            m_session.problem(Setting::BotName,
                              tr("%1 \"%2\" is in use on the server; is the bot online already? The server says: %3")
                                  .arg(named(Setting::BotName), nickText(), m_session.said(message)));
            return Next::Leave;
        // No nickname given, a malformed one, or one that is unavailable for now: they share a
        // message, and the server's quoted words tell them apart.
        case 431:
        case 432:
        case 437:
            m_session.problem(Setting::BotName,
                              tr("%1 \"%2\" is no nickname the server takes now. The server says: %3")
                                  .arg(named(Setting::BotName), nickText(), m_session.said(message)));
            return Next::Leave;
        default:
            return Next::Wait;
        }
    }

    Next timedOut() override
    {
        m_session.problem(Setting::IrcServer,
                          tr("%1: the server took the connection but sent no welcome within %2 s")
                              .arg(named(Setting::IrcServer), seconds(limit())));
        return Next::Leave;
    }

private:
    QString nickText() const { return m_session.settings()[Setting::BotName].trimmed(); }
};

// The NickServ login, judged by what the network does: the server's 900
// ("you are now logged in") or the user mode +r on the bot. The password
// goes only to a NickServ that the network shows as its service. A CTCP
// PING before and after the login line marks which of NickServ's notices
// answer it: services answer in order, and greet a registered nick first.
class NickServLogin : public IrcStep
{
public:
    // The line is kept as UTF-8 bytes, ready to go out unchanged.
    NickServLogin(IrcSession &session, const QString &line) : IrcStep(session), m_line(line.toUtf8()) {}

    QString progress() const override { return tr("Logging in to NickServ…"); }
    QString what() const override { return tr("the NickServ login"); }
    std::chrono::milliseconds limit() const override { return m_session.limits().answer; }

    Next begin() override
    {
        // The replies to this decide in identify() whether NickServ is sent the login line at all.
        m_session.send("WHOIS NickServ");
        return Next::Wait;
    }

    // WHOIS replies are read until 318 ends them; after identify() has sent the login, messages go
    // to readAnswer().
    Next read(const IrcMessage &message) override { return m_phase == Phase::Whois ? readWhois(message) : readAnswer(message); }

    Next timedOut() override
    {
        if (m_phase == Phase::Whois) {
            m_session.problem(Setting::NickServAuth,
                              tr("%1: the server did not say within %2 s who NickServ is, so the "
                                 "check did not send it the password")
                                  .arg(named(Setting::NickServAuth), seconds(limit())));
            return Next::Done;
        }
        // Reached when neither a login sign nor the answer to the second PING came. The notices
        // collected so far are quoted, if there are any.
        m_session.problem(Setting::NickServAuth,
                          m_answer.isEmpty()
                              ? tr("%1: NickServ did not answer the login within %2 s; the bot would not be logged in")
                                    .arg(named(Setting::NickServAuth), seconds(limit()))
                              : tr("%1: NickServ did not log the bot in within %2 s. NickServ says: %3")
                                    .arg(named(Setting::NickServAuth), seconds(limit()), m_answer.join(QLatin1Char(' '))));
        return Next::Done;
    }

private:
    enum class Phase { Whois, Answer };

    Next readWhois(const IrcMessage &message)
    {
        // WHOIS replies carry the nickname asked about as parameter 1. Messages with fewer
        // parameters drop out here too, since param() gives an empty value for a missing index.
        if (!sameName(message.param(1), "NickServ"))
            return Next::Wait;
        switch (message.numeric()) {
        case 311:
            m_user = message.param(2);
            m_host = message.param(3);
            return Next::Wait;
        case 312:
            m_server = message.param(2);
            return Next::Wait;
        case 313:
            m_service = true;
            return Next::Wait;
        // The end of the WHOIS comes for an unknown nickname as well, so this is the point to
        // decide: whatever 311, 312 and 313 had to say has been stored by now.
        case 318:
            return identify();
        default:
            return Next::Wait;
        }
    }

    // A service is one the network vouches for (313: a network service or
    // an operator), or one on a server of its own whose name it carries as
    // its host, as services are linked; never one on the bot's own server.
    bool isService() const
    {
        if (m_service)
            return true;
        // With host and server both named "services" and the bot connected to "irc1", this is a
        // service; with the bot connected to "services" itself, it is not. The test for an empty
        // m_server matters when no 312 came, since two empty names compare equal.
        return !m_server.isEmpty() && sameName(m_host, m_server) && !sameName(m_server, m_session.serverName());
    }

    Next identify()
    {
        if (m_user.isEmpty()) { // 401, or no 311
            m_session.problem(Setting::NickServAuth,
                              tr("%1: there is no NickServ on this network, so the bot cannot log "
                                 "in with its password")
                                  .arg(named(Setting::NickServAuth)));
            return Next::Done;
        }
        if (!isService()) {
            m_session.problem(
                Setting::NickServAuth,
                tr("%1: \"NickServ\" on this network is an ordinary user (%2@%3 on %4), not a network "
                   "service. The check sent it nothing, but the bot would send it its password: use "
                   "the login of a network that has services")
                    .arg(named(Setting::NickServAuth), visibleText(m_user), visibleText(m_host), visibleText(m_server)));
            return Next::Done;
        }
        m_phase = Phase::Answer;
        // The order PING, login line, PING is what readAnswer() relies on: notices before the
        // first answer are dropped as a greeting, those between the two answers are taken as the
        // reply to the login. Moving the login line out from between them would mix the two up.
        m_before = m_session.ping("NickServ");
        // As the bot does: the stored line, whole.
        m_session.send("PRIVMSG NickServ :" + m_line);
        m_after = m_session.ping("NickServ");
        // Starts the time anew, so the login gets a full limit() and not just what the WHOIS left
        // over.
        m_session.wait(limit());
        return Next::Wait;
    }

    Next readAnswer(const IrcMessage &message)
    {
        const QByteArray nick = m_session.nick();
        // Either sign ends the step at once, even before a PING is answered. A MODE of "+ir" on
        // our nickname counts, "-r" does not. These tests come before the one for notices, which
        // returns early for other commands.
        if ((message.numeric() == 900 && sameName(message.param(0), nick))
            || (message.command == "MODE" && sameName(message.param(0), nick) && setsMode(message.param(1), 'r'))) {
            m_session.pass(Setting::NickServAuth,
                           message.numeric() == 900 ? tr("logged in to NickServ: %1").arg(m_session.said(message))
                                                    : tr("logged in to NickServ: the server marks the bot as registered"));
            return Next::Done;
        }
        // Only what NickServ says to the bot itself is collected; its notices to a channel, and
        // those of other senders, are passed over.
        if (message.command != "NOTICE" || !sameName(message.source(), "NickServ") || !sameName(message.param(0), nick))
            return Next::Wait;
        if (answersPing(message, "NickServ", m_before)) {
            m_answer.clear(); // what came before it was a greeting
            return Next::Wait;
        }
        // NickServ has dealt with the login line and no sign of a login came before this answer,
        // so the step ends without waiting for the time limit.
        if (answersPing(message, "NickServ", m_after)) {
            m_session.problem(
                Setting::NickServAuth,
                tr("%1: NickServ did not log the bot in. NickServ says: %2")
                    .arg(named(Setting::NickServAuth), m_answer.isEmpty() ? tr("nothing") : m_answer.join(QLatin1Char(' '))));
            return Next::Done;
        }
        // Keeps the first four notices and drops later ones, which bounds the length of the
        // finding. The answers to the PINGs return earlier and are not counted.
        if (m_answer.size() < MaxAnswerLines)
            m_answer.append(m_session.said(message));
        return Next::Wait;
    }

    static constexpr int MaxAnswerLines = 4;
    QByteArray m_line;
    Phase m_phase = Phase::Whois;
    // Stays empty unless a 311 arrives, which identify() takes to mean that there is no NickServ.
    QByteArray m_user;
    QByteArray m_host;
    QByteArray m_server;
    bool m_service = false;
    // The markers of the PINGs before and after the login line, both empty until identify() sends
    // them.
    QByteArray m_before;
    QByteArray m_after;
    QStringList m_answer;
};

// A channel the bot joins: passed once the server has listed its names and
// the services have seen the join (a CTCP PING to ChanServ, which answers
// after any kick or mode change of its own), or after a quiet time.
class Join : public IrcStep
{
public:
    // Takes the setting that holds the channel and the one that holds its key. A wrong or changed
    // key is reported under the key's setting, the other findings under the channel's.
    Join(IrcSession &session, Setting channel, Setting key) : IrcStep(session), m_channel(channel), m_key(key) {}

    QString progress() const override { return tr("Joining %1…").arg(channelText()); }
    // An empty text means there is nothing to try; begin() tests for it before it sends anything.
    QString what() const override { return channelText().isEmpty() ? QString() : tr("joining %1").arg(channelText()); }
    std::chrono::milliseconds limit() const override { return m_session.limits().reply; }

    Next begin() override
    {
        if (what().isEmpty()) {
            m_session.note(m_channel, tr("%1 is not set, so the bot joins no such channel").arg(named(m_channel)));
            return Next::Done;
        }
        const QString key = m_session.settings()[m_key];
        // Without a key the command ends after the channel: "JOIN #admin", or "JOIN #admin abc"
        // with the key "abc". The channel name is trimmed, the key goes out as it is set.
        m_session.send("JOIN " + channel() + (key.isEmpty() ? QByteArray() : " " + key.toUtf8()));
        return Next::Wait;
    }

    Next read(const IrcMessage &message) override
    {
        const QByteArray nick = m_session.nick();
        // The source of a JOIN, PART or MODE is whoever acted, so this tells the bot's own actions
        // from those of others.
        const bool aboutUs = sameName(message.source(), nick);
        if (message.command == "JOIN" && aboutUs) {
            if (sameName(message.param(0), channel())) {
                m_joined = true;
                return Next::Wait;
            }
            // The bot landed in another channel, as happens after a forward (470), which refused()
            // leaves for this place to report.
            return problem(m_channel,
                           tr("%1: the server sent the bot to %2 instead of %3")
                               .arg(named(m_channel), visibleText(message.param(0)), channelText()));
        }
        // The end of the names list counts only after our own JOIN was seen. From here on the
        // settle time replaces what is left of the reply time, and the join is confirmed by
        // ChanServ's answer or by silence.
        if (message.numeric() == 366 && m_joined && sameName(message.param(1), channel())) {
            m_marker = m_session.ping("ChanServ");
            m_session.wait(m_session.limits().settle);
            return Next::Wait;
        }
        // The marker is empty until the PING went out, so neither test applies earlier. A 401 for
        // ChanServ means that nobody by that name is there to wait for, and the join stands.
        if (!m_marker.isEmpty()
            && (answersPing(message, "ChanServ", m_marker)
                || (message.numeric() == 401 && sameName(message.param(1), "ChanServ"))))
            return joined();
        // A KICK names the channel and then the user put out; its source is the one who did it.
        if (message.command == "KICK" && sameName(message.param(0), channel()) && sameName(message.param(1), nick))
            return problem(m_channel,
                           tr("%1: %2 kicked the bot out of %3 right after it joined. %2 says: %4")
                               .arg(named(m_channel), visibleText(message.source()), channelText(), m_session.said(message)));
        // The step itself sends no PART, so one in the bot's name was brought about by someone
        // else.
        if (message.command == "PART" && aboutUs && sameName(message.param(0), channel()))
            return problem(m_channel,
                           tr("%1: the bot was made to leave %2 right after it joined").arg(named(m_channel), channelText()));
        // The parameters from index 2 on are the arguments of the modes. With "old" as the bot's
        // key, "MODE #admin +k new" from someone else is a problem, while "+k old" is not, since
        // the bot could still join with it.
        if (message.command == "MODE" && m_joined && !aboutUs && sameName(message.param(0), channel())
            && setsMode(message.param(1), 'k') && !message.params.mid(2).contains(m_session.settings()[m_key].toUtf8()))
            return problem(m_key,
                           tr("%1: %2 changed the key of %3 right after the bot joined, so the bot's key will not "
                              "let it in next time")
                               .arg(named(m_key), visibleText(message.source()), channelText()));
        // Replies that refuse a join carry the channel as parameter 1, so errors about other
        // commands or channels do not end this step.
        if (message.isError() && sameName(message.param(1), channel()))
            return refused(message);
        return Next::Wait;
    }

    Next timedOut() override
    {
        // After the join a timeout is a success: either the settle time passed without a kick or
        // key change, or the names list had no end that was seen in time.
        if (m_joined)
            return joined();
        return problem(m_channel,
                       tr("%1: the server did not answer the join of %2 within %3 s")
                           .arg(named(m_channel), channelText(), seconds(limit())));
    }

private:
    QString channelText() const { return m_session.settings()[m_channel].trimmed(); }
    QByteArray channel() const { return channelText().toUtf8(); }

    Next joined()
    {
        m_session.pass(m_channel, tr("joined %1").arg(channelText()));
        return Next::Done;
    }

    // Returns Done and not Leave, as one refused channel is no reason to give up the connection.
    // The callers return the result directly, so a finding ends the step.
    Next problem(Setting setting, const QString &message)
    {
        m_session.problem(setting, message);
        return Next::Done;
    }

    Next refused(const IrcMessage &message)
    {
        const QString said = m_session.said(message);
        switch (message.numeric()) {
        // The one refusal laid to the key's setting; the other refusals reported here go to the
        // channel's.
        case 475:
            return problem(m_key, tr("%1 is not the key of %2. The server says: %3").arg(named(m_key), channelText(), said));
        case 473:
            return problem(m_channel,
                           tr("%1: %2 is invite-only. The server says: %3").arg(named(m_channel), channelText(), said));
        case 471:
            return problem(m_channel, tr("%1: %2 is full. The server says: %3").arg(named(m_channel), channelText(), said));
        case 474:
            return problem(m_channel,
                           tr("%1: the bot is banned from %2. The server says: %3").arg(named(m_channel), channelText(), said));
        case 403:
        case 479:
            return problem(m_channel,
                           tr("%1: there is no channel %2. The server says: %3").arg(named(m_channel), channelText(), said));
        case 470:
            // A forward: the JOIN of the other channel follows.
            return Next::Wait;
        default:
            return problem(m_channel,
                           tr("%1: the server does not let the bot join %2. The server says: %3")
                               .arg(named(m_channel), channelText(), said));
        }
    }

    Setting m_channel;
    Setting m_key;
    // Set by our own JOIN for the right channel. It lets 366 and a key change count, and turns a
    // timeout into a success.
    bool m_joined = false;
    QByteArray m_marker;
};

// Tries the operator login if the settings enable it. Numeric 381 is the success; 464 and 491 are
// refusals, and in each case the step ends with Done.
class OperLogin : public IrcStep
{
public:
    using IrcStep::IrcStep;

    QString progress() const override { return tr("Logging in as an IRC operator…"); }
    QString what() const override { return m_session.settings().operEnabled ? tr("the IRC operator login") : QString(); }
    std::chrono::milliseconds limit() const override { return m_session.limits().reply; }

    Next begin() override
    {
        const BotSettings &settings = m_session.settings();
        // A disabled login ends quietly, without the note that an unset channel gets.
        if (what().isEmpty())
            return Next::Done;
        m_session.send("OPER " + settings[Setting::OperUser].toUtf8() + ' ' + settings[Setting::OperPassword].toUtf8());
        return Next::Wait;
    }

    Next read(const IrcMessage &message) override
    {
        switch (message.numeric()) {
        case 381:
            m_session.pass(Setting::OperUser, tr("logged in as an IRC operator: %1").arg(m_session.said(message)));
            return Next::Done;
        case 464:
        case 491:
            // Servers give one answer for a wrong name, a wrong password and
            // a host the login is not allowed from.
            m_session.problem(Setting::OperUser,
                              tr("%1 or %2 is wrong, or the server allows this operator login only from certain "
                                 "hosts: the server does not say which. The server says: %3")
                                  .arg(named(Setting::OperUser), named(Setting::OperPassword), m_session.said(message)));
            return Next::Done;
        // Other replies are passed over, so a refusal by another numeric ends in timedOut().
        default:
            return Next::Wait;
        }
    }

    Next timedOut() override
    {
        m_session.problem(
            Setting::OperUser,
            tr("%1: the server did not answer the operator login within %2 s").arg(named(Setting::OperUser), seconds(limit())));
        return Next::Done;
    }
};

// The Q login is the bot's way on a network whose services the check
// cannot try without sending the password to Q itself.
class QLogin : public IrcStep
{
public:
    using IrcStep::IrcStep;

    // The texts are empty and the limit is zero because begin() ends this step at once, with
    // nothing sent and nothing to wait for.
    QString progress() const override { return QString(); }
    QString what() const override { return QString(); }
    std::chrono::milliseconds limit() const override { return std::chrono::milliseconds(0); }
    Next begin() override
    {
        m_session.note(Setting::QAuth, tr("%1: the Q login is not tried").arg(named(Setting::QAuth)));
        return Next::Done;
    }
    // Done here as well, so that a message or timeout reaching this step could not hold it up.
    Next read(const IrcMessage &) override { return Next::Done; }
    Next timedOut() override { return Next::Done; }
};

} // namespace

QString named(Setting setting)
{
    // Gives "key (label)", the form in which the findings above name a setting.
    return QStringLiteral("%1 (%2)").arg(QLatin1StringView(infoOf(setting).key), QLatin1StringView(infoOf(setting).label));
}

// The steps keep using session after this returns, so it must outlive them. nickServLine goes
// unused when the settings choose the Q login.
std::vector<std::unique_ptr<IrcStep>> ircSteps(IrcSession &session, const QString &nickServLine)
{
    std::vector<std::unique_ptr<IrcStep>> steps;
    // Registration comes first, since the server accepts the other commands only after it. The
    // service login goes before the joins because a channel may admit only users who are logged
    // in.
    steps.push_back(std::make_unique<Register>(session));
    if (session.settings().login == BotSettings::Login::Q)
        steps.push_back(std::make_unique<QLogin>(session));
    else
        steps.push_back(std::make_unique<NickServLogin>(session, nickServLine));
    steps.push_back(std::make_unique<Join>(session, Setting::AdminChannel, Setting::AdminChannelKey));
    steps.push_back(std::make_unique<Join>(session, Setting::PublicChannel, Setting::PublicChannelKey));
    steps.push_back(std::make_unique<OperLogin>(session));
    return steps;
}
