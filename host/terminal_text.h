#pragma once
// Text from a file made safe to show on a terminal. A plug-in's name, version, identity
// strings, section names and whatever a message quotes of it are the file's bytes: a
// terminal would act on the control characters among them (colours, a new window title,
// a carriage return that overwrites what was printed, bidirectional overrides that
// reorder it). Every such character is shown escaped instead, so that what is printed
// is what the file holds and nothing more.
//
// Escaped: the C0 controls and DEL as \xHH, the C1 controls and the bidirectional
// formatting characters as \uHHHH, and each byte that is not part of valid UTF-8 as \xHH.
// Everything else, backslashes included, is kept.

#include <string>
#include <string_view>

namespace quillora::host {

// One field of a line: newlines are escaped too.
[[nodiscard]] std::string TerminalSafe(std::string_view text);

// A message of one or more lines: as TerminalSafe, but "\n" stays a line break.
[[nodiscard]] std::string TerminalSafeLines(std::string_view text);

}  // namespace quillora::host
