/*
 * Tries the settings of a bot against the real servers, one step at a time, and reports each
 * outcome through signals. start() leads from lookup, connection and registration on the IRC
 * server through the NickServ login, the channel joins and the operator login to a plain
 * connection to the game server. m_stage says which answer is awaited, and handleLine() and
 * stepTimedOut() both choose by it. An IRC step that cannot be passed jumps to
 * connectToGameServer(), so one run can report on both servers. m_step limits the current step and
 * m_whole the entire run; finish() closes everything and emits finished().
 */
#include "connectioncheck.h"

#include <QHostInfo>
#include <QRegularExpression>
#include <QTcpSocket>

namespace {

// The key each channel is joined with.
Setting keyOf(Setting channel)
{
    // Meant for the two channel settings alone: whatever is not AdminChannel gets the public key.
    return channel == Setting::AdminChannel ? Setting::AdminChannelKey : Setting::PublicChannelKey;
}

} // namespace

// The parts of an IRC line: ":prefix COMMAND params :trailing".
struct ConnectionCheck::Message {
    QByteArray prefix;
    QByteArray command;
    QList<QByteArray> params; // the trailing one last

    // Splits a line whose line break is already gone. ":srv 001 Bot :Hello all" gives prefix
    // "srv", command "001" and the params "Bot" and "Hello all".
    static Message of(QByteArray line)
    {
        Message message;
        if (line.startsWith(':')) {
            const qsizetype space = line.indexOf(' ');
            // For ":srv 001" the space is at 4, so three bytes from 1 on are taken. A line that is
            // all prefix leaves an empty command, which no reply handler matches.
            message.prefix = line.mid(1, space < 0 ? -1 : space - 1);
            line = space < 0 ? QByteArray() : line.mid(space + 1);
        }
        // Searched only after the prefix is cut off. In "001 Bot :Hello all" it is found at 7, so
        // the words end there and the trailing text starts at 9, its spaces kept.
        const qsizetype trailing = line.indexOf(" :");
        const QByteArray head = trailing < 0 ? line : line.left(trailing);
        QList<QByteArray> words = head.split(' ');
        // Spaces in a row split into empty words, which would shift the places of the params;
        // joinReply() reads the channel from params[1].
        words.removeAll(QByteArray());
        // Taking the command out leaves just the params in words. Upper case lets the handlers
        // compare with == however the server writes it.
        if (!words.isEmpty())
            message.command = words.takeFirst().toUpper();
        message.params = words;
        if (trailing >= 0)
            message.params.append(line.mid(trailing + 2));
        return message;
    }
    // The last param, whether or not it came after a colon; replies of the server carry their
    // readable explanation there.
    QString text() const { return params.isEmpty() ? QString() : QString::fromUtf8(params.back()); }
    // "Bot!user" gives "Bot".
    QByteArray nick() const { return prefix.left(prefix.indexOf('!')); }
};

namespace {

// A TLS record starts with its type (alert 21, handshake 22) and version 3.
bool looksLikeTls(const QByteArray &bytes)
{
    // The size is tested first, as a first read may bring a single byte. IRC text starts with a
    // colon or a printable character, so it does not match these control bytes.
    return bytes.size() >= 2 && (bytes[0] == 0x15 || bytes[0] == 0x16) && bytes[1] == 0x03;
}

} // namespace

