#include "graphics/software_screen.h"

#include "graphics/font.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace zorbix {

namespace {

// Ends further out than this are first brought in along the line, so that the stepping
// arithmetic below cannot overflow; no screen comes near it.
constexpr double FarOut = 1 << 24;

bool BringIn(int& x1, int& y1, int& x2, int& y2) {
    double t0 = 0.0;
    double t1 = 1.0;
    const double dx = static_cast<double>(x2) - x1;
    const double dy = static_cast<double>(y2) - y1;
    // Liang-Barsky against the square of side 2 FarOut.
    const double p[] = {-dx, dx, -dy, dy};
    const double q[] = {x1 + FarOut, FarOut - x1, y1 + FarOut, FarOut - y1};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0.0) {
            if (q[i] < 0.0) {
                return false;
            }
            continue;
        }
        double t = q[i] / p[i];
        if (p[i] < 0.0) {
            t0 = std::max(t0, t);
        } else {
            t1 = std::min(t1, t);
        }
    }
    if (t0 > t1) {
        return false;
    }
    const double startX = x1;
    const double startY = y1;
    x1 = static_cast<int>(std::lround(startX + t0 * dx));
    y1 = static_cast<int>(std::lround(startY + t0 * dy));
    x2 = static_cast<int>(std::lround(startX + t1 * dx));
    y2 = static_cast<int>(std::lround(startY + t1 * dy));
    return true;
}

} // namespace

void ClearScreen(SoftwareScreen& screen, int width, int height, int maxColour) {
    screen.width = width;
    screen.height = height;
    screen.maxColour = maxColour;
    screen.pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
}

void PutPixel(SoftwareScreen& screen, int x, int y, int colour) {
    if (x < 0 || y < 0 || x >= screen.width || y >= screen.height || screen.pixels.empty()) {
        return;
    }
    screen.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(screen.width) +
                  static_cast<std::size_t>(x)] =
        static_cast<std::uint8_t>(colour & screen.maxColour);
}

int PixelAt(const SoftwareScreen& screen, int x, int y) {
    if (x < 0 || y < 0 || x >= screen.width || y >= screen.height || screen.pixels.empty()) {
        return 0;
    }
    return screen.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(screen.width) +
                         static_cast<std::size_t>(x)];
}

// The pixels of a line from a to b: each step along the longer axis takes the nearest pixel
// on the other (Bresenham's error term). Only the steps whose main coordinate lies on the
// screen are walked, so a line running far off the screen costs no more than one across it.
void DrawLine(SoftwareScreen& screen, int x1, int y1, int x2, int y2, int colour) {
    auto far = [](int value) { return value > FarOut || value < -FarOut; };
    if ((far(x1) || far(y1) || far(x2) || far(y2)) && !BringIn(x1, y1, x2, y2)) {
        return;
    }
    const long long dx = static_cast<long long>(x2) - x1;
    const long long dy = static_cast<long long>(y2) - y1;
    const bool alongX = std::llabs(dx) >= std::llabs(dy);
    const long long major = alongX ? std::llabs(dx) : std::llabs(dy);
    const long long minor = alongX ? std::llabs(dy) : std::llabs(dx);
    const long long majorStart = alongX ? x1 : y1;
    const long long minorStart = alongX ? y1 : x1;
    const int majorStep = (alongX ? dx : dy) < 0 ? -1 : 1;
    const int minorStep = (alongX ? dy : dx) < 0 ? -1 : 1;
    const long long majorLimit = (alongX ? screen.width : screen.height) - 1;

    // Steps i of 0..major whose main coordinate majorStart + majorStep * i is on the screen.
    long long first = 0;
    long long last = major;
    if (majorStep > 0) {
        first = std::max(first, -majorStart);
        last = std::min(last, majorLimit - majorStart);
    } else {
        first = std::max(first, majorStart - majorLimit);
        last = std::min(last, majorStart);
    }
    if (first > last) {
        return;
    }
    // The minor offset after i steps is floor((2 i minor + major) / (2 major)); the error
    // term carries the remainder from step to step.
    const long long twiceMajor = 2 * major;
    long long offset = 0;
    long long error = major;
    if (major > 0) {
        long long numerator = 2 * first * minor + major;
        offset = numerator / twiceMajor;
        error = numerator % twiceMajor;
    }
    for (long long i = first; i <= last; ++i) {
        long long along = majorStart + majorStep * i;
        long long across = minorStart + minorStep * offset;
        // Both lie between the ends' coordinates, so they fit an int.
        int along32 = static_cast<int>(along);
        int across32 = static_cast<int>(across);
        PutPixel(screen, alongX ? along32 : across32, alongX ? across32 : along32, colour);
        error += 2 * minor;
        if (error >= twiceMajor) {
            error -= twiceMajor;
            ++offset;
        }
    }
}

