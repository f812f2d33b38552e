/*
 * Checks how ProfileFile reads and edits section-and-key text and how TextLines::Splitter counts
 * lines. Most tests are table driven: a function ending in "_data" fills rows, and Qt Test runs
 * the test of the same name once per row, which fetches its columns by name. Reads go mostly
 * through configValue, and edits through editedText or straight to ProfileFile::edited. Inputs are
 * byte arrays built in memory and the class has no fields, so the tests do not depend on one
 * another's order.
 */
#include "profilefile.h"
#include "testfiles.h"

#include <QTest>

using Edits = QList<QPair<QByteArray, QByteArray>>;

// Qt Test finds tests through the meta-object, so a new test must be declared under the private
// slots to run, and a table must carry its test's name plus "_data".
class tst_ProfileFile : public QObject
{
    Q_OBJECT

private slots:
    void values_data();
    void values();
    void valuesInTheOrderAsked();
    void edited_data();
    void edited();
    void editsTogetherMatchEditsOneByOne_data();
    void editsTogetherMatchEditsOneByOne();
    void removalTakesEveryLineOfItsKey();
    void unchangedEditKeepsTheBytes();
    void lineNumbersCountEmptyLinesPassedOver_data();
    void lineNumbersCountEmptyLinesPassedOver();
    void lineEndingsAreFoundInOnePass_data();
    void lineEndingsAreFoundInOnePass();
};

namespace {

// Applies the edits to the "Config" section in one call. edited() returns an empty optional when
// there is nothing to change, and the fallback then yields the input, so edits can be chained. A
// caller that must tell "no change" from "changed" has to call edited() itself.
QByteArray editedText(const QByteArray &fileText, const Edits &edits)
{
    QList<ProfileFile::Edit> list;
    for (const auto &[key, value] : edits)
        list.append({key, value});
    return ProfileFile(fileText).edited("Config", list).value_or(fileText);
}

} // namespace

static QByteArray longValueFile(const QByteArray &value)
{
    return "[Config]\r\nBotName = " + value + "\r\n";
}