// A nickServLine that is given wins over the stored one, even when it is empty; only nullopt falls
// back to the settings.
ConnectionCheck::ConnectionCheck(const BotSettings &settings, std::optional<QString> nickServLine, Limits limits, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_nickServLine(nickServLine.value_or(settings.nickServLine()))
    , m_limits(limits)
{
    m_step.setSingleShot(true);
    m_whole.setSingleShot(true);
    connect(&m_step, &QTimer::timeout, this, &ConnectionCheck::stepTimedOut);
    // Ends the run whatever step it is in. finish() must follow the report, since a caller waits
    // for finished() and not for a problem.
    connect(&m_whole, &QTimer::timeout, this, [this] {
        problem(Setting::IrcServer,
                tr("the check took longer than %1 s and was ended: the servers answer too slowly")
                    .arg(m_limits.whole.count() / 1000));
        finish();
    });
}

ConnectionCheck::~ConnectionCheck()
{
    // -1 stands for no pending lookup. A check deleted midway drops the one still under way.
    if (m_lookup >= 0)
        QHostInfo::abortHostLookup(m_lookup);
}

QString ConnectionCheck::named(Setting setting) const
{
    // Shows both the key and the label of a setting, so that a message can be matched to either.
    return QStringLiteral("%1 (%2)").arg(QLatin1StringView(infoOf(setting).key), QLatin1StringView(infoOf(setting).label));
}

// The server's words, with every password and key of the settings masked.
QString ConnectionCheck::withoutSecrets(QString text) const
{
    for (int i = 0; i < SettingCount; ++i) {
        const QString &value = m_settings.text[size_t(i)];
        // The size test also keeps empty values out: replacing an empty string would put asterisks
        // between all characters of the text.
        if (infoOf(Setting(i)).secret && value.size() >= 3)
            text.replace(value, QStringLiteral("********"));
    }
    return text;
}

// Messages quote the server, which may repeat a password or key it was sent, so they are masked
// here rather than by each caller.
void ConnectionCheck::problem(Setting setting, const QString &message)
{
    emit found({0, infoOf(setting).key, Finding::Severity::Problem, withoutSecrets(message)});
}

// For what was not tried or stayed unanswered, where the setting is not shown to be wrong.
void ConnectionCheck::note(Setting setting, const QString &message)
{
    emit found({0, infoOf(setting).key, Finding::Severity::Note, withoutSecrets(message)});
}

// Successes go out through a signal of their own and are no findings; they are masked as well,
// since they quote the server too.
void ConnectionCheck::pass(Setting setting, const QString &message)
{
    emit passed(infoOf(setting).key, withoutSecrets(message));
}

void ConnectionCheck::start()
{
    // Set before the first step, because the run can end inside this call: with neither IrcServer
    // nor RemoteHost set, connectToIrc() goes straight through to finish(). Receivers must
    // therefore be connected before start().
    m_running = true;
    m_whole.start(m_limits.whole);
    connectToIrc();
}

// A cancelled run ends with finished() like any other; without a run under way nothing is emitted.
void ConnectionCheck::cancel()
{
    if (m_running)
        finish();
}

void ConnectionCheck::expect(std::chrono::milliseconds limit)
{
    // The steps share one timer. Starting it again drops the limit of the step before, so each
    // request sent must be followed by its own expect().
    m_step.start(limit);
}

void ConnectionCheck::connectToIrc()
{
    const QString server = m_settings[Setting::IrcServer].trimmed();
    // A setting that rules out the IRC part is reported at once, and the game server is still
    // tried.
    if (server.isEmpty()) {
        problem(Setting::IrcServer, tr("%1 is not set: the bot has no server to connect to").arg(named(Setting::IrcServer)));
        return connectToGameServer();
    }
    if (!BotSettingsFile::isPort(m_settings[Setting::IrcPort])) {
        problem(Setting::IrcPort,
                tr("%1 is \"%2\", not a port number from 1 to 65535").arg(named(Setting::IrcPort), m_settings[Setting::IrcPort]));
        return connectToGameServer();
    }
    m_stage = Stage::Resolving;
    emit progress(tr("Looking up %1…").arg(server));
    expect(m_limits.connect);
    m_lookup = QHostInfo::lookupHost(server, this, [this, server](const QHostInfo &info) {
        // Cleared first, so that neither finish() nor the destructor aborts a lookup that has
        // already answered.
        m_lookup = -1;
        // The step limit may have moved the check on to the game server in the meantime; a late
        // answer must not open the IRC connection then.
        if (m_stage != Stage::Resolving)
            return;
        if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
            problem(
                Setting::IrcServer,
                tr("%1 \"%2\" does not resolve to an address: %3").arg(named(Setting::IrcServer), server, info.errorString()));
            return connectToGameServer();
        }
        m_stage = Stage::Connecting;
        emit progress(tr("Connecting to %1, port %2…").arg(server, m_settings[Setting::IrcPort]));
        m_irc = std::make_unique<QTcpSocket>();
        connect(m_irc.get(), &QTcpSocket::connected, this, &ConnectionCheck::ircConnected);
        connect(m_irc.get(), &QTcpSocket::errorOccurred, this, &ConnectionCheck::ircError);
        connect(m_irc.get(), &QTcpSocket::readyRead, this, &ConnectionCheck::ircReadable);
        // Connecting gets the full limit anew, so lookup and connection together may take twice
        // m_limits.connect.
        expect(m_limits.connect);
        // Only the first address is tried. The port fits, as isPort() was asked before the lookup.
        m_irc->connectToHost(info.addresses().front(), quint16(m_settings[Setting::IrcPort].toUInt()));
    });
}