// Rows are sampled at whole coordinates with each edge taken as half open at its lower end,
// so that a box's fill and its outline together cover it once.
void FillPolygon(SoftwareScreen& screen, int count, const PointType* points, int colour) {
    int top = points[0].y;
    int bottom = points[0].y;
    for (int i = 1; i < count; ++i) {
        top = std::min(top, points[i].y);
        bottom = std::max(bottom, points[i].y);
    }
    top = std::max(top, 0);
    bottom = std::min(bottom, screen.height - 1);
    std::vector<double> crossings;
    for (int row = top; row <= bottom; ++row) {
        crossings.clear();
        for (int i = 0; i < count; ++i) {
            const PointType& a = points[i];
            const PointType& b = points[(i + 1) % count];
            if ((a.y <= row && row < b.y) || (b.y <= row && row < a.y)) {
                crossings.push_back(a.x + static_cast<double>(row - a.y) * (b.x - a.x) /
                                              static_cast<double>(b.y - a.y));
            }
        }
        std::sort(crossings.begin(), crossings.end());
        for (std::size_t i = 0; i + 1 < crossings.size(); i += 2) {
            double from = std::max(std::ceil(crossings[i]), 0.0);
            double to = std::min(std::floor(crossings[i + 1]), screen.width - 1.0);
            for (int x = static_cast<int>(from); x <= static_cast<int>(to); ++x) {
                PutPixel(screen, x, row, colour);
            }
        }
    }
}

namespace {

// Whether the point at dx, dy from the centre lies on the arc from the start to the end angle.
bool OnArc(int dx, int dy, int startAngle, int endAngle) {
    if (endAngle - startAngle >= 360) {
        return true;
    }
    const double pi = 4.0 * std::atan(1.0);
    double angle = std::atan2(-static_cast<double>(dy), static_cast<double>(dx)) * 180.0 / pi;
    if (angle < 0.0) {
        angle += 360.0;
    }
    const int start = (startAngle % 360 + 360) % 360;
    const int end = (endAngle % 360 + 360) % 360;
    return start <= end ? angle >= start && angle <= end : angle >= start || angle <= end;
}

} // namespace

// The midpoint method: in each quadrant, a pixel for every step along the axis on which the
// curve moves faster, first where it runs flat, then where it runs steep.
void DrawEllipse(SoftwareScreen& screen, int cx, int cy, int startAngle, int endAngle, int xRadius,
                 int yRadius, int colour) {
    if (xRadius < 0 || yRadius < 0) {
        return;
    }
    auto plot = [&](int x, int y) {
        for (const PointType& point :
             {PointType{x, y}, PointType{-x, y}, PointType{x, -y}, PointType{-x, -y}}) {
            if (OnArc(point.x, point.y, startAngle, endAngle)) {
                PutPixel(screen, cx + point.x, cy + point.y, colour);
            }
        }
    };
    const double a2 = static_cast<double>(xRadius) * xRadius;
    const double b2 = static_cast<double>(yRadius) * yRadius;
    int x = 0;
    int y = yRadius;
    double decision = b2 - a2 * yRadius + a2 / 4.0;
    while (b2 * x < a2 * y) {
        plot(x, y);
        ++x;
        if (decision < 0.0) {
            decision += b2 * (2.0 * x + 1.0);
        } else {
            --y;
            decision += b2 * (2.0 * x + 1.0) - 2.0 * a2 * y;
        }
    }
    decision = b2 * (x + 0.5) * (x + 0.5) + a2 * (y - 1.0) * (y - 1.0) - a2 * b2;
    while (y >= 0) {
        plot(x, y);
        --y;
        if (decision > 0.0) {
            decision += a2 * (1.0 - 2.0 * y);
        } else {
            ++x;
            decision += b2 * 2.0 * x + a2 * (1.0 - 2.0 * y);
        }
    }
    // A flat ellipse has no steep part to reach its far ends.
    for (; x <= xRadius && yRadius == 0; ++x) {
        plot(x, 0);
    }
}

void DrawText(SoftwareScreen& screen, int left, int top, std::string_view text, int colour) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const Glyph& glyph = GlyphOf(text[i]);
        int cellLeft = left + static_cast<int>(i) * GlyphSize;
        for (int row = 0; row < GlyphSize; ++row) {
            for (int column = 0; column < GlyphSize; ++column) {
                if ((glyph[static_cast<std::size_t>(row)] & (0x80 >> column)) != 0) {
                    PutPixel(screen, cellLeft + column, top + row, colour);
                }
            }
        }
    }
}

} // namespace zorbix
