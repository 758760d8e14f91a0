#pragma once

#include <QMessageLogContext>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <cstring>

// Collects the messages of the default logging category while it lives; warnings separately.
class DebugLog
{
public:
    DebugLog()
    {
        current() = this;
        previous_ = qInstallMessageHandler(&DebugLog::handle);
    }
    ~DebugLog()
    {
        qInstallMessageHandler(previous_);
        current() = nullptr;
    }
    DebugLog(const DebugLog&) = delete;
    DebugLog& operator=(const DebugLog&) = delete;

    QStringList lines;
    QStringList warnings;

    // The lines that start with prefix.
    QStringList starting(const QString& prefix) const
    {
        QStringList out;
        for (const QString& line : lines)
            if (line.startsWith(prefix))
                out << line;
        return out;
    }

private:
    static DebugLog*& current()
    {
        static DebugLog* log = nullptr;
        return log;
    }

    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        DebugLog* log = current();
        if (!log || (context.category && std::strcmp(context.category, "default") != 0))
            return;
        if (type == QtDebugMsg)
            log->lines << text;
        else if (type == QtWarningMsg)
            log->warnings << text;
    }

    QtMessageHandler previous_ = nullptr;
};
