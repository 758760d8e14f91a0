#include "app/FolderLock.h"
#include "app/FolderLockText.h"
#include "app/FolderLockWatch.h"
#include "app/MainWindow.h"
#include "settings/SharedLanguage.h"
#include "tests/support/TempDataDir.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSet>
#include <QStatusBar>
#include <QTextBrowser>
#include <QTimer>

#include <functional>

namespace {

const char* const cOTHER_LANGUAGES[] = {"cz", "de", "es", "fr", "it", "pt", "se", "zh"};

// A path with what looks like a place for a word in it: it must come out as it went in.
const QString cFOLDER = "/media/card %2/VELA-Atelon/Emulator";

struct Message
{
    FolderLockText text;
    int words;
    bool holder;
};

// Every message with the words its header comment promises.
const Message cMESSAGES[] = {
    {FolderLockText::CannotWrite, 2, false},    {FolderLockText::MovedAside, 2, false},
    {FolderLockText::CannotLock, 2, false},     {FolderLockText::Remade, 2, false},
    {FolderLockText::CannotRemake, 3, false},   {FolderLockText::WhatStoodMoved, 1, false},
    {FolderLockText::AlsoUsed, 1, true},        {FolderLockText::AlsoUsedCloned, 2, true},
    {FolderLockText::AlsoUsedShare, 2, true},   {FolderLockText::LockRemoved, 1, true},
    {FolderLockText::InUse, 1, true},           {FolderLockText::ReachesAs, 1, false},
    {FolderLockText::InUseCloned, 3, true},     {FolderLockText::InUseForeign, 3, true},
    {FolderLockText::AnotherProgram, 0, false}, {FolderLockText::Process, 2, false},
    {FolderLockText::ProcessOn, 3, false},      {FolderLockText::WindowTitle, 0, false},
    {FolderLockText::StartTitle, 0, false},
};

// A message as a pilot reads it. The holder's own words are tried where they are said: in the
// box of a held folder, with the folder its one word.
QString said(const Message& m, const QString& language, const QStringList& words, const FolderLockHolder& holder)
{
    switch (m.text) {
    case FolderLockText::AnotherProgram:
        return folderLockText(FolderLockText::InUse, language, {words[0]}, FolderLockHolder());
    case FolderLockText::Process:
        return folderLockText(FolderLockText::InUse, language, {words[0]}, {holder.name, holder.pid, true, QString()});
    case FolderLockText::ProcessOn:
        return folderLockText(FolderLockText::InUse, language, {words[0]}, holder);
    default:
        return folderLockText(m.text, language, words.mid(0, m.words), holder);
    }
}

bool holderPiece(FolderLockText text)
{
    return text == FolderLockText::AnotherProgram || text == FolderLockText::Process
           || text == FolderLockText::ProcessOn;
}

bool runUntil(const std::function<bool()>& done, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

} // namespace

// Each message of the lock in each built-in language: its own text, with every word it is given
// and the holder, and no place left unfilled; any other language reads English.
TEST(FolderLockTextTest, EveryMessageIsInEveryLanguage)
{
    const QStringList words = {cFOLDER, "/media/card/.lock.bad", "workbench.example"};
    const FolderLockHolder holder{"vela-emulator", 4242, false, "hangar.example"};
    for (const Message& m : cMESSAGES) {
        SCOPED_TRACE(static_cast<int>(m.text));
        const QString english = said(m, "en", words, holder);
        QSet<QString> seen{english};
        for (const char* code : cOTHER_LANGUAGES) {
            SCOPED_TRACE(code);
            const QString text = said(m, code, words, holder);
            EXPECT_FALSE(seen.contains(text)) << text.toStdString();
            seen.insert(text);
            QString rest = text;
            for (const QString& word : words.mid(0, holderPiece(m.text) ? 1 : m.words))
                EXPECT_TRUE(rest.contains(word)) << text.toStdString();
            const bool named = m.holder || m.text == FolderLockText::Process || m.text == FolderLockText::ProcessOn;
            const bool elsewhere = m.holder || m.text == FolderLockText::ProcessOn;
            for (const QString& word : {holder.name, QString("4242")})
                EXPECT_EQ(rest.contains(word), named) << text.toStdString();
            EXPECT_EQ(rest.contains(holder.host), elsewhere) << text.toStdString();
            for (const QString& word : words + QStringList{holder.name, holder.host})
                rest.remove(word);
            EXPECT_FALSE(rest.contains(QRegularExpression("%[0-9H]"))) << text.toStdString();
        }
        EXPECT_EQ(said(m, "xx", words, holder), english) << "an unknown language reads English";
    }
}

// Standard error reads the English that the lock wrote before its messages could be said in
// other languages: two messages one after the other, and each way a holder is named.
TEST(FolderLockTextTest, EnglishReadsAsBefore)
{
    FolderLockNote both;
    both.add(FolderLockText::MovedAside, {"/d/.lock", "/d/.lock.bad"});
    both.add(FolderLockText::CannotWrite, {"/d/.lock", "Permission denied"});
    EXPECT_EQ(both.english(),
              "Something that was no lock file stood at the name of the lock file /d/.lock and was moved to "
              "/d/.lock.bad. The lock file /d/.lock cannot be written (Permission denied): programs on other "
              "computers will not see that this one uses the data folder.");
    EXPECT_FALSE(both.text("zh").contains("。 ")) << "Chinese sentences follow each other without a space";

    const struct
    {
        FolderLockHolder holder;
        const char* said;
    } holders[] = {
        {{"vela-emulator", 4242, true, "here"}, "vela-emulator (process 4242)"},
        {{"vela-emulator", 4242, false, "far.example"}, "vela-emulator (process 4242 on far.example)"},
        {{"vela-emulator", 4242, false, ""}, "vela-emulator (process 4242 on )"},
        {{"", 4242, true, ""}, "another program (process 4242)"},
        {{"vela-emulator", 0, true, ""}, "vela-emulator"},
        {{"", 0, true, ""}, "another program"},
    };
    for (const auto& h : holders) {
        EXPECT_EQ(folderLockText(FolderLockText::AlsoUsed, "en", {"/d"}, h.holder),
                  QString("The data folder /d is now also used by %1. Quit one of the two: a model or the settings "
                          "that both change are saved apart.")
                      .arg(h.said));
    }
}

// A lock file removed while the program runs, then replaced by a folder: the window says so in
// the pilot's language as it is when the warning comes, title and all, and standard error keeps
// the English.
TEST(FolderLockTextTest, TheWindowSaysALockWarningInThePilotsLanguage)
{
    TempDataDir home;
    const QByteArray savedHome = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QByteArray(home.path().c_str()));
    const QString folder = QString::fromStdString(home.path()) + "/VELA-Atelon/Emulator";
    const QString file = QDir::toNativeSeparators(QDir(folder).filePath(FolderLock::cLOCK_FILE));
    {
        FolderLock lock(folder);
        ASSERT_EQ(lock.lock(), FolderLock::Locked);
        MainWindow window(nullptr, false);
        FolderLockWatch watch(lock, window, folder);
        const auto box = [&window] { return window.findChild<QMessageBox*>("folderLockBox"); };
        // Waits for the window to say what the lock found; standard error meanwhile into *said.
        const auto shown = [&](std::string* said) {
            testing::internal::CaptureStderr();
            const bool seen = runUntil([&] { return box() && box()->isVisible(); }, 30000);
            *said = testing::internal::GetCapturedStderr();
            return seen;
        };
        std::string said;

        setSharedLanguage("de");
        ASSERT_TRUE(QFile::remove(file));
        ASSERT_TRUE(shown(&said)) << "the warning reaches the window";
        const QString german = "Die Sperrdatei " + file + " des Datenordners " + folder
                               + " wurde entfernt oder geändert, während dieses Programm lief; sie wird neu angelegt.";
        EXPECT_EQ(box()->text(), german);
        EXPECT_EQ(box()->windowTitle(), "Sperre des Datenordners");
        EXPECT_EQ(window.statusBar()->currentMessage(), german);
        EXPECT_TRUE(window.findChild<QTextBrowser*>("dbgText")->toPlainText().endsWith(german + '\n'));
        EXPECT_NE(said.find(("The lock file " + file + " of the data folder " + folder
                             + " was removed or changed while this program ran; it is made again.\n")
                                .toStdString()),
                  std::string::npos)
            << said;
        EXPECT_EQ(QString::fromStdString(said).indexOf("Sperrdatei"), -1) << said;
        box()->done(QMessageBox::Ok);

        // The pilot changed the language meanwhile.
        setSharedLanguage("fr");
        ASSERT_TRUE(QFile::remove(file));
        ASSERT_TRUE(QDir().mkpath(file));
        ASSERT_TRUE(shown(&said)) << "the next warning reaches the window";
        FolderLockNote note;
        note.add(FolderLockText::Remade, {file, folder});
        note.add(FolderLockText::WhatStoodMoved, {file + ".bad"});
        EXPECT_TRUE(box()->text().startsWith("Le fichier de verrou " + file)) << box()->text().toStdString();
        EXPECT_EQ(box()->text(), note.text("fr"));
        EXPECT_EQ(box()->windowTitle(), "Verrou du dossier de données");
        EXPECT_EQ(window.statusBar()->currentMessage(), note.text("fr"));
        EXPECT_NE(said.find(note.english().toStdString() + '\n'), std::string::npos) << said;
        EXPECT_TRUE(note.english().endsWith(" What stood at its name was moved to " + file + ".bad."));
        box()->done(QMessageBox::Ok);
    }
    setSharedLanguage("en");
    qputenv("XDG_CONFIG_HOME", savedHome);
}
