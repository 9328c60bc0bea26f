/*
 * Checks the menu bar that MetronomeMenuController builds and the commands behind its items.
 * Nothing exists until install() is called; after that the tests read the items from the bar,
 * trigger them, and compare the model, the check mark or the window. The controller receives the
 * version information and the way an About panel is shown as functions, so a test can supply its
 * own data and record the panel instead of waiting for a user. Choosing About from the menu shows
 * the panel from the event loop, whereas showApplicationInformation() shows it before returning.
 */
#include "app/MetronomeMenuController.h"

#include "app/ApplicationInfo.h"
#include "testing/doubles/OfflineAudioDevice.h"
#include "testing/doubles/VirtualMainLoop.h"

#include <QAction>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

using namespace tavvik;

namespace {

// One row of the menu tree as the user sees it: a title (empty for a
// separator), its shortcut and whether it opens a submenu.
struct Row {
    QString title;
    QKeySequence shortcut;
    bool hasSubmenu = false;
};

// A default Row therefore equals a separator: no title, no shortcut and no submenu. That is what
// the bare braces in the expected list stand for.
std::vector<Row> rowsOf(const QMenu& menu)
{
    std::vector<Row> rows;
    for (const QAction* action : menu.actions()) {
        rows.push_back({action->isSeparator() ? QString() : action->text(), action->shortcut(),
                        action->menu() != nullptr});
    }
    return rows;
}

// Returns the first item whose text matches exactly, or null if there is none.
QAction* actionTitled(const QMenu& menu, const QString& title)
{
    for (QAction* action : menu.actions()) {
        if (action->text() == title) {
            return action;
        }
    }
    return nullptr;
}

// What the About panel showed, read in place of running it.
struct ShownAlert {
    QString title;
    QString text;
    QString informativeText;
    // Held as an image because images compare by content, whereas pixmaps have no such comparison.
    QImage icon;
    QStringList buttons;
    const QMessageBox* address = nullptr;
};

struct MenuRig {
    VirtualMainLoop loop;
    // Built on the loop above, so the loop must be declared first and is destroyed after the
    // model.
    std::shared_ptr<MetronomeModel> model =
        MetronomeModel::create(loop, std::make_unique<OfflineAudioDevice>());
    ApplicationInfo::Dictionary info;
    std::vector<ShownAlert> alerts;
    // Declared last because it takes the model and its lambdas reach info and alerts through this.
    // The rig must therefore stay at its address.
    MetronomeMenuController controller{
        model, [this] { return info; },
        [this](QMessageBox& alert) {
            // Copies everything while the panel is alive; the box itself is gone once the
            // controller has finished with it.
            ShownAlert shown{alert.windowTitle(),          alert.text(), alert.informativeText(),
                             alert.iconPixmap().toImage(), {},           &alert};
            for (QAbstractButton* button : alert.buttons()) {
                shown.buttons << button->text();
            }
            alerts.push_back(shown);
        }};

    // Usable only after install(), since there is no bar before it. Index 0 is the application
    // menu and 1 is Options.
    QMenu& menu(int index) const { return *controller.mainMenu()->actions().at(index)->menu(); }
};

} // namespace

// Lets the optional dictionary be a column of the About table.
Q_DECLARE_METATYPE(ApplicationInfo::Dictionary)

class MetronomeMenuControllerTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void installBuildsTheApplicationAndOptionsMenusItemForItem()
    {
        MenuRig rig;
        QVERIFY(!rig.controller.mainMenu());
        QVERIFY(!rig.controller.accentItem());
        rig.controller.install();
        QMenuBar* bar = rig.controller.mainMenu();
        QVERIFY(bar);
        QCOMPARE(bar->objectName(), QStringLiteral("MainMenu"));

        const QList<QAction*> top = bar->actions();
        // Checked before the two entries are indexed.
        QCOMPARE(top.size(), 2);
        QCOMPARE(top[0]->menu()->title(), QStringLiteral("Tavvik"));
        QCOMPARE(top[1]->menu()->title(), QStringLiteral("Options"));

        // Nine rows, three of them separators, in the order in which the user sees them.
        const std::vector<Row> expected{
            {"About Tavvik", {}, false},
            {},
            {"Services", {}, true},
            {},
            {"Hide Tavvik", QKeySequence(Qt::CTRL | Qt::Key_H), false},
            {"Hide Others", QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_H), false},
            {"Show All", {}, false},
            {},
            {"Quit Tavvik", QKeySequence(Qt::CTRL | Qt::Key_Q), false},
        };
        const std::vector<Row> rows = rowsOf(rig.menu(0));
        // The loop below indexes both lists by the length of the first, so equal lengths have to
        // be certain beforehand.
        QCOMPARE(rows.size(), expected.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            QCOMPARE(rows[i].title, expected[i].title);
            QCOMPARE(rows[i].shortcut, expected[i].shortcut);
            QCOMPARE(rows[i].hasSubmenu, expected[i].hasSubmenu);
        }
        QMenu* services = actionTitled(rig.menu(0), "Services")->menu();
        QCOMPARE(services->title(), QStringLiteral("Services"));
        // The submenu is present but has no entries of its own.
        QVERIFY(services->actions().isEmpty());

        const std::vector<Row> options = rowsOf(rig.menu(1));
        QCOMPARE(options.size(), std::size_t(1));
        QCOMPARE(options[0].title, QStringLiteral("Accent First Beat"));
        QVERIFY(options[0].shortcut.isEmpty());
        // The item handed out is the very one in the menu, so changing its mark changes what the
        // user sees.
        QCOMPARE(rig.controller.accentItem(), rig.menu(1).actions().front());
    }

    void accentItemTogglesTheModelAndItsCheckMark()
    {
        MenuRig rig;
        int signals = 0;
        // Counts the model's notices. One toggle must give exactly one, so a check mark that wrote
        // back to the model would be noticed.
        rig.model->objectWillChange().connect([&] { ++signals; });
        rig.controller.install();
        QAction* accent = rig.controller.accentItem();
        QVERIFY(accent->isCheckable());
        QVERIFY(accent->isChecked());

        // As a click on the item does.
        accent->trigger();
        QVERIFY(!rig.model->accentFirstBeat());
        // Qt flips a checkable item by itself before it reports the trigger. A handler that
        // flipped it once more would undo that, so the mark has to agree with the model.
        QVERIFY(!accent->isChecked());
        QCOMPARE(signals, 1);
        accent->trigger();
        QVERIFY(rig.model->accentFirstBeat());
        QVERIFY(accent->isChecked());
        QCOMPARE(signals, 2);

        // The action called directly, not through the item, keeps the mark too.
        rig.controller.toggleAccentFirstBeat();
        // Qt flips nothing on this path, so here the controller alone has to bring the mark into
        // line.
        QVERIFY(!rig.model->accentFirstBeat());
        QVERIFY(!accent->isChecked());
    }

    void theMarkFollowsTheModelAtInstall()
    {
        MenuRig rig;
        // Accent is on by default, so it is turned off before installing; a mark that merely
        // started checked would fail.
        rig.model->setAccentFirstBeat(false);
        rig.controller.install();
        QVERIFY(!rig.controller.accentItem()->isChecked());
    }

    void withTheItemGoneTheToggleStillChangesTheModel()
    {
        MenuRig rig;
        rig.controller.install();
        // Deleting the bar takes the item with it. The controller must then report null for both
        // instead of keeping dangling pointers.
        delete rig.controller.mainMenu();
        QVERIFY(!rig.controller.accentItem());
        QVERIFY(!rig.controller.mainMenu());
        // Must work without an item to mark: the model changes all the same.
        rig.controller.toggleAccentFirstBeat();
        QVERIFY(!rig.model->accentFirstBeat());
    }

    void aboutShowsNameAndVersionWithFallbacks_data()
    {
        QTest::addColumn<ApplicationInfo::Dictionary>("info");
        QTest::addColumn<QString>("informativeText");
        const QString shortKey = ApplicationInfo::shortVersionKey;
        const QString buildKey = ApplicationInfo::buildNumberKey;
        QTest::newRow("both present")
            << ApplicationInfo::Dictionary(QVariantMap{{shortKey, "2.3"}, {buildKey, "45"}})
            << "Version 2.3 (45)";
        // Holds no map at all, whereas the next row holds a map without the two keys. Both lead to
        // the same fallbacks, 1.0 and 1.
        QTest::newRow("no dictionary") << ApplicationInfo::Dictionary() << "Version 1.0 (1)";
        QTest::newRow("neither key") << ApplicationInfo::Dictionary(QVariantMap{{"CFBundleName", "Tavvik"}})
                                     << "Version 1.0 (1)";
        // Each value falls back on its own: the number 45 is not text, so the build becomes 1
        // while 2.3 is kept.
        QTest::newRow("build number is a number")
            << ApplicationInfo::Dictionary(QVariantMap{{shortKey, "2.3"}, {buildKey, 45}})
            << "Version 2.3 (1)";
        // QVariant could convert these bytes to text. The fallback shows that the stored type
        // decides, not whether a conversion exists.
        QTest::newRow("short version is bytes")
            << ApplicationInfo::Dictionary(QVariantMap{{shortKey, QByteArray("2.3")}, {buildKey, "45"}})
            << "Version 1.0 (45)";
        QTest::newRow("only the short version")
            << ApplicationInfo::Dictionary(QVariantMap{{shortKey, "2.3"}}) << "Version 2.3 (1)";
        // The keys are present here but carry nothing, which counts the same as absent.
        QTest::newRow("null values") << ApplicationInfo::Dictionary(
                                            QVariantMap{{shortKey, QVariant()}, {buildKey, QVariant()}})
                                     << "Version 1.0 (1)";
        // Text is shown as it is, even text that looks like a placeholder.
        QTest::newRow("placeholders in text")
            << ApplicationInfo::Dictionary(QVariantMap{{shortKey, "%2"}, {buildKey, "%1"}})
            << "Version %2 (%1)";
    }

    void aboutShowsNameAndVersionWithFallbacks()
    {
        QFETCH(ApplicationInfo::Dictionary, info);
        QFETCH(QString, informativeText);
        MenuRig rig;
        // The controller asks for the information through its lambda, so the row's data is in
        // place before About is chosen.
        rig.info = info;
        rig.controller.install();
        actionTitled(rig.menu(0), "About Tavvik")->trigger();
        // Shown from the event loop, once the trigger has returned.
        QCOMPARE(rig.alerts.size(), std::size_t(0));
        QCoreApplication::processEvents();
        // Guards the front() below, which needs at least one entry.
        QCOMPARE(rig.alerts.size(), std::size_t(1));
        const ShownAlert& alert = rig.alerts.front();
        QCOMPARE(alert.title, QStringLiteral("About Tavvik"));
        QCOMPARE(alert.text, QStringLiteral("Tavvik"));
        QCOMPARE(alert.informativeText, informativeText);
        // The program's own icon, as an informational panel carries it.
        QVERIFY(!alert.icon.isNull());
        // Both sides are rendered at the same size, since images of different sizes never compare
        // equal.
        QCOMPARE(alert.icon,
                 ApplicationInfo::icon()
                     .pixmap(MetronomeMenuController::aboutIconSize, MetronomeMenuController::aboutIconSize)
                     .toImage());
        QCOMPARE(alert.buttons, QStringList{"OK"});
    }

    void aboutMakesANewPanelEachTimeAndKeepsNone()
    {
        // Each showing marks its panel and watches it: a panel used again
        // would still carry the mark, and a panel kept would outlive the call.
        VirtualMainLoop loop;
        auto model = MetronomeModel::create(loop, std::make_unique<OfflineAudioDevice>());
        int shown = 0;
        int markedBefore = 0;
        QStringList texts;
        // A QPointer becomes null when its object is destroyed, which makes the end of each panel
        // visible without touching freed memory.
        std::vector<QPointer<QMessageBox>> panels;
        // Set up by hand instead of through MenuRig, because the showing function has to mark the
        // panel and not only read it.
        MetronomeMenuController controller{model, [] { return ApplicationInfo::infoDictionary(); },
                                           [&](QMessageBox& alert) {
                                               ++shown;
                                               // Looks for the mark before setting it, so only a
                                               // panel used a second time would count.
                                               markedBefore +=
                                                   alert.property("tavvikShown").isValid() ? 1 : 0;
                                               alert.setProperty("tavvikShown", true);
                                               texts << alert.informativeText();
                                               // What the user might leave behind in it.
                                               alert.setInformativeText(QStringLiteral("changed"));
                                               panels.emplace_back(&alert);
                                           }};
        QMainWindow window;
        controller.install();
        // The window takes ownership of the bar. It is declared after the controller and so
        // destroyed first, while the controller still exists.
        window.setMenuBar(controller.mainMenu());
        for (int i = 0; i < 3; ++i) {
            controller.showApplicationInformation();
            // Asked straight after the call, without a turn of the event loop, so a panel merely
            // scheduled for deletion would fail.
            QVERIFY2(panels.back().isNull(), "the About panel outlived its showing");
        }
        QCOMPARE(shown, 3);
        QCOMPARE(markedBefore, 0);
        const QString version =
            QStringLiteral("Version " TAVVIK_EXPECTED_SHORT_VERSION " (" TAVVIK_EXPECTED_BUILD_NUMBER ")");
        // A text left over from an earlier showing would appear here as "changed".
        QCOMPARE(texts, QStringList({version, version, version}));
    }

    // Shown for real: the title in the frame and both texts have their room.
    void aboutIsWideEnoughForItsTitleAndTexts()
    {
        VirtualMainLoop loop;
        auto model = MetronomeModel::create(loop, std::make_unique<OfflineAudioDevice>());
        // Set at the end of the lambda. A failed check in there returns from the lambda only, so
        // the flag shows that every check was reached.
        bool checked = false;
        MetronomeMenuController controller(
            model,
            [] {
                // Gives no build number, so the panel reads "Version 12.34.56 (1)", longer than
                // the default text.
                return ApplicationInfo::Dictionary(
                    QVariantMap{{ApplicationInfo::shortVersionKey, "12.34.56"}});
            },
            [&checked](QMessageBox& alert) {
                // Shown without blocking, so that it can be measured on screen and closed by the
                // lambda itself.
                alert.show();
                QVERIFY(QTest::qWaitForWindowExposed(&alert));
                const int titleWidth = alert.fontMetrics().horizontalAdvance(alert.windowTitle());
                // A frame's icon and its three buttons need more than the box's own guess.
                QVERIFY2(alert.width() >= titleWidth + 150, qPrintable(QString::number(alert.width())));
                // Covers every label in the box. Empty ones are skipped because they have no text
                // to cut off.
                for (const QLabel* label : alert.findChildren<QLabel*>()) {
                    if (!label->text().isEmpty()) {
                        QVERIFY2(label->width() >= label->sizeHint().width(), qPrintable(label->text()));
                    }
                }
                checked = true;
                alert.close();
            });
        controller.showApplicationInformation();
        QVERIFY(checked);
    }

    void theBuildSuppliesBothVersionValues()
    {
        const ApplicationInfo::Dictionary info = ApplicationInfo::infoDictionary();
        // Has to hold before the values are read, as the dictionary may be empty.
        QVERIFY(info);
        QCOMPARE(info->value(ApplicationInfo::shortVersionKey),
                 QVariant(QStringLiteral(TAVVIK_EXPECTED_SHORT_VERSION)));
        QCOMPARE(info->value(ApplicationInfo::buildNumberKey),
                 QVariant(QStringLiteral(TAVVIK_EXPECTED_BUILD_NUMBER)));
    }

    void shortcutsReachTheirCommands()
    {
        MenuRig rig;
        rig.controller.install();
        QMainWindow window;
        // Shortcuts in a menu act only within a window that holds the menu bar, so a real window
        // is needed.
        window.setMenuBar(rig.controller.mainMenu());
        window.resize(200, 100);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The spies are attached before any key is sent, so that no trigger is missed.
        QSignalSpy hideOthers(actionTitled(rig.menu(0), "Hide Others"), &QAction::triggered);
        QSignalSpy quit(actionTitled(rig.menu(0), "Quit Tavvik"), &QAction::triggered);

        // Linux cannot hide other programs: the command runs and changes nothing here.
        QTest::keyClick(&window, Qt::Key_H, Qt::ControlModifier | Qt::AltModifier);
        QCOMPARE(hideOthers.count(), 1);
        QVERIFY(!window.isMinimized());

        QTest::keyClick(&window, Qt::Key_H, Qt::ControlModifier);
        // Hiding shows up as a minimised window. The state comes from the window system, hence the
        // polling.
        QTRY_VERIFY(window.isMinimized());
        // Triggered directly, since this item has no shortcut.
        actionTitled(rig.menu(0), "Show All")->trigger();
        QTRY_VERIFY(!window.isMinimized());
        QVERIFY(window.isVisible());

        // Quitting itself is left to the end-to-end tests; here no loop runs.
        QTest::keyClick(&window, Qt::Key_Q, Qt::ControlModifier);
        QCOMPARE(quit.count(), 1);
        // None of the commands used here may open the About panel.
        QVERIFY(rig.alerts.empty());
    }
};

// Creates the application object that the menus and windows of these tests need.
QTEST_MAIN(MetronomeMenuControllerTest)
#include "MetronomeMenuControllerTest.moc"
