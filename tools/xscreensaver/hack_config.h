// Adding the hack to a person's ~/.xscreensaver.
//
// The file is XScreenSaver's own: "name: value" lines, '#' and '!'
// comments, and one long "programs:" value continued over many lines with
// a trailing backslash, one hack per line ending in the escape "\n". The
// edit appends one entry at the end of that list and changes nothing else,
// so the indices behind "selected:" keep pointing at the same hacks. An
// entry that already names the hack (enabled or disabled) is left alone.
//
// The file is replaced atomically (a temporary file in the same folder,
// flushed and renamed over it), keeps its permissions, follows a symlink to
// the real file, and the previous text is kept beside it as
// "<name>.plonkade-backup".
#pragma once

#include <string>

// The text with entry appended to its programs list; *changed says whether
// anything was added. hackName is the word that marks an existing entry.
std::string AddProgramEntry(const std::string& text, const std::string& hackName,
                            const std::string& entry, bool* changed);

// Edits the file at path (created when missing). Returns 0 on success,
// 1 on failure; *message is one line for the user either way.
int InstallProgramEntry(const std::string& path, const std::string& hackName,
                        const std::string& entry, std::string* message);
