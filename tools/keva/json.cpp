/*
 * Writes indented JSON by keeping a member count for each open object or array. That count decides
 * the comma before each member, the indentation (two spaces per level) and whether Close starts a
 * new line. Key takes over the next value's separator, so that value stays on the key's line.
 */
#include "tools/keva/json.h"

#include <cstdio>

namespace keva {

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
    // An empty container closes right after its bracket, as {} or []. The NewLine after pop_back
    // indents to the parent's level.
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

void JsonWriter::Quoted(std::string_view text) {
    out_ << '"';
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out_ << '\\' << c;
        } else if (byte < 0x20 || byte == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out_ << escaped;
        } else {
            out_ << c;
        }
    }
    out_ << '"';
}

}  // namespace keva
