#pragma once
// The nine layouts of a document window's four panes and the pane geometry they give for a client
// size. Pure data and arithmetic: the window applies the rectangles and draws the splitters.
//
// Panes: 0 perspective (top right), 1 XY (top left), 2 YZ (bottom left), 3 XZ (bottom right).
// Splitters: 0 the vertical splitter of the top row, 1 that of the bottom row, 2 the horizontal
// splitter of the left column, 3 that of the right column. A splitter sits at its fraction of the
// client width (0, 1) or height (2, 3), truncated to a multiple of 8 pixels, and is 4 pixels thick.

#include <array>

#include "editing/surface.h"

enum TLayoutIndex : int {
    lyPersOnly = 0,  // actPersOnly
    ly4Figure = 1,   // act4Figure
    ly2FigUD = 2,    // act2FigUD
    ly2FigLR = 3,    // act2FigLR
    ly2FigUDUV = 4,  // act2FigUDUV
    ly2FigLRUV = 5,  // act2FigLRUV
    ly4FigUV = 6,    // act4FigUV
    ly4FigAllUV = 7, // act4FigAllUV
    lyFigCustom = 8, // actFigCustom
    kLayoutCount = 9,
};

// Which view set each pane shows.
enum TLayoutViews : int {
    lvXYZ = 0,       // the XYZ set
    lvPersAndUV = 1, // the XYZ perspective, the UV set in the three other panes
    lvAllUV = 2,     // the UV set, UV perspective included
};

struct TSurfaceLayout {
    std::array<double, 4> fractions{0.5, 0.5, 0.5, 0.5};
    int alonePane = -1; // the pane shown alone, -1 when partitioned
    TLayoutViews views = lvXYZ;
    // Whether each pair of splitters (the two vertical ones, the two horizontal ones) moves
    // together; set while the pair sits at one position.
    bool rowsLinked = true;
    bool columnsLinked = true;
};

// The nine layouts as they start.
std::array<TSurfaceLayout, kLayoutCount> DefaultLayouts();
// The space of the view that a pane shows in a layout.
TSurfaceSpace PaneSpace(TLayoutViews views, int pane);

constexpr int kSplitterThickness = 4;
constexpr int kLabelStripWidth = 22;
// A drawing area smaller than this either way is hidden.
constexpr int kMinPaneSize = 8;

struct TPaneGeometry {
    // Whole panes (label strip included) and their drawing areas (right of the strip).
    std::array<TPaneRect, 4> panes;
    std::array<TPaneRect, 4> views;
    std::array<bool, 4> shown{};
    // Splitter rectangles (empty when the splitter is not shown) and their positions.
    std::array<TPaneRect, 4> splitters;
    std::array<int, 4> positions{};
    // The 4 x 4 link handle where both splitters of a pair meet at one position.
    bool rowLinkHandle = false, columnLinkHandle = false;
};

// The fraction's splitter position for a client extent: truncated to a multiple of 8.
int SplitterPosition(double fraction, int extent);

// Pane geometry for a client area of width x height. partitioned false shows alonePane over the
// whole client area.
TPaneGeometry ComputePaneGeometry(const TSurfaceLayout& layout, bool partitioned, int width, int height);
