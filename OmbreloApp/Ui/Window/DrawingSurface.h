#pragma once

class QWidget;

namespace ombrelo {

// Makes a just-shown window's drawing surface before its first paint, and has a worker map its
// memory in. Left to the first paint, the window's thread made the surface (a round trip to the
// display server) and then took a page fault for every 4 KiB of it as it filled the background,
// some 900 of them for a 1180 by 760 window (2 to 4 ms of a two-core machine), while the other
// core waited. The surface is the one the first paint would have made: same size, same kind.
void prepareDrawingSurface(QWidget& window);

} // namespace ombrelo
