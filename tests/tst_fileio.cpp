#include "fileio.h"
#include "testfiles.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

class tst_FileIo : public QObject
{
    Q_OBJECT

private slots:
    void saveReplacesContents();
    void saveFailures_data();
    void saveFailures();
    void fullDiskLeavesOldFile();
    void modeIsKept_data();
    void modeIsKept();
    void ownerIsKeptForRoot();
    void symbolicLinkIsFollowed();
    void readStatus();
};

void tst_FileIo::saveReplacesContents()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("file.cfg");
    QVERIFY(writeFile(path, "old contents"));
    QVERIFY(saveFileAtomically(path, "new"));
    QCOMPARE(readFile(path), QByteArray("new"));
}

void tst_FileIo::saveFailures_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("reason");

    QTest::newRow("parent-is-a-file") << "parent-file" << "Not a directory";
    QTest::newRow("directory-in-place-of-the-file") << "directory" << "directory";
    QTest::newRow("parent-missing") << "no-parent" << "No such file or directory";
}

void tst_FileIo::saveFailures()
{
    QFETCH(QString, setup);
    QFETCH(QString, reason);

    QTemporaryDir dir;
    QString path = dir.filePath("file.cfg");
    if (setup == "parent-file") {
        QVERIFY(writeFile(dir.filePath("parent"), "x"));
        path = dir.filePath("parent/file.cfg");
    } else if (setup == "directory") {
        QVERIFY(QDir(dir.path()).mkdir("file.cfg"));
    } else {
        path = dir.filePath("missing/file.cfg");
    }
    const FileResult result = saveFileAtomically(path, "contents");
    QVERIFY(!result.ok);
    QVERIFY2(result.errorString.contains(QDir::toNativeSeparators(path)), qPrintable(result.errorString));
    QVERIFY2(result.errorString.contains(reason), qPrintable(result.errorString));
}

void tst_FileIo::fullDiskLeavesOldFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("file.cfg");
    const QByteArray old = "old contents that must survive";
    QVERIFY(writeFile(path, old));
    FileResult result;
    {
        FileSizeLimit limit(4);
        result = saveFileAtomically(path, QByteArray(4096, 'n'));
    }
    QVERIFY(!result.ok);
    QVERIFY2(result.errorString.contains("File too large"), qPrintable(result.errorString));
    QCOMPARE(readFile(path), old);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"file.cfg"});
}

void tst_FileIo::modeIsKept_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("0640") << 0640;
    QTest::newRow("0755") << 0755;
    QTest::newRow("0444-read-only") << 0444;
}

void tst_FileIo::modeIsKept()
{
    QFETCH(int, mode);
    QTemporaryDir dir;
    const QString path = dir.filePath("file.cfg");
    QVERIFY(writeFile(path, "old"));
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0);
    const FileResult result = saveFileAtomically(path, "new");
    if (!result.ok && ::geteuid() != 0)
        QSKIP("a read-only file cannot be replaced by its non-root owner");
    QVERIFY2(result.ok, qPrintable(result.errorString));
    struct stat st;
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 07777), mode);
}

void tst_FileIo::ownerIsKeptForRoot()
{
    if (::geteuid() != 0)
        QSKIP("only root can give a file to another user");
    QTemporaryDir dir;
    const QString path = dir.filePath("file.cfg");
    QVERIFY(writeFile(path, "old"));
    QCOMPARE(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
    QVERIFY(saveFileAtomically(path, "new"));
    struct stat st;
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
    QCOMPARE(st.st_uid, uid_t(65534));
    QCOMPARE(st.st_gid, gid_t(65534));
}

void tst_FileIo::symbolicLinkIsFollowed()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir("real"));
    const QString target = dir.filePath("real/file.cfg");
    const QString link = dir.filePath("file.cfg");
    QVERIFY(writeFile(target, "old"));
    QVERIFY(QFile::link("real/file.cfg", link));
    QVERIFY(saveFileAtomically(link, "new"));
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(readFile(target), QByteArray("new"));
}

void tst_FileIo::readStatus()
{
    QTemporaryDir dir;
    QCOMPARE(readFileBytes(dir.filePath("missing")).status, FileContents::Status::Missing);
    QVERIFY(writeFile(dir.filePath("file"), "abc"));
    const FileContents loaded = readFileBytes(dir.filePath("file"));
    QCOMPARE(loaded.status, FileContents::Status::Loaded);
    QCOMPARE(loaded.bytes, QByteArray("abc"));
    const FileContents directory = readFileBytes(dir.path());
    QCOMPARE(directory.status, FileContents::Status::Unreadable);
    QVERIFY(!directory.errorString.isEmpty());
}

QTEST_GUILESS_MAIN(tst_FileIo)
#include "tst_fileio.moc"
