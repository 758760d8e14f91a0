#pragma once

#include "app/FileChooser.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A stand-in for vela-file-chooser while it lives: a script that notes each start (its working
// directory and arguments), looks at `look` first when one is given (a file system that holds
// keeps it there, as it would keep Qt's dialog), waits until `waitFor` exists when one is given
// (the pilot's moment of choosing) and answers `answer` (nothing chosen when empty).
class FakeFileChooser
{
public:
    explicit FakeFileChooser(const QString& answer, const QString& look = QString(),
                             const QString& waitFor = QString())
    {
        const QString script = dir_.path() + "/chooser";
        QFile file(script);
        file.open(QIODevice::WriteOnly);
        QByteArray text = "#!/bin/sh\n";
        text += "{ pwd -P; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } >> '" + QFile::encodeName(notes()) + "'\n";
        if (!look.isEmpty())
            text += "stat '" + QFile::encodeName(look) + "' > /dev/null 2>&1\n";
        if (!waitFor.isEmpty())
            text += "while [ ! -e '" + QFile::encodeName(waitFor) + "' ]; do sleep 0.01; done\n";
        text += answer.isEmpty() ? QByteArray("exit 1\n") : "printf '%s\\0' '" + QFile::encodeName(answer) + "'\n";
        file.write(text);
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        FileChooser::setProgram(script);
    }
    ~FakeFileChooser() { FileChooser::setProgram(QString()); }
    FakeFileChooser(const FakeFileChooser&) = delete;
    FakeFileChooser& operator=(const FakeFileChooser&) = delete;

    // Per start, five lines: the working directory, the mode, the caption, the folder, the filter.
    QStringList starts() const
    {
        QFile file(notes());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts)
                                              : QStringList();
    }

private:
    QString notes() const { return dir_.path() + "/starts"; }

    QTemporaryDir dir_;
};
