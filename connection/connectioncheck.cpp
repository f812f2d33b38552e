/*
 * Tries a bot's settings against the real servers, first IRC and then the game server, and reports
 * what it learns through the signals found, passed, progress and finished. Phases drive it:
 * connectToIrc(), then the steps made by ircSteps() one at a time, then leaveIrc(),
 * connectToGameServer() and finish(). Socket data reaches the waiting step through readIrc() and
 * handle(), and its answer goes to advance(). Failures on the IRC side mostly still lead on to the
 * game server, so one run can report on both. closeIrc() gives up the socket, so code that may
 * have caused it must look at m_irc or m_phase again.
 */
#include "connectioncheck.h"

#include <QRandomGenerator>
#include <QTcpSocket>

#include <algorithm>

namespace {

// A TLS record starts with its type (alert 21, handshake 22) and version 3.
bool looksLikeTls(QByteArrayView bytes)
{
    // Two bytes are needed: 16 03 matches, while a lone 16 does not yet, and readIrc() asks again
    // with the next chunk.
    return bytes.size() >= 2 && (bytes[0] == 0x15 || bytes[0] == 0x16) && bytes[1] == 0x03;
}

// Whether text holds word at from as a word of its own.
bool standsAlone(const QString &text, qsizetype from, qsizetype length)
{
    static const QString punctuation = QStringLiteral(".,;:!?\"'()[]{}<>");
    // Both ends of the text count as a boundary, so a word that is the whole text stands alone.
    const auto apart
        = [&](qsizetype at) { return at < 0 || at >= text.size() || text[at].isSpace() || punctuation.contains(text[at]); };
    // With the word "join", "(join)" passes, but "joined" does not, as an "e" follows.
    return apart(from - 1) && apart(from + length);
}

// The most readIrc() takes in one go. Sixteen of these, 64 KiB, bound the socket's own buffer.
constexpr qint64 ReadChunk = 4096;

} // namespace

// A nickServLine that is given takes the place of the one from the settings, even when it is
// empty.
ConnectionCheck::ConnectionCheck(const BotSettings &settings, std::optional<QString> nickServLine, Limits limits, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_nickServLine(nickServLine.value_or(settings.nickServLine()))
    , m_limits(limits)
{
    for (int i = 0; i < SettingCount; ++i) {
        const QString &value = m_settings.text[size_t(i)];
        // Blank secrets are left out: an empty string is found at every position, and
        // withoutSecrets() would go on inserting masks.
        if (!infoOf(Setting(i)).secret || value.trimmed().isEmpty())
            continue;
        m_secrets.append(value.trimmed());
        // "identify ACCOUNT PASSWORD": the password alone is a secret too.
        const QStringList words = value.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.size() > 1)
            m_secrets.append(words.back());
    }
    // Longest first, since one secret can hold another. Were "hunter2" masked before "identify bob
    // hunter2", the longer one would no longer be found, and "identify bob" would stay readable.
    std::sort(m_secrets.begin(), m_secrets.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });

    // Each timer fires once per start(). m_step limits the current step or the goodbye, and
    // m_whole limits the run as a whole.
    m_step.setSingleShot(true);
    m_whole.setSingleShot(true);
    connect(&m_step, &QTimer::timeout, this, &ConnectionCheck::stepTimedOut);
    connect(&m_whole, &QTimer::timeout, this, [this] {
        if (m_phase == Phase::Leaving) {
            // Everything was tried; the server is only slow to let go.
            closeIrc();
            return connectToGameServer();
        }
        problem(Setting::IrcServer,
                tr("the check took longer than %1 s and was ended: the servers answer too slowly")
                    .arg(m_limits.whole.count() / 1000));
        finish();
    });
    connect(&m_ircConnector, &HostConnector::connected, this, &ConnectionCheck::ircConnected);
    // No IRC connection means no steps to run, but the game server can still be tried.
    connect(&m_ircConnector, &HostConnector::failed, this, [this](const ConnectFailure &failure) {
        unreachable(Setting::IrcServer, Setting::IrcPort, failure);
        connectToGameServer();
    });
    connect(&m_gameConnector, &HostConnector::connected, this, [this] {
        pass(Setting::RemotePort,
             tr("the game server answers at %1, port %2")
                 .arg(m_settings[Setting::RemoteHost].trimmed(), m_settings[Setting::RemotePort]));
        // The accepted connection is the whole answer, so the socket is given up at once.
        letGo(m_gameConnector.takeSocket(), this);
        finish();
    });
    connect(&m_gameConnector, &HostConnector::failed, this, [this](const ConnectFailure &failure) {
        unreachable(Setting::RemoteHost, Setting::RemotePort, failure);
        finish();
    });
}

