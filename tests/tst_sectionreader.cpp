#include "genlib.h"
#include "testfiles.h"

#include <QTemporaryDir>
#include <QTest>

using namespace GenLib;

class tst_SectionReader : public QObject
{
    Q_OBJECT

private slots:
    void readSection_data();
    void readSection();
    void namesPastTheTableAreDropped();
    void secondCallReplacesTheFirst();
    void missingFileLeavesTableEmpty();
    void unreadableFileIsReported();
};

static QList<QByteArray> filledSlots()
{
    QList<QByteArray> lines;
    for (const QByteArray &line : SectionLines) {
        if (!line.isEmpty())
            lines.append(line);
    }
    return lines;
}

void tst_SectionReader::readSection_data()
{
    QTest::addColumn<QByteArray>("fileText");
    QTest::addColumn<QList<QByteArray>>("expected");

    using Lines = QList<QByteArray>;
    QTest::newRow("program-layout") << QByteArray("[ADMINS]\r\n\r\nA1\r\nA2\r\n\r\n\r\n[FULL_MODS]\r\n\r\nM1\r\n") << Lines{"A1", "A2"};
    QTest::newRow("header-in-lower-case") << QByteArray("[admins]\nA1\n") << Lines{"A1"};
    QTest::newRow("header-in-mixed-case") << QByteArray("[AdMiNs]\nA1\n") << Lines{"A1"};
    QTest::newRow("lines-before-header-ignored") << QByteArray("stray\r\n[ADMINS]\r\nA1\r\n") << Lines{"A1"};
    QTest::newRow("other-section-ignored") << QByteArray("[ADMINS]\r\nA1\r\n[FULL_MODS]\r\nM1\r\n") << Lines{"A1"};
    QTest::newRow("bracket-tag-ends-section") << QByteArray("[ADMINS]\r\nA1\r\n[GV]Name\r\nA2\r\n") << Lines{"A1"};
    QTest::newRow("header-twice-collected-in-order") << QByteArray("[ADMINS]\r\nA1\r\n[FULL_MODS]\r\nM1\r\n[admins]\r\nA2\r\n") << Lines{"A1", "A2"};
    QTest::newRow("header-with-trailing-blank-is-collected") << QByteArray("[ADMINS] \r\nA1\r\n") << Lines{"[ADMINS] ", "A1"};
    QTest::newRow("blank-lines-leave-no-trace") << QByteArray("[ADMINS]\r\n\r\nA1\r\n\r\n\r\nA2\r\n") << Lines{"A1", "A2"};
    QTest::newRow("case-and-blanks-kept") << QByteArray("[ADMINS]\r\n  Mixed Case \r\n") << Lines{"  Mixed Case "};
    QTest::newRow("bytes-beyond-ascii-kept") << QByteArray("[ADMINS]\r\nJos\xC3\xA9\r\nRen\xE9\r\n") << Lines{"Jos\xC3\xA9", "Ren\xE9"};
    QTest::newRow("byte-order-mark-before-header") << QByteArray("\xEF\xBB\xBF[ADMINS]\r\nA1\r\n") << Lines{"A1"};
    QTest::newRow("lf-and-lone-cr") << QByteArray("[ADMINS]\nA1\rA2") << Lines{"A1", "A2"};
}

void tst_SectionReader::readSection()
{
    QFETCH(QByteArray, fileText);
    QFETCH(QList<QByteArray>, expected);

    QTemporaryDir dir;
    const QString path = dir.filePath("Moderators.cfg");
    QVERIFY(writeFile(path, fileText));
    QVERIFY(ReadSection("admins", path));
    QCOMPARE(filledSlots(), expected);
    // Filled from slot 0 on, with no gaps.
    for (int slot = 0; slot < expected.size(); ++slot)
        QCOMPARE(SectionLines[slot], expected[slot]);
}

void tst_SectionReader::namesPastTheTableAreDropped()
{
    QByteArray text = "[ADMINS]\r\n";
    for (int i = 0; i < 1005; ++i)
        text += "Name" + QByteArray::number(i) + "\r\n";
    QTemporaryDir dir;
    const QString path = dir.filePath("Moderators.cfg");
    QVERIFY(writeFile(path, text));
    QVERIFY(ReadSection("ADMINS", path));
    QCOMPARE(SectionLines.front(), QByteArray("Name0"));
    QCOMPARE(SectionLines.back(), QByteArray("Name999"));
    QCOMPARE(filledSlots().size(), 1000);
}

void tst_SectionReader::secondCallReplacesTheFirst()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Moderators.cfg");
    QVERIFY(writeFile(path, "[ADMINS]\r\nA1\r\nA2\r\n[HALF_MODS]\r\nH1\r\n"));
    QVERIFY(ReadSection("admins", path));
    QVERIFY(ReadSection("half_mods", path));
    QCOMPARE(filledSlots(), QList<QByteArray>{"H1"});
}

void tst_SectionReader::missingFileLeavesTableEmpty()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Moderators.cfg");
    QVERIFY(writeFile(path, "[ADMINS]\r\nA1\r\n"));
    QVERIFY(ReadSection("admins", path));
    QVERIFY(ReadSection("admins", dir.filePath("missing.cfg")));
    QVERIFY(filledSlots().isEmpty());
}

void tst_SectionReader::unreadableFileIsReported()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir("Moderators.cfg"));
    const FileResult result = ReadSection("admins", dir.filePath("Moderators.cfg"));
    QVERIFY(!result.ok);
    QVERIFY2(result.errorString.contains("Moderators.cfg"), qPrintable(result.errorString));
    QVERIFY(filledSlots().isEmpty());
}

QTEST_GUILESS_MAIN(tst_SectionReader)
#include "tst_sectionreader.moc"
