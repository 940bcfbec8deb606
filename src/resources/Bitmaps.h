#pragma once
// Bitmaps and icons of the program, drawn by code at start-up: the tree
// icons (a wind mast coloured by alarm level, with a document mark for unread
// data), the toolbar glyphs and the program and document icons.

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <array>

namespace tavrel {

inline constexpr int ProgramIconId = 1001;
inline constexpr int DocumentIconId = 1002;

// Tree images, 24 x 16 pixels, in the order of the tree's icon index (the
// low four bits of a record's state byte).
inline constexpr int TreeIconWidth = 24;
inline constexpr int TreeIconHeight = 16;
inline constexpr std::array<int, 16> TreeIconBitmapIds = {32005, 32006, 32007, 32008, 32009, 32010,
                                                          32009, 32009, 32012, 32013, 32014, 32015,
                                                          32016, 32017, 32016, 32016};

// Toolbar glyphs, 20 x 20 pixels.
inline constexpr int ToolbarGlyphSize = 20;

// Colour of a mast for an alarm level (0 none .. 5 never connected; 6 and 7 as 4).
QColor alarmLevelColor(int level);

// Draws every bitmap and icon once (call after the application object exists).
void loadResourceBitmaps();
// A tree or toolbar bitmap; a null pixmap for an id the resources do not hold.
QPixmap resourceBitmap(int id);
// Icon 1001 or 1002 in 16 x 16 and 32 x 32 pixels; a null icon for other ids.
QIcon resourceIcon(int id);
// One size (16 or 32) of icon 1001 or 1002; a null image otherwise.
QImage resourceIconImage(int id, int size);
// The tree image of an icon index 0..15.
QPixmap treeIconImage(int index);

}  // namespace tavrel
