/*
 * Tests how SectionReader finds the blocks of named sections in a text and tells entries from
 * other lines. Each data row holds a small file and the entries expected of it; the slot passes
 * the file to a free helper, which takes the first block found and keeps the lines isEntry()
 * accepts. A last test asks for three sections at once and checks header lines and byte ranges
 * directly.
 */
#include "sectionreader.h"

#include <QTest>

using Lines = QList<QByteArray>;

class tst_SectionReader : public QObject
{
    Q_OBJECT

private slots:
    void firstBlockEntries_data();
    void firstBlockEntries();
    void everyBlockOfEverySectionInOnePass();
};

namespace {

// The entries of the first block of section, as the bot reads them.
Lines firstBlockEntries(QByteArrayView section, QByteArrayView text)
{
    // blocks() answers with one list per name asked, so a single name makes front() the right one.
    // That list is empty when the text has no such header, and so is the result.
    const QList<SectionReader::Block> blocks = SectionReader::blocks({section}, text).front();
    Lines entries;
    if (!blocks.isEmpty()) {
        SectionReader::forEachLine(text, blocks.front(), [&](const TextLines::Line &line, int) {
            if (SectionReader::isEntry(line.text))
                entries.append(line.text.toByteArray());
        });
    }
    return entries;
}

} // namespace

void tst_SectionReader::firstBlockEntries_data()
{
    QTest::addColumn<QByteArray>("fileText");
    QTest::addColumn<Lines>("expected");

    QTest::newRow("program-layout") << QByteArray("[ADMINS]\r\n\r\nA1\r\nA2\r\n\r\n\r\n[FULL_MODS]\r\n\r\nM1\r\n")
                                    << Lines{"A1", "A2"};
    QTest::newRow("header-in-lower-case") << QByteArray("[admins]\nA1\n") << Lines{"A1"};
    QTest::newRow("header-in-mixed-case") << QByteArray("[AdMiNs]\nA1\n") << Lines{"A1"};
    QTest::newRow("lines-before-header-ignored") << QByteArray("stray\r\n[ADMINS]\r\nA1\r\n") << Lines{"A1"};
    QTest::newRow("other-section-ignored") << QByteArray("[ADMINS]\r\nA1\r\n[FULL_MODS]\r\nM1\r\n") << Lines{"A1"};
    // A bracket at the start of a line ends the block even with text after the tag, so A2 is no
    // longer an admin.
    QTest::newRow("bracket-tag-ends-section") << QByteArray("[ADMINS]\r\nA1\r\n[GV]Name\r\nA2\r\n") << Lines{"A1"};
    QTest::newRow("bracket-inside-a-name-is-a-name") << QByteArray("[ADMINS]\r\nName[GV]\r\nA2\r\n") << Lines{"Name[GV]", "A2"};
    QTest::newRow("second-block-is-not-read")
        << QByteArray("[ADMINS]\r\nA1\r\n[FULL_MODS]\r\nM1\r\n[admins]\r\nMallory\r\n") << Lines{"A1"};
    QTest::newRow("header-with-trailing-blank-is-only-a-header") << QByteArray("[ADMINS] \r\nA1\r\n") << Lines{"A1"};
    QTest::newRow("header-with-trailing-comment-is-only-a-header")
        << QByteArray(" [ADMINS] ; the admins\r\nA1\r\n") << Lines{"A1"};
    QTest::newRow("blank-and-comment-lines-are-no-names")
        << QByteArray("[ADMINS]\r\n\r\nA1\r\n \t\r\n; retired: A3\r\nA2\r\n") << Lines{"A1", "A2"};
    QTest::newRow("case-and-blanks-kept") << QByteArray("[ADMINS]\r\n  Mixed Case \r\n") << Lines{"  Mixed Case "};
    QTest::newRow("bytes-beyond-ascii-kept")
        << QByteArray("[ADMINS]\r\nJos\xC3\xA9\r\nRen\xE9\r\n") << Lines{"Jos\xC3\xA9", "Ren\xE9"};
    // A carriage return alone ends a line too, and the last line counts without any ending.
    QTest::newRow("lf-and-lone-cr") << QByteArray("[ADMINS]\nA1\rA2") << Lines{"A1", "A2"};
    QTest::newRow("empty-file") << QByteArray() << Lines{};
}

void tst_SectionReader::firstBlockEntries()
{
    QFETCH(QByteArray, fileText);
    QFETCH(Lines, expected);
    // The leading :: picks the free helper; the plain name would find this slot, which takes no
    // arguments.
    QCOMPARE(::firstBlockEntries("admins", fileText), expected);
}

void tst_SectionReader::everyBlockOfEverySectionInOnePass()
{
    const QByteArray text = "; list\n[ADMINS]\nA1\n\n[FULL_MODS]\nM1\n[Other]\nx\n[admins]\nMallory\n";
    const QList<QList<SectionReader::Block>> found = SectionReader::blocks({"admins", "full_mods", "half_mods"}, text);
    QCOMPARE(found.size(), 3);
    QCOMPARE(found[0].size(), 2);
    QCOMPARE(found[0][0].headerLine, 2);
    QCOMPARE(found[0][1].headerLine, 9);
    // The body runs from the byte after the header's line ending up to, but not including,
    // bodyEnd: here bytes 16 to 20, trailing blank line and all.
    QCOMPARE(text.sliced(found[0][0].bodyBegin, found[0][0].bodyEnd - found[0][0].bodyBegin), QByteArray("A1\n\n"));
    QCOMPARE(text.sliced(found[0][1].bodyBegin, found[0][1].bodyEnd - found[0][1].bodyBegin), QByteArray("Mallory\n"));
    // A block ends at any header, another section's too.
    QCOMPARE(text.sliced(found[1][0].bodyBegin, found[1][0].bodyEnd - found[1][0].bodyBegin), QByteArray("M1\n"));
    // A section without a header still has its own empty list, which keeps the results in step
    // with the names.
    QVERIFY(found[2].isEmpty());
}

QTEST_GUILESS_MAIN(tst_SectionReader)
#include "tst_sectionreader.moc"
