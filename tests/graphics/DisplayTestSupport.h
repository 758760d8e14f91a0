#pragma once

#include "graphics/ColorProfiles.h"
#include "graphics/Display.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <utility>

// A fresh display on a white background (profile 0) with opaque black as the current colour.
class DisplayFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetColorProfile(0);
        display = std::make_unique<Display>();
        display->setColor(0xFF000000);
    }

    // Red, green and blue of a back-buffer pixel as 0xBBGGRR.
    unsigned rgb(int x, int y) const { return display->GetPixel(static_cast<short>(x), static_cast<short>(y)) & 0xFFFFFF; }

    // The pixels that differ from the white background.
    std::set<std::pair<int, int>> inked() const
    {
        std::set<std::pair<int, int>> out;
        for (int y = 0; y < Display::HEIGHT; ++y)
            for (int x = 0; x < Display::WIDTH; ++x)
                if (rgb(x, y) != 0xFFFFFF)
                    out.insert({x, y});
        return out;
    }

    std::unique_ptr<Display> display;
};
