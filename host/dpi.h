// Window placement in logical units scaled by the monitor's DPI.
#pragma once

namespace host {

struct Point {
    int x = 0;
    int y = 0;
};

struct Size {
    int width = 0;
    int height = 0;
};

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const Rect&) const = default;
};

inline constexpr unsigned kBaseDpi = 96;

// scale = dpi / 96; each product is cut to a whole number.
Rect ScaleForDpi(Point origin, Size size, unsigned dpi);

}  // namespace host
