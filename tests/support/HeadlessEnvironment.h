#pragma once

#include <QTemporaryDir>

#include <cstdlib>

// A test program's surroundings before its QApplication: the offscreen platform and configuration
// and runtime folders of its own, never the user's, kept for the object's lifetime.
class HeadlessEnvironment
{
public:
    HeadlessEnvironment()
    {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        setenv("XDG_CONFIG_HOME", configHome_.path().toLocal8Bit().constData(), 1);
        setenv("XDG_RUNTIME_DIR", runtimeDir_.path().toLocal8Bit().constData(), 0);
    }

private:
    QTemporaryDir configHome_;
    QTemporaryDir runtimeDir_;
};
