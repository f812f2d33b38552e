/*
 * Checks how a raw IRC line splits into source, command and parameters, how message text is made
 * printable, and how bytes that arrive in pieces are cut into lines. Slots ending in _data fill a
 * table, and Qt Test runs the slot of the same name once for each row. The parsing and text tests
 * are plain calls on one row. The reader tests keep one IrcLineReader and alternate append() and
 * nextLine(), so the order of those calls is part of what they check.
 */
#include "ircmessage.h"

#include <QTest>

// Lines as servers send them, and what a server's text may hold.
class tst_IrcMessage : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void visible_data();
    void visible();
    void linesEndWithLfOrCrLf();
    void overlongLineStopsReading();
};

void tst_IrcMessage::parse_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QList<QByteArray>>("params");
    QTest::addColumn<int>("numeric");

    // A server's prefix has no "!", so it is the source as a whole, and "001" counts as the number
    // 1.
    QTest::newRow("numeric") << QByteArray(":irc.test.local 001 Galvor :Welcome to the network") << QByteArray("irc.test.local")
                             << QByteArray("001") << QList<QByteArray>{"Galvor", "Welcome to the network"} << 1;
    // Of a user's prefix only the part before "!" is the source.
    QTest::newRow("user prefix") << QByteArray(":NickServ!services@services.test.local NOTICE Galvor :Password incorrect.")
                                 << QByteArray("NickServ") << QByteArray("NOTICE")
                                 << QList<QByteArray>{"Galvor", "Password incorrect."} << 0;
    QTest::newRow("no prefix") << QByteArray("PING :irc.test.local") << QByteArray() << QByteArray("PING")
                               << QList<QByteArray>{"irc.test.local"} << 0;
    QTest::newRow("no trailing") << QByteArray(":Galvor!g@h JOIN #admins") << QByteArray("Galvor") << QByteArray("JOIN")
                                 << QList<QByteArray>{"#admins"} << 0;
    QTest::newRow("lower-case command") << QByteArray("error :Closing link") << QByteArray() << QByteArray("ERROR")
                                        << QList<QByteArray>{"Closing link"} << 0;
    // A run of spaces separates parameters like a single one, but behind the leading colon of the
    // last parameter both spaces of "join  channel" stay.
    QTest::newRow("doubled spaces") << QByteArray(":srv  475  Galvor  #admins  :Cannot join  channel") << QByteArray("srv")
                                    << QByteArray("475") << QList<QByteArray>{"Galvor", "#admins", "Cannot join  channel"} << 475;
    // A lone colon still gives a last parameter, an empty one, so the list has three entries and
    // not two.
    QTest::newRow("empty trailing") << QByteArray(":srv 366 Galvor #c :") << QByteArray("srv") << QByteArray("366")
                                    << QList<QByteArray>{"Galvor", "#c", ""} << 366;
    // A colon starts the trailing text only at the beginning of a word: "x:y" stays whole, ":z"
    // loses its colon.
    QTest::newRow("colon inside a word") << QByteArray(":a!b@c PRIVMSG #c x:y :z") << QByteArray("a") << QByteArray("PRIVMSG")
                                         << QList<QByteArray>{"#c", "x:y", "z"} << 0;
    QTest::newRow("prefix alone") << QByteArray(":lonely") << QByteArray("lonely") << QByteArray() << QList<QByteArray>{} << 0;
    QTest::newRow("empty") << QByteArray() << QByteArray() << QByteArray() << QList<QByteArray>{} << 0;
    QTest::newRow("four digits are no numeric")
        << QByteArray(":s 1234 x") << QByteArray("s") << QByteArray("1234") << QList<QByteArray>{"x"} << 0;
}

void tst_IrcMessage::parse()
{
    QFETCH(QByteArray, line);
    const IrcMessage message = IrcMessage::parse(line);
    QTEST(message.source(), "source");
    QTEST(message.command, "command");
    QTEST(message.params, "params");
    QTEST(message.numeric(), "numeric");
}

void tst_IrcMessage::visible_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("shown");

    QTest::newRow("plain") << QByteArray("Password accepted.") << "Password accepted.";
    // The literals are split because a C++ hex escape takes in every hex digit behind it:
    // "\x02Bold" would swallow the "B". The colour numbers "4,12" and "5" go along with their
    // control byte.
    QTest::newRow("bold and colours") << QByteArray("\x02"
                                                    "Bold\x02 \x03"
                                                    "4,12red\x03 \x03"
                                                    "5x \x0f"
                                                    "end")
                                      << "Bold red x end";
    QTest::newRow("hex colour") << QByteArray("\x04"
                                              "ff0000,00ff00hi")
                                << "hi";
    QTest::newRow("terminal title") << QByteArray("\x1b]0;owned\x07") << "\\x1b]0;owned\\x07";
    QTest::newRow("carriage return") << QByteArray("ok\rproblem") << "ok\\x0dproblem";
    // The length 5 is given because the NUL inside would otherwise end the text after "a\bb".
    QTest::newRow("backspace and nul") << QByteArray("a\bb\0c", 5) << "a\\x08b\\x00c";
    // The escape names the code point U+009B, not the two UTF-8 bytes c2 9b that carry it.
    QTest::newRow("C1 control") << QByteArray("\xc2\x9b"
                                              "2J")
                                << "\\x9b2J";
    QTest::newRow("text turned around") << QByteArray("\xe2\x80\xae"
                                                      "drow")
                                        << "\\u202edrow";
    QTest::newRow("letters kept") << QByteArray("J\xc3\xbcrgen") << "J\u00fcrgen";
}

void tst_IrcMessage::visible()
{
    QFETCH(QByteArray, text);
    QTEST(visibleText(text), "shown");
}

void tst_IrcMessage::linesEndWithLfOrCrLf()
{
    IrcLineReader reader;
    reader.append("one\r\ntw");
    QCOMPARE(reader.nextLine(), QByteArray("one"));
    QCOMPARE(reader.nextLine(), std::nullopt);
    // A CR at the end of the data completes no line; the LF may still be on its way.
    reader.append("o\nthree\r");
    QCOMPARE(reader.nextLine(), QByteArray("two"));
    QCOMPARE(reader.nextLine(), std::nullopt);
    reader.append("\n");
    QCOMPARE(reader.nextLine(), QByteArray("three"));
    QVERIFY(!reader.overlong());
}

void tst_IrcMessage::overlongLineStopsReading()
{
    IrcLineReader reader;
    const QByteArray chunk(1000, 'x');
    for (int i = 0; i < 9; ++i) {
        reader.append(chunk);
        QCOMPARE(reader.nextLine(), std::nullopt);
    }
    // Nine chunks make 9000 bytes without a line end. The reader then drops what it held and stays
    // stopped: even the complete line "after" is not given out.
    QVERIFY(reader.overlong());
    QVERIFY(reader.pending().isEmpty());
    reader.append("\nafter\n");
    QCOMPARE(reader.nextLine(), std::nullopt);

    // A line just within the limit is read, one past it is not.
    IrcLineReader within;
    within.append(QByteArray(IrcLineReader::MaxLine, 'y') + '\n');
    // The limit counts the text without its line end.
    QCOMPARE(within.nextLine()->size(), IrcLineReader::MaxLine);
    IrcLineReader past;
    past.append(QByteArray(IrcLineReader::MaxLine + 1, 'y') + '\n');
    QCOMPARE(past.nextLine(), std::nullopt);
    QVERIFY(past.overlong());
}

QTEST_APPLESS_MAIN(tst_IrcMessage)
#include "tst_ircmessage.moc"
