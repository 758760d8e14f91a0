#pragma once

// The reader and writer callbacks of JSON files share one file handle, so one thread at a time
// holds a JSON file session, from opening the file until it is closed or given up. Another
// thread waits for its turn; the holding thread itself is not blocked, so it can still be told
// that the handle is busy with the other kind of session.
class JsonFileLock
{
public:
    enum Session { None = 0, Reading = 1, Writing = 2 };

    // Takes the lock for the calling thread, waiting while another thread holds it, and returns
    // the session this thread already held (None when it has just taken the lock).
    static Session acquire();
    // Records the session of the holding thread; ignored from any other thread.
    static void setSession(Session session);
    // Gives the lock up when the calling thread holds it.
    static void release();
    // The session held by the calling thread; None when it holds no lock.
    static Session heldSession();
    // True while any thread holds a session.
    static bool isBusy();
};
