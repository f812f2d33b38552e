/*
 * Saves pictures of the program's windows as PNG files in the folder named by the first argument,
 * with exit code 0 only if the pictures it attempted were written. Windows are built on temporary
 * folders through SampleRuntime, which answers questions itself, and shoot shows and saves them.
 * The steps depend on their order: the main sample folder's galvor.cfg is altered midway, and the
 * font is changed for one picture and then put back. Once a picture fails, the later ones are
 * skipped.
 */
#include "fontscaledstyle.h"
#include "frmgvsettings.h"
#include "frmmain.h"
#include "frmmods.h"
#include "frmrotationeditor.h"
#include "runtime.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Works on a copy of the sample folder and declines the clean-up offer, so
// the settings window shows the sample file as shipped.
class SampleRuntime : public Runtime
{
public:
    explicit SampleRuntime(const QString &folder) : m_folder(folder) {}
    QString applicationFolder() const override { return m_folder; }
    // The answers here come at once and open no dialog, so a run never stops to wait for a user.
    Answer askYesNo(QWidget *, const Question &) override { return Answer::No; }
    // -1 is no valid index into the list of choices.
    int choose(QWidget *, const Question &, const QStringList &) override { return -1; }
    Closing askToSave(QWidget *, const Question &) override { return Closing::Cancel; }
    // Reports success without starting anything, and leaves the error text alone.
    bool startProgram(const QString &, QString *) override { return true; }
    void reportError(QWidget *, const QString &message) override { std::fprintf(stderr, "%s\n", qPrintable(message)); }

private:
    QString m_folder;
};