ConnectionCheck::~ConnectionCheck()
{
    // The socket outlives the members it would call into as it closes.
    if (m_irc)
        m_irc->disconnect(this);
}

// The server's words, safe to show. A secret the server quotes back is
// masked where it stands as a word of its own; the fixed texts of the
// server's numeric replies hold none, so their words, which may be a
// key's ("join"), stay as they are.
QString ConnectionCheck::said(const IrcMessage &message) const
{
    const QString text = visibleText(message.text());
    // A numeric command that comes from a user is not one of the server's fixed texts, so it goes
    // through the mask as well.
    if (message.numeric() && !message.fromUser())
        return text;
    return withoutSecrets(text);
}

QString ConnectionCheck::withoutSecrets(const QString &text) const
{
    QString masked = text;
    for (const QString &secret : m_secrets) {
        // A match inside a longer word is passed over and the search goes on one character later.
        // In "bad hunter2x, hunter2" the match at 4 is kept, because an "x" follows, and the one
        // at 14 is masked.
        for (qsizetype at = masked.indexOf(secret); at >= 0; at = masked.indexOf(secret, at + 1)) {
            if (!standsAlone(masked, at, secret.size()))
                continue;
            masked.replace(at, secret.size(), QStringLiteral("********"));
        }
    }
    return masked;
}

QByteArray ConnectionCheck::ping(QByteArrayView service)
{
    // The counter keeps markers within one check apart even if the random number repeats; a number
    // of 1234 on the first call gives "gv1234.1". The caller gets the marker back to know the
    // reply by.
    const QByteArray marker
        = "gv" + QByteArray::number(QRandomGenerator::global()->generate()) + '.' + QByteArray::number(++m_markers);
    send("PRIVMSG " + service.toByteArray() + " :\x01PING " + marker + '\x01');
    return marker;
}

void ConnectionCheck::problem(Setting setting, const QString &message)
{
    emit found({0, infoOf(setting).key, Finding::Severity::Problem, message});
}

void ConnectionCheck::note(Setting setting, const QString &message)
{
    emit found({0, infoOf(setting).key, Finding::Severity::Note, message});
}

void ConnectionCheck::pass(Setting setting, const QString &message)
{
    emit passed(infoOf(setting).key, message);
}

void ConnectionCheck::send(const QByteArray &line)
{
    // A line is dropped when there is no open connection, so callers need not check first. They
    // pass it without its line end, which is added here.
    if (m_irc && m_irc->state() == QAbstractSocket::ConnectedState)
        m_irc->write(line + "\r\n");
}

void ConnectionCheck::start()
{
    m_untried.clear();
    m_whole.start(m_limits.whole);
    connectToIrc();
}

void ConnectionCheck::cancel()
{
    // Nothing is running before the start or after the end, so finished is not emitted for it.
    if (m_phase == Phase::Idle || m_phase == Phase::Done)
        return;
    if (m_phase == Phase::Connecting)
        m_untried.append(tr("the connection to the IRC server"));
    // While connecting, m_current is 0 and every step is listed; later, the list starts with the
    // step now waiting. Steps with an empty what() are left out. The list is filled before
    // finish(), whose signal tells listeners that the check is over.
    if (m_phase == Phase::Connecting || m_phase == Phase::Irc) {
        for (size_t i = m_current; i < m_steps.size(); ++i) {
            if (!m_steps[i]->what().isEmpty())
                m_untried.append(m_steps[i]->what());
        }
    }
    m_untried.append(tr("the game server's port"));
    finish();
}

void ConnectionCheck::connectToIrc()
{
    const QString server = m_settings[Setting::IrcServer].trimmed();
    if (server.isEmpty()) {
        problem(Setting::IrcServer, tr("%1 is not set: the bot has no server to connect to").arg(named(Setting::IrcServer)));
        return connectToGameServer();
    }
    if (!BotSettingsFile::isPort(m_settings[Setting::IrcPort])) {
        problem(Setting::IrcPort,
                tr("%1 is \"%2\", not a port number from 1 to 65535").arg(named(Setting::IrcPort), m_settings[Setting::IrcPort]));
        return connectToGameServer();
    }
    m_phase = Phase::Connecting;
    // Made before the connection is up, so that cancel() can already name the steps that were not
    // reached.
    m_steps = ircSteps(*this, m_nickServLine);
    m_current = 0;
    emit progress(tr("Connecting to %1, port %2…").arg(server, m_settings[Setting::IrcPort]));
    // The isPort() test above must come first: narrowed to 16 bits, 70000 would turn into 4464.
    const quint16 port = quint16(m_settings[Setting::IrcPort].toUInt());
    // Addresses already at hand are used as they are; without them the connector is given the
    // name.
    if (m_ircAddresses.isEmpty())
        m_ircConnector.connectToHost(server, port, m_limits.connect);
    else
        m_ircConnector.connectToAddresses(m_ircAddresses, port, m_limits.connect);
}

