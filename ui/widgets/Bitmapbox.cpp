/*
 * Draws one picture centred across the widget, from built-in image data or from a file fetched
 * through the picture loader. Each visible paint calls load(), which starts a request on the first
 * pass and polls it on later ones, so the picture appears on the first paint after the request is
 * done. The finished pixels move into media or image depending on useMedia. A paint while hidden
 * goes through release(), which drops the request and the pixels, and the next visible paint
 * starts over.
 */
#include "ui/widgets/Bitmapbox.h"

#include "graphics/DisplayAdapter.h"
#include "graphics/Images.h"
#include "ui/widgets/WidgetPaint.h"

#include <algorithm>
#include <cstdlib>

using namespace WidgetPaint;

namespace {

// An unknown built-in name: nothing to load from a file.
constexpr int cUNKNOWN_PICTURE = 7;

} // namespace

Bitmapbox::Bitmapbox(const String& p, bool media, Font_Enum f) : Bitmapbox(p.c_str(), media, f) {}

Bitmapbox::Bitmapbox(const char* p, bool media, Font_Enum f)
    : FormComponent(true), path(p), font(f), image(nullptr), loadResult(0), useMedia(media), builtIn(false)
{
    setDimensions(-1, static_cast<short>(Font::getFontHeight(font) + 4), 10);
    if (path.at(0) == ':') {
        builtIn = true;
        image = getInternalImage(path.c_str());
        if (!image)
            loadResult = cUNKNOWN_PICTURE;
    }
}

Bitmapbox::~Bitmapbox()
{
    release();
}

short Bitmapbox::getHeight()
{
    return FormComponent::getHeight();
}

void Bitmapbox::load()
{
    // A non-zero loadResult also stops here, and release() does not clear it, so a failure
    // outlasts hiding the box.
    if (builtIn || image || media.pixels || loadResult != 0)
        return;
    if (loading.empty()) {
        PictureLoader::Request request;
        request.path = path.c_str();
        request.kind = useMedia ? PictureLoader::PICTURE : PictureLoader::BITMAP;
        request.applicationPath = applicationPath;
        request.application = application;
        request.instance = instance;
        // A refused start leaves the request empty, so the next paint tries again.
        if (!loading.start(request))
            return;
    }
    if (!loading.done())
        return;
    loadResult = loading.result();
    if (loadResult == 0) {
        if (useMedia)
            loading.take(&media);
        else
            image = loading.takeBitmap();
    }
    loading.reset();
}

void Bitmapbox::release()
{
    loading.reset();
    media.reset();
    // Built-in images are shared data and must not be freed; a loaded bitmap belongs to the box.
    if (!builtIn && image) {
        std::free(const_cast<Image*>(image));
        image = nullptr;
    }
}

void Bitmapbox::printComponent(DisplayAdapter* view, bool focused)
{
    if (!isVisible()) {
        release();
        return;
    }
    load();
    useRole(view, focused ? CR_HIGHLIGHT_TEXT : CR_TEXT);
    const int viewWidth = view->getWidth();
    auto top = [this](int pictureHeight) {
        // A picture too tall for the box is centred and cut at both ends: with height 20 and a
        // picture of 40 rows, top is (20 - 40 - 2) / 2 + 2 = -9.
        return pictureHeight > height - 2 ? (height - pictureHeight - 2) / 2 + 2 : 2;
    };
    if (image) {
        view->bitmap(*image, (viewWidth - image->width) / 2, top(image->height), reversed(font, focused));
    } else if (media.pixels) {
        const int w = static_cast<int>(media.width);
        const int h = static_cast<int>(media.height);
        view->bitmap(media.pixels, (viewWidth - w) / 2, top(h), w, h, 255, media.bpp);
    } else if (loadResult != 0) {
        view->string(0, 0, "Img error", FONT_MINI);
        view->rectangle(1, 1, static_cast<unsigned>(std::max(0, viewWidth - 2)),
                        static_cast<unsigned>(std::max(0, height - 2)));
    }
}