// Leaves the window open after the picture is taken. The file format follows from the path's
// suffix, and the result is both printed and returned.
bool shoot(QWidget *window, const QString &path)
{
    window->show();
    // Lets pending show and layout events be handled before the window is grabbed.
    QApplication::processEvents();
    const bool saved = window->grab().save(path);
    std::printf("%s %s\n", saved ? "wrote" : "could not write", qPrintable(path));
    return saved;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // A fixed look, so that the pictures do not change with the machine;
    // "native" keeps the platform's own style instead.
    const bool native = argc > 2 && qstrcmp(argv[2], "native") == 0;
    // The platform style's name is read before setStyle() replaces and deletes that style.
    QApplication::setStyle(new FontScaledStyle(native ? QApplication::style()->name() : QStringLiteral("Fusion")));
    const QString outputDir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(outputDir);

    QTemporaryDir folder;
    for (const char *name : {"galvor.cfg", "Moderators.cfg"})
        QFile::copy(QStringLiteral(GV_SAMPLE_DIR "/") + name, folder.filePath(name));
    SampleRuntime runtime(folder.path());

    const QDir out(outputDir);
    FrmMain main(runtime);
    FrmGvSettings settings(runtime);
    FrmMods moderators(runtime);
    FrmRotationEditor rotation(runtime);
    // The && chain stops at the first picture that fails, and the later steps carry the same
    // result on through ok.
    bool ok = shoot(&main, out.filePath("main.png")) && shoot(&settings, out.filePath("settings.png"))
        && shoot(&moderators, out.filePath("moderators.png")) && shoot(&rotation, out.filePath("rotation.png"));
    if (native)
        return ok ? 0 : 1;

    // GNOME's default size: the windows grow to fit it.
    const QFont designed = QApplication::font();
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 11));
    // Built after the font change so that its constructor already works with the larger font; the
    // windows above were built under the former one.
    FrmGvSettings largerSettings(runtime);
    ok = ok && shoot(&largerSettings, out.filePath("settings-11pt.png"));
    QApplication::setFont(designed);

    // What the window says of a file the bot will not read as it shows.
    QFile file(folder.filePath("galvor.cfg"));
    // Puts a word where the port number belongs and appends another [Config] section. The file is
    // closed between reading and writing because an open QFile cannot be opened again in another
    // mode. The altered file stays in the folder for the rest of the run.
    if (file.open(QIODevice::ReadOnly)) {
        QByteArray text = file.readAll().replace("IrcPort = 6667", "IrcPort = six") + "[Config]\r\nBotMode = LFDS\r\n";
        file.close();
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(text);
        file.close();
    }
    FrmGvSettings checkedSettings(runtime);
    ok = ok && shoot(&checkedSettings, out.filePath("settings-check.png"));

    // The findings window on a file with problems Fix mends, before and after.
    QTemporaryDir fixFolder;
    QFile::copy(QStringLiteral(GV_SAMPLE_DIR "/Moderators.cfg"), fixFolder.filePath(QStringLiteral("Moderators.cfg")));
    QFile fixable(fixFolder.filePath(QStringLiteral("galvor.cfg")));
    if (fixable.open(QIODevice::WriteOnly)) {
        // The content starts with a UTF-8 byte order mark, has a non-ASCII letter in the bot's
        // name, splits [Config] in two around another section and spells one key with a small
        // first letter. The r after \xBC ends the escape; a letter from a to f there would become
        // part of it.
        fixable.write("\xEF\xBB\xBF[Config]\r\nIrcServer = irc.example.net\r\nIrcPort = 6667\r\nBotName = J\xC3\xBCrgenBot\r\n"
                      "[Other]\r\nA = 1\r\n[Config]\r\nircAdminChannel = #admins\r\n");
        fixable.close();
    }
    SampleRuntime fixRuntime(fixFolder.path());
    FrmGvSettings fixSettings(fixRuntime);
    fixSettings.show();
    // Emitting the label's signal does what a click on its link would. The findings window is
    // looked up straight afterwards, so it has to exist by the time the emit returns.
    emit fixSettings.findChild<QLabel *>(QStringLiteral("lblFileCheck"))->linkActivated(QStringLiteral("#problems"));
    QWidget *findings = fixSettings.findChild<QWidget *>(QStringLiteral("frmFileCheck"));
    ok = ok && findings && shoot(findings, out.filePath(QStringLiteral("findings.png")));
    if (findings)
        findings->findChild<QPushButton *>(QStringLiteral("cmdFix"))->click();
    // Looked up again instead of reusing the earlier pointer, so the picture does not depend on
    // the click keeping the same window object.
    QWidget *fixed = fixSettings.findChild<QWidget *>(QStringLiteral("frmFileCheck"));
    ok = ok && fixed && shoot(fixed, out.filePath(QStringLiteral("findings-fixed.png")));

    // A first run, in a folder without galvor.cfg.
    QTemporaryDir emptyFolder;
    SampleRuntime firstRuntime(emptyFolder.path());
    FrmGvSettings firstRun(firstRuntime);
    ok = ok && shoot(&firstRun, out.filePath("first-run.png"));

    // The Test button's results, against an IRC server on this machine
    // (tools/ngircd-test-server.sh) at the port GV_IRC_TEST_PORT gives.
    if (const QString port = qEnvironmentVariable("GV_IRC_TEST_PORT"); !port.isEmpty()) {
        // This runtime's folder still holds the galvor.cfg altered above, so the port, among other
        // fields, is typed in anew before the test starts.
        FrmGvSettings tested(runtime);
        const std::pair<const char *, QString> fields[] = {{"txtIrcServer", QStringLiteral("127.0.0.1")},
                                                           {"txtIrcPort", port},
                                                           {"txtAdminChan", QStringLiteral("#admins")},
                                                           {"txtAdminPass", QStringLiteral("not-the-key")},
                                                           {"txtPubChan", QStringLiteral("#public")},
                                                           {"txtRemAdmIP", QStringLiteral("127.0.0.1")},
                                                           {"txtRemAdmPort", port}};
        for (const auto &[name, value] : fields)
            tested.findChild<QLineEdit *>(name)->setText(value);
        tested.findChild<QPushButton *>("cmdTestIrc")->click();
        auto *results = tested.findChild<QWidget *>("frmConnectionCheck");
        // Without a results window this is null, the waiting loop is skipped and ok becomes false
        // below.
        auto *progress = results ? results->findChild<QLabel *>("lblProgress") : nullptr;
        QElapsedTimer waited;
        waited.start();
        // The check runs in the background of the event loop, so events must be processed for the
        // text to reach "Done". After about 45 seconds the wait ends anyway and the window is
        // pictured as it then stands.
        while (progress && !progress->text().startsWith(QLatin1StringView("Done")) && waited.elapsed() < 45000)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        ok = ok && results && shoot(results, out.filePath("connection-check.png"));
    }

    return ok ? 0 : 1;
}
