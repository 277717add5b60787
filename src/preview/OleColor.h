#pragma once

#include <QColor>
#include <QPalette>
#include <cstdint>
#include <optional>

// An OLE colour: 0x00BBGGRR for a plain colour (0x02BBGGRR, palette-relative, is taken
// as the same colour), or 0x80000000 | index for a system colour, resolved through the
// widget palette's roles (15 button face -> Button, 5 window -> Base, 6 window frame ->
// Shadow, ...).
class OleColor {
  public:
    static constexpr uint32_t kSystemFlag = 0x80000000u;
    static constexpr uint32_t kButtonFace = 0x8000000Fu;   // system colour 15
    static constexpr uint32_t kWindowFrame = 0x80000006u;  // system colour 6
    static constexpr uint32_t kWindow = 0x80000005u;       // system colour 5
    // The highest system colour index there is (30, the menu bar).
    static constexpr uint32_t kLastSystemIndex = 30;

    static constexpr uint32_t FromRgb(uint8_t red, uint8_t green, uint8_t blue) {
        return uint32_t{red} | (uint32_t{green} << 8) | (uint32_t{blue} << 16);
    }

    // Whether `color` names a colour: a plain or palette-relative one, or a system
    // colour of a known index.
    static bool IsValid(uint32_t color);
    // The colour `color` stands for under `palette`; none when it is not valid.
    static std::optional<QColor> Resolve(uint32_t color, const QPalette& palette);
};
