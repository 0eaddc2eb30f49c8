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

// The text with every entry of the hack taken out of its programs list,
// the inverse of AddProgramEntry: the line before an entry that ended the
// list ends it again as it did, and "selected:" keeps naming the hack it
// named. *removed counts the entries taken out (0: the text unchanged). A
// line holding other hacks too is left alone.
std::string RemoveProgramEntry(const std::string& text, const std::string& hackName, int* removed);

// Edits the file at path (created when missing). Returns 0 on success,
// 1 on failure; *message is one line for the user either way.
int InstallProgramEntry(const std::string& path, const std::string& hackName,
                        const std::string& entry, std::string* message);

// Takes the hack out of the file at path; a missing file or one without the
// hack is left as it is. Returns 0 on success, 1 on failure; *message is
// one line for the user either way.
int UninstallProgramEntry(const std::string& path, const std::string& hackName, std::string* message);
