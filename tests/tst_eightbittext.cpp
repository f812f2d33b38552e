#include "eightbittext.h"

#include <QTest>

class tst_EightBitText : public QObject
{
    Q_OBJECT

private slots:
    void codePageOfLocale_data();
    void codePageOfLocale();
    void localeVariablesInTheirOrder();
    void typedText_data();
    void typedText();
};

void tst_EightBitText::codePageOfLocale_data()
{
    QTest::addColumn<QByteArray>("locale");
    QTest::addColumn<QByteArray>("codePage");

    // A locale that names no language falls back to windows-1252, as do the Western European ones.
    QTest::newRow("c") << QByteArray("C") << QByteArray("windows-1252");
    QTest::newRow("c-utf8") << QByteArray("C.UTF-8") << QByteArray("windows-1252");
    QTest::newRow("english") << QByteArray("en_US.UTF-8") << QByteArray("windows-1252");
    QTest::newRow("german") << QByteArray("de_DE.UTF-8") << QByteArray("windows-1252");
    QTest::newRow("polish") << QByteArray("pl_PL.UTF-8") << QByteArray("windows-1250");
    QTest::newRow("russian") << QByteArray("ru_RU.UTF-8") << QByteArray("windows-1251");
    QTest::newRow("greek") << QByteArray("el_GR.UTF-8") << QByteArray("windows-1253");
    QTest::newRow("japanese") << QByteArray("ja_JP.UTF-8") << QByteArray("Shift_JIS");
    QTest::newRow("language-alone") << QByteArray("ru") << QByteArray("windows-1251");
    QTest::newRow("modifier") << QByteArray("de_DE@euro") << QByteArray("windows-1252");
    // For Chinese the language is not enough: zh gives Big5 or GBK depending on the territory
    // after the underscore.
    QTest::newRow("taiwan") << QByteArray("zh_TW.UTF-8") << QByteArray("Big5");
    QTest::newRow("china") << QByteArray("zh_CN.UTF-8") << QByteArray("GBK");
    // The language must match as a whole. "p" begins "pl", yet must not get Polish's windows-1250,
    // so the fallback is expected.
    QTest::newRow("not-a-prefix-of-another-language") << QByteArray("p_XX") << QByteArray("windows-1252");
}

void tst_EightBitText::codePageOfLocale()
{
    QFETCH(QByteArray, locale);
    QFETCH(QByteArray, codePage);
    QCOMPARE(codePageForLocale(locale), codePage);
}

// The locale's variables count as the C library counts them: LC_ALL over
// LC_CTYPE over LANG.
void tst_EightBitText::localeVariablesInTheirOrder()
{
#ifdef Q_OS_WIN
    QSKIP("On Windows the bot's code page is the system's");
#endif
    const QList<QByteArray> names = {"LC_ALL", "LC_CTYPE", "LANG"};
    QList<QByteArray> saved;
    for (const QByteArray &name : names)
        saved.append(qgetenv(name.constData()));
    qputenv("LANG", "pl_PL.UTF-8");
    qputenv("LC_CTYPE", "ru_RU.UTF-8");
    qputenv("LC_ALL", "el_GR.UTF-8");
    const QByteArray all = EightBitText().encodingName().toLatin1();
    qunsetenv("LC_ALL");
    const QByteArray ctype = EightBitText().encodingName().toLatin1();
    qunsetenv("LC_CTYPE");
    const QByteArray lang = EightBitText().encodingName().toLatin1();
    for (qsizetype i = 0; i < names.size(); ++i)
        saved[i].isNull() ? qunsetenv(names[i].constData()) : qputenv(names[i].constData(), saved[i]);
    QCOMPARE(all, QByteArray("Windows-1253"));
    QCOMPARE(ctype, QByteArray("Windows-1251"));
    QCOMPARE(lang, QByteArray("Windows-1250"));
}

void tst_EightBitText::typedText_data()
{
    QTest::addColumn<QByteArray>("codePage");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("storable");
    QTest::addColumn<QByteArray>("stored");

    // The typed text is spelled in UTF-8 and the stored bytes in hex, so the single byte E9 is
    // compared with an é that takes two bytes in this source.
    QTest::newRow("1252-e-acute") << QByteArray("windows-1252") << QString::fromUtf8("Café") << true << QByteArray("Caf\xE9");
    QTest::newRow("1252-euro") << QByteArray("windows-1252") << QString::fromUtf8("€") << true << QByteArray("\x80");
    QTest::newRow("1252-cannot-store-cyrillic") << QByteArray("windows-1252") << QString::fromUtf8("Ж") << false << QByteArray();
    QTest::newRow("1251-cyrillic") << QByteArray("windows-1251") << QString::fromUtf8("Ж") << true << QByteArray("\xC6");
    QTest::newRow("1250-polish") << QByteArray("windows-1250") << QString::fromUtf8("ł") << true << QByteArray("\xB3");
    QTest::newRow("1253-greek") << QByteArray("windows-1253") << QString::fromUtf8("Ω") << true << QByteArray("\xD9");
    QTest::newRow("932-japanese") << QByteArray("Shift_JIS") << QString::fromUtf8("日") << true << QByteArray("\x93\xFA");
}

void tst_EightBitText::typedText()
{
    QFETCH(QByteArray, codePage);
    QFETCH(QString, typed);
    QFETCH(bool, storable);
    QFETCH(QByteArray, stored);

#ifdef Q_OS_WIN
    // A skip ends this row alone, so on Windows the rows for the system's own code page still run.
    if (codePage != botCodePage())
        QSKIP("Qt for Windows converts only the system's own code page");
#endif
    const EightBitText text(codePage);
    QByteArray bytes;
    // The return value says whether the whole text fits the code page. When it does not, the bytes
    // are left unexamined, so nothing here promises what they hold.
    QCOMPARE(text.fromUnicode(typed, &bytes), storable);
    if (!storable)
        return;
    QCOMPARE(bytes, stored);
    QCOMPARE(text.toUnicode(bytes), typed);
}

QTEST_GUILESS_MAIN(tst_EightBitText)
#include "tst_eightbittext.moc"
