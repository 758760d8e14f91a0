#pragma once

#include "graphics/ColorProfiles.h"
#include "graphics/Display.h"
#include "graphics/DisplayAdapter.h"
#include "ui/FormComponent.h"

#include <QColor>
#include <QImage>

#include <cstring>
#include <memory>
#include <vector>

// Paints one widget into a view of its own on a display of its own and reads the pixels back,
// relative to the view's corner.
class PaintProbe
{
public:
    static constexpr int X = 5;
    static constexpr int Y = 5;

    PaintProbe() : display(std::make_unique<Display>()) { SetColorProfile(0); }

    QImage paint(FormComponent& widget, int w, int h, bool focused = false)
    {
        DisplayAdapter root(display.get());
        root.clear();
        DisplayAdapter view(&root);
        view.setDimensions(X, Y, static_cast<unsigned short>(w), static_cast<unsigned short>(h));
        widget.printComponent(&view, focused);
        return image();
    }

    QImage image() const
    {
        QImage out(Display::WIDTH, Display::HEIGHT, QImage::Format_RGB888);
        for (int y = 0; y < Display::HEIGHT; ++y)
            std::memcpy(out.scanLine(y), display->getFrameBuffer() + y * Display::BYTES_PER_ROW, Display::BYTES_PER_ROW);
        return out;
    }

    static QRgb roleColour(ColorRole role)
    {
        const unsigned c = GetColor(role);
        return qRgb(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF));
    }
    static bool is(const QImage& image, int x, int y, ColorRole role)
    {
        return image.pixel(X + x, Y + y) == roleColour(role);
    }
    // The rows 0 ... h - 1 of column x that show the role's colour.
    static std::vector<int> rowsIn(const QImage& image, int x, int h, ColorRole role)
    {
        std::vector<int> rows;
        for (int y = 0; y < h; ++y) {
            if (is(image, x, y, role))
                rows.push_back(y);
        }
        return rows;
    }
    // Pixels of the rectangle that show the role's colour.
    static int countIn(const QImage& image, int x, int y, int w, int h, ColorRole role)
    {
        int n = 0;
        for (int j = y; j < y + h; ++j) {
            for (int i = x; i < x + w; ++i)
                n += is(image, i, j, role) ? 1 : 0;
        }
        return n;
    }

    // Pixels of the rectangle that do not show the role's colour.
    static int countOther(const QImage& image, int x, int y, int w, int h, ColorRole role)
    {
        return w * h - countIn(image, x, y, w, h, role);
    }

    std::unique_ptr<Display> display;
};