// The expected text "missing" stands for a key that was not found, which keeps it apart from a key
// that is present with an empty value.
void tst_ProfileFile::values_data()
{
    QTest::addColumn<QByteArray>("fileText");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("clean-form") << QByteArray("[Config]\r\nBotName = Abc\r\n") << QByteArray("BotName") << QByteArray("Abc");
    QTest::newRow("no-blanks") << QByteArray("[Config]\r\nBotName=Abc\r\n") << QByteArray("BotName") << QByteArray("Abc");
    // Blanks go from both ends of the key and of the value, while the one inside "Abc d" stays.
    QTest::newRow("blanks-and-tabs-trimmed")
        << QByteArray("[Config]\r\n\t BotName \t=  \tAbc d \t \r\n") << QByteArray("BotName") << QByteArray("Abc d");
    QTest::newRow("only-blanks") << QByteArray("[Config]\r\nBotName =    \r\n") << QByteArray("BotName") << QByteArray("");
    QTest::newRow("empty-value") << QByteArray("[Config]\r\nBotName =\r\n") << QByteArray("BotName") << QByteArray("");
    QTest::newRow("quoted-empty-value") << QByteArray("[Config]\r\nBotName = \"\"\r\n") << QByteArray("BotName")
                                        << QByteArray("");
    // A header's name ends at its first "]": what follows is no part of it.
    QTest::newRow("header-with-a-comment-holding-a-bracket")
        << QByteArray("[Config] ; see [notes]\r\nBotName = x\r\n") << QByteArray("BotName") << QByteArray("x");
    QTest::newRow("missing-key") << QByteArray("[Config]\r\nOther = 1\r\n") << QByteArray("BotName") << QByteArray("missing");
    QTest::newRow("missing-section") << QByteArray("[Other]\r\nBotName = x\r\n") << QByteArray("BotName")
                                     << QByteArray("missing");
    // A key above the first header belongs to no section, even though the wanted header follows
    // it.
    QTest::newRow("key-before-any-header") << QByteArray("BotName = x\r\n[Config]\r\n") << QByteArray("BotName")
                                           << QByteArray("missing");
    QTest::newRow("empty-file") << QByteArray() << QByteArray("BotName") << QByteArray("missing");
    QTest::newRow("names-ignore-ascii-case")
        << QByteArray("[CONFIG]\r\nbotname = x\r\n") << QByteArray("BotName") << QByteArray("x");
    // One key is longer than the wanted name and the other shorter, so a prefix comparison in
    // either direction would wrongly match.
    QTest::newRow("whole-key-names-only") << QByteArray("[Config]\r\nBotNameX = x\r\nBot = y\r\n") << QByteArray("BotName")
                                          << QByteArray("missing");
    QTest::newRow("whole-section-names-only")
        << QByteArray("[Config2]\r\nBotName = x\r\n") << QByteArray("BotName") << QByteArray("missing");
    QTest::newRow("header-indented-name-trimmed")
        << QByteArray("  [ Config ] trailing\r\nBotName = x\r\n") << QByteArray("BotName") << QByteArray("x");
    // Without a closing bracket the section name runs to the end of the line.
    QTest::newRow("header-without-bracket") << QByteArray("[Config\r\nBotName = x\r\n") << QByteArray("BotName")
                                            << QByteArray("x");
    QTest::newRow("first-key-wins") << QByteArray("[Config]\r\nBotName = one\r\nBotName = two\r\n") << QByteArray("BotName")
                                    << QByteArray("one");
    // The search ends where the first matching block ends; a later block of the same name is not
    // merged into it.
    QTest::newRow("first-block-only") << QByteArray("[Config]\r\nA = 1\r\n[Other]\r\n[Config]\r\nBotName = x\r\n")
                                      << QByteArray("BotName") << QByteArray("missing");
    // A line that starts with "[" is a header even when it contains "=".
    QTest::newRow("header-line-is-no-key") << QByteArray("[Config]\r\n[BotName = x]\r\n") << QByteArray("BotName")
                                           << QByteArray("missing");
    QTest::newRow("hash-is-plain-text") << QByteArray("[Config]\r\nircAdminChannel = #admins\r\n")
                                        << QByteArray("ircAdminChannel") << QByteArray("#admins");
    QTest::newRow("semicolon-is-plain-text")
        << QByteArray("[Config]\r\nBotName = a ; b\r\n") << QByteArray("BotName") << QByteArray("a ; b");
    // Trimming has to come before unquoting: until the blank after the closing quote is gone, the
    // quote is not the last byte.
    QTest::newRow("double-quotes-removed") << QByteArray("[Config]\r\nBotName = \"x\" \r\n") << QByteArray("BotName")
                                           << QByteArray("x");
    // Blanks inside the quotes survive, because nothing is trimmed again once the quotes are off.
    QTest::newRow("single-quotes-removed") << QByteArray("[Config]\r\nBotName = ' x '\r\n") << QByteArray("BotName")
                                           << QByteArray(" x ");
    QTest::newRow("one-pair-only") << QByteArray("[Config]\r\nBotName = \"\"x\"\"\r\n") << QByteArray("BotName")
                                   << QByteArray("\"x\"");
    QTest::newRow("mismatched-quotes-kept") << QByteArray("[Config]\r\nBotName = \"x'\r\n") << QByteArray("BotName")
                                            << QByteArray("\"x'");
    // A single quote character is both the first and the last byte, so a pair needs a value of at
    // least two bytes.
    QTest::newRow("lone-quote-kept") << QByteArray("[Config]\r\nBotName = \"\r\n") << QByteArray("BotName") << QByteArray("\"");
    QTest::newRow("vertical-tab-is-a-blank")
        << QByteArray("\v[\vConfig\v]\r\n\vBotName\v=\vx\v\r\n") << QByteArray("BotName") << QByteArray("x");
    QTest::newRow("split-at-first-equals") << QByteArray("[Config]\r\nBotName = a = b\r\n") << QByteArray("BotName")
                                           << QByteArray("a = b");
    QTest::newRow("lf-endings") << QByteArray("[Config]\nA = 1\nBotName = x\n") << QByteArray("BotName") << QByteArray("x");
    QTest::newRow("lone-cr-endings") << QByteArray("[Config]\rA = 1\rBotName = x\r") << QByteArray("BotName") << QByteArray("x");
    QTest::newRow("last-line-unterminated") << QByteArray("[Config]\r\nBotName = x") << QByteArray("BotName") << QByteArray("x");
    QTest::newRow("byte-order-mark-skipped")
        << QByteArray("\xEF\xBB\xBF[Config]\r\nBotName = x\r\n") << QByteArray("BotName") << QByteArray("x");
    // The lone byte E9 is not valid UTF-8, so decoding the value to text and encoding it again
    // would damage it.
    QTest::newRow("bytes-beyond-ascii-kept")
        << QByteArray("[Config]\r\nBotName = Caf\xC3\xA9 \xE9\r\n") << QByteArray("BotName") << QByteArray("Caf\xC3\xA9 \xE9");
    QTest::newRow("long-value-whole") << longValueFile(QByteArray(300, 'x')) << QByteArray("BotName") << QByteArray(300, 'x');
}

