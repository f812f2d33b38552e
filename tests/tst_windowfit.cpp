/*
 * Checks that texts in the program's windows are not cut over a range of styles and font sizes,
 * and that windows open whole on the screen and beside their anchor. The widest test,
 * everyTextFits, takes a window factory from its data row, builds the window under the row's style
 * and font, and then measures the controls that formControls collects. Two smaller tests check
 * what it relies on, showsWholeText and FontScaledStyle. Style and font are application-wide
 * state, so they are set before the window is built.
 */
#include "fakeruntime.h"
#include "wrappushbutton.h"
#include "fontscaledstyle.h"
#include "fixedwindow.h"
#include "frmgvsettings.h"
#include "frmmain.h"
#include "frmmods.h"
#include "frmrotationeditor.h"
#include "testfiles.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QStyle>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QPushButton>
#include <QCheckBox>
#include <QRadioButton>
#include <QStyleOption>
#include <QHash>
#include <QTest>

#include <functional>
#include <memory>

using WindowFactory = std::function<QWidget *(Runtime &)>;
// Registers the factory type with Qt's meta-type system, so that a test table column can carry it
// from addColumn to QFETCH.
Q_DECLARE_METATYPE(WindowFactory)

class tst_WindowFit : public QObject
{
    Q_OBJECT

private slots:
    void cutTextIsSeen();
    void indicatorsGrowWithTheFont_data();
    void indicatorsGrowWithTheFont();
    void everyTextFits_data();
    void everyTextFits();
    void windowOutsideTheScreenIsBroughtIn();
    void windowIsShownBesideItsAnchor_data();
    void windowIsShownBesideItsAnchor();
    void cleanup();
};

namespace {

// The controls of a form in view: the window's children and those of its
// frames.
QList<QWidget *> formControls(QWidget *parent)
{
    QList<QWidget *> controls;
    for (QWidget *child : parent->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        // Dialogs owned by the window are children too, but have their own geometry. isHidden() is
        // false for a child that only waits for its window to be shown, so this also works on a
        // window not yet on screen; isVisible() would not.
        if (child->isWindow() || child->isHidden())
            continue;
        controls << child;
        if (qobject_cast<QGroupBox *>(child))
            controls << formControls(child);
    }
    return controls;
}

// The size a window was drawn at, at Qt's default font.
QSize designSize(const QWidget *window)
{
    // Keyed by object name. A name missing here yields an invalid QSize of -1 by -1, which loses
    // each qMax in everyTextFits, so the screen alone then sets the limit.
    static const QHash<QString, QSize> designs
        = {{"frmMain", {525, 211}}, {"frmGvSettings", {806, 393}}, {"frmMods", {570, 338}}, {"frmRotationEditor", {634, 412}}};
    return designs.value(window->objectName());
}

} // namespace

// Qt Test finds this slot by its name and calls it after each test function, once per data row,
// also when the row failed.
void tst_WindowFit::cleanup()
{
    QApplication::setFont(QFont());
}

// Shows that showsWholeText can give both answers. If it always returned true, everyTextFits could
// not notice a cut caption.
void tst_WindowFit::cutTextIsSeen()
{
    // The pixel sizes below only mean something for a known font: at 81 px the text needs more
    // lines than 25 px can hold, at 200 px it does not.
    QApplication::setFont(QFont("DejaVu Sans", 9));
    QLabel label("Remote Admin Password:");
    label.setWordWrap(true);
    label.setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label.resize(81, 25);
    QVERIFY(!showsWholeText(&label));
    label.resize(200, 25);
    QVERIFY(showsWholeText(&label));
}

void tst_WindowFit::indicatorsGrowWithTheFont_data()
{
    QTest::addColumn<QString>("style");
    // The keys are the styles installed on this machine, so the number of rows varies. Only the
    // row's label is lower-cased; the value keeps its spelling.
    for (const QString &style : QStyleFactory::keys())
        QTest::newRow(qPrintable(style.toLower())) << style;
}

