// The terminal dialog's lines at the terminal's width, with ANSI styles and
// without any.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "platform/posix/terminal_layout.h"

namespace keva {

namespace {

// Long enough to wrap at every width in the table below, even in the widest dialog's 41-column
// label lines. Its words are later looked for one by one, to prove that none is cut.
constexpr const char* kLabel =
    "Welcome to the installation of the Demo Suite. Press Ok to unpack the setup "
    "program into your temporary directory, or Abbrechen to leave everything as it is.";

// Splits on any whitespace, so runs of spaces, tabs and line breaks give no empty words, and an
// empty text gives an empty vector.
std::vector<std::string> Words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// True when any line holds the ESC byte (0x1b) that begins every ANSI escape sequence.
bool HasEscape(const std::vector<std::string>& lines) {
    return std::any_of(lines.begin(), lines.end(),
                       [](const std::string& line) { return line.find('\x1b') != line.npos; });
}

// Ends each line with a newline, so a search in the result cannot match text that runs from the
// end of one line into the next.
std::string Joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    return all;
}

// The dialog as the run leaves it before the launch: busy, buttons disabled,
// the bar full.
TerminalDialog FullBarDialog() {
    // A default TerminalDialog filled in field by field; buttons and enabled are paired by index.
    TerminalDialog dialog;
    dialog.caption = "Demo Suite Setup";
    dialog.label = kLabel;
    dialog.buttons = {"O&k", "Abbrechen"};
    dialog.enabled = {false, false};
    dialog.busy = true;
    // Fills bar pixels 23 to 303 inclusive with the caption colour; the next line then paints the
    // two end pixels black, so the fill between them is complete.
    for (int x = 23; x < 304; ++x) dialog.bar[static_cast<size_t>(x)] = clClassicActiveCaption;
    dialog.bar[23] = dialog.bar[303] = clBlack;
    return dialog;
}

TEST(TerminalLayout, TheDialogFitsEveryWidthWithoutCuttingAWord) {
    // Each row gives the terminal's columns, the width every framed line must have, the count of
    // '#' cells in the full bar, and whether the words must appear whole. The dialog stays 49 wide
    // from 200 columns down to 50 and is 39 wide at 40 columns. Below 13 columns it keeps the
    // 12-column layout.
    const struct {
        int columns;
        size_t dialogWidth;  // the framed lines
        size_t barCells;
        bool wordsFit;  // the longest word fits the label's lines
    } cases[] = {
        {200, 49, 40, true},  // the window's proportions, never wider
        {80, 49, 40, true},
        {50, 49, 40, true},
        {40, 39, 31, true},  // the terminal's last column stays free
        {30, 29, 23, true},
        {20, 19, 13, true},
        {13, 12, 6, false},
        {5, 12, 6, false},  // narrower than the narrowest layout: that one, no crash
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.columns);
        // Columns, no escapes, UTF-8 output: the same field order the later tests use.
        const TerminalOutput output{c.columns, false, true};
        const std::vector<std::string> lines = DialogLines(FullBarDialog(), output);
        // The frame: the top edge to the bottom edge, all of one width.
        const auto bottom = std::find_if(lines.begin() + 1, lines.end(),
                                         [](const std::string& l) { return l.starts_with("+-"); });
        ASSERT_NE(bottom, lines.end());
        // Every line from the top edge through the bottom edge, both included, must be exactly the
        // case's width.
        for (auto line = lines.begin(); line <= bottom; ++line)
            EXPECT_EQ(line->size(), c.dialogWidth) << *line;
        // Lines after the frame must also keep the last column free, but no layout goes below 12
        // columns: at 5 columns the bound is 12, not 4.
        for (const std::string& line : lines)
            EXPECT_LE(line.size(), std::max<size_t>(c.columns - 1, 12)) << line;
        // The bar line is the first one holding '#'; with the bar full, its cells are all '#'
        // between the brackets.
        const auto bar = std::find_if(lines.begin(), lines.end(),
                                      [](const std::string& l) { return l.find('#') != l.npos; });
        ASSERT_NE(bar, lines.end());
        EXPECT_NE(bar->find("[" + std::string(c.barCells, '#') + "]"), bar->npos) << *bar;
        // At 13 columns and below, words may be cut, so only the frame and the bar are checked
        // there.
        if (!c.wordsFit) continue;
        // Lines before the bar hold the caption and the label. The bar line and the lines after it
        // hold the buttons and the busy note.
        const std::string above = Joined({lines.begin(), bar});
        const std::string below = Joined({bar, lines.end()});
        for (const std::string& word : Words("Demo Suite Setup"))
            EXPECT_NE(above.find(word), above.npos) << word;
        for (const std::string& word : Words(kLabel))
            EXPECT_NE(above.find(word), above.npos) << word;
        // Both captions whole, the accelerator mark gone.
        EXPECT_NE(below.find("Ok"), below.npos);
        EXPECT_NE(below.find("Abbrechen"), below.npos);
        // The "&" of "O&k" must be stripped, not drawn.
        EXPECT_EQ(below.find('&'), below.npos);
        // The busy flag set by FullBarDialog brings this note.
        EXPECT_NE(below.find("Please wait..."), below.npos);
    }
}