// A host that took no connection, the IRC server or the game server: its
// name when no address came of it, else its port.
void ConnectionCheck::unreachable(Setting host, Setting port, const ConnectFailure &failure)
{
    const QString where = tr("%1, port %2").arg(m_settings[host].trimmed(), m_settings[port]);
    switch (failure.kind) {
    case ConnectFailure::Kind::NoAddress:
        return problem(host, tr("%1 %2").arg(named(host), failure.detail));
    case ConnectFailure::Kind::Refused:
        return problem(port,
                       tr("%1: %2 refused the connection; nothing listens there (%3)").arg(named(port), where, failure.detail));
    case ConnectFailure::Kind::TimedOut:
    case ConnectFailure::Kind::Failed:
        return problem(port, tr("%1: could not connect to %2: %3").arg(named(port), where, failure.detail));
    }
}

void ConnectionCheck::ircConnected()
{
    m_irc = m_ircConnector.takeSocket();
    // What the server sends waits in the kernel until it is read, a little at a time.
    m_irc->setReadBufferSize(16 * ReadChunk);
    connect(m_irc.get(), &QTcpSocket::readyRead, this, &ConnectionCheck::readIrc);
    // A broken connection can raise both signals. The first call of ircClosed() clears m_irc, and
    // the second then returns at once.
    connect(m_irc.get(), &QTcpSocket::disconnected, this, &ConnectionCheck::ircClosed);
    connect(m_irc.get(), &QTcpSocket::errorOccurred, this, &ConnectionCheck::ircClosed);
    // Set before runStep(), whose loop runs in this phase alone.
    m_phase = Phase::Irc;
    runStep();
}

void ConnectionCheck::runStep()
{
    while (m_phase == Phase::Irc && m_current < m_steps.size()) {
        IrcStep &step = *m_steps[m_current];
        // The time starts before begin(), so whatever the step does there counts against its
        // limit.
        m_step.start(step.limit());
        const IrcStep::Next next = step.begin();
        if (next == IrcStep::Next::Wait)
            return emit progress(step.progress());
        if (next == IrcStep::Next::Leave)
            return leaveIrc();
        ++m_current;
    }
    // The phase is tested again after the loop, so that a check which has ended or moved on
    // meanwhile is not pulled back into leaving.
    if (m_phase == Phase::Irc)
        leaveIrc();
}

void ConnectionCheck::advance(IrcStep::Next next)
{
    // The same step stays current, and its timer runs on without a restart: lines that do not
    // settle a step do not extend its time.
    if (next == IrcStep::Next::Wait)
        return;
    if (next == IrcStep::Next::Leave)
        return leaveIrc();
    ++m_current;
    runStep();
}

void ConnectionCheck::stepTimedOut()
{
    // The server did not close in time after QUIT. That is no finding, and the check moves on.
    if (m_phase == Phase::Leaving) {
        closeIrc();
        return connectToGameServer();
    }
    if (m_phase == Phase::Irc && m_current < m_steps.size())
        advance(m_steps[m_current]->timedOut());
}

void ConnectionCheck::readIrc()
{
    // Tested on each round, because handling a line can close the socket or change the phase.
    while (m_irc && (m_phase == Phase::Irc || m_phase == Phase::Leaving)) {
        const QByteArray chunk = m_irc->read(ReadChunk);
        if (chunk.isEmpty())
            return;
        m_lines.append(chunk);
        // Looks at the raw bytes before they are split into lines, since TLS data need not hold a
        // line end. Once a line has been read, the question is settled.
        if (!m_anyLine && looksLikeTls(m_lines.pending())) {
            problem(Setting::IrcPort,
                    tr("%1: port %2 speaks TLS, but the bot connects in plain text; such ports are "
                       "commonly 6697: use the server's plain-text port, usually 6667")
                        .arg(named(Setting::IrcPort), m_settings[Setting::IrcPort]));
            closeIrc();
            return connectToGameServer();
        }
        while (const std::optional<QByteArray> line = m_lines.nextLine()) {
            if (!m_anyLine) {
                // The port is right once an IRC server speaks on it.
                pass(Setting::IrcPort,
                     tr("connected to %1, port %2 (%3)")
                         .arg(m_settings[Setting::IrcServer].trimmed(), m_settings[Setting::IrcPort],
                              m_irc->peerAddress().toString()));
            }
            m_anyLine = true;
            handle(IrcMessage::parse(*line));
            // Lines still waiting are dropped once the IRC part is over.
            if (m_phase != Phase::Irc && m_phase != Phase::Leaving)
                return;
        }
        if (m_lines.overlong()) {
            problem(Setting::IrcServer,
                    tr("%1: the server sent a line longer than %2 KiB, which no IRC server sends; "
                       "the check stopped reading")
                        .arg(named(Setting::IrcServer))
                        .arg(IrcLineReader::MaxLine / 1024));
            closeIrc();
            return connectToGameServer();
        }
    }
}