void tst_WindowFit::indicatorsGrowWithTheFont()
{
    QFETCH(QString, style);
    // Declared before the widgets and so destroyed after them. QWidget::setStyle() does not take
    // ownership, and the widgets must not outlive their style.
    FontScaledStyle scaled(style);
    QCheckBox box("Enable Oper?");
    box.setStyle(&scaled);
    box.setFont(QFont("DejaVu Sans", 9));
    const int small = scaled.pixelMetric(QStyle::PM_IndicatorWidth, nullptr, &box);
    box.setFont(QFont("DejaVu Sans", 16));
    const int large = scaled.pixelMetric(QStyle::PM_IndicatorWidth, nullptr, &box);
    // The font grows by 16/9, about 1.78 times; asking for 1.5 leaves room for rounding. The
    // division is an integer one: a small indicator of 13 px requires 39 / 2 = 19 px.
    QVERIFY2(large >= small * 3 / 2, qPrintable(QStringLiteral("%1 -> %2").arg(small).arg(large)));
    QRadioButton option("Auth with Q?");
    option.setStyle(&scaled);
    option.setFont(box.font());
    // Here the radio button's height at 16 points is held against the check box's width at 9
    // points, so simply being larger is enough.
    QCOMPARE(scaled.pixelMetric(QStyle::PM_ExclusiveIndicatorHeight, nullptr, &option) > small, true);
}

void tst_WindowFit::everyTextFits_data()
{
    QTest::addColumn<QString>("style");
    QTest::addColumn<int>("points");
    QTest::addColumn<WindowFactory>("window");

    // Factories instead of finished windows, because the table is filled before everyTextFits sets
    // the row's style and font.
    const QList<QPair<const char *, WindowFactory>> windows = {
        {"main", [](Runtime &runtime) -> QWidget * { return new FrmMain(runtime); }},
        {"settings", [](Runtime &runtime) -> QWidget * { return new FrmGvSettings(runtime); }},
        {"moderators", [](Runtime &runtime) -> QWidget * { return new FrmMods(runtime); }},
        {"rotation", [](Runtime &runtime) -> QWidget * { return new FrmRotationEditor(runtime); }},
    };
    for (const QString &style : QStyleFactory::keys()) {
        for (const int points : {9, 10, 11, 12, 14, 16, 28}) {
            for (const auto &[name, factory] : windows) {
                // Seven sizes and four windows make 28 rows for a style, with labels such as
                // fusion-9pt-main.
                QTest::addRow("%s-%dpt-%s", qPrintable(style.toLower()), points, name) << style << points << factory;
            }
        }
    }
}

