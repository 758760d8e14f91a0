/*
 * Turns a process signal into a Qt signal through a pipe: the handler writes one byte, and the
 * notifier wakes the GUI thread, where readSignal empties the pipe and emits quitRequested.
 */
#include "app/QuitSignals.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

const int cQUIT_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};
int signalPipe[2] = {-1, -1};
volatile sig_atomic_t signalsSeen = 0;

// Only async-signal-safe calls here: the GUI thread does the rest.
void onSignal(int number)
{
    // Follows the shell's convention for death by signal: a second signal that is SIGINT (2) exits
    // with 130.
    if (signalsSeen++ > 0)
        _exit(128 + number);
    const char byte = static_cast<char>(number);
    if (write(signalPipe[1], &byte, 1) < 0)
        _exit(128 + number);
}

} // namespace

QuitSignals::QuitSignals(QObject* parent)
    : QObject(parent)
{
    // The pipe outlives the object and the next one reuses it; its non-blocking ends let
    // readSignal's loop stop once it is empty.
    if (signalPipe[0] < 0 && pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    signalsSeen = 0;
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : cQUIT_SIGNALS) {
        if (sigaction(number, &action, nullptr) != 0)
            return;
    }
    notifier_ = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &QuitSignals::readSignal);
}

QuitSignals::~QuitSignals()
{
    if (!notifier_)
        return;
    struct sigaction action = {};
    // With the notifier going away nobody reads the pipe, so the signals end the program directly
    // again.
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int number : cQUIT_SIGNALS)
        sigaction(number, &action, nullptr);
}

void QuitSignals::readSignal()
{
    char bytes[16];
    while (read(signalPipe[0], bytes, sizeof bytes) > 0) {
    }
    emit quitRequested();
}
