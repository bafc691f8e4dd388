#pragma once

// The window's controls, in creation order: the one table that the layout code builds from, the
// layout test checks against and the end-to-end tests click by. No Qt, so that the end-to-end
// tests, which do not link it, take their places from here too.

#include <string_view>

namespace form {

enum class Kind { Label, Button, Edit, RadioGroup, Memo, RadioButton, GroupBox };

struct Control {
    std::string_view name;
    Kind kind;
    std::string_view parent;  // "Form1": the window's client area
    // Relative to the parent's client area. A label's width and height are its designed extent:
    // at run time it takes its text's.
    int left, top, width, height;
    int tabOrder;  // among its siblings; -1: not a tab stop of its own (labels, the frame)
    std::string_view text;
    int fontPixels;  // its own font's character height; 0: the parent's
    bool bold = false, italic = false;
};

inline constexpr int kWindowFontPixels = 12;

inline constexpr Control kControls[] = {
    {"Label1", Kind::Label, "Form1", 3, 8, 235, 19, -1, "Tarnel Test 115200bps", 19, false, true},
    {"label2", Kind::Label, "Form1", 14, 514, 318, 13, -1,
     "Quenby bench monitor for A/D boards  Ver1.0 99.8-202406", 13, true},
    {"Label3", Kind::Label, "Form1", 126, 54, 144, 12, -1, "                                    ",
     12},
    {"Button2", Kind::Button, "Form1", 8, 38, 65, 27, 0, "FileTrans", 0},
    {"Edit1", Kind::Edit, "Form1", 514, 8, 56, 21, 1, "", 13},
    {"SIO_SELECT", Kind::RadioGroup, "Form1", 6, 82, 91, 127, 2, "SIO_SELECT", 0},
    {"Memo1", Kind::Memo, "Form1", 103, 320, 418, 169, 3, "", 21},
    {"RadioButton3", Kind::RadioButton, "Form1", 16, 102, 55, 14, 4, "COM1", 0},
    {"RadioButton4", Kind::RadioButton, "Form1", 16, 120, 65, 17, 5, "COM2", 0},
    {"Button1", Kind::Button, "Form1", 8, 240, 75, 25, 6, "DataOut0x55", 0},
    {"RadioButton1", Kind::RadioButton, "Form1", 16, 144, 65, 17, 7, "COM3", 0},
    {"Button3", Kind::Button, "Form1", 8, 312, 75, 25, 8, "MON_CLR", 0},
    {"RadioButton2", Kind::RadioButton, "Form1", 16, 168, 57, 17, 9, "COM4", 0},
    {"Button4", Kind::Button, "Form1", 8, 272, 75, 25, 10, "DataOut0xAA", 0},
    {"Edit4", Kind::Edit, "Form1", 104, 280, 417, 27, 11, "Edit4", 19},
    {"ad0", Kind::GroupBox, "Form1", 104, 80, 201, 193, 12, "ad0", 19},
    {"max0", Kind::Label, "ad0", 8, 40, 42, 19, -1, "max0", 0},
    {"min0", Kind::Label, "ad0", 8, 88, 38, 19, -1, "min0", 0},
    {"diffre0", Kind::Label, "ad0", 8, 128, 52, 19, -1, "diffre0", 0},
    {"Edit2", Kind::Edit, "ad0", 64, 40, 121, 27, 0, "Edit2", 0},
    {"Edit5", Kind::Edit, "ad0", 64, 80, 121, 27, 1, "Edit5", 0},
    {"Edit6", Kind::Edit, "ad0", 64, 120, 121, 27, 2, "Edit6", 0},
    {"CLR0", Kind::Button, "ad0", 64, 160, 121, 25, 3, "CLR0", 0},
    {"ad1", Kind::GroupBox, "Form1", 320, 80, 201, 193, 13, "ad1", 19},
    {"max1", Kind::Label, "ad1", 8, 48, 42, 19, -1, "max1", 0},
    {"min1", Kind::Label, "ad1", 8, 88, 38, 19, -1, "min1", 0},
    {"differ1", Kind::Label, "ad1", 8, 128, 52, 19, -1, "differ1", 0},
    {"Edit7", Kind::Edit, "ad1", 64, 40, 121, 27, 0, "Edit7", 0},
    {"Edit8", Kind::Edit, "ad1", 64, 80, 121, 27, 1, "Edit8", 0},
    {"Edit9", Kind::Edit, "ad1", 64, 120, 121, 27, 2, "Edit9", 0},
    {"CLR1", Kind::Button, "ad1", 64, 160, 121, 25, 3, "CLR1", 0},
};

// The row of the control called `name`; a name not in the table does not compile where the call
// is evaluated at compile time, and throws otherwise.
constexpr const Control& Row(std::string_view name) {
    for (const Control& c : kControls)
        if (c.name == name) return c;
    throw "no such control";
}

// The character height a control is drawn in: its own, else its parent's, up to the window's.
constexpr int FontPixels(const Control& c) {
    if (c.fontPixels != 0) return c.fontPixels;
    return c.parent == "Form1" ? kWindowFontPixels : FontPixels(Row(c.parent));
}

}  // namespace form