void ConnectionCheck::ircConnected()
{
    pass(Setting::IrcPort, tr("connected to %1, port %2").arg(m_settings[Setting::IrcServer], m_settings[Setting::IrcPort]));
    // The stage changes before anything is sent, so that the answers reach registrationReply() and
    // a close from here on is judged as one during registration.
    m_stage = Stage::Registering;
    emit progress(tr("Registering as %1…").arg(m_settings[Setting::BotName]));
    // As the bot registers.
    const QByteArray nick = m_settings[Setting::BotName].toUtf8();
    send("NICK " + nick);
    send("USER " + nick + " 0 * :" + nick);
    expect(m_limits.answer);
}

// What an error means depends on the stage: before the connection stands it speaks of the port,
// during registration a close hints at the kind of server, and later it is a lost connection.
void ConnectionCheck::ircError(QAbstractSocket::SocketError error)
{
    const QString where = tr("%1, port %2").arg(m_settings[Setting::IrcServer], m_settings[Setting::IrcPort]);
    if (m_stage == Stage::Connecting) {
        if (error == QAbstractSocket::ConnectionRefusedError)
            problem(Setting::IrcPort,
                    tr("%1: %2 refused the connection; nothing listens there").arg(named(Setting::IrcPort), where));
        else
            problem(Setting::IrcPort,
                    tr("%1: could not connect to %2: %3").arg(named(Setting::IrcPort), where, m_irc->errorString()));
        return connectToGameServer();
    }
    if (m_stage == Stage::Registering && error == QAbstractSocket::RemoteHostClosedError) {
        if (looksLikeTls(m_received))
            return; // said when the bytes were read
        // m_anyLine tells the two cases apart: a server that sent a whole line speaks IRC and
        // turned the bot away, while one that sent none may be waiting for a TLS handshake.
        problem(Setting::IrcPort,
                m_anyLine ? tr("%1: the server closed the connection before it welcomed the bot").arg(named(Setting::IrcPort))
                          : tr("%1: %2 closed the connection without a word; if it speaks TLS, the "
                               "bot, which connects in plain text, cannot use it (such ports are "
                               "commonly 6697)")
                                .arg(named(Setting::IrcPort), where));
        return connectToGameServer();
    }
    // Reached for a connection lost while logging in, joining or asking for operator rights, and
    // for other errors during registration. Once the IRC part is over, its errors no longer count.
    if (m_stage != Stage::GameServer && m_stage != Stage::Done) {
        problem(Setting::IrcServer,
                tr("%1: the connection to %2 failed: %3").arg(named(Setting::IrcServer), where, m_irc->errorString()));
        connectToGameServer();
    }
}

void ConnectionCheck::ircReadable()
{
    // Reads do not end at line breaks, so the rest is kept for the next one: "PI" followed by "NG
    // :x\r\n" is handled as one line.
    m_received += m_irc->readAll();
    // Asked before lines are split, as a TLS record need not hold a line break and would otherwise
    // wait here until the step limit. After one whole line the server is known to speak text.
    if (!m_anyLine && looksLikeTls(m_received)) {
        problem(Setting::IrcPort,
                tr("%1: port %2 speaks TLS, but the bot connects in plain text; such ports are "
                   "commonly 6697: use the server's plain-text port, usually 6667")
                    .arg(named(Setting::IrcPort), m_settings[Setting::IrcPort]));
        return connectToGameServer();
    }
    for (qsizetype end = m_received.indexOf('\n'); end >= 0 && m_irc; end = m_received.indexOf('\n')) {
        QByteArray line = m_received.left(end);
        m_received.remove(0, end + 1);
        // A line may end in "\r\n" or in "\n" alone; a "\r" left on would end up in the last param
        // and in the PONG.
        if (line.endsWith('\r'))
            line.chop(1);
        m_anyLine = true;
        handleLine(line);
    }
}