void tst_ProfileFile::values()
{
    QFETCH(QByteArray, fileText);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, expected);
    QCOMPARE(configValue(fileText, key), expected);
}

// Results line up with the keys asked for, not with the file: the file holds B, A, C, and asking
// for a, missing, C, b gives 1, nothing, 3, 2.
void tst_ProfileFile::valuesInTheOrderAsked()
{
    const ProfileFile file("[Config]\r\nB = 2\r\nA = 1\r\nC = 3\r\n");
    const auto found = file.values("config", {"a", "missing", "C", "b"});
    // QCOMPARE leaves the test on failure, so the indexing below is not reached with too short a
    // list.
    QCOMPARE(found.size(), size_t(4));
    QCOMPARE(*found[0], QByteArrayView("1"));
    // A key that is not found keeps its place as an empty entry, so the entries after it do not
    // shift.
    QVERIFY(!found[1]);
    QCOMPARE(*found[2], QByteArrayView("3"));
    QCOMPARE(*found[3], QByteArrayView("2"));
}

// Each row makes one edit and compares the whole file afterwards, so a stray change anywhere else
// fails too.
void tst_ProfileFile::edited_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QByteArray>("after");

    // Indentation, key spelling and the blanks around "=" stay as they were, but the blanks after
    // the old value go with it.
    QTest::newRow("replace-keeps-spelling-and-separator")
        << QByteArray("# head\r\n[Config]\r\n  botname\t=  old  \r\nNext = 1\r\n") << QByteArray("BotName") << QByteArray("new")
        << QByteArray("# head\r\n[Config]\r\n  botname\t=  new\r\nNext = 1\r\n");
    QTest::newRow("replace-keeps-line-ending") << QByteArray("[Config]\r\nA = 1\nBotName = old\rB = 2") << QByteArray("BotName")
                                               << QByteArray("new") << QByteArray("[Config]\r\nA = 1\nBotName = new\rB = 2");
    // Replacing a value adds no line ending to an unterminated last line; inserting a line after
    // one does, as a later row shows.
    QTest::newRow("replace-unterminated-last-line") << QByteArray("[Config]\r\nBotName = old") << QByteArray("BotName")
                                                    << QByteArray("new") << QByteArray("[Config]\r\nBotName = new");
    QTest::newRow("replace-empty-value") << QByteArray("[Config]\r\nBotName = \r\n") << QByteArray("BotName") << QByteArray("x")
                                         << QByteArray("[Config]\r\nBotName = x\r\n");
    // A blank before "=" and none after it is taken as the spaced form with its end trimmed off,
    // so a blank is put back. The next row has no blank on either side and gets none.
    QTest::newRow("trimmed-clean-form-gets-its-blank-back")
        << QByteArray("[Config]\r\nircAdminChannel =\r\n") << QByteArray("ircAdminChannel") << QByteArray("#admins")
        << QByteArray("[Config]\r\nircAdminChannel = #admins\r\n");
    QTest::newRow("no-blanks-form-kept") << QByteArray("[Config]\r\nircAdminChannel=\r\n") << QByteArray("ircAdminChannel")
                                         << QByteArray("#admins") << QByteArray("[Config]\r\nircAdminChannel=#admins\r\n");
    QTest::newRow("write-empty-value") << QByteArray("[Config]\r\nBotName = old\r\n") << QByteArray("BotName") << QByteArray("")
                                       << QByteArray("[Config]\r\nBotName = \r\n");
    // The value's own leading blank follows the separator's, which gives two blanks in the file;
    // reading back trims them to "a b".
    QTest::newRow("value-written-untrimmed") << QByteArray("[Config]\r\nBotName = old\r\n") << QByteArray("BotName")
                                             << QByteArray(" a b ") << QByteArray("[Config]\r\nBotName =  a b \r\n");
    QTest::newRow("only-first-occurrence-changes")
        << QByteArray("[Config]\r\nBotName = one\r\nBotName = two\r\n") << QByteArray("BotName") << QByteArray("new")
        << QByteArray("[Config]\r\nBotName = new\r\nBotName = two\r\n");
    // A new key goes right below the block's last key line, so the empty line and the comment that
    // close the block stay beneath it.
    QTest::newRow("insert-after-last-key-line")
        << QByteArray("[Config]\r\nA = 1\r\n\r\n# trailing comment\r\n[Other]\r\nB = 2\r\n") << QByteArray("BotName")
        << QByteArray("x") << QByteArray("[Config]\r\nA = 1\r\nBotName = x\r\n\r\n# trailing comment\r\n[Other]\r\nB = 2\r\n");
    QTest::newRow("insert-under-header-without-keys")
        << QByteArray("[Config]\r\n# no keys yet\r\n[Other]\r\n") << QByteArray("BotName") << QByteArray("x")
        << QByteArray("[Config]\r\nBotName = x\r\n# no keys yet\r\n[Other]\r\n");
    QTest::newRow("insert-into-first-block-only")
        << QByteArray("[Config]\r\nA = 1\r\n[Other]\r\n[config]\r\nC = 3\r\n") << QByteArray("BotName") << QByteArray("x")
        << QByteArray("[Config]\r\nA = 1\r\nBotName = x\r\n[Other]\r\n[config]\r\nC = 3\r\n");
    // The old last line must first get an ending, or the new key would run on as part of its
    // value.
    QTest::newRow("insert-after-unterminated-last-line") << QByteArray("[Config]\r\nA = 1") << QByteArray("BotName")
                                                         << QByteArray("x") << QByteArray("[Config]\r\nA = 1\r\nBotName = x\r\n");
    QTest::newRow("append-missing-section") << QByteArray("[Other]\r\nA = 1\r\n") << QByteArray("BotName") << QByteArray("x")
                                            << QByteArray("[Other]\r\nA = 1\r\n[Config]\r\nBotName = x\r\n");
    QTest::newRow("append-after-unterminated-last-line")
        << QByteArray("[Other]\r\nA = 1") << QByteArray("BotName") << QByteArray("x")
        << QByteArray("[Other]\r\nA = 1\r\n[Config]\r\nBotName = x\r\n");
    // There is no line ending in the file to copy, so CRLF is the default.
    QTest::newRow("empty-file-gets-crlf") << QByteArray() << QByteArray("BotName") << QByteArray("x")
                                          << QByteArray("[Config]\r\nBotName = x\r\n");
    QTest::newRow("lf-file-stays-lf") << QByteArray("[Config]\nA = 1\n[Other]\n") << QByteArray("BotName") << QByteArray("x")
                                      << QByteArray("[Config]\nA = 1\nBotName = x\n[Other]\n");
    // The file's LF is used three times here: to finish the old last line, after the new header
    // and after the new key.
    QTest::newRow("lf-file-appended-section") << QByteArray("[Other]\nA = 1") << QByteArray("BotName") << QByteArray("x")
                                              << QByteArray("[Other]\nA = 1\n[Config]\nBotName = x\n");
    QTest::newRow("byte-order-mark-dropped") << QByteArray("\xEF\xBB\xBF[Config]\r\nBotName = old\r\n") << QByteArray("BotName")
                                             << QByteArray("new") << QByteArray("[Config]\r\nBotName = new\r\n");
    QTest::newRow("quotes-written-verbatim") << QByteArray("[Config]\r\nBotName = old\r\n") << QByteArray("BotName")
                                             << QByteArray("\"a b\"") << QByteArray("[Config]\r\nBotName = \"a b\"\r\n");
    // The text holds a NUL byte, at which a QByteArray built from a plain literal would stop, so
    // both sides go through raw.
    QTest::newRow("other-bytes-untouched")
        << raw("; odd line\r\n[Config]\r\nName = Caf\xE9\r\nBin = a\0b\r\nBotName = old\r\n\r\n[Other]\r\nBotName = keep\r\n")
        << QByteArray("BotName") << QByteArray("new")
        << raw("; odd line\r\n[Config]\r\nName = Caf\xE9\r\nBin = a\0b\r\nBotName = new\r\n\r\n[Other]\r\nBotName = keep\r\n");
}

