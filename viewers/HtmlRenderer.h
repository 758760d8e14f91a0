#pragma once

#include "viewers/RendererConfinement.h"

#include <cstddef>

// The page renderer's side of the HTML viewer (HtmlPageView.h): the program vela-html-renderer
// lays pages out and paints them with HTMLViewer, in a process of its own, so that no page can
// hold the firmware's step however long its layout takes or however much memory it wants.
namespace HtmlRenderer {

// CPU time one request (a load and its layout, or a band) may take before the process is ended.
constexpr int CPU_SECONDS_PER_REQUEST = 2;
// The renderer's data memory (heap, the pool included) and its address space.
constexpr size_t MAX_DATA_BYTES = size_t(256) << 20;
constexpr size_t MAX_ADDRESS_BYTES = size_t(1) << 30;

// Opens the data folder, the only one this renderer reads from (every page, picture, sheet and
// glyph file is opened beneath its handle), works in "/" instead of the folder it was started in,
// and makes this process undumpable (no core file anywhere); false when any of it failed.
bool openDataFolder(const char* folder);
// Sets the memory limits of this process, soft and hard (not under the address sanitizer, whose
// shadow memory they would refuse), and switches its core files off; false when one was refused.
bool limitMemory();
// Holds this process to the data folder in the form its starter told it (RendererConfinement.h)
// and then answers the viewer on
// the stream socket fd until it closes; 0 then, 1 on a broken request, and
// RendererConfinement::NOT_HELD_EXIT + confine's result, reading nothing, when the process could
// not be fully held. A load request for another folder is answered OTHER_FOLDER. Needs a QGuiApplication
// (the page is painted on a Display).
int serve(int fd, RendererConfinement::Form form);

} // namespace HtmlRenderer
