/*
 * At 144 dpi the scale is 1.5, so origin (10,10) and size 1280x720 become (15,15) and 1920x1080.
 */
#include "dpi.h"

namespace host {

Rect ScaleForDpi(Point origin, Size size, unsigned dpi) {
    const double scale = static_cast<double>(dpi) / kBaseDpi;
    return Rect{static_cast<int>(origin.x * scale), static_cast<int>(origin.y * scale),
                static_cast<int>(size.width * scale), static_cast<int>(size.height * scale)};
}

}  // namespace host
