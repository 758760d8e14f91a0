/*
 * Builds the HelpWindow dialog and checks its texts, fixed size and OK button through its child
 * widgets.
 */
#include "app/HelpWindow.h"

#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextEdit>

namespace {

TEST(HelpWindowTest, ShowsProductVersionAndControls)
{
    HelpWindow about;
    EXPECT_EQ(about.objectName(), "HelpWindow");
    EXPECT_EQ(about.windowTitle(), "About");
    EXPECT_EQ(about.size(), QSize(276, 369));
    EXPECT_EQ(about.label->text(), "VELA RV/RW Emulator");
    EXPECT_TRUE(about.label->font().bold());
    EXPECT_EQ(about.label->font().pointSize(), 12);
    EXPECT_TRUE(about.version->text().startsWith("Version 5.06. "));
    // The build date follows in the compiler's form, which pads a day below ten with a space; the
    // pattern below therefore accepts a space in place of the day's first digit.
    EXPECT_TRUE(about.version->text().contains(QT_VERSION_STR));
    // The build date, in the compiler's "Mmm dd yyyy" form (this file may be built on another day).
    EXPECT_TRUE(QRegularExpression("<br>[A-Z][a-z]{2} [ 123][0-9] [0-9]{4}$").match(about.version->text()).hasMatch())
        << about.version->text().toStdString();
    EXPECT_TRUE(about.label_2->wordWrap());
    // Plain text drops the formatting, so the lines match whatever markup surrounds them.
    const QString help = about.textEdit->toPlainText();
    for (const char* line : {"Controls", "Spacebar - \"menu\" button emulation", "Enter, right arrow - \"enter\"",
                             "Escape, left arrow - \"esc\"", "Numeric 1 to 5 - F(1) to F(5) buttons emulation",
                             "A to J keys - move Sa to Sj switch right",
                             "Shift + A to J keys - move Sa to Sj switch left"})
        EXPECT_TRUE(help.contains(line)) << line;
    EXPECT_EQ(about.buttonBox->standardButtons(), QDialogButtonBox::Ok);
}

TEST(HelpWindowTest, OkHidesTheDialog)
{
    HelpWindow about;
    // A dialog that was never shown is not visible either, so without this the check after the
    // click would prove nothing.
    about.show();
    about.buttonBox->button(QDialogButtonBox::Ok)->click();
    EXPECT_FALSE(about.isVisible());
    // A new dialog's result is Rejected, so this shows that OK accepted it and did not merely hide
    // it.
    EXPECT_EQ(about.result(), QDialog::Accepted);
}

} // namespace
