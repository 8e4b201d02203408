/*
 * Writes JSON through a stack of counters, one for each open object or array, each counting the
 * values written in it. Keys and values pass through the same step, which puts a comma before
 * every member but the first and a line break indented two blanks per open container. Close only
 * breaks the line when something was written, so an empty container reads {} or [].
 */
#include "tools/keva/commands/json.h"

#include <cstdio>

#include "tools/keva/core/codepage.h"

namespace keva {

// Key counts the member and sets afterKey_. The value that follows then skips BeforeValue's comma
// and line break, so the pair counts once.
JsonWriter& JsonWriter::Key(std::string_view name) {
    if (counts_.back()++ > 0) out_ << ',';
    NewLine();
    Quoted(name);
    out_ << ": ";
    afterKey_ = true;
    return *this;
}

void JsonWriter::BeforeValue() {
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (counts_.empty()) return;  // the document's single top value
    if (counts_.back()++ > 0) out_ << ',';
    NewLine();
}

void JsonWriter::Open(char bracket) {
    BeforeValue();
    out_ << bracket;
    counts_.push_back(0);
}

void JsonWriter::Close(char bracket) {
    const bool empty = counts_.back() == 0;
    counts_.pop_back();
    if (!empty) NewLine();
    out_ << bracket;
}

void JsonWriter::NewLine() { out_ << '\n' << std::string(2 * counts_.size(), ' '); }

void JsonWriter::String(std::string_view utf8) {
    BeforeValue();
    Quoted(utf8);
}

void JsonWriter::Number(int64_t value) {
    BeforeValue();
    out_ << value;
}

void JsonWriter::Number(double value, int decimals) {
    BeforeValue();
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    out_ << text;
}

void JsonWriter::Bool(bool value) {
    BeforeValue();
    out_ << (value ? "true" : "false");
}

void JsonWriter::Null() {
    BeforeValue();
    out_ << "null";
}

void JsonWriter::Quoted(std::string_view view) {
    // A message may quote bytes of an archive that are no UTF-8 (a method
    // ID, a text in the code page): each such byte is written as U+FFFD, so
    // that the document stays JSON.
    const std::string text(view);
    out_ << '"';
    for (size_t position = 0; position < text.size();) {
        const size_t start = position;
        const char c = text[start];
        const auto byte = static_cast<unsigned char>(c);
        // When NextCodePoint reads a UTF-8 sequence, it moves position past it. On failure only
        // the first byte is replaced, and the scan starts again at the next byte.
        if (!NextCodePoint(text, position)) {
            out_ << "\\ufffd";
            position = start + 1;
        } else if (c == '"' || c == '\\') {
            out_ << '\\' << c;
        } else if (byte < 0x20 || byte == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out_ << escaped;
        } else {
            out_.write(text.data() + start, static_cast<std::streamsize>(position - start));
        }
    }
    out_ << '"';
}

}  // namespace keva
