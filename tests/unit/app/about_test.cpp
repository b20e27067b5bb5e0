// The About box, and the openers that create each dialog once and show it modally.
#include "app_fixture.h"
#include "dialogs/tfabout.h"
#include "lang/inifile.h"
#include "lang/messages.h"
#include "ui/widgets.h"

#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace {

using AboutTest = ShellTest;

// The default constructor shows the compiled-in version after the label's fixed prefix. The
// caption is the window's built-in title, a space, then the label's text.
TEST_F(AboutTest, NameLabelAndCaptionCarryTheCompiledInVersion)
{
    // The logo source returns a null image, so the logo band stays empty.
    TfAbout about([] { return QImage(); });
    EXPECT_EQ(about.appname->text(), QStringLiteral("Kestrava        Ver: 1.9.9.0"));
    EXPECT_EQ(about.windowTitle(), QStringLiteral("fAbout Kestrava        Ver: 1.9.9.0"));
    EXPECT_EQ(about.objectName(), QStringLiteral("fAbout"));
    EXPECT_TRUE(about.Button1->isDefault());
}

TEST_F(AboutTest, WithoutAVersionTheLabelKeepsItsOwnTextAfterThePrefix)
{
    {
        // An explicitly empty version leaves the label's own text, "Appname", after the prefix.
        TfAbout about([] { return QImage(); }, nullptr, QString());
        EXPECT_EQ(about.appname->text(), QStringLiteral("Kestrava        Ver: Appname"));
    }
    // the language file's text of the label, and its caption
    IniFile(Folder() + QStringLiteral("Kestrava.INI")).writeString("SETTINGS", "LANG", "English");
    // The program INI names the language, and the language file sits in the languages folder under
    // that name. LoadMessages must run after both exist, before the dialog is made.
    ASSERT_TRUE(QDir().mkpath(Folder() + QStringLiteral("languages")));
    IniFile english(Folder() + QStringLiteral("languages/English.INI"));
    english.writeString("fAbout", "Caption", "About");
    english.writeString("fAbout", "appname.Caption", "unknown");
    LoadMessages(Folder());
    TfAbout about([] { return QImage(); }, nullptr, QString());
    EXPECT_EQ(about.appname->text(), QStringLiteral("Kestrava        Ver: unknown"));
    // The translated caption "About" is followed by a space and the label's translated text.
    EXPECT_EQ(about.windowTitle(), QStringLiteral("About Kestrava        Ver: unknown"));
}

TEST_F(AboutTest, OpeningShowsTheMainWindowsLogoOrLeavesTheBandEmpty)
{
    // One pass with 34 pictures and one with none.
    for (int images : {34, 0}) {
        SCOPED_TRACE(images);
        // Clears the previous pass's database and pictures, so MakeDatabase starts from nothing.
        QFile::remove(DatabasePath(Folder()));
        QDir(dir.path() + QStringLiteral("/img")).removeRecursively();
        MakeDatabase(images);
        TfMain &w = CreateWindow();
        ASSERT_FALSE(w.StartFailed());
        // About() shows the dialog modally and would block. A zero-delay timer fires inside that
        // modal loop and accepts, so About() returns.
        QTimer::singleShot(0, &w, [&w] {
            if (w.AboutDialog()) w.AboutDialog()->accept();
        });
        w.About();
        auto *about = qobject_cast<TfAbout *>(w.AboutDialog());
        ASSERT_NE(about, nullptr);
        // Image 0 is filled with red value 0, so its index is 0. With no pictures the logo has
        // none, giving -1.
        EXPECT_EQ(ImageIndexOf(about->imgLogo->picture()), images ? 0 : -1);
        // Destroys the window before the next pass removes its database file.
        window.reset();
    }
}

// The settings factory counts calls, so a second opening can be shown to reuse the first dialog.
TEST_F(AboutTest, OpenerCreatesOnceShowsModallyAndOnlyRaisesAnOpenDialog)
{
    MakeDatabase();
    int created = 0;
    int nestedExecs = 0;
    bool inTrigger = false;
    MainWindowDeps deps = Deps();
    deps.makeSettings = [&](QWidget *owner) {
        ++created;
        return new QDialog(owner);
    };
    window = std::make_unique<TfMain>(std::move(deps));
    TfMain &w = *window;

    for (int opening = 0; opening < 2; ++opening) {
        // Runs inside the settings dialog's modal loop, once per opening.
        QTimer::singleShot(0, &w, [&] {
            QDialog *dialog = w.SettingsDialog();
            ASSERT_NE(dialog, nullptr);
            EXPECT_TRUE(dialog->isModal());
            // chosen again from the tray menu while open: brought to the front,
            // not shown modally a second time (that would run this timer inside)
            inTrigger = true;
            // This timer can only fire while inTrigger is true if triggering N2 ran an event loop,
            // that is, a nested modal show. After the trigger returns, the flag is false and the
            // timer does nothing.
            QTimer::singleShot(0, dialog, [&, dialog] {
                if (!inTrigger) return;
                ++nestedExecs;
                dialog->reject();
            });
            w.N2->trigger();
            inTrigger = false;
            // Accepting ends the modal loop, so the click below returns.
            dialog->accept();
        });
        // The click opens the dialog modally; the timer above runs inside that loop.
        emit w.imgSettings->clicked();
        EXPECT_FALSE(w.SettingsDialog()->isVisible());
    }
    // Two openings, one dialog.
    EXPECT_EQ(created, 1);
    EXPECT_EQ(w.SettingsDialog()->parent(), &w);

    // without a factory (a dialog not built yet) the opener does nothing
    w.LogFiles();
    // No makeLogFiles factory was given, so LogFiles() creates nothing.
    EXPECT_EQ(w.LogFilesDialog(), nullptr);
    // Checked once at the end, covering both openings.
    EXPECT_EQ(nestedExecs, 0);
}

} // namespace