TEST(TerminalLayout, AtFullWidthTheButtonsAndBarStandWhereTheWindowHasThem) {
    // Cancel replaces Abbrechen, so both captions fit side by side in the layout checked below.
    TerminalDialog dialog = FullBarDialog();
    dialog.buttons = {"O&k", "Cancel"};
    const std::vector<std::string> lines = DialogLines(dialog, {80, false, true});
    // At least ten lines, enough for the indexed lines below.
    ASSERT_GE(lines.size(), 10u);
    // 49 columns, the width the table above gives for 80 columns.
    EXPECT_EQ(lines[0], "+-[ Demo Suite Setup ]--------------------------+");
    // The label in lines of at most 41 columns from column 3.
    EXPECT_EQ(lines[2], "|  Welcome to the installation of the Demo      |");
    const auto bar = std::find_if(lines.begin(), lines.end(),
                                  [](const std::string& l) { return l.find('#') != l.npos; });
    ASSERT_NE(bar, lines.end());
    // 4 + 40 + 5 = 49 columns: the border, two spaces and a bracket, then 40 cells, then a
    // bracket, three spaces and the border.
    EXPECT_EQ(*bar, "|  [" + std::string(40, '#') + "]   |");
    // Two lines below the bar, each caption is centred in a ten-column field between brackets.
    EXPECT_EQ(*(bar + 2), "|          [    Ok    ] [  Cancel  ]            |");
}

TEST(TerminalLayout, NarrowTerminalsStackButtonsWhoseCaptionsDoNotFitSideBySide) {
    TerminalDialog dialog = FullBarDialog();
    // A twelve-letter first caption, too long for both buttons to share one line at 24 columns.
    dialog.buttons = {"&Installieren", "Abbrechen"};
    const std::vector<std::string> lines = DialogLines(dialog, {24, false, true});
    const std::string all = Joined(lines);
    // The first caption fills its brackets with no padding, since the narrow layout leaves no room
    // for any.
    EXPECT_NE(all.find("[Installieren]"), all.npos) << all;
    EXPECT_NE(all.find("Abbrechen"), all.npos) << all;
    const auto first = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("Installieren") != l.npos;
    });
    ASSERT_NE(first, lines.end());
    // Stacked: the second caption is on the line right after the first.
    EXPECT_EQ((first + 1)->find("Abbrechen") != std::string::npos, true) << all;
}

