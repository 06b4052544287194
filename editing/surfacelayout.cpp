/*
 * Builds the start data of the nine layouts and turns a layout, a partition flag and a client size
 * into rectangles. When one pane is shown alone, ComputePaneGeometry gives it the whole client
 * area. Otherwise it places the four splitters at their snapped fractions and derives each pane
 * from the splitters next to it. In both cases it then cuts the label strip off each pane and
 * hides any drawing area below the minimum size.
 */
#include "editing/surfacelayout.h"

#include <algorithm>
#include <cmath>

std::array<TSurfaceLayout, kLayoutCount> DefaultLayouts() {
    std::array<TSurfaceLayout, kLayoutCount> l;
    auto set = [&](int i, double a, double b, double c, double d, int alone, TLayoutViews v) {
        l[size_t(i)].fractions = {a, b, c, d};
        l[size_t(i)].alonePane = alone;
        l[size_t(i)].views = v;
        // The link flags start true only where both fractions of a pair match. ly2FigUDUV has 0
        // and 1.0 for its vertical splitters, so its rows start unlinked.
        l[size_t(i)].rowsLinked = a == b;
        l[size_t(i)].columnsLinked = c == d;
    };
    set(lyPersOnly, 0.5, 0.5, 0.5, 0.5, 0, lvXYZ);
    set(ly4Figure, 0.5, 0.5, 0.5, 0.5, -1, lvXYZ);
    set(ly2FigUD, 0, 0, 0.5, 0.5, -1, lvXYZ);
    set(ly2FigLR, 0.5, 0.5, 1.0, 1.0, -1, lvXYZ);
    set(ly2FigUDUV, 0, 1.0, 0.5, 0.5, -1, lvPersAndUV);
    set(ly2FigLRUV, 0.5, 0.5, 0, 1.0, -1, lvPersAndUV);
    set(ly4FigUV, 0.5, 0.5, 0.5, 0.5, -1, lvPersAndUV);
    set(ly4FigAllUV, 0.5, 0.5, 0.5, 0.5, -1, lvAllUV);
    set(lyFigCustom, 0.5, 0.5, 0.5, 0.5, -1, lvXYZ);
    return l;
}

TSurfaceSpace PaneSpace(TLayoutViews views, int pane) {
    if (views == lvAllUV) return ssUV;
    if (views == lvPersAndUV) return pane == 0 ? ssXYZ : ssUV;
    return ssXYZ;
}

int SplitterPosition(double fraction, int extent) {
    if (extent <= 0 || !std::isfinite(fraction)) return 0;
    const double f = std::clamp(fraction, 0.0, 1.0);
    // For extent 1005 and fraction 0.5, p is 502, which snaps down to 496. The clamp keeps p
    // non-negative, so p % 8 always rounds down.
    const int p = int(f * extent);
    return p - p % 8;
}

namespace {
// right and bottom are raised to left and top, so a rectangle built from crossed positions is
// empty rather than negative.
TPaneRect Rect(int l, int t, int r, int b) { return TPaneRect{l, t, std::max(l, r), std::max(t, b)}; }

bool Overlap(const TPaneRect& a, const TPaneRect& b) {
    return !a.Empty() && !b.Empty() && a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}
} // namespace

TPaneGeometry ComputePaneGeometry(const TSurfaceLayout& layout, bool partitioned, int width, int height) {
    TPaneGeometry g;
    width = std::max(width, 0);
    height = std::max(height, 0);
    const int t = kSplitterThickness;
    // An alonePane outside 0..3 falls through to the four-pane geometry even when not partitioned.
    if (!partitioned && layout.alonePane >= 0 && layout.alonePane < 4) {
        g.panes[size_t(layout.alonePane)] = Rect(0, 0, width, height);
    } else {
        const int xTop = SplitterPosition(layout.fractions[0], width);
        const int xBottom = SplitterPosition(layout.fractions[1], width);
        const int yLeft = SplitterPosition(layout.fractions[2], height);
        const int yRight = SplitterPosition(layout.fractions[3], height);
        g.positions = {xTop, xBottom, yLeft, yRight};
        g.panes[1] = Rect(0, 0, xTop, yLeft);
        // Pane 0 starts just past the top-row splitter and reaches down to the right column's
        // horizontal splitter. That is why each column can split at its own height.
        g.panes[0] = Rect(xTop + t, 0, width, yRight);
        g.panes[2] = Rect(0, yLeft + t, xBottom, height);
        g.panes[3] = Rect(xBottom + t, yRight + t, width, height);
        // When the two pairs cross, the lower pane gives way below the upper one.
        if (Overlap(g.panes[3], g.panes[1])) g.panes[3].top = std::min(height, g.panes[1].bottom + t);
        if (Overlap(g.panes[2], g.panes[0])) g.panes[2].top = std::min(height, g.panes[0].bottom + t);
        // The top-row splitter runs down to the lower of the two horizontal splitters. Together
        // with splitter 1 starting below the higher one, this covers the gap between panes whose
        // heights differ.
        g.splitters[0] = Rect(xTop, 0, std::min(width, xTop + t), std::max(yLeft, yRight));
        g.splitters[1] = Rect(xBottom, std::min(yLeft, yRight) + t, std::min(width, xBottom + t), height);
        g.splitters[2] = Rect(0, yLeft, std::min(xTop, xBottom), std::min(height, yLeft + t));
        g.splitters[3] = Rect(std::max(xTop, xBottom) + t, yRight, width, std::min(height, yRight + t));
        g.rowLinkHandle = xTop == xBottom;
        g.columnLinkHandle = yLeft == yRight;
    }
    for (size_t i = 0; i < 4; ++i) {
        const TPaneRect& p = g.panes[i];
        // The drawing area starts kLabelStripWidth pixels into the pane. A pane narrower than the
        // strip gets a zero-width area.
        g.views[i] = Rect(std::min(p.right, p.left + kLabelStripWidth), p.top, p.right, p.bottom);
        // For example, a pane 29 pixels wide leaves a drawing area 7 pixels wide, which is below
        // kMinPaneSize, so the area is cleared and reported hidden.
        g.shown[i] = g.views[i].Width() >= kMinPaneSize && g.views[i].Height() >= kMinPaneSize;
        if (!g.shown[i]) g.views[i] = TPaneRect{};
    }
    return g;
}
