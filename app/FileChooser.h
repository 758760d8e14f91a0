#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QProcess;
class QWidget;

// One file dialog of the window, shown by vela-file-chooser, a program of its own started in the
// home folder: the window's thread makes no file-system call for it, however long the dialog
// waits for a folder. Window's thread.
class FileChooser : public QObject
{
    Q_OBJECT

public:
    enum class Mode
    {
        Save,
        Open,
    };

    // Starts the dialog; chosen() comes once it ends, never before control is back in the event
    // loop.
    FileChooser(Mode mode, const QString& caption, const QString& filter, QObject* parent = nullptr);
    // A dialog still open is ended and not waited for (one waiting for a folder ends once it
    // answers).
    ~FileChooser() override;

    // Why the dialog could not be shown (its program did not start); empty otherwise.
    const QString& problem() const { return problem_; }

    // A dialog for a window of the desktop tools: chosen(path) runs on owner's thread once a file
    // was chosen, unless owner has gone by then. One dialog per owner at a time: asking again
    // while one is open does nothing. A dialog that could not be shown is said in a warning box.
    static void ask(QWidget* owner, Mode mode, const QString& caption, const QString& filter,
                    std::function<void(const QString&)> chosen);

    // The program that shows the dialogs; tests put one of their own there. Empty: the one built
    // beside this program.
    static void setProgram(const QString& program);

signals:
    // The chosen file's path; empty when nothing was chosen or the dialog could not be shown.
    void chosen(const QString& path);

private:
    void finish();

    QProcess* process_ = nullptr;
    bool done_ = false;
    QString problem_;
};
