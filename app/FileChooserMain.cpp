// vela-file-chooser: a file dialog of the emulator's window, in a process of its own. Qt's dialog
// looks at the folders it shows, at the working directory and at a typed name on the thread that
// shows it; a share that stops answering holds that thread, here this program's and never the
// window's.
//
// vela-file-chooser save|open CAPTION FOLDER FILTER
// Writes the chosen path and a NUL byte to standard output and ends with 0; ends with 1 when
// nothing was chosen and 2 on wrong arguments.

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QStringList>

#include <csignal>
#include <cstdio>

#include <sys/prctl.h>
#include <unistd.h>

int main(int argc, char* argv[])
{
    // A dialog whose window has gone answers no one: it goes with the program that asked.
    const pid_t asker = ::getppid();
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != asker)
        return 1;
    QApplication application(argc, argv);
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() != 5 || (arguments[1] != "save" && arguments[1] != "open")) {
        std::fputs("usage: vela-file-chooser save|open CAPTION FOLDER FILTER\n", stderr);
        return 2;
    }
    const QString chosen = arguments[1] == "save"
                               ? QFileDialog::getSaveFileName(nullptr, arguments[2], arguments[3], arguments[4])
                               : QFileDialog::getOpenFileName(nullptr, arguments[2], arguments[3], arguments[4]);
    if (chosen.isEmpty())
        return 1;
    const QByteArray path = QFile::encodeName(chosen);
    std::fwrite(path.constData(), 1, static_cast<size_t>(path.size()) + 1, stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
