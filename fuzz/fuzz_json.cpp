// keva list, test and info with --json, run as keva runs them (the same
// subcommand code behind the same parser) on the input as their FILE, an
// archive or a program carrying one. The first byte chooses:
//   bits 0-1  the command: list, test, info (3: info too)
//   bits 2-3  --codepage: none (1252), 850, 037, UTF-7
// The rest is the file. A finding (abort) when what the command wrote to
// standard output is not exactly one JSON document (nlohmann's parser, which
// also refuses a string that is not UTF-8), or when the document breaks
// docs/keva.schema.json. The schema is checked by the validator below, which
// knows every keyword the schema uses (type, const, enum, required,
// properties, items, min/max, pattern, $ref, allOf/anyOf/oneOf/not,
// if/then/else) and refuses a schema with any other, so that a keyword added
// there cannot go unchecked here.
#include <stdlib.h>

#include <CLI/CLI.hpp>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/keva_command.h"
#include "platform/exceptions.h"
#include "tools/keva/cli.h"
#include "tools/keva/core/codepage.h"

namespace keva {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

[[noreturn]] void Finding(const std::string& what) {
    std::fprintf(stderr, "fuzz_json: %s\n", what.c_str());
    abort();
}

const json& Schema() {
    static const json schema = [] {
        std::ifstream in(KEVA_JSON_SCHEMA);
        if (!in) Finding("cannot read " KEVA_JSON_SCHEMA);
        return json::parse(in);
    }();
    return schema;
}

bool HasType(const json& value, const std::string& type) {
    if (type == "integer") return value.is_number_integer();
    if (type == "number") return value.is_number();
    if (type == "string") return value.is_string();
    if (type == "object") return value.is_object();
    if (type == "array") return value.is_array();
    if (type == "boolean") return value.is_boolean();
    if (type == "null") return value.is_null();
    Finding("the schema names an unknown type: " + type);
}

// Why value breaks schema at where, "" when it does not.
std::string Violation(const json& value, const json& schema, const std::string& where) {
    static const std::set<std::string> annotations = {"$schema", "$id", "title", "description",
                                                      "definitions"};
    for (const auto& [keyword, rule] : schema.items()) {
        if (annotations.count(keyword) || keyword == "then" || keyword == "else") continue;
        std::string why;
        if (keyword == "$ref") {
            const std::string ref = rule.get<std::string>();
            why = Violation(value, Schema().at(json::json_pointer(ref.substr(1))), where);
        } else if (keyword == "type") {
            bool any = false;
            for (const json& type : rule.is_array() ? rule : json::array({rule}))
                any = any || HasType(value, type.get<std::string>());
            if (!any) why = where + ": not of type " + rule.dump();
        } else if (keyword == "const") {
            if (value != rule) why = where + ": not " + rule.dump();
        } else if (keyword == "enum") {
            if (std::find(rule.begin(), rule.end(), value) == rule.end())
                why = where + ": not one of " + rule.dump();
        } else if (keyword == "required") {
            for (const json& name : rule)
                if (value.is_object() && !value.contains(name.get<std::string>()))
                    why = where + ": no member " + name.dump();
        } else if (keyword == "properties") {
            for (const auto& [name, property] : rule.items())
                if (value.is_object() && value.contains(name) && why.empty())
                    why = Violation(value.at(name), property, where + "." + name);
        } else if (keyword == "items") {
            for (size_t i = 0; value.is_array() && i < value.size() && why.empty(); ++i)
                why = Violation(value[i], rule, where + "[" + std::to_string(i) + "]");
        } else if (keyword == "minItems" || keyword == "maxItems") {
            if (value.is_array() && (keyword == "minItems" ? value.size() < rule.get<size_t>()
                                                           : value.size() > rule.get<size_t>()))
                why = where + ": " + keyword + " " + rule.dump();
        } else if (keyword == "maxProperties") {
            if (value.is_object() && value.size() > rule.get<size_t>())
                why = where + ": more than " + rule.dump() + " members";
        } else if (keyword == "minimum" || keyword == "maximum") {
            if (value.is_number() && (keyword == "minimum" ? value < rule : value > rule))
                why = where + ": " + value.dump() + " beyond the " + keyword + " " + rule.dump();
        } else if (keyword == "pattern") {
            if (value.is_string() &&
                !std::regex_search(value.get<std::string>(), std::regex(rule.get<std::string>())))
                why = where + ": " + value.dump() + " does not match " + rule.dump();
        } else if (keyword == "allOf") {
            for (const json& part : rule)
                if (why.empty()) why = Violation(value, part, where);
        } else if (keyword == "anyOf" || keyword == "oneOf") {
            size_t matched = 0;
            for (const json& part : rule) matched += Violation(value, part, where).empty();
            if (keyword == "anyOf" ? matched == 0 : matched != 1)
                why = where + ": " + std::to_string(matched) + " of the " + keyword + " match";
        } else if (keyword == "not") {
            if (Violation(value, rule, where).empty()) why = where + ": matches what it must not";
        } else if (keyword == "if") {
            const bool holds = Violation(value, rule, where).empty();
            const char* branch = holds ? "then" : "else";
            if (schema.contains(branch)) why = Violation(value, schema.at(branch), where);
        } else {
            Finding("the schema uses a keyword this check does not know: " + keyword);
        }
        if (!why.empty()) return why;
    }
    return "";
}

// The session's own directory, with the input written as a file.
class Scratch {
public:
    Scratch() {
        std::string pattern = (fs::temp_directory_path() / "keva-fuzz-json-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) abort();
        root_ = pattern;
    }
    ~Scratch() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    std::string Input() const { return (root_ / "input.kva").string(); }

private:
    fs::path root_;
};

const Scratch& TheScratch() {
    static const Scratch scratch;
    return scratch;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const char* const commands[] = {"list", "test", "info", "info"};
    static const char* const codePages[] = {nullptr, "850", "037", "UTF-7"};
    const std::string input = TheScratch().Input();
    std::ofstream(input, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    std::vector<std::string> arguments = {"keva", commands[data[0] & 3], "--json"};
    if (const char* codePage = codePages[data[0] >> 2 & 3])
        arguments.insert(arguments.end(), {"--codepage", codePage});
    arguments.push_back(input);
    SetCodePage("1252");  // a run without --codepage reads as keva's would

    const KevaCommandResult result = RunKevaCommand(arguments, [](CLI::App& app, CommandRun& run) {
        AddListCommand(app, run);
        AddTestCommand(app, run);
        AddInfoCommand(app, run);
    });
    if (!result.refused.empty()) Finding("the command line was refused: " + result.refused);
    const std::string& output = result.output;
    json document;
    try {
        document = json::parse(output);
    } catch (const json::exception& error) {
        Finding(std::string("not one JSON document: ") + error.what() + "\n" + output);
    }
    if (const std::string why = Violation(document, Schema(), "$"); !why.empty())
        Finding("the document breaks the schema: " + why + "\n" + output);
    return 0;
}

}  // namespace keva