TEST(TerminalLayout, WithoutEscapesNoLineHoldsAnEscapeByte) {
    // An idle dialog with enabled buttons, so the styled run below draws the default button and
    // its accelerator.
    TerminalDialog idle = FullBarDialog();
    idle.busy = false;
    idle.enabled = {true, true};
    for (const int columns : {80, 40, 20}) {
        SCOPED_TRACE(columns);
        const TerminalOutput plain{columns, false, true};
        // The same width as plain; only the escapes flag differs.
        const TerminalOutput styled{columns, true, true};
        EXPECT_FALSE(HasEscape(DialogLines(idle, plain)));
        EXPECT_FALSE(HasEscape(DialogLines(FullBarDialog(), plain)));
        // The message box is checked with the Stop icon in both modes.
        EXPECT_FALSE(HasEscape(MessageBoxLines("Gone.", "Setup", TMsgIcon::Stop, plain)));
        // The same with styles: the default button bold, the accelerator
        // underlined, the fill coloured.
        const std::string all = Joined(DialogLines(idle, styled));
        // SGR 4 and 24 turn underline on and off around the accelerator letter.
        EXPECT_NE(all.find("O\x1b[4mk\x1b[24m"), all.npos);
        // SGR 44 and 97 set a blue background and bright white text before the first filled cell.
        EXPECT_NE(all.find("\x1b[44;97m#"), all.npos);
        EXPECT_TRUE(HasEscape(MessageBoxLines("Gone.", "Setup", TMsgIcon::Stop, styled)));
    }
}

TEST(TerminalLayout, TextsReachTheTerminalAsUtf8OrAscii) {
    TerminalDialog dialog;
    // The literal is split because a hex escape takes every hex digit after it, so "\xDFe" would
    // read as a single escape.
    dialog.caption =
        "Gr\xF6\xDF"
        "e";  // Windows-1252
    // A byte at 0x80, a tab and a BEL control byte.
    dialog.label = "\x80 5\tcontrol\x07 bytes";
    // The third field, true here and false below, picks UTF-8 or ASCII output.
    const std::string utf8 = Joined(DialogLines(dialog, {40, false, true}));
    // Each 1252 byte above 0x7F arrives as its UTF-8 sequence; splitting the literal again keeps
    // the "e" out of the last escape.
    EXPECT_NE(utf8.find("Gr\xC3\xB6\xC3\x9F"
                        "e"),
              utf8.npos);
    // The tab and the BEL each become one space, hence the two spaces before "bytes".
    EXPECT_NE(utf8.find("\xE2\x82\xAC 5 control  bytes"), utf8.npos);
    const std::string ascii = Joined(DialogLines(dialog, {40, false, false}));
    // In ASCII output each byte above 0x7F becomes a single '?'.
    EXPECT_NE(ascii.find("Gr??e"), ascii.npos);
    EXPECT_NE(ascii.find("? 5 control  bytes"), ascii.npos);
}

TEST(TerminalLayout, MessageBoxesFitTheWidthWithTheirWholeText) {
    // The narrowest layout cuts long words but stays in bounds.
    const std::vector<std::string> narrow =
        MessageBoxLines("Unpacking failed", "Setup", TMsgIcon::Stop, {1, true, true});
    // At one column, with escapes on, every line but the last still ends on a frame border.
    for (auto line = narrow.begin(); line + 1 != narrow.end(); ++line)
        EXPECT_TRUE(line->ends_with("|") || line->ends_with("+")) << *line;
    const std::string text = "The installation files could not be unpacked. Error 2";
    for (const int columns : {80, 40, 20}) {
        SCOPED_TRACE(columns);
        // Each icon is tried at each width.
        for (const TMsgIcon icon : {TMsgIcon::None, TMsgIcon::Exclamation, TMsgIcon::Stop}) {
            const std::vector<std::string> lines =
                MessageBoxLines(text, "Setup", icon, {columns, false, true});
            const std::string all = Joined(lines);
            // Strictly shorter than the columns, so the last column stays free.
            for (const std::string& line : lines) EXPECT_LT(line.size(), columns) << line;
            // The frame, all of one width.
            for (size_t i = 1; i + 1 < lines.size(); ++i)
                EXPECT_EQ(lines[i].size(), lines[0].size()) << lines[i];
            // Each word must appear whole, since at these widths the text is wrapped, not cut.
            for (const std::string& word : Words(text)) EXPECT_NE(all.find(word), all.npos);
            // The single button and the prompt must appear at every width.
            EXPECT_NE(all.find("[ OK ]"), all.npos);
            EXPECT_NE(all.find("Press Enter"), all.npos);
        }
    }
}