void ConnectionCheck::handleLine(const QByteArray &line)
{
    const Message message = Message::of(line);
    // Answered in any stage and before the switch: a server may ping even ahead of its welcome and
    // drops clients that stay silent. "PING :abc" is answered with "PONG :abc".
    if (message.command == "PING") {
        send("PONG :" + (message.params.isEmpty() ? QByteArray() : message.params.back()));
        return;
    }
    // The server closes the connection after this, so no later IRC step can succeed. Reporting it
    // here keeps the server's own reason, which the socket error would not have.
    if (message.command == "ERROR") {
        problem(Setting::IrcServer, tr("%1: the server ended the connection: %2").arg(named(Setting::IrcServer), message.text()));
        return connectToGameServer();
    }
    switch (m_stage) {
    case Stage::Registering:
        return registrationReply(message);
    case Stage::LoggingIn:
        return loginReply(message);
    case Stage::Joining:
        return joinReply(message);
    case Stage::Oper:
        return operReply(message);
    default:
        return;
    }
}

// Waits for 001 or a refusal. Other lines, such as notices sent while connecting, change nothing
// and leave the step limit running.
void ConnectionCheck::registrationReply(const Message &message)
{
    if (message.command == "001") {
        pass(Setting::BotName, tr("registered as %1: %2").arg(m_settings[Setting::BotName], message.text()));
        return afterWelcome();
    }
    if (message.command == "433") {
        problem(Setting::BotName,
                tr("%1 \"%2\" is in use on the server; is the bot online already? The server says: %3")
                    .arg(named(Setting::BotName), m_settings[Setting::BotName], message.text()));
        return connectToGameServer();
    }
    // 431 answers a missing nickname and 432 a malformed one; both are up to BotName.
    if (message.command == "432" || message.command == "431") {
        problem(Setting::BotName,
                tr("%1 \"%2\" is no nickname the server takes. The server says: %3")
                    .arg(named(Setting::BotName), m_settings[Setting::BotName], message.text()));
        return connectToGameServer();
    }
    if (message.command == "465" || message.command == "463") {
        problem(Setting::IrcServer,
                tr("%1: the server does not let the bot in. The server says: %2").arg(named(Setting::IrcServer), message.text()));
        return connectToGameServer();
    }
}

// NickServ has no reply codes, so its first notice decides, by its words. Whatever the outcome,
// the joins follow.
void ConnectionCheck::loginReply(const Message &message)
{
    if (message.command == "NOTICE" && message.nick().compare("NickServ", Qt::CaseInsensitive) == 0) {
        // "Password incorrect" matches and is a problem; a notice with none of these words counts
        // as a login. Static, so the pattern is built once.
        static const QRegularExpression wrong(QStringLiteral("invalid|incorrect|failed|denied|wrong"),
                                              QRegularExpression::CaseInsensitiveOption);
        if (wrong.match(message.text()).hasMatch())
            problem(Setting::NickServAuth, tr("%1: NickServ says: %2").arg(named(Setting::NickServAuth), message.text()));
        else
            pass(Setting::NickServAuth, tr("NickServ says: %1").arg(message.text()));
        return joinNext();
    }
    // No such nick: the message to NickServ found nobody. A network may do without it, hence a
    // note.
    if (message.command == "401") {
        note(Setting::NickServAuth, tr("%1: there is no NickServ on this server to log in to").arg(named(Setting::NickServAuth)));
        return joinNext();
    }
}

