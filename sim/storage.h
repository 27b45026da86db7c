// The emulated controller's storage: a folder per device (MP0 to MP3 at
// least) and a text file per controller file, each line ending in LF, no CR.
// Names that come from the line never reach the file system as they stand:
// a device is a folder found by comparing names ignoring case, an existing
// file likewise, and a new file name must pass storage_name_ok. Names on the
// line are code page 866, on disk UTF-8; case is ignored for Latin and
// Cyrillic letters alike. No symbolic link is followed out of the storage
// folder: an entry that leads outside is none of its files or devices, and
// writes never go through a link.
#pragma once

#include <string>
#include <vector>

#include "platform/error.h"

struct StoredFile {
    std::string name; // as the line shows it: code page 866
    long size = 0;    // bytes as stored
};

// Creates the storage folder and MP0..MP3 where missing. Fails when a folder
// cannot be made; folders made so far stay.
Status storage_init(const std::string &root);

// A device name as the PC sends it, cut at its first space or zero byte
// ("MP ", "MP\0" and "MP" are one name).
std::string storage_dev_name(const std::string &raw);

// Path of the device folder whose name matches dev ignoring case; "" when
// there is none or the name is not a valid one.
std::string storage_device(const std::string &root, const std::string &dev);

// A file or device name we accept (code page 866): 1 to 32 of A-Z a-z 0-9
// _ - . and the Cyrillic letters, not starting with a dot.
bool storage_name_ok(const std::string &name);

// The files of a device folder, sorted by name ignoring case (other entries
// and names storage_name_ok refuses are left out).
std::vector<StoredFile> storage_list(const std::string &devdir);

// Path of the file in devdir whose name matches name ignoring case; "" when
// none does or the name is not valid.
std::string storage_find(const std::string &devdir, const std::string &name);
// Path of a new file of that name (storage_name_ok) in devdir.
std::string storage_new_path(const std::string &devdir, const std::string &name);

// Reads a stored file as lines (a CR before an LF is dropped; a last line
// without LF counts). false when it cannot be read; lines untouched then.
bool storage_read(const std::string &path, std::vector<std::string> *lines);

// Replaces path with the lines, each followed by LF, in one step (a
// temporary file in the same folder, then rename). On failure (the file and
// its errno) the old file stays as it was.
Status storage_write(const std::string &path, const std::vector<std::string> &lines);

// Appends the lines, each followed by LF, to path (created when missing).
Status storage_append(const std::string &path, const std::vector<std::string> &lines);

// The number a file holds: its first word's leading digits (an optional
// sign allowed); 0 when there is no word or no digit; -1 when it cannot be
// read (so below 1 means "no part" either way).
long storage_number(const std::string &path);
