#include "RelayTrace.h"

#include <stdlib.h>
#include <string.h>

#include <map>

namespace {

// One line of the trace, taken apart.
struct Line {
    double seconds = -1;  // with +timestamp
    std::string thread;
    bool call = false;     // "Call", else "Ret"
    std::string function;  // "KERNEL32.CreateFileA" as logged
    size_t arguments = 0;  // where the arguments start, after the "("
    std::string text;
};

bool IsHex(const std::string& s) {
    return !s.empty() && s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// False for a line that is no Call or Ret line.
bool ParseLine(const std::string& text, Line& line) {
    size_t colon = text.find(':');
    if (colon == std::string::npos)
        return false;
    size_t at = 0;
    if (text.find('.') < colon) {
        line.seconds = strtod(text.c_str(), nullptr);
        at = colon + 1;
        colon = text.find(':', at);
        if (colon == std::string::npos)
            return false;
    }
    line.thread = text.substr(at, colon - at);
    if (!IsHex(line.thread))
        return false;
    at = colon + 1;
    if (text.compare(at, 5, "Call ") == 0)
        line.call = true;
    else if (text.compare(at, 5, "Ret  ") != 0)
        return false;
    at += 5;
    size_t open = text.find('(', at);
    if (open == std::string::npos)
        return false;
    line.function = text.substr(at, open - at);
    line.arguments = open + 1;
    line.text = text;
    return true;
}

// Calls `visit` with each Call and Ret line of the trace, in order.
template <typename Visit>
void ForEachLine(const std::string& trace, Visit visit) {
    size_t lineStart = 0;
    while (lineStart < trace.size()) {
        size_t lineEnd = trace.find('\n', lineStart);
        if (lineEnd == std::string::npos)
            lineEnd = trace.size();
        Line line;
        if (ParseLine(trace.substr(lineStart, lineEnd - lineStart), line))
            visit(line);
        lineStart = lineEnd + 1;
    }
}

// Relay logs a function as its DLL names it: "KERNEL32.CreateFileA" or "kernel32.CreateFileA".
bool SameFunction(const std::string& logged, const std::string& wanted) {
    return logged.size() == wanted.size() &&
           _strnicmp(logged.c_str(), wanted.c_str(), logged.size()) == 0;
}

// Splits "a,b \"x,\\\"y\",c" at the commas outside quotes; stops at the closing parenthesis.
std::vector<std::string> SplitArguments(const std::string& line, size_t from) {
    std::vector<std::string> arguments;
    std::string current;
    bool quoted = false;
    for (size_t i = from; i < line.size(); ++i) {
        char c = line[i];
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

std::vector<std::vector<std::string>> RelayCalls(const std::string& trace,
                                                 const std::string& function) {
    std::vector<std::vector<std::string>> calls;
    ForEachLine(trace, [&](const Line& line) {
        if (line.call && SameFunction(line.function, function))
            calls.push_back(SplitArguments(line.text, line.arguments));
    });
    return calls;
}

DWORD RelayNumber(const std::string& argument) {
    char* end = nullptr;
    unsigned long value = strtoul(argument.c_str(), &end, 16);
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
            case 'n':
                text += '\n';
                break;
            case 'r':
                text += '\r';
                break;
            case 't':
                text += '\t';
                break;
            case 'x':
                text += static_cast<char>(strtoul(argument.substr(i + 1, 2).c_str(), nullptr, 16));
                i += 2;
                break;
            default:
                text += e;
                break;  // \\ and \"
        }
    }
    return text;
}

std::vector<RelayFileIo> RelayFileActivity(const std::string& trace) {
    std::vector<RelayFileIo> files;
    std::map<std::string, size_t> fileOfPath;    // index into files
    std::map<std::string, size_t> openOnThread;  // a CreateFileA waiting for its Ret
    std::map<DWORD, size_t> fileOfHandle;
    ForEachLine(trace, [&](const Line& line) {
        std::vector<std::string> args = SplitArguments(line.text, line.arguments);
        if (SameFunction(line.function, "KERNEL32.CreateFileA")) {
            if (line.call) {
                if (args.size() < 2)
                    return;
                std::string path = RelayText(args[0]);
                auto known = fileOfPath.find(path);
                size_t index = known != fileOfPath.end() ? known->second : files.size();
                if (index == files.size()) {
                    files.push_back(RelayFileIo());
                    files.back().path = path;
                    fileOfPath[path] = index;
                }
                const DWORD writing = GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA |
                                      FILE_APPEND_DATA | FILE_WRITE_EA | FILE_WRITE_ATTRIBUTES |
                                      DELETE | WRITE_DAC | WRITE_OWNER;
                DWORD access = RelayNumber(args[1]);
                if (access == GENERIC_READ)
                    ++files[index].readOpens;
                else if (access & writing)
                    ++files[index].writeOpens;
                else
                    ++files[index].otherOpens;
                openOnThread[line.thread] = index;
            } else {
                auto waiting = openOnThread.find(line.thread);
                size_t retval = line.text.find("retval=");
                if (waiting != openOnThread.end() && retval != std::string::npos) {
                    DWORD handle = RelayNumber(line.text.substr(retval + 7));
                    if (handle != DWORD(-1))
                        fileOfHandle[handle] = waiting->second;
                    openOnThread.erase(waiting);
                }
            }
            return;
        }
        if (!line.call || args.empty())
            return;
        auto owner = fileOfHandle.find(RelayNumber(args[0]));
        if (owner == fileOfHandle.end())
            return;
        RelayFileIo& file = files[owner->second];
        if (SameFunction(line.function, "KERNEL32.ReadFile") && args.size() > 2)
            file.reads.push_back(RelayNumber(args[2]));
        else if (SameFunction(line.function, "KERNEL32.WriteFile") && args.size() > 2)
            file.writes.push_back(RelayNumber(args[2]));
        else if (SameFunction(line.function, "KERNEL32.CloseHandle")) {
            ++file.closes;
            fileOfHandle.erase(owner);
        }
    });
    return files;
}

double RelayMillisBetween(const std::string& trace, const std::string& from,
                          const std::string& to) {
    double start = -1, end = -1;
    ForEachLine(trace, [&](const Line& line) {
        if (!line.call || line.seconds < 0)
            return;
        if (start < 0 && SameFunction(line.function, from))
            start = line.seconds;
        else if (start >= 0 && end < 0 && SameFunction(line.function, to))
            end = line.seconds;
    });
    return start < 0 || end < 0 ? -1 : (end - start) * 1000;
}

int RelayFirstCallIndex(const std::string& trace, const std::vector<std::string>& functions) {
    int index = 0, first = -1;
    ForEachLine(trace, [&](const Line& line) {
        if (!line.call || first >= 0)
            return;
        for (const std::string& function : functions) {
            if (SameFunction(line.function, function))
                first = index;
        }
        ++index;
    });
    return first;
}