void tst_WindowFit::everyTextFits()
{
    QFETCH(QString, style);
    QFETCH(int, points);
    QFETCH(WindowFactory, window);

    // The windows work on copies, so the sample files stay untouched. The folder is declared
    // before the runtime and the window, and is therefore removed after both are gone.
    QTemporaryDir dir;
    for (const char *name : {"galvor.cfg", "Moderators.cfg"})
        QVERIFY(QFile::copy(QStringLiteral(GV_SAMPLE_DIR "/") + name, dir.filePath(name)));
    FakeRuntime runtime(dir.path());
    runtime.answer = Runtime::Answer::No;
    // The application takes ownership of the style, so nothing here deletes it.
    QApplication::setStyle(new FontScaledStyle(style));
    QApplication::setFont(QFont("DejaVu Sans", points));

    const std::unique_ptr<QWidget> shown(window(runtime));
    // A window too large for the screen is made to fit it, as far as its
    // design and its style's controls allow: smaller than the screen, or
    // in the desktop's own font, which shrinking could not help.
    const QSize room = shown->screen()->availableGeometry().size();
    // The limit is the larger of screen and design, for width and height separately. On an 800 by
    // 600 screen the settings window, designed at 806 by 393, may be 806 wide and 600 high.
    const bool fits = shown->width() <= qMax(room.width(), designSize(shown.get()).width())
        && shown->height() <= qMax(room.height(), designSize(shown.get()).height());
    // A window over the limit passes only while its font still has the row's size; once the font
    // has been made smaller, the window has to fit. Fusion rows get no such exception below.
    QVERIFY2(fits || shown->font().pointSize() == points, qPrintable(shown->objectName()));
    if (style == "Fusion")
        QVERIFY2(fits, qPrintable(shown->objectName()));
    for (QWidget *control : formControls(shown.get())) {
        QVERIFY2(showsWholeText(control), qPrintable(control->objectName()));
        QVERIFY2(shown->rect().contains(control->geometry()), qPrintable(control->objectName()));
        // At least 4 px between a caption, where it is painted, and its
        // button's edges: a plain button's in the style's contents area, a
        // wrapping one's in its caption area.
        if (const auto *button = qobject_cast<const QPushButton *>(control)) {
            QStyleOptionButton option;
            // initFrom() takes over the state, rectangle and font metrics of any widget, but knows
            // nothing of captions, so the text is set separately.
            option.initFrom(button);
            option.text = button->text();
            const bool wraps = button->inherits("WrapPushButton");
            const QRect area = wraps ? WrapPushButton::captionArea(button, option)
                                     : button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
            // The text is centred in the area, so one that is too wide sticks out on both sides
            // and fails the contains() check. TextShowMnemonic keeps the ampersand of a shortcut
            // from being measured as a character.
            const QRect text = button->fontMetrics().boundingRect(
                area, Qt::AlignCenter | Qt::TextShowMnemonic | (wraps ? Qt::TextWordWrap : 0), button->text());
            QVERIFY2(area.contains(text), qPrintable(control->objectName()));
            // QRect::right() is the last column inside the rectangle, hence the extra 1. In a 100
            // px button, text from 4 to 95 leaves 100 - 95 - 1 = 4 px and just passes.
            QVERIFY2(text.left() >= 4 && button->width() - text.right() - 1 >= 4, qPrintable(control->objectName()));
        }
    }
}

// A window the system would place partly outside the screen is shown whole.
void tst_WindowFit::windowOutsideTheScreenIsBroughtIn()
{
    QWidget window;
    window.resize(200, 100);
    const QRect room = window.screen()->availableGeometry();
    // At 200 by 100, this position leaves 149 px of the width and 79 px of the height outside the
    // available area, even without a frame.
    window.move(room.right() - 50, room.bottom() - 20);
    showInFront(&window);
    // The frame drawn by the window system may only be known once the window is on screen, and
    // frameGeometry() below includes it.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY2(room.contains(window.frameGeometry()),
             qPrintable(QStringLiteral("%1,%2 %3x%4")
                            .arg(window.frameGeometry().x())
                            .arg(window.frameGeometry().y())
                            .arg(window.frameGeometry().width())
                            .arg(window.frameGeometry().height())));
}

void tst_WindowFit::windowIsShownBesideItsAnchor_data()
{
    QTest::addColumn<bool>("roomOnTheRight");
    QTest::newRow("right") << true;
    QTest::newRow("left, where the right has no room") << false;
}

// A window that shows results of another comes beside it, not over it.
void tst_WindowFit::windowIsShownBesideItsAnchor()
{
    QFETCH(bool, roomOnTheRight);
    QWidget anchor;
    anchor.resize(200, 150);
    const QRect room = anchor.screen()->availableGeometry();
    // The first position leaves 20 px on the left and the rest of the screen on the right. The
    // second leaves about 100 px on the right, too little for the 220 px window.
    anchor.move(roomOnTheRight ? room.left() + 20 : room.right() - 300, room.top() + 40);
    anchor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&anchor));
    QWidget window;
    window.resize(220, 120);
    showBeside(&window, &anchor);
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QRect shown = window.frameGeometry();
    const QRect beside = anchor.frameGeometry();
    QVERIFY(!shown.intersects(beside));
    QVERIFY(room.contains(shown));
    // One comparison serves both rows: as the two frames do not overlap and share their top edge,
    // a window that is not to the right must be to the left.
    QCOMPARE(shown.left() > beside.right(), roomOnTheRight);
    QCOMPARE(shown.top(), beside.top());
}

// The class is declared in a .cpp file, so its moc output has to be included after it, as the last
// line does.
QTEST_MAIN(tst_WindowFit)
#include "tst_windowfit.moc"
