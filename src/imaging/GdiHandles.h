#pragma once

// Handles of the small bitmap layer. A handle names an object; it does not own it.
// 0 (nullptr) is "no object", as with the platform's handles.
class DeviceContext;
class DibSection;
class Palette;  // Never defined: the layer makes no palettes, so a palette handle is always 0.

using HDC = DeviceContext*;
using HBITMAP = DibSection*;
using HPALETTE = Palette*;
