/*
 * Diverts Qt's messages into two string lists for as long as an instance lives. The handler is a
 * plain static function, so it finds the instance through the pointer behind current().
 */
#pragma once

#include <QLoggingCategory>
#include <QMessageLogContext>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <cstring>

// Collects the debug lines of the tools (on while it lives) and the warnings of the default
// logging category, separately.
class DebugLog
{
public:
    // Instances must not overlap: there is one current() slot, and the destructor of an inner one
    // would empty it for the outer one. The filter rules set here replace those in force before,
    // and the destructor clears them without bringing those back.
    DebugLog()
    {
        current() = this;
        QLoggingCategory::setFilterRules("vela.tools.debug=true");
        previous_ = qInstallMessageHandler(&DebugLog::handle);
    }
    ~DebugLog()
    {
        qInstallMessageHandler(previous_);
        QLoggingCategory::setFilterRules(QString());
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
        // Messages of other categories or levels are dropped, not handed on to previous_.
        DebugLog* log = current();
        if (!log || !context.category)
            return;
        if (type == QtDebugMsg && std::strcmp(context.category, "vela.tools") == 0)
            log->lines << text;
        else if (type == QtWarningMsg && std::strcmp(context.category, "default") == 0)
            log->warnings << text;
    }

    QtMessageHandler previous_ = nullptr;
};
