// What a console program does first: its command line as UTF-8 text, and
// standard output and error made ready for UTF-8 bytes written as they are.
#pragma once

#include <string>
#include <vector>

namespace kfk::platform {

/// Makes the console streams safe for the run. POSIX: a reader that stops
/// early (`| head`) no longer ends the program (SIGPIPE ignored; the writes
/// fail unseen and the exit status still tells the outcome). Windows: the
/// streams in binary mode (text mode would write every CR LF as CR CR LF)
/// and the console showing UTF-8.
void prepare_console_streams();

/// The program's arguments as UTF-8 text, argv[0] first. POSIX gives them
/// as they are; Windows' narrow argv is in the ANSI code page, so they are
/// taken from the wide command line instead.
std::vector<std::string> utf8_arguments(int argc, char** argv);

/// Pointers into `arguments` for a parser that takes argc and argv; valid as
/// long as `arguments` is.
inline std::vector<const char*> argument_pointers(const std::vector<std::string>& arguments) {
    std::vector<const char*> pointers;
    for (const std::string& argument : arguments) pointers.push_back(argument.c_str());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace kfk::platform