void tst_ProfileFile::edited()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, after);
    QCOMPARE(editedText(before, {{key, value}}), after);
    // Reading back need not give the bytes written: blanks are trimmed first and then one pair of
    // quotes removed, so both " a b " and "\"a b\"" come back as a b.
    QCOMPARE(configValue(after, key), TextLines::unquoted(TextLines::trimmedBlanks(value)).toByteArray());
}

void tst_ProfileFile::editsTogetherMatchEditsOneByOne_data()
{
    QTest::addColumn<QByteArray>("before");

    QTest::newRow("empty-file") << QByteArray("");
    // IrcPort stands only under [Other], so it has to be inserted into [Config] and the other
    // section's line left alone.
    QTest::newRow("some-keys-present") << QByteArray(
        "# comment\r\n[Config]\r\nIrcServer=old\r\nNickAuth = 0\r\n\r\n# end\r\n[Other]\r\nIrcPort = 1\r\n");
    // There is no header at all, so the first edit must finish the last line and append the
    // section that the later edits then use.
    QTest::newRow("lf-without-section") << QByteArray("A = 1\nB = 2");
    QTest::newRow("cr-only-unterminated") << QByteArray("[Config]\rBotName = x\rA = 1");
}

// One call with many edits must give the same bytes as one call per edit, including the order of
// new lines. With some keys present, IrcServer and NickAuth change in place, and IrcPort, BotName
// and the rest follow NickAuth in list order.
void tst_ProfileFile::editsTogetherMatchEditsOneByOne()
{
    QFETCH(QByteArray, before);

    const Edits edits = {
        {"IrcServer", "irc.example.net"},
        {"IrcPort", "6667"},
        {"BotName", "Galvor"},
        {"NickAuth", "1"},
        {"Qauth", "0"},
        {"Nickservauth", "identify pw"},
        {"ircAdminChannel", "#admins"},
        {"ircAdminChannelKey", ""},
    };
    QByteArray oneByOne = before;
    // Each round parses the previous round's output afresh, so a key added earlier is the last key
    // line for the next insertion.
    for (const auto &edit : edits)
        oneByOne = editedText(oneByOne, {edit});
    QCOMPARE(editedText(before, edits), oneByOne);
}