// Channels are joined one after the other, so the front of m_channels is the one whose answer is
// awaited.
void ConnectionCheck::joinReply(const Message &message)
{
    if (m_channels.isEmpty())
        return;
    const Setting channel = m_channels.front();
    const QString name = m_settings[channel].trimmed();
    // JOIN lines also come for other users, so the nick must be the bot's. Numbered replies name
    // the channel second: "475 Bot #chan :..." has "#chan" in params[1]. The 366 that still
    // follows for a channel already passed names another channel than the front and is ignored.
    const bool aboutIt = (message.command == "JOIN" && message.nick() == m_settings[Setting::BotName].toUtf8())
        || (message.params.size() >= 2 && QString::fromUtf8(message.params[1]).compare(name, Qt::CaseInsensitive) == 0);
    if (!aboutIt)
        return;
    const QString said = message.text();
    if (message.command == "JOIN" || message.command == "366") {
        pass(channel, tr("joined %1").arg(name));
    } else if (message.command == "475") {
        // The channel itself is fine here, so the finding goes to the setting of its key.
        problem(keyOf(channel), tr("%1 is not the key of %2. The server says: %3").arg(named(keyOf(channel)), name, said));
    } else if (message.command == "473") {
        problem(channel, tr("%1: %2 is invite-only. The server says: %3").arg(named(channel), name, said));
    } else if (message.command == "471") {
        problem(channel, tr("%1: %2 is full. The server says: %3").arg(named(channel), name, said));
    } else if (message.command == "474") {
        problem(channel, tr("%1: the bot is banned from %2. The server says: %3").arg(named(channel), name, said));
    } else if (message.command == "403" || message.command == "479") {
        problem(channel, tr("%1: there is no channel %2. The server says: %3").arg(named(channel), name, said));
    } else {
        // Other replies that name the channel, such as its topic, decide nothing; the channel
        // stays in front until an answer or the limit.
        return;
    }
    // Must come before joinNext(), which sends the JOIN for whatever is in front and would repeat
    // this one.
    m_channels.removeFirst();
    joinNext();
}

// Each of the three known answers ends the IRC part; anything else is passed over and the limit
// keeps running.
void ConnectionCheck::operReply(const Message &message)
{
    if (message.command == "381") {
        pass(Setting::OperUser, tr("logged in as an IRC operator: %1").arg(message.text()));
    } else if (message.command == "464") {
        problem(Setting::OperPassword,
                tr("%1 is not the operator password of %2. The server says: %3")
                    .arg(named(Setting::OperPassword), m_settings[Setting::OperUser], message.text()));
    } else if (message.command == "491") {
        problem(Setting::OperUser,
                tr("%1: the server has no operator login for %2 from here. The server says: %3")
                    .arg(named(Setting::OperUser), m_settings[Setting::OperUser], message.text()));
    } else {
        return;
    }
    connectToGameServer();
}

void ConnectionCheck::afterWelcome()
{
    // Without a login to wait for, the joins start right after the welcome.
    if (m_settings.login == BotSettings::Login::Q) {
        note(Setting::QAuth, tr("%1: the Q login is not tried").arg(named(Setting::QAuth)));
        return joinNext();
    }
    logIn();
}

void ConnectionCheck::logIn()
{
    m_stage = Stage::LoggingIn;
    emit progress(tr("Logging in to NickServ…"));
    // As the bot does: the stored line, whole.
    send("PRIVMSG NickServ :" + m_nickServLine.toUtf8());
    expect(m_limits.answer);
    m_channels = {Setting::AdminChannel, Setting::PublicChannel};
}

void ConnectionCheck::joinNext()
{
    // Only the first call, coming from another stage, fills the list. Later calls go on with what
    // is left; filling it each time would join the first channel for ever.
    if (m_stage != Stage::Joining) {
        m_stage = Stage::Joining;
        m_channels = {Setting::AdminChannel, Setting::PublicChannel};
    }
    // Unset channels are dropped in a loop, as both may be unset; the list is then empty and
    // oper() is next.
    while (!m_channels.isEmpty() && m_settings[m_channels.front()].trimmed().isEmpty()) {
        note(m_channels.front(), tr("%1 is not set, so the bot joins no such channel").arg(named(m_channels.front())));
        m_channels.removeFirst();
    }
    if (m_channels.isEmpty())
        return oper();
    const Setting channel = m_channels.front();
    emit progress(tr("Joining %1…").arg(m_settings[channel]));
    const QString key = m_settings[keyOf(channel)];
    // The key follows the name after a space, as in "JOIN #chan key"; without a key the space is
    // left out too.
    send("JOIN " + m_settings[channel].trimmed().toUtf8() + (key.isEmpty() ? QByteArray() : " " + key.toUtf8()));
    expect(m_limits.reply);
}

