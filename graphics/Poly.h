#pragma once

#include "base/Vector.h"

#include <agg_basics.h>
#include <agg_rasterizer_scanline_aa.h>
#include <agg_rendering_buffer.h>
#include <agg_scanline_u.h>

class DisplayAdapter;
namespace Media {
struct MediaImage;
}

struct Point
{
    float x;
    float y;
};

// An anti-aliased polyline or filled polygon of up to 256 points, drawn in one colour with an
// opacity into a view of the screen or into a 24- or 32-bit picture. The outline's cells stay
// in the rasteriser between renders, so an unchanged shape is only swept again.
class Poly
{
public:
    static constexpr unsigned MaxPoints = 256;

    // An outline point on its way to the rasteriser, in double for the cut to the target.
    struct Vertex
    {
        double x;
        double y;
    };

    Poly();
    explicit Poly(DisplayAdapter* view);
    Poly(const Media::MediaImage* picture, int reference);
    Poly(const Poly&) = delete;
    Poly& operator=(const Poly&) = delete;

    void setDisplay(DisplayAdapter* view);
    void addPoint(float x, float y);
    void addPoint(const Point& point);
    void reset();
    void setOpacity(float opacity) { m_opacity = opacity; }
    void setClipping(float x, float y, float width, float height);
    void resetClipping();

    void renderPolyline(float width, unsigned colour);
    void renderPolygon(unsigned colour);
    void render(unsigned colour);

    // Building blocks of the outlines.
    void endPoint(const Point& p, const Point& toward, float halfWidth, bool first);
    void getCoords(const Point* three, float halfWidth);
    void clipPolygon();
    // Clips the subject by a convex window; the result is in clipped() (empty when nothing is left).
    const Vector<Point>& clip(const Vector<Point>& subject, const Vector<Point>& window);
    void edgeClip(const Vector<Point>& in, const Point& e1, const Point& e2, int direction, Vector<Point>* out);

    const Vector<Point>& points() const { return m_points; }
    const Vector<Point>& firstSide() const { return m_first; }
    const Vector<Point>& secondSide() const { return m_second; }
    const Vector<Point>& clipped() const { return m_clipA; }
    int reference() const { return m_reference; }
    // Outlines built so far (the cache's work, for tests and benchmarks).
    unsigned buildCount() const { return m_builds; }

private:
    enum Kind : unsigned char { KindNone, KindPolyline, KindPolygon };
    enum Target : unsigned char { TargetNone, TargetView, TargetPicture24, TargetPicture32 };

    bool needsBuild(float width, Kind kind);
    void buildPolyline(float width);
    void buildPolygon();
    // Feeds a closed outline to the rasteriser, cut to the target with a margin first.
    void addOutline(const Point* outline, unsigned count);
    void bindPicture(const Media::MediaImage* picture);

    const Media::MediaImage* m_picture;
    int m_reference;
    agg::rendering_buffer m_buffer;
    agg::rasterizer_scanline_aa<> m_rasterizer;
    agg::scanline_u8 m_scanline;
    int m_fillRule;
    unsigned char m_gamma[256];
    Vector<Point> m_points;
    Vector<Point> m_first;
    Vector<Point> m_second;
    float m_lastWidth;
    bool m_dirty;
    float m_clipX;
    float m_clipY;
    float m_clipW;
    float m_clipH;
    float m_opacity;
    bool m_clipping;

    Kind m_kind;
    Target m_target;
    int m_rowOffset;
    unsigned m_builds;
    Vector<Point> m_clipA;
    Vector<Point> m_clipB;
    Vector<Point> m_window;
    Vector<Point> m_outline;
    Vector<Vertex> m_guardA;
    Vector<Vertex> m_guardB;
};
