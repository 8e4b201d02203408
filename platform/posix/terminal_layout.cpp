#include "platform/posix/terminal_layout.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include "platform/ansi_text.h"
#include "platform/word_wrap.h"

namespace keva {

namespace {

// At full width a column stands for 7 of the window's pixels: the 327
// pixels are 47 columns inside the frame, the 289 of the label 41, a button's
// 89 12 (the first at pixel 71, column 10), the 280 of the bar 40 cells from
// pixel 23. Narrower terminals get the same dialog, narrower.
constexpr int kFullInner = 47;
constexpr int kFullLabelColumns = 41;
constexpr int kFullButtonColumns = 12;
constexpr int kFullButton1Column = 10;
constexpr int kFullBarCells = 40;
constexpr int kBarFirstPixel = kDialog.barFrame.left;
constexpr int kBarPixels = kDialog.barFrame.Width() - 1;  // as far as the final fill
constexpr int kLabelLines = 3;                            // 47 pixels of label at about 13 per line
constexpr int kBoxTextColumns = 40;
// The narrowest layout; a narrower terminal wraps its lines.
constexpr int kMinColumns = 12;

constexpr const char* kReset = "\x1b[0m";
constexpr const char* kBold = "\x1b[1m";
constexpr const char* kDim = "\x1b[2m";
constexpr const char* kUnderline = "\x1b[4m";
constexpr const char* kNoUnderline = "\x1b[24m";
// The caption colour's nearest terminal colour.
constexpr const char* kBarFill = "\x1b[44;97m";

// The columns a layout may use: all but the terminal's last.
int UsableColumns(int columns) { return std::max(columns - 1, kMinColumns); }
int DialogColumns(int columns) { return std::min(UsableColumns(columns), kFullInner + 2); }
int Margin(int inner) { return inner >= 30 ? 2 : 1; }
int BarCellCount(int inner) { return std::min(kFullBarCells, inner - 2 * Margin(inner) - 2); }

// One byte of a Windows ANSI text as one terminal column. Control bytes
// never reach the terminal: a text must not move its cursor.
std::string Glyph(char byte, bool utf8) {
    const auto b = static_cast<unsigned char>(byte);
    if (b < 0x20 || b == 0x7F) return " ";
    if (b < 0x80) return std::string(1, byte);
    if (!utf8 || !AnsiDefines(b)) return "?";
    return Utf8FromAnsi(std::string(1, byte));
}

// One line of the screen, built from left to right.
class Row {
public:
    explicit Row(const TerminalOutput& output) : output_(output) {}

