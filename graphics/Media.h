#pragma once

class String;

namespace Media {

// A decoded picture: 24 or 32 bits per pixel, pixels owned.
struct MediaImage
{
    MediaImage() : width(0), height(0), bpp(0), pixels(nullptr) {}
    ~MediaImage() { reset(); }
    MediaImage(const MediaImage&) = delete;
    MediaImage& operator=(const MediaImage&) = delete;
    void reset();

    unsigned width;
    unsigned height;
    unsigned char bpp;
    unsigned char* pixels;
};

} // namespace Media

// The screen background of a picture file fitted into 320 x 240; an image without pixels when
// the file cannot be decoded. Stand-in until picture decoding lands: always without pixels.
Media::MediaImage* GetBgImage(String& path);
