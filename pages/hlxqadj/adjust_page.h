// The adjustment page (template 129): the gamma half, and the position, size
// and two on/off settings of the picture, which the driver hands to VSL.
#pragma once

#include "include/vsl_escape.h"
#include "pages/hlxqadj/gamma.h"

namespace pages::adjust {

constexpr WORD kAdjustTemplate = 129;
constexpr WORD kGammaTemplate = 130;

constexpr int kBoxSettingA = 1072;  // adjustment 0x40000, checked when it is 0
constexpr int kBoxSettingB = 1073;  // adjustment 0x80000
constexpr int kRestore = 1074;
constexpr int kArrowFirst = 1058, kArrowLast = 1066;

// The adjustments' slots in the capability and value records.
constexpr int kSlotVerticalPosition = 4;     // bit 0x10
constexpr int kSlotHorizontalPosition = 5;   // bit 0x20
constexpr int kSlotVerticalSize = 6;         // bit 0x40
constexpr int kSlotHorizontalSize = 7;       // bit 0x80
constexpr int kSlotSettingA = 17;            // bit 0x40000
constexpr int kSlotSettingB = 18;            // bit 0x80000

// One arrow button: what it moves and which way, and its pictures.
struct ArrowRow {
    int id;
    int slot;
    int direction;  // -1 or +1 steps
    WORD normal, disabled;
};
constexpr ArrowRow kArrows[8] = {
    {1058, kSlotHorizontalPosition, -1, 1251, 1252}, {1059, kSlotHorizontalPosition, +1, 1253, 1254},
    {1060, kSlotVerticalPosition, -1, 1255, 1256},   {1061, kSlotVerticalPosition, +1, 1257, 1258},
    {1063, kSlotHorizontalSize, +1, 1259, 1260},     {1064, kSlotHorizontalSize, -1, 1263, 1264},
    {1065, kSlotVerticalSize, +1, 1261, 1262},       {1066, kSlotVerticalSize, -1, 1265, 1266},
};

// What WriteAdjustments sends.
enum class AdjustmentWrite { StoreChecks = 0, Restore = 1, Defaults = 2 };

struct AdjustPage {
    GammaPageCore core;  // first
    vslesc::VslAdjustmentCaps caps;
    vslesc::VslAdjustmentSet live;
    vslesc::VslAdjustmentSet saved;  // as last read from the driver
    int checkA, checkB;
    bool pending;  // adjustments sent since the last Apply, Cancel or Restore
    std::string modeText;
    BitmapButton arrows[8];
};

PropertyPage* CreateAdjustPage();
PropertyPage* CreateGammaPage();
void DestroyPage(PropertyPage* page);

}  // namespace pages::adjust