TEST(TerminalLayout, PlainOutputTellsOnlyWhatChangedAndTheBarInTenths) {
    const TerminalOutput output{40, false, true};
    TerminalDialog dialog;
    dialog.caption = "Demo Suite Setup";
    dialog.label = "Welcome";
    dialog.buttons = {"O&k", "Cancel"};
    // With nothing shown yet, the whole dialog is printed, exactly as DialogLines lays it out.
    std::vector<std::string> printed = PlainUpdateLines(nullptr, dialog, output);
    EXPECT_EQ(printed, DialogLines(dialog, output));
    TerminalDialog shown = dialog;
    // Against an identical copy, nothing is printed.
    EXPECT_TRUE(PlainUpdateLines(&shown, dialog, output).empty());

    dialog.busy = true;
    dialog.label = "Preparing the setup program...";
    dialog.enabled = {false, false};
    // Only what changed is printed: the new label and the busy note. Disabling the buttons prints
    // nothing.
    EXPECT_EQ(PlainUpdateLines(&shown, dialog, output),
              (std::vector<std::string>{"Preparing the setup program...", " Please wait..."}));
    // shown tracks what was last printed, as a caller would keep it.
    shown = dialog;

    // The bar grows pixel by pixel; each tenth is told once.
    std::vector<std::string> bars;
    // 280 looks, one per pixel from right = 24 to 303; each fills pixels 23 up to right - 1.
    for (int right = 24; right <= 303; ++right) {
        for (int x = 23; x < right; ++x)
            dialog.bar[static_cast<size_t>(x)] = clClassicActiveCaption;
        for (const std::string& line : PlainUpdateLines(&shown, dialog, output))
            bars.push_back(line);
        shown = dialog;
    }
    // Ten lines in all, one for each tenth from 10% to 100%, however many looks fall within one
    // tenth.
    ASSERT_EQ(bars.size(), 10u);
    for (size_t i = 0; i < bars.size(); ++i) {
        EXPECT_TRUE(bars[i].ends_with(" " + std::to_string((i + 1) * 10) + "%")) << bars[i];
        // Within 40 columns, like every line at this width.
        EXPECT_LT(bars[i].size(), 40u);
    }
    // At 40 columns the plain bar has 31 cells, the same count as the framed bar in the width
    // table.
    EXPECT_EQ(bars.back(), "[" + std::string(31, '#') + "] 100%");
}

// The plain bar once skipped the tenths passed between two looks and put a
// percentage beside it that its cells did not show (23 of 40 as 50%), and
// showed the fill's outline, drawn where the fill stood at the look, in a
// tenth it had passed ("[####|....] 10%").
TEST(TerminalLayout, PlainBarSkipsNoTenthAndItsPercentageAgreesWithItsCells) {
    for (const int columns : {80, 40}) {
        const TerminalOutput output{columns, false, true};
        TerminalDialog shown;
        shown.caption = "Setup";
        shown.buttons = {"O&k", "Cancel"};
        // A copy of shown, so the first update reports only the bar.
        TerminalDialog dialog = shown;
        // The frame, as the copy draws it: black edges, white inside.
        for (int x = 23; x <= 303; ++x)
            dialog.bar[static_cast<size_t>(x)] = x == 23 || x == 303 ? clBlack : clWhite;
        std::vector<std::string> bars;
        // Looks at fills that end between cells, and one at the end; each
        // fill has a black outline on its right.
        for (const int right : {23 + 280 * 5 / 40 + 4, 23 + 280 * 23 / 40 + 4, 303}) {
            for (int x = 23; x < right; ++x)
                dialog.bar[static_cast<size_t>(x)] = clClassicActiveCaption;
            // The outline at the fill's right end is black, like the frame's edges.
            dialog.bar[static_cast<size_t>(right - 1)] = clBlack;
            for (const std::string& line : PlainUpdateLines(&shown, dialog, output))
                bars.push_back(line);
            shown = dialog;
        }
        // Three looks must still yield all ten tenths, none skipped.
        ASSERT_EQ(bars.size(), 10u) << columns;
        for (size_t i = 0; i < bars.size(); ++i) {
            const std::string& line = bars[i];
            // Only brackets, cells, spaces, digits and '%' may appear: the outline must not show
            // as any other character.
            EXPECT_EQ(line.find_first_not_of("[#.] %0123456789"), std::string::npos) << line;
            const size_t close = line.find(']');
            ASSERT_NE(close, std::string::npos) << line;
            // The line begins with '[', so the cells are at indexes 1 to close - 1, which makes
            // close - 1 of them.
            const auto cells = static_cast<int>(close - 1);
            const auto filled = static_cast<int>(std::count(line.begin(), line.end(), '#'));
            // close + 2 skips "] " to reach the number.
            const int percent = std::stoi(line.substr(close + 2));
            EXPECT_EQ(percent, static_cast<int>(i + 1) * 10) << line;
            // The filled cells must show the same tenth as the percentage. With 31 cells, 10%
            // needs 4 to 6 '#': 4 * 10 / 31 = 1, while 7 * 10 / 31 = 2.
            EXPECT_EQ(filled * 10 / cells, percent / 10) << line;
        }
    }
}

