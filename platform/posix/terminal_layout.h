#pragma once
// The terminal dialog's look: from what the dialog shows and what the
// terminal takes (its width, ANSI styles or none, UTF-8 or ASCII) to the
// lines written to it. Nothing here touches the terminal, so every width
// can be tried in tests. Texts are Windows-1252 and one column per byte; a
// line never takes the terminal's last column, where some terminals wrap.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/window_system.h"

namespace keva {

// Of the dialog's client area only the pixel row through the middle of the
// bar is kept, which is all a text line can show of it.
inline constexpr int kTerminalClientWidth = kDialog.clientWidth;
inline constexpr int kTerminalBarRow = (kDialog.barFrame.top + kDialog.barFrame.bottom) / 2;
inline constexpr TColor kTerminalFace{192, 192, 192};  // the dialog's face: nothing drawn
using BarRow = std::array<TColor, kTerminalClientWidth>;

// What the dialog shows.
struct TerminalDialog {
    std::string caption;
    std::string label;  // "&" marks an accelerator, as on the buttons
    std::array<std::string, 2> buttons;
    std::array<bool, 2> enabled = {true, true};
    bool busy = false;  // the hourglass: the keys do nothing now
    BarRow bar = FaceRow();

    static BarRow FaceRow() {
        BarRow row;
        row.fill(kTerminalFace);
        return row;
    }
};

// What the terminal takes.
struct TerminalOutput {
    int columns = 80;
    bool escapes = true;  // ANSI styles; without them plain text only
    bool utf8 = true;     // otherwise characters beyond ASCII show as "?"
};

// The terminal's width: what it reports (0 when it reports nothing), else
// the COLUMNS variable (may be null), else 80.
int TerminalColumns(int reported, const char* columnsVariable);
// Whether the output takes ANSI sequences: a terminal whose TERM is set and
// is not "dumb".
bool TerminalTakesEscapes(const char* term, bool outputIsTerminal);

// Word wrap at width columns: line breaks in the text are kept and a word
// longer than a line is cut, as nothing else fits.
std::vector<std::string> WrapWords(const std::string& text, size_t width);
// The bar in cells: each shows the pixel at its middle, " " where nothing is
// drawn, "." white, "|" black, "#" the fill.
std::string BarCells(const BarRow& bar, int cells);

// The dialog drawn in full, framed as the window.
std::vector<std::string> DialogLines(const TerminalDialog& dialog, const TerminalOutput& output);
// A message box with one OK button, to stand below the dialog.
std::vector<std::string> MessageBoxLines(const std::string& text, const std::string& caption,
                                         TMsgIcon icon, const TerminalOutput& output);
// For output without escapes, where nothing printed can be redrawn: the
// lines that tell what changed since shown (all of the dialog when nothing
// is shown yet). The bar is told in steps of a tenth.
std::vector<std::string> PlainUpdateLines(const TerminalDialog* shown, const TerminalDialog& now,
                                          const TerminalOutput& output);

}  // namespace keva
