#include "sectionreader.h"

#include <QTest>

using Lines = QList<QByteArray>;

class tst_SectionReader : public QObject
{
    Q_OBJECT

private slots:
    void entries_data();
    void entries();
    void everySectionInOnePass();
};

void tst_SectionReader::entries_data()
{
    QTest::addColumn<QByteArray>("fileText");
    QTest::addColumn<Lines>("expected");

    QTest::newRow("program-layout") << QByteArray("[ADMINS]\r\n\r\nA1\r\nA2\r\n\r\n\r\n[FULL_MODS]\r\n\r\nM1\r\n") << Lines{"A1", "A2"};
    QTest::newRow("header-in-lower-case") << QByteArray("[admins]\nA1\n") << Lines{"A1"};
    QTest::newRow("header-in-mixed-case") << QByteArray("[AdMiNs]\nA1\n") << Lines{"A1"};
    QTest::newRow("lines-before-header-ignored") << QByteArray("stray\r\n[ADMINS]\r\nA1\r\n") << Lines{"A1"};
    QTest::newRow("other-section-ignored") << QByteArray("[ADMINS]\r\nA1\r\n[FULL_MODS]\r\nM1\r\n") << Lines{"A1"};
    QTest::newRow("bracket-tag-ends-section") << QByteArray("[ADMINS]\r\nA1\r\n[GV]Name\r\nA2\r\n") << Lines{"A1"};
    QTest::newRow("header-twice-collected-in-order") << QByteArray("[ADMINS]\r\nA1\r\n[FULL_MODS]\r\nM1\r\n[admins]\r\nA2\r\n") << Lines{"A1", "A2"};
    QTest::newRow("header-with-trailing-blank-is-only-a-header") << QByteArray("[ADMINS] \r\nA1\r\n") << Lines{"A1"};
    QTest::newRow("header-with-trailing-comment-is-only-a-header") << QByteArray(" [ADMINS] ; the admins\r\nA1\r\n") << Lines{"A1"};
    QTest::newRow("blank-lines-leave-no-trace") << QByteArray("[ADMINS]\r\n\r\nA1\r\n\r\n\r\nA2\r\n") << Lines{"A1", "A2"};
    QTest::newRow("case-and-blanks-kept") << QByteArray("[ADMINS]\r\n  Mixed Case \r\n") << Lines{"  Mixed Case "};
    QTest::newRow("bytes-beyond-ascii-kept") << QByteArray("[ADMINS]\r\nJos\xC3\xA9\r\nRen\xE9\r\n") << Lines{"Jos\xC3\xA9", "Ren\xE9"};
    QTest::newRow("byte-order-mark-before-header") << QByteArray("\xEF\xBB\xBF[ADMINS]\r\nA1\r\n") << Lines{"A1"};
    QTest::newRow("lf-and-lone-cr") << QByteArray("[ADMINS]\nA1\rA2") << Lines{"A1", "A2"};
    QTest::newRow("empty-file") << QByteArray() << Lines{};
}

void tst_SectionReader::entries()
{
    QFETCH(QByteArray, fileText);
    QFETCH(Lines, expected);
    QCOMPARE(SectionReader::entries({"admins"}, fileText), QList<Lines>{expected});
}

void tst_SectionReader::everySectionInOnePass()
{
    QByteArray text = "[ADMINS]\r\n";
    for (int i = 0; i < 1005; ++i)
        text += "Name" + QByteArray::number(i) + "\r\n";
    text += "[HALF_MODS]\r\nH1\r\n[ADMINS][FULL_MODS]\r\nBoth\r\n";

    const QList<Lines> found = SectionReader::entries({"admins", "full_mods", "half_mods"}, text);
    QCOMPARE(found.size(), 3);
    QCOMPARE(found[0].size(), 1006);
    QCOMPARE(found[0].front(), QByteArray("Name0"));
    QCOMPARE(found[0].back(), QByteArray("Both"));
    QCOMPARE(found[1], Lines{"Both"});
    QCOMPARE(found[2], Lines{"H1"});
}

QTEST_GUILESS_MAIN(tst_SectionReader)
#include "tst_sectionreader.moc"
