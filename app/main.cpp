/*
 * Starts the Qt application and hands it to the emulator window, turning a failed start of the
 * window system into one readable line on stderr. While QApplication is constructed, startHandler
 * stores Qt's messages in startMessages; a fatal one makes noWindowReason search them for a cause
 * and ends the process. After a successful start, main puts the earlier handler back and replays
 * what was stored.
 */
#include "app/DataFolder.h"
#include "app/FolderLock.h"
#include "app/FolderStart.h"
#include "app/WindowRun.h"

#include <QApplication>
#include <QLocale>
#include <QRegularExpression>

#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {

// Qt's messages while the window system starts are held back: where none can be started, Qt ends
// the program with an abort and advice that does not fit, and the pilot gets this program's
// words and status 1 instead.
std::vector<std::pair<QtMsgType, QString>> startMessages;
QtMessageHandler qtHandler = nullptr;

// Tries the causes from specific to general: a missing plugin, a display that does not answer,
// then the first stored message. The fatal text itself only supplies the list of installed
// plugins.
QString noWindowReason(const QString& fatal)
{
    QString said;
    for (const auto& message : startMessages)
        said += message.second + '\n';
    const QRegularExpression missing("Could not find the Qt platform plugin \"([^\"]*)\"");
    const QRegularExpressionMatch plugin = missing.match(said);
    if (plugin.hasMatch()) {
        // The lazy group leaves out the closing full stop: "Available platform plugins are:
        // offscreen, xcb." gives "offscreen, xcb". Without a match the capture is empty and the
        // list is omitted.
        const QRegularExpression available("Available platform plugins are: ([^\n]*?)\\.?\n?$");
        const QString installed = available.match(fatal.trimmed()).captured(1);
        return QString("the window system \"%1\" it was asked for (QT_QPA_PLATFORM or -platform) is not "
                       "installed%2")
            .arg(plugin.captured(1), installed.isEmpty() ? QString() : "; installed are: " + installed);
    }
    if (said.contains("could not connect to display")) {
        const QByteArray display = qgetenv("DISPLAY");
        if (display.isEmpty())
            return "no display is set (DISPLAY is empty)";
        return QString("no display answers at DISPLAY=%1").arg(QString::fromLocal8Bit(display));
    }
    return startMessages.empty() ? QString("no window system could be started") : startMessages.front().second;
}

void startHandler(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    (void)context;
    if (type != QtFatalMsg) {
        startMessages.emplace_back(type, text);
        return;
    }
    std::fprintf(stderr,
                 "%s cannot open its window: %s. Start it in a desktop session, or with "
                 "QT_QPA_PLATFORM=offscreen to run it without a window.\n",
                 qPrintable(QCoreApplication::applicationName().isEmpty() ? QString("vela-emulator")
                                                                          : QCoreApplication::applicationName()),
                 qPrintable(noWindowReason(text)));
    // _Exit runs no destructors or atexit handlers and need not flush stdio, so the flush comes
    // first.
    std::fflush(stderr);
    std::_Exit(1);
}

} // namespace

int main(int argc, char* argv[])
{
    // Before Qt's own set-up, which reads the configuration folder and would wait there unsaid.
    if (!FolderStart::configHomeAnswers(FolderLock::cNO_ANSWER_MS)) {
        std::fprintf(stderr, "%s\n", qPrintable(FolderStart::configHomeWaitsText(DataFolder::configHome())));
        std::fflush(stderr);
    }
    qtHandler = qInstallMessageHandler(startHandler);
    QApplication application(argc, argv);
    // Restored before the replay, so that a message logged during the loop is not appended to the
    // vector being walked.
    qInstallMessageHandler(qtHandler);
    for (const auto& message : startMessages) {
        if (qtHandler)
            qtHandler(message.first, QMessageLogContext(), message.second);
        else
            std::fprintf(stderr, "%s\n", qPrintable(message.second));
    }
    startMessages.clear();
    QLocale::setDefault(QLocale::c());
    return leaveWhileHeld(runEmulatorWindow(application));
}