void ConnectionCheck::oper()
{
    // Operator rights are optional, so nothing is reported when they are turned off.
    if (!m_settings.operEnabled)
        return connectToGameServer();
    m_stage = Stage::Oper;
    emit progress(tr("Logging in as an IRC operator…"));
    send("OPER " + m_settings[Setting::OperUser].toUtf8() + ' ' + m_settings[Setting::OperPassword].toUtf8());
    expect(m_limits.reply);
}

// Ends the step that got no answer and takes the same way on as a refusal would. Silence from a
// server that was to be looked up, reached or register the bot is a problem; silence about a login
// or a join is a note, and the steps after it still run.
void ConnectionCheck::stepTimedOut()
{
    // Divided as a double, so 2500 ms is shown as 2.5.
    const auto seconds = [](std::chrono::milliseconds limit) { return QString::number(double(limit.count()) / 1000); };
    switch (m_stage) {
    case Stage::Resolving:
        problem(Setting::IrcServer,
                tr("%1: looking up \"%2\" took longer than %3 s")
                    .arg(named(Setting::IrcServer), m_settings[Setting::IrcServer], seconds(m_limits.connect)));
        return connectToGameServer();
    case Stage::Connecting:
        problem(Setting::IrcPort,
                tr("%1: %2, port %3 did not answer within %4 s")
                    .arg(named(Setting::IrcPort), m_settings[Setting::IrcServer], m_settings[Setting::IrcPort],
                         seconds(m_limits.connect)));
        return connectToGameServer();
    case Stage::Registering:
        problem(Setting::IrcServer,
                tr("%1: the server took the connection but sent no welcome within %2 s")
                    .arg(named(Setting::IrcServer), seconds(m_limits.answer)));
        return connectToGameServer();
    case Stage::LoggingIn:
        note(Setting::NickServAuth,
             tr("%1: NickServ did not answer within %2 s").arg(named(Setting::NickServAuth), seconds(m_limits.answer)));
        return joinNext();
    // The list has a front here: joinNext() starts the limit only after it has sent a JOIN for
    // one. The note reads the name before it is removed.
    case Stage::Joining:
        note(m_channels.front(),
             tr("%1: the server did not answer the join of %2 within %3 s")
                 .arg(named(m_channels.front()), m_settings[m_channels.front()], seconds(m_limits.reply)));
        m_channels.removeFirst();
        return joinNext();
    case Stage::Oper:
        note(Setting::OperUser,
             tr("%1: the server did not answer the operator login within %2 s")
                 .arg(named(Setting::OperUser), seconds(m_limits.reply)));
        return connectToGameServer();
    // The last step, so there is nothing to move on to. The same limit covers the lookup of the
    // host.
    case Stage::GameServer:
        problem(Setting::RemotePort,
                tr("%1: %2, port %3 did not answer within %4 s")
                    .arg(named(Setting::RemotePort), m_settings[Setting::RemoteHost], m_settings[Setting::RemotePort],
                         seconds(m_limits.gameServer)));
        return finish();
    case Stage::Done:
        return;
    }
}

