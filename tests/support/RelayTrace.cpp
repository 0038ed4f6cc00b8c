/*
 * Turns the text of a relay trace into argument lists. RelayCalls looks through the lines for a
 * call's marker and hands the rest of the line to SplitArguments, whose pieces keep their quotes
 * and escapes; RelayNumber and RelayText then decode one such piece.
 */
#include "RelayTrace.h"

#include <stdlib.h>

namespace {

// Splits "a,b \"x,\\\"y\",c" at the commas outside quotes; stops at the closing parenthesis.
std::vector<std::string> SplitArguments(const std::string& line, size_t from) {
    std::vector<std::string> arguments;
    std::string current;
    bool quoted = false;
    for (size_t i = from; i < line.size(); ++i) {
        char c = line[i];
        // Commas and parentheses are plain text in here. A backslash takes the next character with
        // it, so an escaped quote does not end the string.
        if (quoted) {
            current += c;
            if (c == '\\' && i + 1 < line.size())
                current += line[++i];
            else if (c == '"')
                quoted = false;
        } else if (c == '"') {
            quoted = true;
            current += c;
        } else if (c == ',' || c == ')') {
            // Pushed before the test for the parenthesis, so the last argument is kept, and a call
            // logged with "()" gives one empty argument.
            arguments.push_back(current);
            current.clear();
            if (c == ')')
                return arguments;
        } else {
            current += c;
        }
    }
    return arguments;  // a line cut short: what there was
}

}  // namespace

std::vector<std::vector<std::string>> RelayCalls(const std::string& trace, const std::string& function) {
    std::vector<std::vector<std::string>> calls;
    // The opening parenthesis ends the name, so "user32.MessageBoxA" does not match a call of
    // "user32.MessageBoxAB".
    const std::string marker = ":Call " + function + "(";
    size_t lineStart = 0;
    while (lineStart < trace.size()) {
        size_t lineEnd = trace.find('\n', lineStart);
        if (lineEnd == std::string::npos)
            lineEnd = trace.size();
        std::string line = trace.substr(lineStart, lineEnd - lineStart);
        size_t at = line.find(marker);
        if (at != std::string::npos)
            calls.push_back(SplitArguments(line, at + marker.size()));
        lineStart = lineEnd + 1;
    }
    return calls;
}

DWORD RelayNumber(const std::string& argument) {
    char* end = nullptr;
    unsigned long value = strtoul(argument.c_str(), &end, 16);
    // When no digit is read, end stays at the start. "0040c091 \"Hi\"" stops at the blank and
    // gives 0x40c091.
    return end == argument.c_str() ? ~DWORD(0) : static_cast<DWORD>(value);
}

std::string RelayText(const std::string& argument) {
    size_t open = argument.find('"');
    if (open == std::string::npos)
        return std::string();
    std::string text;
    for (size_t i = open + 1; i < argument.size() && argument[i] != '"'; ++i) {
        char c = argument[i];
        if (c != '\\' || i + 1 >= argument.size()) {
            text += c;
            continue;
        }
        char e = argument[++i];
        switch (e) {
        case 'n': text += '\n'; break;
        case 'r': text += '\r'; break;
        case 't': text += '\t'; break;
        case 'x':
            // Takes two hexadecimal digits: \x41 gives "A".
            text += static_cast<char>(strtoul(argument.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
            break;
        default: text += e; break;  // \\ and \"
        }
    }
    return text;
}
