/*
 * Runs checkProfileProperties() on the content of each file listed in the GV_FUZZ_CORPUS folder,
 * one data row per file and named after it. An empty result means the properties hold; a folder
 * that lists no files is itself a failure.
 */
#include "profileproperties.h"
#include "testfiles.h"

#include <QDir>
#include <QTest>

class tst_FuzzCorpus : public QObject
{
    Q_OBJECT

private slots:
    void propertiesHold_data();
    void propertiesHold();
};

void tst_FuzzCorpus::propertiesHold_data()
{
    QTest::addColumn<QString>("path");
    const QDir corpus(GV_FUZZ_CORPUS);
    const QStringList names = corpus.entryList(QDir::Files, QDir::Name);
    QVERIFY(!names.isEmpty());
    for (const QString &name : names)
        QTest::newRow(qPrintable(name)) << corpus.filePath(name);
}

void tst_FuzzCorpus::propertiesHold()
{
    QFETCH(QString, path);
    const QString failure = checkProfileProperties(readFile(path));
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

QTEST_GUILESS_MAIN(tst_FuzzCorpus)
#include "tst_fuzzcorpus.moc"