// A removal takes every line of its key in the first block, however far
// below the other edits' lines they stand; a key set twice goes twice.
void tst_ProfileFile::removalTakesEveryLineOfItsKey()
{
    // The two lines to remove differ in case and have another key between them; the IrcPort under
    // [Other] must stay.
    const QByteArray text = "[Config]\r\nBotName = a\r\nIrcPort = 1\r\nA = 1\r\nircport = 2\r\n[Other]\r\nIrcPort = 3\r\n";
    // The two extra initialisers make the second edit a removal, which is why its value is left
    // empty.
    const std::optional<QByteArray> after = ProfileFile(text).edited("Config", {{"BotName", "x"}, {"IrcPort", {}, false, true}});
    // An empty optional turns into empty text and fails the comparison, instead of being
    // dereferenced.
    QCOMPARE(after.value_or(QByteArray()), QByteArray("[Config]\r\nBotName = x\r\nA = 1\r\n[Other]\r\nIrcPort = 3\r\n"));
}

void tst_ProfileFile::unchangedEditKeepsTheBytes()
{
    // Not even the byte-order mark goes: there is no change to write.
    const QByteArray text = "\xEF\xBB\xBF[Config]\r\nBotName = same\r\nIrcPort=6667";
    // The second key differs from the file in case and the line has no blanks around "=", yet
    // neither counts as a change when the value is the same.
    QVERIFY(!ProfileFile(text).edited("Config", {{"BotName", "same"}, {"ircport", "6667"}}));
    // The same text with one differing value must give a result, which shows that the empty one
    // above comes from the equal values.
    QVERIFY(ProfileFile(text).edited("Config", {{"BotName", "other"}}));
}

