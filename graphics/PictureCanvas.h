#pragma once

#include <initializer_list>
#include <vector>

// Draws the built-in pictures at start-up: shapes are filled anti-aliased into an 8-bit coverage
// mask, which is then kept as coverage, cut to 1 bit, or painted in a colour into a BGRA picture.
class PictureCanvas
{
public:
    PictureCanvas(int width, int height);

    int width() const { return m_width; }
    int height() const { return m_height; }
    // Erasing takes coverage away instead of adding it.
    void setErase(bool erase) { m_erase = erase; }
    void clear();

    void polygon(std::initializer_list<float> xy);
    void polygon(const float* xy, int points);
    void rect(float x, float y, float w, float h);
    void frame(float x, float y, float w, float h, float lineWidth);
    void circle(float cx, float cy, float r);
    void ellipse(float cx, float cy, float rx, float ry);
    void ring(float cx, float cy, float r, float lineWidth);
    void line(float x1, float y1, float x2, float y2, float lineWidth);
    void polyline(std::initializer_list<float> xy, float lineWidth);
    // An arc from angle a0 to a1 (degrees, 0 = right, clockwise on the screen).
    void arc(float cx, float cy, float r, float a0, float a1, float lineWidth);
    // Capital letters, digits and '-' of a small stroke face; returns the advance. The gap between
    // letters is given in the face's units (a sixth of the letter height).
    float text(const char* s, float x, float y, float height, float lineWidth, float gap = cTEXT_GAP);
    // The inked width of a text: from the first letter's left edge to the last one's right edge.
    static float textWidth(const char* s, float height, float lineWidth, float gap = cTEXT_GAP);
    static constexpr float cTEXT_GAP = 1.6f;

    unsigned char coverage(int x, int y) const { return m_mask[y * m_width + x]; }
    // 1-bit rows of whole bytes, leftmost pixel in the top bit.
    void toMono(unsigned char* out) const;
    void toCoverage(unsigned char* out) const;
    // Paints colour 0xRRGGBB at this coverage into 32-bit BGRA or 24-bit BGR pixels.
    void paint(unsigned char* pixels, int bytesPerPixel, unsigned rgb) const;

private:
    void fill(const std::vector<double>& xy, const std::vector<int>& contourEnds, bool evenOdd);

    int m_width;
    int m_height;
    bool m_erase;
    std::vector<unsigned char> m_mask;
};

// A vertical colour gradient from top to bottom into BGRA or BGR pixels.
void paintGradient(unsigned char* pixels, int width, int height, int bytesPerPixel, unsigned topRgb,
                   unsigned bottomRgb);