    Row& Put(const std::string& text, const char* style = nullptr) {
        Style(style);
        for (const char c : text) {
            text_ += Glyph(c, output_.utf8);
            ++columns_;
        }
        if (style != nullptr) Style(kReset);
        return *this;
    }
    // A sequence that takes no column; none without escapes.
    Row& Style(const char* sequence) {
        if (sequence != nullptr && output_.escapes) text_ += sequence;
        return *this;
    }
    Row& PadTo(int column, char fill = ' ') {
        if (columns_ < column) Put(std::string(static_cast<size_t>(column - columns_), fill));
        return *this;
    }
    int Columns() const { return columns_; }
    const std::string& Text() const { return text_; }

private:
    const TerminalOutput& output_;
    std::string text_;
    int columns_ = 0;
};

// A box of width columns from indent on: its top edge with the title, whose
// words that do not fit there continue on lines inside the frame.
std::vector<std::string> TopEdge(const std::string& title, int indent, int width,
                                 const TerminalOutput& output) {
    const int room = width - 8;  // "+-[ ", " ]", a "-" and the "+"
    const std::vector<std::string> parts =
        title.empty() ? std::vector<std::string>{} : WrapWords(title, room);
    std::vector<std::string> lines;
    Row edge(output);
    edge.PadTo(indent).Put("+-");
    if (!parts.empty()) edge.Put("[ ").Put(parts[0], kBold).Put(" ]");
    lines.push_back(edge.PadTo(indent + width - 1, '-').Put("+").Text());
    for (size_t i = 1; i < parts.size(); ++i) {
        Row row(output);
        row.PadTo(indent).Put("|").PadTo(indent + 4).Put(parts[i], kBold);
        lines.push_back(row.PadTo(indent + width - 1).Put("|").Text());
    }
    return lines;
}

// Text on plain lines of width columns.
std::vector<std::string> TextLines(const std::string& text, int width,
                                   const TerminalOutput& output) {
    std::vector<std::string> lines;
    for (const std::string& line : WrapWords(text, static_cast<size_t>(width))) {
        Row row(output);
        lines.push_back(row.Put(line).Text());
    }
    return lines;
}

std::string BottomEdge(int indent, int width, const TerminalOutput& output) {
    Row edge(output);
    return edge.PadTo(indent).Put("+").PadTo(indent + width - 1, '-').Put("+").Text();
}

// A button of width columns: its caption centred, the accelerator underlined.
void PutButton(Row& row, const std::string& caption, bool enabled, bool isDefault, int width) {
    size_t marked = 0;
    const std::string plain = StripAccelerator(caption, &marked);
    const std::string shown = plain.substr(0, static_cast<size_t>(std::max(width - 2, 0)));
    const int padding = width - 2 - static_cast<int>(shown.size());
    row.Style(!enabled ? kDim : isDefault ? kBold : nullptr);
    row.Put("[").Put(std::string(static_cast<size_t>(padding / 2), ' '));
    for (size_t i = 0; i < shown.size(); ++i) {
        if (i == marked) row.Style(kUnderline);
        row.Put(std::string(1, shown[i]));
        if (i == marked) row.Style(kNoUnderline);
    }
    row.Put(std::string(static_cast<size_t>(padding - padding / 2), ' ')).Put("]").Style(kReset);
}

// The buttons side by side as in the window, or one above the other when
// their captions would not fit.
std::vector<std::string> ButtonLines(const TerminalDialog& dialog, int inner,
                                     const TerminalOutput& output) {
    const size_t longest = std::max(StripAccelerator(dialog.buttons[0]).size(),
                                    StripAccelerator(dialog.buttons[1]).size());
    const int sideBySide = std::min(kFullButtonColumns, (inner - 1) / 2);
    std::vector<std::string> lines;
    if (static_cast<int>(longest) + 2 <= sideBySide) {
        Row row(output);
        row.Put("|").PadTo(1 + std::min(kFullButton1Column, (inner - 2 * sideBySide - 1) / 2));
        PutButton(row, dialog.buttons[0], dialog.enabled[0], true, sideBySide);
        row.Put(" ");
        PutButton(row, dialog.buttons[1], dialog.enabled[1], false, sideBySide);
        lines.push_back(row.PadTo(1 + inner).Put("|").Text());
        return lines;
    }
    const int width = std::min(inner, std::max(kFullButtonColumns, static_cast<int>(longest) + 2));
    for (size_t i = 0; i < 2; ++i) {
        Row row(output);
        row.Put("|").PadTo(1 + (inner - width) / 2);
        PutButton(row, dialog.buttons[i], dialog.enabled[i], i == 0, width);
        lines.push_back(row.PadTo(1 + inner).Put("|").Text());
    }
    return lines;
}

// Items on lines of width columns, as many on a line as fit.
std::vector<std::string> PackItems(const std::vector<std::string>& items, int width) {
    std::vector<std::string> lines;
    std::string line;
    for (const std::string& item : items) {
        for (const std::string& part : WrapWords(item, static_cast<size_t>(width - 1))) {
            if (!line.empty() && line.size() + 3 + part.size() > static_cast<size_t>(width)) {
                lines.push_back(line);
                line.clear();
            }
            line += (line.empty() ? " " : "   ") + part;
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// Only the keys that do something now.
std::vector<std::string> HintItems(const TerminalDialog& dialog) {
    if (dialog.busy) return {"Please wait..."};
    std::vector<std::string> items;
    if (dialog.enabled[0]) items.push_back("Enter: " + StripAccelerator(dialog.buttons[0]));
    if (dialog.enabled[1]) items.push_back("Esc: " + StripAccelerator(dialog.buttons[1]));
    items.push_back("q: close the window");
    return items;
}

std::vector<std::string> HintLines(const TerminalDialog& dialog, const TerminalOutput& output) {
    std::vector<std::string> lines;
    for (const std::string& line : PackItems(HintItems(dialog), DialogColumns(output.columns))) {
        Row row(output);
        lines.push_back(row.Put(line, kDim).Text());
    }
    return lines;
}

// The bar between its brackets, the filled cells in the caption's colour.
void PutCells(Row& row, bool frameDrawn, const std::string& shown) {
    row.Put(frameDrawn ? "[" : " ");
    for (size_t i = 0; i < shown.size(); ++i) {
        const bool filled = shown[i] == '#';
        if (filled && (i == 0 || shown[i - 1] != '#')) row.Style(kBarFill);
        row.Put(std::string(1, shown[i]));
        if (filled && (i + 1 == shown.size() || shown[i + 1] != '#')) row.Style(kReset);
    }
    row.Put(frameDrawn ? "]" : " ");
}

void PutBar(Row& row, const BarRow& bar, int cells) {
    PutCells(row, bar[kBarFirstPixel] != kTerminalFace, BarCells(bar, cells));
}

// The filled tenths of the bar.
int BarTenths(const BarRow& bar, int cells) {
    const std::string shown = BarCells(bar, cells);
    return static_cast<int>(std::count(shown.begin(), shown.end(), '#')) * 10 / cells;
}

// The fewest filled cells that make that many tenths (BarTenths), so that
// the cells shown and the percentage beside them agree.
int CellsAtTenths(int tenths, int cells) { return (tenths * cells + 9) / 10; }

// The bar as it stood when it reached that many tenths: the fill cut back
// to them (the rest white, as the frame's inside is), its outline's edge,
// drawn where the fill stands now, cut with it.
std::string CellsAt(const std::string& now, int tenths, int cells) {
    std::string shown = now;
    const auto filled = static_cast<size_t>(CellsAtTenths(tenths, cells));
    for (size_t i = 0; i < shown.size(); ++i) {
        if (i < filled)
            shown[i] = '#';
        else if (shown[i] == '#' || shown[i] == '|')
            shown[i] = '.';
    }
    return shown;
}

}  // namespace

int TerminalColumns(int reported, const char* columnsVariable) {
    if (reported > 0) return reported;
    if (columnsVariable != nullptr && *columnsVariable != '\0') {
        char* end = nullptr;
        const long value = std::strtol(columnsVariable, &end, 10);
        if (*end == '\0' && value > 0 && value <= 10000) return static_cast<int>(value);
    }
    return 80;
}

bool TerminalTakesEscapes(const char* term, bool outputIsTerminal) {
    return outputIsTerminal && term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0;
}

std::vector<std::string> WrapWords(const std::string& text, size_t width) {
    // One space between words: every blank takes a column here, and a tab
    // would move the cursor by its own rule.
    std::string spaced;
    for (const char c : text) {
        if (c == '\r') continue;
        const char shown = c == '\t' ? ' ' : c;
        if (shown != ' ' || spaced.empty() || spaced.back() != ' ') spaced += shown;
    }
    const int columns = static_cast<int>(std::min<size_t>(width, std::numeric_limits<int>::max()));
    std::vector<std::string> lines;
    for (const TextSpan& line : WrapSpans(
             spaced, columns, [](const std::string& s) { return static_cast<int>(s.size()); }))
        lines.push_back(spaced.substr(line.begin, line.end - line.begin));
    return lines;
}

std::string BarCells(const BarRow& bar, int cells) {
    std::string shown;
    if (cells <= 0) return shown;
    for (int cell = 0; cell < cells; ++cell) {
        const TColor colour = bar[kBarFirstPixel + (2 * cell + 1) * kBarPixels / (2 * cells)];
        if (colour == kTerminalFace)
            shown += ' ';
        else if (colour == clWhite)
            shown += '.';
        else if (colour == clBlack)
            shown += '|';
        else
            shown += '#';
    }
    return shown;
}

std::vector<std::string> DialogLines(const TerminalDialog& dialog, const TerminalOutput& output) {
    const int inner = DialogColumns(output.columns) - 2;
    const int margin = Margin(inner);
    std::vector<std::string> lines = TopEdge(dialog.caption, 0, inner + 2, output);
    const auto framed = [&](Row& row) { lines.push_back(row.PadTo(1 + inner).Put("|").Text()); };
    Row blank(output);
    framed(blank.Put("|"));
    // All of the label, in at least the window's three lines.
    const int labelColumns = std::min(kFullLabelColumns, inner - 2 * margin);
    const std::vector<std::string> label =
        WrapWords(StripAccelerator(dialog.label), static_cast<size_t>(labelColumns));
    for (size_t i = 0; i < std::max<size_t>(label.size(), kLabelLines); ++i) {
        Row row(output);
        row.Put("|").PadTo(1 + margin);
        if (i < label.size()) row.Put(label[i]);
        framed(row);
    }
    Row bar(output);
    bar.Put("|").PadTo(1 + margin);
    PutBar(bar, dialog.bar, BarCellCount(inner));
    framed(bar);
    Row gap(output);
    framed(gap.Put("|"));
    for (std::string& line : ButtonLines(dialog, inner, output)) lines.push_back(std::move(line));
    lines.push_back(BottomEdge(0, inner + 2, output));
    for (std::string& line : HintLines(dialog, output)) lines.push_back(std::move(line));
    return lines;
}

std::vector<std::string> MessageBoxLines(const std::string& text, const std::string& caption,
                                         TMsgIcon icon, const TerminalOutput& output) {
    const char* mark = icon == TMsgIcon::Exclamation ? "(!) "
                       : icon == TMsgIcon::Stop      ? "(X) "
                                                     : "";
    // "|  ", the mark, the text, " |"; on a narrow terminal the mark stands
    // above the text, which then has the whole width.
    const int usable = UsableColumns(output.columns);
    int markColumns = static_cast<int>(std::strlen(mark));
    const int indent = usable >= 3 + kBoxTextColumns + markColumns + 5 ? 3 : 0;
    const bool markAbove = markColumns > 0 && usable - indent - markColumns - 5 < 20;
    const int width = std::min(kBoxTextColumns + markColumns + 5, usable - indent);
    if (markAbove) markColumns = 0;
    const int textColumns = width - markColumns - 5;
    std::vector<std::string> lines = TopEdge(caption, indent, width, output);
    std::vector<std::string> wrapped = WrapWords(text, static_cast<size_t>(textColumns));
    if (markAbove) wrapped.insert(wrapped.begin(), "");
    for (size_t i = 0; i < std::max<size_t>(wrapped.size(), 1); ++i) {
        Row row(output);
        row.PadTo(indent).Put("|  ");
        if (i == 0) row.Put(mark, icon == TMsgIcon::Stop ? "\x1b[1;31m" : "\x1b[1;33m");
        row.PadTo(indent + 3 + markColumns);
        if (i < wrapped.size()) row.Put(wrapped[i]);
        lines.push_back(row.PadTo(indent + width - 1).Put("|").Text());
    }
    Row ok(output);
    ok.PadTo(indent).Put("|").PadTo(indent + (width - 6) / 2).Put("[ OK ]", kBold);
    lines.push_back(ok.PadTo(indent + width - 1).Put("|").Text());
    lines.push_back(BottomEdge(indent, width, output));
    Row hint(output);
    lines.push_back(hint.PadTo(indent).Put("Press Enter", kDim).Text());
    return lines;
}

std::vector<std::string> PlainUpdateLines(const TerminalDialog* shown, const TerminalDialog& now,
                                          const TerminalOutput& output) {
    if (shown == nullptr) return DialogLines(now, output);
    const int inner = DialogColumns(output.columns) - 2;
    std::vector<std::string> lines;
    const auto add = [&](const std::vector<std::string>& more) {
        lines.insert(lines.end(), more.begin(), more.end());
    };
    if (now.caption != shown->caption) add(TextLines("[ " + now.caption + " ]", inner + 2, output));
    if (now.label != shown->label) add(TextLines(StripAccelerator(now.label), inner + 2, output));
    if (HintItems(now) != HintItems(*shown)) add(HintLines(now, output));
    const int cells = BarCellCount(inner);
    // Each tenth reached since the last line gets its own, also when the bar
    // passed several between two looks.
    const int tenths = BarTenths(now.bar, cells);
    const std::string cellsNow = BarCells(now.bar, cells);
    for (int tenth = BarTenths(shown->bar, cells) + 1; tenth <= tenths; ++tenth) {
        Row bar(output);
        PutCells(bar, now.bar[kBarFirstPixel] != kTerminalFace, CellsAt(cellsNow, tenth, cells));
        lines.push_back(bar.Put(" " + std::to_string(tenth * 10) + "%").Text());
    }
    return lines;
}

}  // namespace keva