// Where the IRC part ends, whether it succeeded, failed or was never begun. It leaves the server,
// then tries whether the game server accepts a connection.
void ConnectionCheck::connectToGameServer()
{
    // A limit left over from an IRC step would otherwise fire in the next stage and be reported as
    // silence of the game server.
    m_step.stop();
    if (m_irc) {
        // Leave as the bot would: QUIT, then close.
        if (m_irc->state() == QAbstractSocket::ConnectedState) {
            send("QUIT :connection check");
            // abort() throws away what is not yet written, so the QUIT is pushed out first.
            m_irc->flush();
        }
        // Disconnected before the abort, so that closing the socket does not come back as an IRC
        // error. The object itself is kept, since this may be running in a slot called by its own
        // signal.
        m_irc->disconnect(this);
        m_irc->abort();
    }
    m_stage = Stage::GameServer;
    const QString host = m_settings[Setting::RemoteHost].trimmed();
    // The IRC part is complete without a game server, so a missing host is a note, while a bad
    // port for a given host is a problem.
    if (host.isEmpty()) {
        note(Setting::RemoteHost, tr("%1 is not set, so the game server is not tried").arg(named(Setting::RemoteHost)));
        return finish();
    }
    if (!BotSettingsFile::isPort(m_settings[Setting::RemotePort])) {
        problem(Setting::RemotePort,
                tr("%1 is \"%2\", not a port number from 1 to 65535")
                    .arg(named(Setting::RemotePort), m_settings[Setting::RemotePort]));
        return finish();
    }
    emit progress(tr("Connecting to the game server %1, port %2…").arg(host, m_settings[Setting::RemotePort]));
    // Started once for lookup and connection together, unlike on the IRC side, where each has its
    // own.
    expect(m_limits.gameServer);
    m_lookup = QHostInfo::lookupHost(host, this, [this, host](const QHostInfo &info) {
        m_lookup = -1;
        if (m_stage != Stage::GameServer)
            return;
        if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
            problem(Setting::RemoteHost,
                    tr("%1 \"%2\" does not resolve to an address: %3").arg(named(Setting::RemoteHost), host, info.errorString()));
            return finish();
        }
        m_gameServer = std::make_unique<QTcpSocket>();
        connect(m_gameServer.get(), &QTcpSocket::connected, this, &ConnectionCheck::gameServerConnected);
        connect(m_gameServer.get(), &QTcpSocket::errorOccurred, this, &ConnectionCheck::gameServerError);
        // Nothing is sent there.
        m_gameServer->connectToHost(info.addresses().front(), quint16(m_settings[Setting::RemotePort].toUInt()));
    });
}

// Being accepted is the whole test; the connection is closed again by finish().
void ConnectionCheck::gameServerConnected()
{
    pass(Setting::RemotePort,
         tr("the game server answers at %1, port %2").arg(m_settings[Setting::RemoteHost], m_settings[Setting::RemotePort]));
    finish();
}

void ConnectionCheck::gameServerError(QAbstractSocket::SocketError error)
{
    const QString where = tr("%1, port %2").arg(m_settings[Setting::RemoteHost], m_settings[Setting::RemotePort]);
    if (error == QAbstractSocket::ConnectionRefusedError)
        problem(Setting::RemotePort,
                tr("%1: %2 refused the connection; nothing listens there").arg(named(Setting::RemotePort), where));
    else
        problem(Setting::RemotePort,
                tr("%1: could not connect to %2: %3").arg(named(Setting::RemotePort), where, m_gameServer->errorString()));
    finish();
}

// Lines for a socket that is missing or not connected are dropped, so callers need not test it.
// The line break is added here and must not be part of line.
void ConnectionCheck::send(const QByteArray &line)
{
    if (m_irc && m_irc->state() == QAbstractSocket::ConnectedState)
        m_irc->write(line + "\r\n");
}

// Every run ends here: after the game server, by the overall limit or by cancel().
void ConnectionCheck::finish()
{
    // A second call after the end must not emit finished() again.
    if (m_stage == Stage::Done && !m_running)
        return;
    m_step.stop();
    m_whole.stop();
    // Otherwise a pending lookup could still answer and open a connection after the end.
    if (m_lookup >= 0) {
        QHostInfo::abortHostLookup(m_lookup);
        m_lookup = -1;
    }
    for (QTcpSocket *socket : {m_irc.get(), m_gameServer.get()}) {
        if (!socket)
            continue;
        // First of all, so that closing the sockets reports no error for a run that is over.
        socket->disconnect(this);
        // The IRC connection is still open here only when the run was cut short;
        // connectToGameServer() has closed it otherwise. The game server gets no farewell, as
        // nothing is sent to it.
        if (socket->state() == QAbstractSocket::ConnectedState && socket == m_irc.get()) {
            socket->write("QUIT :connection check\r\n");
            socket->flush();
        }
        socket->abort();
    }
    m_stage = Stage::Done;
    // The state is settled before finished() goes out, so a receiver that calls cancel() from its
    // slot does not end the run twice.
    m_running = false;
    emit finished();
}
