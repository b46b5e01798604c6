// The warehouse-style form the screen benchmarks paint: a reverse title bar, plain text,
// colour-pair fields and an underlined heading, so every row holds several runs. Two forms
// with different numbers take turns, so every write changes the cells it covers.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace bench {

constexpr uint32_t Attribute_Normal = 7;
constexpr uint32_t Attribute_Reverse = 0x70;
constexpr uint32_t Attribute_Pair = 0xFB00;  // low byte: background index << 4 | foreground

struct FormRun {
    int row;
    int column;
    std::string text;
    uint32_t attribute;
    uint8_t mark;
};

struct Form {
    int rows;
    int cols;
    std::vector<FormRun> runs;
};

inline Form Build_Form(int rows, int cols, int variant) {
    Form s{rows, cols, {}};
    for (int r = 0; r < rows; ++r) {
        if (r == 0) {
            std::string title =
                variant == 0 ? " WAREHOUSE  Receiving  Dock 04" : " WAREHOUSE  Putaway    Dock 11";
            title.resize(static_cast<size_t>(cols), ' ');
            s.runs.push_back({r, 0, title, Attribute_Reverse, 0});
        } else if (r == rows - 1) {
            std::string keys = "F1=Help F3=Exit F5=Refresh F12=Cancel";
            keys.resize(static_cast<size_t>(cols), ' ');
            s.runs.push_back({r, 0, keys, Attribute_Pair | 0x60, 0});
        } else if (r == 2) {
            s.runs.push_back(
                {r, 1, "Item       Description            Qty   Loc", Attribute_Normal, 8});
        } else {
            char item[32];
            std::snprintf(item, sizeof(item), "%08d", 40000 + r * 37 + variant * 5);
            s.runs.push_back(
                {r, 1, std::string(item) + "   Carton, double wall  ", Attribute_Normal, 0});
            s.runs.push_back({r, 35, variant == 0 ? "  12" : " 144", Attribute_Pair | 0x47, 0});
            s.runs.push_back(
                {r, 41, "A-" + std::to_string(r + variant) + "-07", Attribute_Normal, 0});
            s.runs.push_back(
                {r, cols - 20, std::string(19, variant == 0 ? '_' : '.'), Attribute_Reverse, 8});
        }
    }
    return s;
}

// size 0: 80x25, 1: 132x28.
inline const Form& Form_Of(int size, int variant) {
    static const Form forms[2][2] = {{Build_Form(25, 80, 0), Build_Form(25, 80, 1)},
                                     {Build_Form(28, 132, 0), Build_Form(28, 132, 1)}};
    return forms[size][variant];
}

}  // namespace bench