TEST(TerminalLayout, WrapWordsKeepsWordsWholeWhereTheyFit) {
    // In the rows below, CR LF ends a line and doubled spaces collapse. A word longer than the
    // width is cut at the width and the rest wraps. Empty text gives no lines, and width 0 is
    // treated as one column.
    const struct {
        const char* text;
        size_t width;
        std::vector<std::string> lines;
    } cases[] = {
        {"a bb ccc", 4, {"a bb", "ccc"}},
        {"a bb ccc", 8, {"a bb ccc"}},
        {"one\r\ntwo  three", 10, {"one", "two three"}},
        {"abcdefghij", 4, {"abcd", "efgh", "ij"}},  // longer than a line: cut
        {"x abcdefghij", 4, {"x", "abcd", "efgh", "ij"}},
        {"", 5, {}},
        {"ab cd", 0, {"a", "b", "c", "d"}},  // no width: one column
    };
    for (const auto& c : cases) EXPECT_EQ(WrapWords(c.text, c.width), c.lines) << c.text;
}

TEST(TerminalLayout, AcceleratorMarks) {
    constexpr size_t npos = std::string::npos;
    // marked is the index, in the stripped caption, of the letter after a single '&', or npos.
    // "&&" is a literal '&', and a trailing '&' stays as it is.
    const struct {
        const char* caption;
        const char* plain;
        size_t marked;
    } cases[] = {
        {"O&k", "Ok", 1},   {"&Cancel", "Cancel", 0}, {"Tom && Jerry", "Tom & Jerry", npos},
        {"a&", "a&", npos}, {"&&&x", "&x", 1},        {"Abbr", "Abbr", npos},
    };
    for (const auto& c : cases) {
        // It starts at 0, not npos, so the npos cases pass only if StripAccelerator writes npos
        // itself.
        size_t marked = 0;
        EXPECT_EQ(StripAccelerator(c.caption, &marked), c.plain);
        EXPECT_EQ(marked, c.marked) << c.caption;
    }
}

TEST(TerminalLayout, TheWidthAndWhetherToUseEscapes) {
    // A nonzero first argument wins over the text.
    EXPECT_EQ(TerminalColumns(100, "50"), 100);
    // Otherwise the text is used only when it is a whole positive number; "50x", "-3", empty and
    // null all give 80.
    EXPECT_EQ(TerminalColumns(0, "50"), 50);
    EXPECT_EQ(TerminalColumns(0, "50x"), 80);
    EXPECT_EQ(TerminalColumns(0, "-3"), 80);
    EXPECT_EQ(TerminalColumns(0, ""), 80);
    EXPECT_EQ(TerminalColumns(0, nullptr), 80);

    // Escapes need a terminal type other than "dumb", empty or null, and a true second argument.
    EXPECT_TRUE(TerminalTakesEscapes("xterm-256color", true));
    EXPECT_FALSE(TerminalTakesEscapes("dumb", true));
    EXPECT_FALSE(TerminalTakesEscapes("", true));
    EXPECT_FALSE(TerminalTakesEscapes(nullptr, true));
    EXPECT_FALSE(TerminalTakesEscapes("xterm", false));  // output to a pipe or file
}

}  // namespace

}  // namespace keva
