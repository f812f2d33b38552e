#include "eightbittext.h"

#include <QTest>

class tst_EightBitText : public QObject
{
    Q_OBJECT

private slots:
    void detection_data();
    void detection();
    void everyWindows1252ByteRoundTrips();
    void utf8RoundTrips();
    void typedText_data();
    void typedText();
};

void tst_EightBitText::detection_data()
{
    QTest::addColumn<QByteArray>("fileBytes");
    QTest::addColumn<int>("encoding");

    QTest::newRow("ascii-only") << QByteArray("[Config]\r\nA = b\r\n") << int(EightBitText::Encoding::System);
    QTest::newRow("empty") << QByteArray() << int(EightBitText::Encoding::System);
    QTest::newRow("valid-utf8") << QByteArray("A = Caf\xC3\xA9\r\n") << int(EightBitText::Encoding::Utf8);
    QTest::newRow("windows-1252") << QByteArray("A = Caf\xE9\r\n") << int(EightBitText::Encoding::Windows1252);
    QTest::newRow("utf8-with-one-stray-byte") << QByteArray("A = Caf\xC3\xA9 \xE9\r\n") << int(EightBitText::Encoding::Windows1252);
}

void tst_EightBitText::detection()
{
    QFETCH(QByteArray, fileBytes);
    QFETCH(int, encoding);
    QCOMPARE(int(EightBitText::forFileBytes(fileBytes).encoding()), encoding);
}

void tst_EightBitText::everyWindows1252ByteRoundTrips()
{
    QByteArray all;
    for (int byte = 1; byte < 256; ++byte)
        all.append(char(byte));
    const EightBitText text(EightBitText::Encoding::Windows1252);
    const QString shown = text.toUnicode(all);
    QCOMPARE(shown.size(), all.size());
    QCOMPARE(shown.at(0x80 - 1), QChar(0x20AC));
    QCOMPARE(shown.at(0xE9 - 1), QChar(0xE9));
    QByteArray back;
    QVERIFY(text.fromUnicode(shown, &back));
    QCOMPARE(back, all);
}

void tst_EightBitText::utf8RoundTrips()
{
    const QByteArray value = "\xEF\xBB\xBFJos\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80";
    const EightBitText text = EightBitText::forFileBytes(value);
    QCOMPARE(text.encoding(), EightBitText::Encoding::Utf8);
    QByteArray back;
    QVERIFY(text.fromUnicode(text.toUnicode(value), &back));
    QCOMPARE(back, value);
}

void tst_EightBitText::typedText_data()
{
    QTest::addColumn<int>("encoding");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("storable");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("1252-e-acute") << int(EightBitText::Encoding::Windows1252) << QString::fromUtf8("é") << true << QByteArray("\xE9");
    QTest::newRow("1252-euro") << int(EightBitText::Encoding::Windows1252) << QString::fromUtf8("€") << true << QByteArray("\x80");
    QTest::newRow("1252-cannot-store-cyrillic") << int(EightBitText::Encoding::Windows1252) << QString::fromUtf8("Ж") << false << QByteArray();
    QTest::newRow("utf8-cyrillic") << int(EightBitText::Encoding::Utf8) << QString::fromUtf8("Ж") << true << QByteArray("\xD0\x96");
#ifdef Q_OS_WIN
    // The ANSI code page of a western Windows.
    QTest::newRow("system-code-page") << int(EightBitText::Encoding::System) << QString::fromUtf8("é") << true << QByteArray("\xE9");
#else
    QTest::newRow("system-on-utf8-desktop") << int(EightBitText::Encoding::System) << QString::fromUtf8("é") << true << QByteArray("\xC3\xA9");
#endif
}

void tst_EightBitText::typedText()
{
    QFETCH(int, encoding);
    QFETCH(QString, typed);
    QFETCH(bool, storable);
    QFETCH(QByteArray, bytes);

    QByteArray stored;
    QCOMPARE(EightBitText(EightBitText::Encoding(encoding)).fromUnicode(typed, &stored), storable);
    QCOMPARE(stored, bytes);
}

QTEST_GUILESS_MAIN(tst_EightBitText)
#include "tst_eightbittext.moc"