void tst_ProfileFile::lineNumbersCountEmptyLinesPassedOver_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<qsizetype>("lineOfB");

    QTest::newRow("lf") << QByteArray("a\n\n\nb") << qsizetype(4);
    QTest::newRow("crlf") << QByteArray("a\r\n\r\n\r\nb\r\n") << qsizetype(4);
    QTest::newRow("cr") << QByteArray("a\r\r\rb") << qsizetype(4);
    QTest::newRow("mixed") << QByteArray("a\r\n\r\n\r\n\n\rb") << qsizetype(6);
    QTest::newRow("empty-lines-first") << QByteArray("\n\r\nb") << qsizetype(3);
    QTest::newRow("long-run") << QByteArray("a") + QByteArray(1000, '\n') + "b" << qsizetype(1001);
}

// The splitter is told to skip empty lines, yet its line number must still count them, so that it
// gives the position in the real text.
void tst_ProfileFile::lineNumbersCountEmptyLinesPassedOver()
{
    QFETCH(QByteArray, text);
    QFETCH(qsizetype, lineOfB);
    TextLines::Splitter splitter(text, TextLines::Splitter::EmptyLines::Skip);
    TextLines::Line line;
    while (splitter.next(&line) && line.text != "b") {}
    // The loop also stops when the text runs out, so this makes sure b was reached before its
    // number is compared.
    QCOMPARE(line.text, QByteArrayView("b"));
    QCOMPARE(splitter.lineNumber(), lineOfB);
}

void tst_ProfileFile::lineEndingsAreFoundInOnePass_data()
{
    QTest::addColumn<QByteArray>("ending");
    QTest::newRow("crlf") << QByteArray("\r\n");
    QTest::newRow("lf") << QByteArray("\n");
    QTest::newRow("cr") << QByteArray("\r");
}

// Every line length around the eight bytes the line finder looks at in one
// step, with the key on the last line of many.
void tst_ProfileFile::lineEndingsAreFoundInOnePass()
{
    QFETCH(QByteArray, ending);
    // Lengths 0 to 19 fall below, on and beyond both 8 and 16. The key prefix is three bytes up to
    // K9 and four from K10, which moves the endings to further offsets.
    for (int length = 0; length < 20; ++length) {
        QByteArray text = "[Config]" + ending;
        for (int line = 0; line < 40; ++line)
            text += "K" + QByteArray::number(line) + "=" + QByteArray(length, 'v') + ending;
        text += "BotName = x" + ending;
        // K39 is the last of the forty filler lines, so an ending missed or found too early above
        // it is likely to show here. At length 0 the value must be found and empty.
        QCOMPARE(configValue(text, "K39"), QByteArray(length, 'v'));
        QCOMPARE(configValue(text, "BotName"), QByteArray("x"));
        // QByteArray::replace changes its object in place, so the expected text is made from a
        // copy.
        QCOMPARE(editedText(text, {{"BotName", "y"}}), QByteArray(text).replace("BotName = x", "BotName = y"));
    }
}

// Supplies a main() with a QCoreApplication, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is defined in a source file, not a header.
QTEST_GUILESS_MAIN(tst_ProfileFile)
#include "tst_profilefile.moc"
