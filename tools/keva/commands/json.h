#pragma once
// A small JSON writer for --json output: objects and arrays, indented two
// blanks, strings escaped. Strings given to it are UTF-8; a byte that is no
// UTF-8 is written as U+FFFD.
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace keva {

class JsonWriter {
public:
    explicit JsonWriter(std::ostream& out) : out_(out) {}
    ~JsonWriter() { out_ << '\n'; }
    JsonWriter(const JsonWriter&) = delete;
    JsonWriter& operator=(const JsonWriter&) = delete;

    void BeginObject() { Open('{'); }
    void EndObject() { Close('}'); }
    void BeginArray() { Open('['); }
    void EndArray() { Close(']'); }

    // The next value belongs to this member of the current object.
    JsonWriter& Key(std::string_view name);

    void String(std::string_view utf8);
    void Number(int64_t value);
    void Number(double value, int decimals);
    void Bool(bool value);
    void Null();

    void Field(std::string_view name, std::string_view utf8) { Key(name).String(utf8); }
    void Field(std::string_view name, const char* utf8) { Key(name).String(utf8); }
    void Field(std::string_view name, int64_t value) { Key(name).Number(value); }
    void Field(std::string_view name, int32_t value) { Key(name).Number(int64_t{value}); }
    void Field(std::string_view name, uint32_t value) { Key(name).Number(int64_t{value}); }
    void Field(std::string_view name, bool value) { Key(name).Bool(value); }

private:
    void BeforeValue();
    void Open(char bracket);
    void Close(char bracket);
    void NewLine();
    void Quoted(std::string_view text);

    std::ostream& out_;
    std::vector<int> counts_;  // values written so far, per open container
    bool afterKey_ = false;
};

}  // namespace keva