void ConnectionCheck::handle(const IrcMessage &message)
{
    // Answered in every phase and ahead of the steps, so that a slow step or a slow goodbye does
    // not cost the connection.
    if (message.command == "PING") {
        send("PONG :" + message.text());
        return;
    }
    if (message.numeric() == 1 && m_serverName.isEmpty())
        m_serverName = message.prefix;
    if (m_phase == Phase::Leaving) {
        if (message.command == "ERROR") {
            closeIrc();
            connectToGameServer();
        }
        return;
    }
    if (message.command == "ERROR") {
        problem(Setting::IrcServer, tr("%1: the server ended the connection: %2").arg(named(Setting::IrcServer), said(message)));
        closeIrc();
        return connectToGameServer();
    }
    // Either reply ends the steps, whichever one is waiting. The connection is still open here,
    // unlike after ERROR, so the bot leaves with QUIT.
    if (message.numeric() == 465 || message.numeric() == 463) {
        problem(Setting::IrcServer,
                tr("%1: the server does not let the bot in. The server says: %2").arg(named(Setting::IrcServer), said(message)));
        return leaveIrc();
    }
    if (m_current < m_steps.size())
        advance(m_steps[m_current]->read(message));
}

void ConnectionCheck::ircClosed()
{
    if (!m_irc)
        return;
    // What came before the close is read first: a TLS alert, an ERROR.
    readIrc();
    // That reading may have met an ERROR or TLS and closed the socket itself, with the finding
    // already reported.
    if (!m_irc)
        return;
    // Both are copied first, because closeIrc() gives up the socket and the phase changes further
    // down.
    const Phase phase = m_phase;
    const QString reason = m_irc->errorString();
    closeIrc();
    if (phase == Phase::Irc) {
        const QString where = tr("%1, port %2").arg(m_settings[Setting::IrcServer].trimmed(), m_settings[Setting::IrcPort]);
        if (!m_anyLine)
            problem(Setting::IrcPort,
                    tr("%1: %2 closed the connection without a word; if it speaks TLS, the bot, which "
                       "connects in plain text, cannot use it (such ports are commonly 6697)")
                        .arg(named(Setting::IrcPort), where));
        else if (m_current == 0)
            problem(Setting::IrcPort,
                    tr("%1: the server closed the connection before it welcomed the bot").arg(named(Setting::IrcPort)));
        else
            problem(Setting::IrcServer, tr("%1: the server closed the connection: %2").arg(named(Setting::IrcServer), reason));
    }
    // In the leaving phase the close is what was waited for, so nothing is reported and the check
    // goes on.
    if (phase == Phase::Irc || phase == Phase::Leaving)
        connectToGameServer();
}

// As the bot leaves: QUIT, then the server's goodbye or its close, so that
// the nickname is free when the check ends.
void ConnectionCheck::leaveIrc()
{
    // Set before QUIT is sent, so that a close from here on counts as the expected goodbye.
    m_phase = Phase::Leaving;
    emit progress(tr("Leaving the IRC server…"));
    send("QUIT :connection check");
    m_step.start(m_limits.leave);
}

void ConnectionCheck::closeIrc()
{
    m_step.stop();
    letGo(std::move(m_irc), this);
}

void ConnectionCheck::connectToGameServer()
{
    m_step.stop();
    // From here readIrc() and stepTimedOut() do nothing more, so late IRC events cannot start this
    // part a second time.
    m_phase = Phase::GameServer;
    const QString host = m_settings[Setting::RemoteHost].trimmed();
    if (host.isEmpty()) {
        // A note and not a problem, while a host with a bad port is a problem.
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
    // Nothing is sent there.
    m_gameConnector.connectToHost(host, quint16(m_settings[Setting::RemotePort].toUInt()), m_limits.gameServer);
}

void ConnectionCheck::finish()
{
    // The signal is emitted once per run, though a timeout, a cancel and a connector can all lead
    // here.
    if (m_phase == Phase::Done)
        return;
    m_step.stop();
    m_whole.stop();
    m_ircConnector.abort();
    m_gameConnector.abort();
    // In the leaving phase QUIT has already gone out. Otherwise it is sent now and flushed, as the
    // socket is given up right after.
    if (m_irc && m_phase != Phase::Leaving) {
        send("QUIT :connection check");
        m_irc->flush();
    }
    closeIrc();
    // Set before the signal, so that a listener calling cancel() finds nothing left to do.
    m_phase = Phase::Done;
    emit finished();
}
