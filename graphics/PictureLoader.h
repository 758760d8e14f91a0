#pragma once

#include "graphics/Media.h"

#include <cstdint>
#include <memory>
#include <string>

struct Image;

// The one way the firmware reads and decodes a picture file (the model picture, the background,
// the logo, the pictures of widgets and of the picture viewer, an application's lcd.loadImage or
// form icon): on loading threads of their own, never on the step. The pilot's pictures and the
// applications' have threads each (neither waits behind the other):
// - the pilot's: MAX_THREADS loading at once. A file on a share that stops answering holds only
//   the loading thread that reads it: a load that has taken HELD_MS no longer counts, and another
//   thread takes the loads behind it (up to MAX_HELD held threads), while the loads from its
//   folder wait until it ends;
// - the applications': each application (by Request::application, whatever started the load) has
//   a share of its own, MAX_THREADS_PER_APPLICATION threads running or held by its loads and a
//   queue of MAX_QUEUED loads. A load of an application below its share always gets a thread (a
//   free one, or one started for it), so no other application's loads, held or not and however
//   many, keep its pictures waiting; its own further loads wait for its own threads (and those of
//   a folder it has a held load from wait until that ends). The share is the running instance's
//   (Request::instance): a reloaded application has its whole share at once. What its earlier
//   instance left queued is dropped, and what that left running counts against nobody and keeps
//   nothing waiting, up to MAX_LEFT_BEHIND threads in all; past them, an application's leftovers
//   count against its share again, so that no reloading makes threads without end.
// Each load is bounded as it goes: at most MAX_FILE_BYTES read from its file and DECODE_CPU_NS
// of its thread's CPU time, past which it fails (Media::DECODE_CUT).
// The step starts a load and looks at it later; a screen shows the picture once it is there, or
// none. Decoded pixels come from the memory pool as any picture's do, and belong to the load
// until taken: a load dropped before it ends frees what it decoded when its thread is done.
namespace PictureLoader {

constexpr uint64_t MAX_FILE_BYTES = 32ull << 20;
constexpr int64_t DECODE_CPU_NS = 2000000000;
constexpr int MAX_THREADS = 4;
constexpr int MAX_HELD = 8;
// Threads one application's loads hold at once, running or held: its further loads wait until
// one ends.
constexpr int MAX_THREADS_PER_APPLICATION = 2;
constexpr int HELD_MS = 250;
// Loads of one party (the pilot, or one application) waiting for a thread; one more is refused at
// once (result 1, try again later), others' are not.
constexpr int MAX_QUEUED = 32;
// Threads held by the loads of applications' ended instances that count against no share.
constexpr int MAX_LEFT_BEHIND = 8;

enum Kind : unsigned char {
    // PNG or JPEG by the extension (Media::createImageFromFile), fitted into fitW x fitH when given.
    PICTURE,
    // PNG whatever the extension (Media::createPngFromFileAlpha: the logo file "logo.bin").
    PNG,
    // A 1-bit BMP (LoadBitmap).
    BITMAP,
};

struct Request
{
    std::string path;
    Kind kind = PICTURE;
    // Fitted (keeping its shape) into this size after decoding; 0 x 0 as decoded.
    unsigned fitW = 0;
    unsigned fitH = 0;
    // An application's path: opened beneath the data folder in one step (base/Beneath.h), and the
    // decoder reads that file, never the name looked up again. Loads on the applications' lane.
    bool applicationPath = false;
    // A path from an application that the pilot's screens show (the picture viewer it opened):
    // opened as an application's path, on the pilot's lane.
    bool openedAsApplications = false;
    // The application the load is for (its ID), 0 for the firmware's own screens. The load counts
    // against that application's share of the loading threads.
    unsigned application = 0;
    // The application's running instance (a number that grows at each reload): its share is that
    // instance's; a load of an instance ended since is refused.
    unsigned instance = 0;
    // Pictures naming more pixels than this (at the size they are decoded) are refused before
    // their decoding (Media::DECODE_CUT; namedPixels() says how many): an application's call
    // decodes no more than the work it has left.
    uint64_t maxPixels = UINT64_MAX;
};

struct Job;

// One load, owned by the code that shows its picture (firmware thread). Dropping it, or start()
// again, abandons what it was loading.
class Load
{
public:
    Load() = default;
    ~Load();
    Load(const Load&) = delete;
    Load& operator=(const Load&) = delete;

    // Queues the request; false when the queue is full (the load stays empty: start it again later).
    bool start(const Request& request);
    // Abandons the load; the load becomes empty.
    void reset();
    // Started and not ended yet.
    bool pending() const;
    // Ended: result() is its result (0 done, else a result code of Media). Asked while it waits,
    // it replaces a held thread ahead of it (without waiting for anything).
    bool done() const;
    bool empty() const { return !job; }
    int result() const;
    const std::string& path() const;
    // The loading thread's CPU time the load took, and the pixels its file's header named (a
    // PNG's whole size, a JPEG's at its least reduction; 0 when unknown), once done.
    uint64_t cpuNs() const;
    uint64_t namedPixels() const;
    // What a wait for the load took: in all, and what of it the loading thread waited for a
    // processor, or the waiter after the load was handed over (a busy machine's time, not the
    // load's own).
    struct Waited {
        uint64_t wallNs = 0;
        uint64_t machineNs = 0;
    };
    // Waits at most ns for the load to end, moved on by what its loading thread waited for a
    // processor meanwhile (at most mostMachineNs); true when it has. For a caller with a bound of
    // its own (an application's call), never the step's code.
    bool waitFor(uint64_t ns, uint64_t mostMachineNs = 0, Waited* waited = nullptr) const;
    // Once done with 0: moves the picture into target (an empty record) / hands out the bitmap
    // (the caller frees it); the load keeps its result but no pixels.
    void take(Media::MediaImage* target);
    Image* takeBitmap();

private:
    std::shared_ptr<Job> job;
};

// Any thread: a number that changes each time a load ends. A screen's fingerprint holds it, so
// that a picture that arrived is painted.
uint64_t arrivals();
// Any thread: loads queued or being read now (tests); of one application's, by its ID.
int busy();
int busyOf(unsigned application);
// Test seam: on, a load runs at once on the thread that starts it, as a decoding did before it
// had threads of its own (screen tests then see a picture at their first paint).
void setLoadInline(bool on);

} // namespace PictureLoader
